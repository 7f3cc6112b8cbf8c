/*
 * Ties seven option pages, the OK, Cancel and Help buttons and one stored preference together
 * through the index of the active page. That index is restored when the dialog is built, written
 * back when it closes and used to look up a help topic, so the order of the addPage calls, the
 * Page enum and PAGE_HELP must agree. A page added in only one of these places shifts the stored
 * page and the help topics.
 */
#include "UI/CMainOptionsDlg.h"

#include "Options/SettingsNotifier.h"
#include "UI/CDeletionOptionsDlg.h"
#include "UI/CFileAssociationsDlg.h"
#include "UI/CFileOptionsDlg.h"
#include "UI/COtherOptionsDlg.h"
#include "UI/CSlideshowOptionsDlg.h"
#include "UI/CStandaloneBackupOptionsDlg.h"
#include "UI/CThumbOptionsDlg.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace Options {

namespace {

const wchar_t LAST_PAGE_VALUE[] = L"Last Options Dialog Page";

Preferences uiNode()
{
    return Preferences(L"/UI");
}

// The help topic of each page.
constexpr uint32_t PAGE_HELP[CMainOptionsDlg::PAGE_COUNT] = {
    CThumbOptionsDlg::DIALOG_ID,         CFileOptionsDlg::DIALOG_ID,      CSlideshowOptionsDlg::DIALOG_ID,
    CDeletionOptionsDlg::DIALOG_ID,      CStandaloneBackupOptionsDlg::DIALOG_ID,
    CFileAssociationsDlg::DIALOG_ID,     COtherOptionsDlg::DIALOG_ID,
};

} // namespace

CMainOptionsDlg::CMainOptionsDlg(QWidget* parent)
    : CTreePropSheet(Utils::StringTable::load(STR_CAPTION), parent, getLastPage())
{
    setTreeViewMode(true, true, false, true);
    addPage(new CThumbOptionsDlg);
    addPage(new CFileOptionsDlg);
    addPage(new CSlideshowOptionsDlg);
    addPage(new CDeletionOptionsDlg);
    addPage(new CStandaloneBackupOptionsDlg);
    addPage(new CFileAssociationsDlg);
    addPage(new COtherOptionsDlg);
    setActivePage(getLastPage());
    if (auto* buttons = findChild<QDialogButtonBox*>()) {
        QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
        connect(help, &QPushButton::clicked, this, &CMainOptionsDlg::OnHelp);
    }
    // After the buttons are all there: laying them out shows them again.
    showApplyButton(false);
    resize(620, 460);
}

int CMainOptionsDlg::getLastPage()
{
    return uiNode().getIntInRange(LAST_PAGE_VALUE, 0, 0, PAGE_COUNT - 1);
}

void CMainOptionsDlg::storeLastPage() const
{
    const int page = getActiveIndex();
    // An index outside the pages, such as -1, is stored as 0, so the value written is always one
    // that getLastPage accepts.
    uiNode().putInt(LAST_PAGE_VALUE, page >= 0 && page < PAGE_COUNT ? page : 0);
}

void CMainOptionsDlg::accept()
{
    // Set first so that result() tells afterwards whether the base class really accepted. When a
    // page refuses, the result stays Rejected, and neither the page is stored nor the change
    // announced.
    setResult(QDialog::Rejected);
    CTreePropSheet::accept();
    if (result() != QDialog::Accepted)
        return;
    storeLastPage();
    theSettingsNotifier.notifySettingsChanged();
}

void CMainOptionsDlg::reject()
{
    storeLastPage();
    CTreePropSheet::reject();
}

void CMainOptionsDlg::OnHelp()
{
    const int page = getActiveIndex();
    HelpManager::getInstance().showHelp(PAGE_HELP[page >= 0 && page < PAGE_COUNT ? page : 0]);
}

int CMainOptionsDlg::showModal(QWidget* parent, int startPage)
{
    CMainOptionsDlg dialog(parent);
    // The default of -1, like any number past the last page, keeps the page the constructor
    // restored.
    if (startPage >= 0 && startPage < PAGE_COUNT)
        dialog.setActivePage(startPage);
    // Declared after the dialog, so it is destroyed before the dialog whose address it was given.
    Utils::UI::DialogMessageBoxService::OwnerScope owner(&dialog);
    return dialog.exec();
}

} // namespace Options
