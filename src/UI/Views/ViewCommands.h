// Runs the commands that the trees and panes build for the user: a command
// the catalogue refuses (a full disk, a read-only file, a damaged row) is
// reported to the user through the message-box service and answered with
// false, so that nothing leaves a Qt event handler as an exception and the
// pane stays as it was (panes change only through the catalogue's notices).
// User-interface thread only.
#pragma once

#include "Commands/Command.h"

#include <cstdint>

namespace Utils::Exceptions {
class SLException;
}

namespace ViewCommands {

// Help (F1): a pane with a page of its own answers it before the frame.
constexpr uint32_t ID_HELP = 57670;

// Executes the command through theCommandsManager; true when it ran and
// was kept.
bool execute(const Commands::CommandPtr& cmd);
// Shows the error of a failed operation under the "Error" caption.
void reportError(const Utils::Exceptions::SLException& error);

} // namespace ViewCommands
