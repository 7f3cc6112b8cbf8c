#include "UI/CommandLineSwitches.h"

#include "Images/ImageFileFormat.h"
#include "UI/CAboutDlg.h"
#include "UI/CUninstallerDeleteFilesDlg.h"
#include "UI/ShellAssocManager.h"
#include "UI/SingleInstance.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QApplication>

#include <cstring>
#include <iostream>
#include <memory>

namespace AppStartup {

namespace {

constexpr uint32_t STR_ENTRY_NOT_INSTALLED = 8406;
constexpr uint32_t STR_UNINSTALL_WHILE_RUNNING = 8611;
constexpr uint32_t STR_USAGE = 11731;

void tellOnStandardError(uint32_t id)
{
    std::cerr << Utils::toUtf8(Utils::StringTable::load(id)) << std::endl;
}

int registerFileAssociations()
{
    ShellAssocManager manager;
    if (!ShellAssocManager::isOurDesktopEntryInstalled()) {
        tellOnStandardError(STR_ENTRY_NOT_INSTALLED);
        return 1;
    }
    bool ok = true;
    for (int format = FMT_JPEG; format < NUM_IMAGE_FILE_FORMATS; ++format)
        ok = manager.takeOver(format) && ok;
    return ok ? 0 : 1;
}

int uninstall(int& argc, char** argv, const SwitchHooks& hooks)
{
    ShellAssocManager manager;
    for (int format = FMT_JPEG; format < NUM_IMAGE_FILE_FORMATS; ++format)
        manager.restore(format);
    // A running instance keeps the catalogue open: it is not taken from
    // under it.
    if (!theSingleInstance().claimWithoutHandOver()) {
        tellOnStandardError(STR_UNINSTALL_WHILE_RUNNING);
        return 1;
    }
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr)
        app = std::make_unique<QApplication>(argc, argv);
    Utils::UI::DialogMessageBoxService::install();
    UI::CUninstallerDeleteFilesDlg dialog;
    if (hooks.onUninstallDialog)
        hooks.onUninstallDialog(dialog);
    dialog.exec();
    Utils::UI::MessageBoxService::install(nullptr);
    return 0;
}

} // namespace

std::optional<int> handleCommandLineSwitches(int& argc, char** argv, const SwitchHooks& hooks)
{
    if (argc != 2)
        return std::nullopt;
    const char* argument = argv[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        std::cout << Utils::toUtf8(Utils::StringTable::load(STR_USAGE)) << std::endl;
        return 0;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::cout << UI::CAboutDlg::versionLine().toStdString() << std::endl;
        return 0;
    }
    const bool known = std::strcmp(argument, "/registerFileAssociations") == 0 ||
                       std::strcmp(argument, "/uninstall") == 0 || std::strcmp(argument, "/askToDeleteFiles") == 0 ||
                       std::strcmp(argument, "/unregisterFileAssociations") == 0;
    if (!known)
        return std::nullopt;
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    static const auto category = Logging::getCategory("handleCommandLineSwitches");
    Logging::info(category, L"Switch %hs", argument);
    if (std::strcmp(argument, "/registerFileAssociations") == 0)
        return registerFileAssociations();
    if (std::strcmp(argument, "/uninstall") == 0)
        return uninstall(argc, argv, hooks);
    return 0;
}

} // namespace AppStartup
