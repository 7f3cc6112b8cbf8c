/*
 * Answers the requests a start can settle before the program proper begins, and turns each into an
 * exit code. handleCommandLineSwitches parses the arguments once, then tests what it found in a
 * fixed order: help, version, a usage error, preferences to store, an installer switch. The first
 * that applies decides the code; an empty optional lets the program start. Answers go to standard
 * output, complaints to standard error. Both the preference path and the installer path set the
 * preferences profile before they do their work.
 */
#include "UI/CommandLineSwitches.h"

#include "Images/ImageFileFormat.h"
#include "UI/CAboutDlg.h"
#include "UI/CommandLine.h"
#include "UI/CUninstallerDeleteFilesDlg.h"
#include "UI/ShellAssocManager.h"
#include "UI/SingleInstance.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/DisplayOpenGuard.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"
#include "Utils/RegistryFile.h"
#include "Utils/StringTable.h"

#include <QApplication>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace AppStartup {

namespace {

constexpr uint32_t STR_ENTRY_NOT_INSTALLED = 8406;
constexpr uint32_t STR_UNINSTALL_WHILE_RUNNING = 8611;
constexpr uint32_t STR_USAGE = 11731;
constexpr uint32_t STR_OPERAND_IGNORED = 13607;
constexpr uint32_t STR_OPERAND_NOT_SHOWN = 14650;
constexpr uint32_t STR_PREFERENCE_NOT_STORED = 13609;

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
    // takeOver stands before "&& ok" so that one failure does not stop the loop's work: with ok
    // already false the call still runs for the formats that follow, and the result stays false.
    for (int format = FMT_JPEG; format < NUM_IMAGE_FILE_FORMATS; ++format)
        ok = manager.takeOver(format) && ok;
    return ok ? 0 : 1;
}

// Gives the formats back before it looks for a running instance, so exit code 1 still leaves the
// associations restored. argc is a reference because QApplication keeps one for its whole life.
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
    // Declared before the dialog and so destroyed after it, as widgets need a living application
    // object. It stays null when the caller has already made one.
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        Utils::UI::DisplayOpenGuard displayGuard(PROGRAM_NAME);
        app = std::make_unique<QApplication>(argc, argv);
    }
    Utils::UI::DialogMessageBoxService::install();
    UI::CUninstallerDeleteFilesDlg dialog;
    if (hooks.onUninstallDialog)
        hooks.onUninstallDialog(dialog);
    // How the dialog was closed is not looked at: once it has run, the exit code is 0.
    dialog.exec();
    Utils::UI::MessageBoxService::install(nullptr);
    return 0;
}

// Stores each NODE/NAME=VALUE as a text (the store keeps every value as
// text: numbers and true/false too) and says what it stored.
int setPreferences(const std::vector<std::string>& texts, const std::vector<PreferenceSetting>& settings)
{
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    static const auto category = Logging::getCategory("handleCommandLineSwitches");
    // texts[i] is what the error message quotes for settings[i], so both lists must run in step.
    // The first failure ends the loop: settings before it stay stored, those after it are not
    // tried.
    for (size_t i = 0; i < settings.size(); ++i) {
        const std::string& text = texts[i];
        const PreferenceSetting& setting = settings[i];
        const Preferences node(Utils::fromUtf8(setting.node));
        const tstring name = Utils::fromUtf8(setting.name), value = Utils::fromUtf8(setting.value);
        // The read-back passes the value plus a newline as its default, so a missing entry cannot
        // pass for a stored one: for "5" it would read "5\n", which differs.
        node.put(name, value);
        // A write that fails is ignored by the store: read it back.
        if (node.get(name, value + L'\n') != value) {
            const auto registry = Utils::RegistryFile::forCurrentUser()->getPath();
            std::cerr << Utils::toUtf8(Utils::formatted(Utils::StringTable::get(STR_PREFERENCE_NOT_STORED),
                                                        Utils::fromUtf8(PROGRAM_NAME), Utils::fromUtf8(text),
                                                        Utils::pathToText(registry)))
                      << std::endl;
            return 1;
        }
        Logging::info(category, L"Set %hs/%hs", setting.node.c_str(), setting.name.c_str());
        // substr(1) drops the node's first character: node "/A", name "B" and value "3" print as
        // "A/B=3". The node must not be empty, or substr throws.
        std::cout << setting.node.substr(1) << '/' << setting.name << '=' << setting.value << std::endl;
    }
    return 0;
}

} // namespace

std::optional<int> handleCommandLineSwitches(int& argc, char** argv, const SwitchHooks& hooks)
{
    const CommandLine line = readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.help) {
        std::cout << Utils::toUtf8(Utils::StringTable::load(STR_USAGE)) << std::endl;
        return 0;
    }
    if (line.version) {
        std::cout << UI::CAboutDlg::versionLine().toStdString() << std::endl;
        return 0;
    }
    if (!line.error.empty()) {
        std::cerr << line.error << "\n\n" << Utils::toUtf8(Utils::StringTable::load(STR_USAGE)) << std::endl;
        return USAGE_ERROR_EXIT_CODE;
    }
    // A start that stores preferences shows no FILE, not even the first.
    const bool storing = !line.preferences.empty();
    // Given the operands a, b and c, an ordinary start reports b and c and leaves a to be shown; a
    // storing start reports all three.
    for (size_t i = storing ? 0 : 1; i < line.operands.size(); ++i)
        std::cerr << Utils::toUtf8(Utils::formatted(
                         Utils::StringTable::get(storing ? STR_OPERAND_NOT_SHOWN : STR_OPERAND_IGNORED),
                         Utils::fromUtf8(PROGRAM_NAME), Utils::fromUtf8(line.operands[i])))
                  << std::endl;
    if (!line.preferences.empty())
        return setPreferences(line.preferences, line.settings);
    if (line.installerSwitch.empty())
        return std::nullopt;
    const std::string& argument = line.installerSwitch;
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    static const auto category = Logging::getCategory("handleCommandLineSwitches");
    Logging::info(category, L"Switch %hs", argument.c_str());
    if (argument == "/registerFileAssociations")
        return registerFileAssociations();
    if (argument == "/uninstall")
        return uninstall(argc, argv, hooks);
    // Other switches still end the start: 0 is an exit code, while nullopt would open the program.
    return 0;
}

} // namespace AppStartup
