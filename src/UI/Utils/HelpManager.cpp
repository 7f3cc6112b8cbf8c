#include "UI/Utils/HelpManager.h"

#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<HelpManager>& theInstance()
{
    static std::unique_ptr<HelpManager> instance;
    return instance;
}

// The "Help" folder beside the program's data files: "Data/Help" next to the
// program file, else one level above it; empty when neither exists.
std::filesystem::path findInstalledHelp()
{
    std::error_code ec;
    const auto programFolder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec)
        return {};
    for (const auto& data : {programFolder / "Data", programFolder.parent_path() / "Data"}) {
        const auto help = data / "Help";
        if (std::filesystem::is_directory(help, ec))
            return help;
    }
    return {};
}

} // namespace

HelpManager::HelpManager()
    : _helpFolder(findInstalledHelp()),
      _openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

HelpManager& HelpManager::getInstance()
{
    auto& instance = theInstance();
    if (!instance)
        instance.reset(new HelpManager);
    return *instance;
}

void HelpManager::releaseInstance() { theInstance().reset(); }

std::filesystem::path HelpManager::getHelpPage(uint32_t context) const
{
    if (_helpFolder.empty())
        return {};
    std::error_code ec;
    const auto page = _helpFolder / (std::to_string(context) + ".html");
    if (std::filesystem::is_regular_file(page, ec))
        return page;
    const auto index = _helpFolder / "index.html";
    if (std::filesystem::is_regular_file(index, ec))
        return index;
    return {};
}

bool HelpManager::showHelp(uint32_t context)
{
    static const auto category = Logging::getCategory("HelpManager::showHelp");
    const auto page = getHelpPage(context);
    if (page.empty()) {
        Logging::warn(category, L"No help page for context %d in \"%s\"", int(context),
                      Utils::pathToText(_helpFolder));
        Utils::UI::MessageBoxService::show(Utils::StringTable::load(128),
                                           Utils::StringTable::load(10901),
                                           Utils::UI::MessageIcon::Information);
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
    if (_openUrl(url))
        return true;
    Logging::warn(category, L"The browser could not open \"%s\"", Utils::pathToText(page));
    Utils::UI::MessageBoxService::show(
        Utils::StringTable::load(128),
        Utils::formatted(Utils::StringTable::get(10902), Utils::pathToText(page)),
        Utils::UI::MessageIcon::Exclamation);
    return false;
}
