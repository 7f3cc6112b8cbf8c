/*
 * Lays out one button and one caption per kind of import and turns a click into the typeChosen
 * signal. Texts, icons and types all come from the same index, so the ids and the ImportType
 * values must keep one order.
 */
#include "HLFeatures/Wizards/CImportIntroPage.h"

#include "Images/ImageResources.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace Import {

namespace {

constexpr uint32_t IDS_IMPORT = 7951;
constexpr uint32_t IDS_CHOOSE_TYPE = 7952;
constexpr uint32_t IDS_FIRST_BUTTON = 7953;
// Follows directly on the three button texts: button 2 reads 7955 and its caption 7958.
constexpr uint32_t IDS_FIRST_CAPTION = 7956;
constexpr uint32_t IMAGE_FIRST_BUTTON = 7922;

using ::Utils::UI::text;

} // namespace

CImportIntroPage::CImportIntroPage(QWidget* parent) : QWizardPage(parent)
{
    setTitle(text(IDS_IMPORT));
    setSubTitle(text(IDS_CHOOSE_TYPE));
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(14);
    for (uint32_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(text(IDS_FIRST_BUTTON + i), this);
        button->setIcon(QIcon(QPixmap::fromImage(ImageResources::load(IMAGE_FIRST_BUTTON + i))));
        button->setIconSize(QSize(32, 32));
        button->setMinimumHeight(48);
        button->setMinimumWidth(190);
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px;"));
        auto* caption = new QLabel(text(IDS_FIRST_CAPTION + i), this);
        caption->setWordWrap(true);
        grid->addWidget(button, int(i), 0);
        grid->addWidget(caption, int(i), 1);
        buttons[i] = button;
        // Captured by value below, since the click comes long after the loop has ended.
        const auto type = ImportOptions::ImportType(i);
        connect(button, &QPushButton::clicked, this, [this, type] { emit typeChosen(type); });
    }
    // The empty row below the last button takes all spare height and keeps the buttons together at
    // the top.
    grid->setRowStretch(int(buttons.size()), 1);
}

} // namespace Import
