/*
 * Passes commands to the shared manager and turns an SLException into a log entry, a message box
 * and a false result.
 */
#include "UI/Views/ViewCommands.h"

#include "Commands/CommandsManager.h"
#include "UI/Views/MessageTexts.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace ViewCommands {

bool execute(const Commands::CommandPtr& cmd)
{
    try {
        // A false from the manager itself is passed on without a message box here.
        return Commands::theCommandsManager.execute(cmd);
    } catch (const Utils::Exceptions::SLException& e) {
        reportError(e);
        return false;
    }
}

void reportError(const Utils::Exceptions::SLException& error)
{
    // Looked up on the first call and then reused for every error reported here.
    static const auto category = Logging::getCategory("ViewCommands::execute");
    Logging::logException(category, error, L"A command failed");
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(UI::Views::IDS_ERROR), error.getFullDescription(),
                                       Utils::UI::MessageIcon::Stop);
}

} // namespace ViewCommands
