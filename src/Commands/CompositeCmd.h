// Several commands run as one undoable step, in the order they were added;
// undone from the last to the first. When one child fails (false or an
// exception), the children already done are put back first, so that the
// step is done entirely or not at all.
#pragma once

#include "Commands/Command.h"

#include <list>

namespace Commands {

class CompositeCmd : public Command {
public:
    CompositeCmd() = default;

    // Only before the first execution, and only commands of the first
    // child's kind (album or image mode).
    void addCommand(const CommandPtr& cmd);
    const std::list<CommandPtr>& getCommands() const { return commands; }

    bool execute(bool firstTime) override;
    bool undo() override;
    // The name all children share; empty when two differ.
    tstring getName() const override;
    uint64_t getSize() const override;
    bool isImageModeCmd() const override;
    void showResult(bool afterExecute) override;
    bool merge(const CommandPtr& other, bool append) override;

private:
    std::list<CommandPtr> commands;
    bool canAddCommands = true;
};

} // namespace Commands
