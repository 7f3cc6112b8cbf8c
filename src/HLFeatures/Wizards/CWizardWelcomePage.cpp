/*
 * Builds the welcome page's labels and check box and translates between the option "show this
 * page" and its opposite, the tick. The check box itself is the only store of that option. The
 * help context is merely kept here, for WizardFrame::setWelcomePage to attach to the page.
 */
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

#include "HLFeatures/Wizards/WizardLook.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>
#include <QWizard>

namespace {

constexpr uint32_t IDS_WELCOME_TEMPLATE = 7051;
constexpr uint32_t IDS_DONT_SHOW_AGAIN = 7053;

using ::Utils::UI::text;

} // namespace

CWizardWelcomePage::CWizardWelcomePage(uint32_t captionId, uint32_t helpContext, uint32_t descriptionId,
                                       uint32_t titleId, bool offerCheckBox, QWidget* parent)
    : QWizardPage(parent), title(new QLabel(this)), description(new QLabel(this)),
      hideBox(new QCheckBox(text(IDS_DONT_SHOW_AGAIN), this)), helpContext(helpContext)
{
    // Only the window title is set; without a subtitle the modern wizard style draws no header
    // above the page.
    setWindowTitle(text(captionId));
    title->setText(titleId != 0 ? text(titleId)
                                : QString::fromStdWString(Utils::formatted(
                                      Utils::StringTable::get(IDS_WELCOME_TEMPLATE), Utils::StringTable::load(captionId))));
    title->setFont(titleFont());
    title->setWordWrap(true);
    description->setText(text(descriptionId));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A hidden check box still holds its state, so getShowWelcomePage returns what was last set.
    hideBox->setVisible(offerCheckBox);
    WizardLook::addWatermark(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(description, 1);
    layout->addWidget(hideBox);
}

QFont CWizardWelcomePage::titleFont()
{
    const QString verdana = QStringLiteral("Verdana");
    QFont font = QFontDatabase::families().contains(verdana, Qt::CaseInsensitive)
                     ? QFont(verdana)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Without Verdana, the hint steers Qt to a sans-serif face if the desktop's family cannot be
    // matched.
    if (!font.family().contains(verdana, Qt::CaseInsensitive))
        font.setStyleHint(QFont::SansSerif);
    // The desktop font may bring its own size, weight or slant, so each is set for both cases.
    font.setPointSize(12);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

void CWizardWelcomePage::setShowWelcomePage(bool show)
{
    hideBox->setChecked(!show);
}

bool CWizardWelcomePage::getShowWelcomePage() const
{
    return !hideBox->isChecked();
}
