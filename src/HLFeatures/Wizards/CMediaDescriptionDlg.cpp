/*
 * Puts a single text field with OK, Cancel and Help into a dialog. The caller sets the text, runs
 * the dialog and reads the text back if it was accepted; the field itself is the only state.
 */
#include "HLFeatures/Wizards/CMediaDescriptionDlg.h"

#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_MEDIA_DESCRIPTION_DLG_TITLE = 11502;
constexpr uint32_t IDS_MEDIA_DESCRIPTION_DLG_DESCRIPTION = 11503;

using ::Utils::UI::text;

} // namespace

CMediaDescriptionDlg::CMediaDescriptionDlg(QWidget* parent) : QDialog(parent), edit(new QLineEdit(this))
{
    setWindowTitle(text(IDS_MEDIA_DESCRIPTION_DLG_TITLE));
    edit->setMaxLength(MAX_DESCRIPTION);
    auto* label = new QLabel(text(IDS_MEDIA_DESCRIPTION_DLG_DESCRIPTION), this);
    // A shortcut letter in the label's text moves the focus to the field.
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addStretch(1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The media library's help.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(CMediaLibraryDlg::HELP_CONTEXT); });
    setMinimumWidth(400);
}

void CMediaDescriptionDlg::setDescription(const tstring& description)
{
    // Cuts a longer text to its first 255 UTF-16 units, the same limit the field sets for typing:
    // of 300 units the last 45 are dropped.
    edit->setText(QString::fromStdWString(description).left(MAX_DESCRIPTION));
    // With everything selected, typing replaces the old description.
    edit->selectAll();
}

tstring CMediaDescriptionDlg::getDescription() const
{
    return edit->text().toStdWString();
}
