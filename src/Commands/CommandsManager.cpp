/*
 * Keeps history as two deques with the newest step in front, where album and image-mode commands
 * lie mixed and are told apart by isImageModeCmd. Each run goes through a RunningScope: the
 * command does its work and takes its place on a stack, and only then does the scope's end apply
 * the purges and stack changes that arrived meanwhile. totalSize covers the undo stack alone, so
 * each step that adds to or takes from that stack must adjust it. Parked stacks last only until a
 * command starts or an image is deleted or updated.
 */
#include "Commands/CommandsManager.h"

#include "Data/Image.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <algorithm>

namespace Commands {

CommandsManager theCommandsManager;

namespace {

constexpr uint32_t IDS_CANT_UNDO = 301;
constexpr uint32_t IDS_UNDO = 302;
constexpr uint32_t IDS_CANT_REDO = 303;
constexpr uint32_t IDS_REDO = 304;

// Counted afresh for one kind, because totalSize mixes both kinds.
uint64_t sizeOfKind(const CommandsManager::Stack& stack, bool imageMode)
{
    uint64_t size = 0;
    for (const CommandPtr& cmd : stack) {
        if (cmd->isImageModeCmd() == imageMode)
            size += cmd->getSize();
    }
    return size;
}

} // namespace

// Ends the running state however the command's work ends, so that an
// exception never leaves the manager "running".
class CommandsManager::RunningScope {
public:
    RunningScope(CommandsManager& manager, const CommandPtr& cmd) : manager(manager)
    {
        // If this throws, the constructor has not finished and the destructor does not run, so
        // finishRunning is not called for a run that never began.
        manager.startRunning(cmd);
    }
    ~RunningScope()
    {
        // An exception leaving a destructor would end the program, above all while another one is
        // already passing through.
        try {
            manager.finishRunning();
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("CommandsManager::finishRunning"), e,
                                  L"Failed to purge the commands of changed images");
        }
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    CommandsManager& manager;
};

CommandsManager::~CommandsManager()
{
    try {
        clearCommands(true);
        stopObserving();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("CommandsManager::~CommandsManager"), e,
                              L"Failed to release the commands");
    }
}

void CommandsManager::startObserving()
{
    Data::theDataManager.addObserver(this, Data::INVALID_ID);
    observing = true;
}

void CommandsManager::stopObserving()
{
    // Lets the destructor call this after an explicit stop, or when observing never began.
    if (!observing)
        return;
    // Cleared before the call, so that a removal that throws is not tried again later.
    observing = false;
    Data::theDataManager.removeObserver(this, Data::INVALID_ID);
}

void CommandsManager::startRunning(const CommandPtr& cmd)
{
    SL_ASSERT(currentlyRunningCmd.get() == NULL);
    currentlyRunningCmd = cmd;
    deletedWhileRunning.clear();
    updatedWhileRunning.clear();
    // The command is about to change the catalogue, and the parked history would no longer fit it.
    discardSavedStacks();
}

void CommandsManager::finishRunning()
{
    SL_ASSERT(currentlyRunningCmd.get() != NULL);
    // Comes first because the work below must count as not running: parkStacks and bringBackStacks
    // assert it.
    currentlyRunningCmd.reset();
    // The collected work moves into locals and the members are emptied before any of it is done,
    // so the next run starts with empty lists even if a purge throws.
    const Data::IDSet deleted = std::move(deletedWhileRunning);
    const Data::IDSet updated = std::move(updatedWhileRunning);
    const std::vector<StackChange> changes = std::move(changesAfterRunning);
    deletedWhileRunning.clear();
    updatedWhileRunning.clear();
    changesAfterRunning.clear();
    // The finished command may already be on a stack here, so it can be purged too: if it relies
    // on image 7 and image 7 was deleted while it ran, it goes with the older album commands.
    for (int32_t imageID : deleted) {
        purgeDependentCommands(imageID, undoCmds);
        purgeDependentCommands(imageID, redoCmds);
    }
    for (int32_t imageID : updated) {
        purgeModifyingCommands(imageID, undoCmds);
        purgeModifyingCommands(imageID, redoCmds);
    }
    for (StackChange change : changes)
        applyStackChange(change);
}

bool CommandsManager::refusedWhileRunning(const wchar_t* step) const
{
    if (!currentlyRunningCmd)
        return false;
    static const auto category = Logging::getCategory("CommandsManager");
    Logging::warn(category, L"%s refused: \"%s\" is still running", step, currentlyRunningCmd->getName());
    return true;
}

void CommandsManager::applyStackChange(StackChange change)
{
    switch (change) {
    case StackChange::CLEAR_ALBUM_COMMANDS:
        removeFromBothStacks(false);
        return;
    case StackChange::CLEAR_ALL:
        removeFromBothStacks(true);
        return;
    case StackChange::PARK:
        parkStacks();
        return;
    case StackChange::BRING_BACK:
        bringBackStacks();
        return;
    }
}

void CommandsManager::discardSavedStacks()
{
    saved_undoCmds.clear();
    saved_redoCmds.clear();
    saved_totalSize = 0;
}

bool CommandsManager::execute(const CommandPtr& cmd)
{
    SL_ASSERT(cmd.get() != NULL);
    // isRunning is asked first only to avoid building the text when nothing is refused.
    if (isRunning() && refusedWhileRunning((L"Executing \"" + cmd->getName() + L"\"").c_str()))
        return false;
    // Lives until the method returns, so the stacks are fully updated before the postponed work is
    // done.
    RunningScope running(*this, cmd);
    const bool result = cmd->execute(true);
    if (!result)
        return false;
    // Asked only after execute, since a command may settle its id sets there, as AssignTagCmd
    // does.
    totalSize += cmd->getSize();
    const bool isImageModeCmd = cmd->isImageModeCmd();
    undoCmds.push_front(cmd);
    // A new image-mode step ends image mode's redo history; a new album
    // command ends only the album's.
    removeCommands(redoCmds, redoCmds.begin(), isImageModeCmd);
    trimUndoCmds();
    return true;
}

void CommandsManager::mergeNewestCommands()
{
    if (undoCmds.size() < 2 || refusedWhileRunning(L"Merging"))
        return;
    // Index 0 is the newest step. The shared pointers keep both commands alive while one is taken
    // off the stack.
    const CommandPtr cmd0 = undoCmds[0];
    const CommandPtr cmd1 = undoCmds[1];
    // Both sizes are read before merging, which may change them. With a total of 500, sizes 100
    // and 40 and a merged size of 120, the new total is 480.
    const uint64_t size0 = cmd0->getSize();
    const uint64_t size1 = cmd1->getSize();
    // The older command is asked first to absorb the newer one; only when it refuses are the roles
    // swapped.
    if (cmd1->merge(cmd0, true)) {
        cmd1->dependentImageIDs.addAll(cmd0->dependentImageIDs);
        cmd1->modifiedImageIDs.addAll(cmd0->modifiedImageIDs);
        undoCmds.pop_front();
        SL_ASSERT(undoCmds.front().get() == cmd1.get());
        totalSize = totalSize - size0 - size1 + cmd1->getSize();
        return;
    }
    if (cmd0->merge(cmd1, false)) {
        cmd0->dependentImageIDs.addAll(cmd1->dependentImageIDs);
        cmd0->modifiedImageIDs.addAll(cmd1->modifiedImageIDs);
        undoCmds.erase(undoCmds.begin() + 1);
        SL_ASSERT(undoCmds.front().get() == cmd0.get());
        totalSize = totalSize - size0 - size1 + cmd0->getSize();
    }
}

bool CommandsManager::undo()
{
    if (refusedWhileRunning(L"Undo"))
        return false;
    SL_ASSERT(!undoCmds.empty());
    return undoAt(undoCmds.begin());
}

bool CommandsManager::redo()
{
    if (refusedWhileRunning(L"Redo"))
        return false;
    SL_ASSERT(!redoCmds.empty());
    return redoAt(redoCmds.begin());
}

bool CommandsManager::undoImageModeCmd()
{
    if (refusedWhileRunning(L"Undo"))
        return false;
    // Newer album commands may lie in front, so the step is searched for and not simply taken from
    // the front.
    auto i = findImageModeCmd(undoCmds);
    SL_ASSERT(i != undoCmds.end());
    return undoAt(i);
}

bool CommandsManager::redoImageModeCmd()
{
    if (refusedWhileRunning(L"Redo"))
        return false;
    auto i = findImageModeCmd(redoCmds);
    SL_ASSERT(i != redoCmds.end());
    return redoAt(i);
}

// After an exception the command is gone and the history around it no
// longer matches the catalogue (or, for an image-mode step, the image
// shown): the album commands go, and image mode's steps too when one of
// them failed.
void CommandsManager::dropAfterException(const CommandPtr& cmd)
{
    try {
        // Called directly, since clearCommands would only queue the request while the command is
        // still running.
        removeFromBothStacks(cmd->isImageModeCmd());
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("CommandsManager::dropAfterException"), e,
                              L"Failed to clear the commands");
    }
}

bool CommandsManager::undoAt(Stack::iterator pos)
{
    if (refusedWhileRunning(L"Undo"))
        return false;
    const CommandPtr cmd = *pos;
    // The command leaves the stack before it runs, so a failing one is not offered again. The
    // erase makes pos invalid, hence the copy above.
    undoCmds.erase(pos);
    // Subtracted before undo can change the command, so the amount matches what was counted for
    // it.
    totalSize -= cmd->getSize();
    RunningScope running(*this, cmd);
    bool ok = false;
    try {
        ok = cmd->undo();
    } catch (...) {
        dropAfterException(cmd);
        throw;
    }
    if (ok) {
        redoCmds.push_front(cmd);
        // Still inside the running scope: if showing the result enters or leaves image mode, the
        // parking waits until this method ends.
        cmd->showResult(false);
        return true;
    }
    // The failed command is on neither stack by now. The answer is still true, as it tells only
    // that the undo was attempted.
    removeFromBothStacks(false);
    SL_ASSERT(!cmd->isImageModeCmd());
    return true;
}

bool CommandsManager::redoAt(Stack::iterator pos)
{
    if (refusedWhileRunning(L"Redo"))
        return false;
    const CommandPtr cmd = *pos;
    redoCmds.erase(pos);
    // Nothing is subtracted for leaving the redo stack, because totalSize does not count it.
    RunningScope running(*this, cmd);
    bool ok = false;
    try {
        ok = cmd->execute(false);
    } catch (...) {
        dropAfterException(cmd);
        throw;
    }
    if (ok) {
        // The size is asked again after the run. Unlike a new command, a redo leaves the rest of
        // the redo stack in place.
        totalSize += cmd->getSize();
        undoCmds.push_front(cmd);
        cmd->showResult(true);
        return true;
    }
    removeFromBothStacks(false);
    SL_ASSERT(!cmd->isImageModeCmd());
    return true;
}

bool CommandsManager::containsImageModeCmd(bool undoStack)
{
    Stack& stack = undoStack ? undoCmds : redoCmds;
    return findImageModeCmd(stack) != stack.end();
}

CommandsManager::Stack::iterator CommandsManager::findImageModeCmd(Stack& stack)
{
    return std::find_if(stack.begin(), stack.end(),
                        [](const CommandPtr& cmd) { return cmd->isImageModeCmd(); });
}

CommandPtr CommandsManager::getLastUndoCmd() const
{
    return undoCmds.empty() ? CommandPtr() : undoCmds.front();
}

bool CommandsManager::getMenuText(const Stack& stack, uint32_t enabledID, uint32_t disabledID,
                                  tstring& text) const
{
    if (stack.empty()) {
        text = Utils::StringTable::load(disabledID);
        return false;
    }
    // In menu text a single ampersand marks the access key, so those in a name must be escaped to
    // be shown.
    const tstring name = Utils::escapeAmpersands(stack.front()->getName());
    text = Utils::formatted(Utils::StringTable::get(enabledID), name.c_str());
    return true;
}

// While a command runs the item keeps its text, greyed.
bool CommandsManager::getUndoMenuText(tstring& text) const
{
    // getMenuText stands first so that the text is filled in even while a command runs.
    return getMenuText(undoCmds, IDS_UNDO, IDS_CANT_UNDO, text) && !isRunning();
}

bool CommandsManager::getRedoMenuText(tstring& text) const
{
    return getMenuText(redoCmds, IDS_REDO, IDS_CANT_REDO, text) && !isRunning();
}

void CommandsManager::clearCommands(bool all)
{
    if (isRunning()) {
        changesAfterRunning.push_back(all ? StackChange::CLEAR_ALL : StackChange::CLEAR_ALBUM_COMMANDS);
        return;
    }
    removeFromBothStacks(all);
}

void CommandsManager::removeFromBothStacks(bool all)
{
    removeCommands(undoCmds, undoCmds.begin(), all);
    removeCommands(redoCmds, redoCmds.begin(), all);
}

void CommandsManager::removeCommands(Stack& stack, Stack::iterator from, bool all)
{
    // Decides by identity whether the removed sizes must also leave totalSize.
    const bool isUndoStack = &stack == &undoCmds;
    // Moves the commands to keep forward, in their order, and cuts off the tail once. With album
    // steps A and image-mode steps M, the stack A1 M1 A2 M2 becomes M1 M2 when all is false.
    auto kept = from;
    for (auto i = from; i != stack.end(); ++i) {
        if (all || !(*i)->isImageModeCmd()) {
            if (isUndoStack)
                totalSize -= (*i)->getSize();
            continue;
        }
        if (kept != i)
            *kept = std::move(*i);
        ++kept;
    }
    stack.erase(kept, stack.end());
}

void CommandsManager::trimUndoCmds()
{
    trimKind(false, UNDO_SIZE_LIMIT);
    trimKind(true, IMAGE_MODE_UNDO_SIZE_LIMIT);
}

// Drops the oldest commands of one kind while the kind's total is over its
// limit; the newest command of the kind stays, however large.
void CommandsManager::trimKind(bool imageMode, uint64_t limit)
{
    // With a limit of 10 million and album sizes of 4, 5 and 3 million from newest to oldest, the
    // sum of 12 million drops the oldest and stops at 9 million.
    uint64_t size = sizeOfKind(undoCmds, imageMode);
    while (size > limit) {
        auto oldest = std::find_if(undoCmds.rbegin(), undoCmds.rend(), [&](const CommandPtr& cmd) {
            return cmd->isImageModeCmd() == imageMode;
        });
        auto newest = std::find_if(undoCmds.begin(), undoCmds.end(), [&](const CommandPtr& cmd) {
            return cmd->isImageModeCmd() == imageMode;
        });
        // When the oldest and the newest are the same element, one command of the kind is left and
        // it stays.
        if (oldest == undoCmds.rend() || &*oldest == &*newest)
            return;
        const uint64_t cmdSize = (*oldest)->getSize();
        size -= cmdSize;
        totalSize -= cmdSize;
        // The base of a reverse iterator points one element behind it, so it is advanced first to
        // reach the oldest command itself.
        undoCmds.erase(std::next(oldest).base());
    }
}

void CommandsManager::purgeDependentCommands(int32_t imageID, Stack& stack)
{
    // The search runs from the front and finds the first step that relies on the image. That step
    // and the album commands behind it go, as they can be reached only through it; the steps in
    // front and the image-mode ones stay.
    auto i = std::find_if(stack.begin(), stack.end(), [&](const CommandPtr& cmd) {
        return cmd->dependentImageIDs.contains(imageID);
    });
    if (i != stack.end())
        removeCommands(stack, i, false);
}

void CommandsManager::purgeModifyingCommands(int32_t imageID, Stack& stack)
{
    // The same cut as for a deleted image, but decided by the records a command rewrites.
    auto i = std::find_if(stack.begin(), stack.end(), [&](const CommandPtr& cmd) {
        return cmd->modifiedImageIDs.contains(imageID);
    });
    if (i != stack.end())
        removeCommands(stack, i, false);
}

void CommandsManager::onImageDeleted(int32_t imageID)
{
    // The parked stacks go whole, without a check whether their commands use this image.
    discardSavedStacks();
    if (currentlyRunningCmd) {
        deletedWhileRunning.addID(imageID);
        return;
    }
    purgeDependentCommands(imageID, undoCmds);
    purgeDependentCommands(imageID, redoCmds);
}

void CommandsManager::onImageUpdated(const Data::Image& image)
{
    discardSavedStacks();
    if (currentlyRunningCmd) {
        // A command's own rewrite of its images invalidates nothing.
        if (!currentlyRunningCmd->modifiedImageIDs.contains(image.imageID))
            updatedWhileRunning.addID(image.imageID);
        return;
    }
    purgeModifyingCommands(image.imageID, undoCmds);
    purgeModifyingCommands(image.imageID, redoCmds);
}

void CommandsManager::saveStacks()
{
    if (isRunning()) {
        changesAfterRunning.push_back(StackChange::PARK);
        return;
    }
    parkStacks();
}

void CommandsManager::parkStacks()
{
    SL_ASSERT(currentlyRunningCmd.get() == NULL);
    // A second parking would overwrite the history already parked.
    SL_ASSERT(saved_undoCmds.empty() && saved_redoCmds.empty());
    saved_undoCmds = std::move(undoCmds);
    saved_redoCmds = std::move(redoCmds);
    saved_totalSize = totalSize;
    // A moved-from deque has no guaranteed contents, so both are emptied explicitly.
    undoCmds.clear();
    redoCmds.clear();
    totalSize = 0;
}

void CommandsManager::restoreStacks()
{
    if (isRunning()) {
        changesAfterRunning.push_back(StackChange::BRING_BACK);
        return;
    }
    bringBackStacks();
}

void CommandsManager::bringBackStacks()
{
    SL_ASSERT(currentlyRunningCmd.get() == NULL);
    // The current steps must have been cleared before, as the parked ones replace them and are not
    // joined to them.
    SL_ASSERT(undoCmds.empty() && redoCmds.empty());
    undoCmds = std::move(saved_undoCmds);
    redoCmds = std::move(saved_redoCmds);
    // If the parked history was discarded meanwhile, this brings back two empty stacks and a total
    // of 0.
    totalSize = saved_totalSize;
    saved_undoCmds.clear();
    saved_redoCmds.clear();
    saved_totalSize = 0;
}

} // namespace Commands
