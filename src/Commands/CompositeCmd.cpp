/*
 * Runs a list of child commands as one transaction. execute goes through the list forwards and
 * undo goes backwards, each noting the finished children in a local vector. If a child returns
 * false or throws, that vector is walked in reverse to put the finished children back; false is
 * then passed on as false, and an exception is rethrown. Children come in through addCommand
 * before the first run or through merge, and running, undoing or querying the name, size or mode
 * needs at least one child.
 */
#include "Commands/CompositeCmd.h"

#include "Commands/Rollback.h"
#include "Utils/Exceptions.h"

#include <vector>

namespace Commands {

namespace {

// Undoes the executed children, the last first.
void undoChildren(const std::vector<Command*>& done)
{
    rollBack("CompositeCmd::execute", [&] {
        for (auto i = done.rbegin(); i != done.rend(); ++i) {
            const bool ok = (*i)->undo();
            SL_ASSERT(ok);
        }
    });
}

// Executes again the children that an undo had undone, the first first.
void redoChildren(const std::vector<Command*>& undone)
{
    // The vector holds the children in the order they were undone, so the reverse walk gives list
    // order again. With children A, B, C where A fails to undo, it holds C, B, and the redo runs
    // B, then C.
    rollBack("CompositeCmd::undo", [&] {
        for (auto i = undone.rbegin(); i != undone.rend(); ++i) {
            const bool ok = (*i)->execute(false);
            SL_ASSERT(ok);
        }
    });
}

} // namespace

void CompositeCmd::addCommand(const CommandPtr& cmd)
{
    SL_ASSERT(canAddCommands);
    SL_ASSERT(cmd.get() != NULL);
    if (!commands.empty())
        SL_ASSERT(cmd->isImageModeCmd() == (*commands.begin())->isImageModeCmd());
    commands.push_back(cmd);
}

bool CompositeCmd::execute(bool firstTime)
{
    SL_ASSERT(!commands.empty());
    canAddCommands = false;
    // The children's own record updates must not invalidate anything while
    // the composite runs.
    if (firstTime) {
        for (const CommandPtr& cmd : commands)
            modifiedImageIDs.addAll(cmd->modifiedImageIDs);
    }
    std::vector<Command*> done;
    bool ok = true;
    try {
        for (const CommandPtr& cmd : commands) {
            if (!cmd->execute(firstTime)) {
                ok = false;
                break;
            }
            // Noted only after success, so a child that fails is not itself undone: if C fails
            // after A and B, only B and A are.
            done.push_back(cmd.get());
        }
    } catch (...) {
        undoChildren(done);
        throw;
    }
    if (!ok)
        undoChildren(done);
    if (firstTime) {
        // Gathered after the run because a child may fill its set only while executing, as
        // DeleteTagCmd does on its first run.
        for (const CommandPtr& cmd : commands)
            dependentImageIDs.addAll(cmd->dependentImageIDs);
    }
    return ok;
}

bool CompositeCmd::undo()
{
    SL_ASSERT(!commands.empty());
    std::vector<Command*> undone;
    try {
        for (auto i = commands.rbegin(); i != commands.rend(); ++i) {
            if (!(*i)->undo()) {
                redoChildren(undone);
                return false;
            }
            undone.push_back(i->get());
        }
    } catch (...) {
        redoChildren(undone);
        throw;
    }
    return true;
}

tstring CompositeCmd::getName() const
{
    SL_ASSERT(!commands.empty());
    const tstring name = commands.front()->getName();
    for (const CommandPtr& cmd : commands) {
        if (cmd->getName() != name)
            return tstring();
    }
    return name;
}

uint64_t CompositeCmd::getSize() const
{
    SL_ASSERT(!commands.empty());
    uint64_t size = 0;
    for (const CommandPtr& cmd : commands)
        size += cmd->getSize();
    return size;
}

bool CompositeCmd::isImageModeCmd() const
{
    SL_ASSERT(!commands.empty());
    return commands.front()->isImageModeCmd();
}

void CompositeCmd::showResult(bool afterExecute)
{
    if (commands.size() == 1)
        commands.front()->showResult(afterExecute);
}

bool CompositeCmd::merge(const CommandPtr& other, bool append)
{
    // A composite is never taken in as a child here. An accepted command is only stored, not
    // executed.
    if (dynamic_cast<const CompositeCmd*>(other.get()) != nullptr)
        return false;
    if (commands.empty() || other->isImageModeCmd() != commands.front()->isImageModeCmd())
        return false;
    // The list order is also the redo order and, reversed, the undo order, so a command that
    // belongs before the present children goes to the front.
    if (append)
        commands.push_back(other);
    else
        commands.push_front(other);
    return true;
}

} // namespace Commands
