#include "UI/Views/ViewCommands.h"

#include "Commands/CommandsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace ViewCommands {

namespace {
constexpr uint32_t IDS_VIEW_COMMANDS_ERROR = 189;
}

bool execute(const Commands::CommandPtr& cmd)
{
    try {
        return Commands::theCommandsManager.execute(cmd);
    } catch (const Utils::Exceptions::SLException& e) {
        reportError(e);
        return false;
    }
}

void reportError(const Utils::Exceptions::SLException& error)
{
    static const auto category = Logging::getCategory("ViewCommands::execute");
    Logging::logException(category, error, L"A command failed");
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(IDS_VIEW_COMMANDS_ERROR), error.getFullDescription(),
                                       Utils::UI::MessageIcon::Stop);
}

} // namespace ViewCommands
