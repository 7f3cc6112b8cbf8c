/*
 * A small modal form around one line edit, whose text is the dialog's whole state. The caller may
 * preset the text, the folder browser may replace it, and the caller reads it back after the
 * dialog is accepted. OK is routed through accept(), which keeps the dialog open while the text is
 * empty.
 */
#include "HLFeatures/Wizards/CAddFolderDlg.h"

#include "Utils/MessageBoxService.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace {

// The help page of the ignored folders (dialog 8000).
constexpr uint32_t IGNORED_FOLDERS_HELP = 8000;

constexpr uint32_t IDS_ADD_IGNORED_FOLDER = 8020;
constexpr uint32_t IDS_BROWSE = 8022;
constexpr uint32_t IDS_SELECT_FOLDER_TO_IGNORE = 8023;
constexpr uint32_t IDS_MUST_ENTER_FOLDER = 8024;

using ::Utils::UI::text;

} // namespace

CAddFolderDlg::CAddFolderDlg(QWidget* parent)
    : QDialog(parent), edit(new QLineEdit(this)), browse(new QPushButton(text(IDS_BROWSE), this))
{
    setWindowTitle(text(IDS_ADD_IGNORED_FOLDER));
    edit->setMaxLength(PATH_MAX);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, &CAddFolderDlg::onBrowse);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddFolderDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAddFolderDlg::reject);
    // Both dialogs share the help page of the ignored folders.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(IGNORED_FOLDERS_HELP); });
    // Asked for after the layout is filled, because the height comes from the widgets in it; the
    // width is fixed at 480.
    resize(480, sizeHint().height());
}

void CAddFolderDlg::setFolderPath(const tstring& path)
{
    edit->setText(QString::fromStdWString(path));
}

tstring CAddFolderDlg::getFolderPath() const
{
    return edit->text().toStdWString();
}

// The variable is both the browser's starting folder and its result. With an empty edit the
// browser starts in the home folder, and a cancelled browse leaves the typed text as it was.
void CAddFolderDlg::onBrowse()
{
    QString folder = edit->text().isEmpty() ? QDir::homePath() : edit->text();
    if (Utils::UI::browseForFolder(this, text(IDS_SELECT_FOLDER_TO_IGNORE), folder))
        edit->setText(folder);
}

// Emptiness is the one thing tested here; a path that does not exist passes. Without the early
// return the base class would close the dialog with an empty path.
void CAddFolderDlg::accept()
{
    if (edit->text().isEmpty()) {
        Utils::UI::MessageBoxService::show(windowTitle().toStdWString(),
                                           Utils::StringTable::load(IDS_MUST_ENTER_FOLDER),
                                           Utils::UI::MessageIcon::Exclamation);
        edit->setFocus();
        return;
    }
    QDialog::accept();
}
