// The program's burn dialogs, installed at start-up.
#include "BurnCD/BurnDialogs.h"
#include "BurnCD/CNumediaWrapper.h"
#include "UI/BurnCD/CBurnCDSucceededDlg.h"
#include "UI/BurnCD/CChooseStagingDriveDlg.h"
#include "UI/Utils/TerminationWatch.h"

#include <QApplication>

#include <memory>

namespace BurnCD {

namespace {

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
        if (dialog.exec() != QDialog::Accepted || dialog.getChosenFolder().empty())
            return std::nullopt;
        return dialog.getChosenFolder();
    }
};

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
    if (BurnDialogs::instance() == programDialogs.get())
        BurnDialogs::install(nullptr);
    programDialogs.reset();
}

} // namespace BurnCD
