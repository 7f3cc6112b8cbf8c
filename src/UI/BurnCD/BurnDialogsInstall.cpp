// The program's burn dialogs, installed at start-up.
#include "BurnCD/BurnDialogs.h"
#include "BurnCD/CNumediaWrapper.h"
#include "UI/BurnCD/CBurnCDSucceededDlg.h"
#include "UI/BurnCD/CChooseStagingDriveDlg.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/TerminationWatch.h"
#include "Utils/FileUtils.h"

#include <QApplication>

#include <memory>

namespace BurnCD {

namespace {

constexpr uint32_t IDS_DISC_FOLDER_CHOOSER_TITLE = 13173;

class ProgramBurnDialogs : public BurnDialogs {
public:
    void showSucceeded(const tstring& label, const tstring& description) override
    {
        CBurnCDSucceededDlg dialog(label, description, QApplication::activeWindow());
        dialog.exec();
    }
    std::optional<std::filesystem::path> chooseStagingFolder(uint64_t requiredBytes) override
    {
        CChooseStagingDriveDlg dialog(requiredBytes, QApplication::activeWindow());
        // A cancelled dialog and an accepted one without a folder both give nullopt, so a returned
        // path is not empty.
        if (dialog.exec() != QDialog::Accepted || dialog.getChosenFolder().empty())
            return std::nullopt;
        return dialog.getChosenFolder();
    }
    std::optional<std::filesystem::path> chooseDiscFolder(const std::filesystem::path& current) override
    {
        // The same string carries the current folder in and the chosen one out.
        QString folder = QString::fromStdWString(Utils::pathToText(current));
        if (!Utils::UI::browseForFolder(QApplication::activeWindow(), Utils::UI::text(IDS_DISC_FOLDER_CHOOSER_TITLE), folder) ||
            folder.isEmpty())
            return std::nullopt;
        return Utils::normalizePath(Utils::pathFromText(folder.toStdWString()));
    }
};

// Owns the dialogs object; BurnDialogs receives only a raw pointer to it, so the object has to
// stay alive for as long as it is installed.
std::unique_ptr<ProgramBurnDialogs> programDialogs;

} // namespace

void installBurnDialogs(bool install)
{
    if (install) {
        programDialogs = std::make_unique<ProgramBurnDialogs>();
        BurnDialogs::install(programDialogs.get());
        // A write stops when the program is asked to end.
        CNumediaWrapper::setTerminationCheck([] { return Utils::UI::TerminationWatch::requested(); });
        return;
    }
    CNumediaWrapper::setTerminationCheck(nullptr);
    // Withdrawn only if these dialogs are still the installed ones, so that others put in their
    // place stay. This has to come before the reset, or BurnDialogs would keep a pointer to a
    // destroyed object.
    if (BurnDialogs::instance() == programDialogs.get())
        BurnDialogs::install(nullptr);
    programDialogs.reset();
}

} // namespace BurnCD
