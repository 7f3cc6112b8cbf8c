// The one keeper of the undo and redo stacks (theCommandsManager).
//
// The views, image mode and the main frame hand it their commands; it runs
// each one, keeps the commands that changed something on the undo stack,
// moves them between the stacks on Undo and Redo, drops the commands that
// outside changes have invalidated (an image they rely on was deleted, an
// image record they rewrite was rewritten by someone else) and parks the
// album's history while image mode edits one image.
//
// Memory: the kept album commands are bounded by UNDO_SIZE_LIMIT and the
// kept image-mode commands (each holding a full-size bitmap) by
// IMAGE_MODE_UNDO_SIZE_LIMIT, both through the commands' own estimates; the
// oldest steps of a kind go first, and the newest step of each kind is
// always kept however large it is.
//
// Failures: a command whose undo or redo fails (false or an exception) is
// dropped with the album commands of both stacks (and, for an image-mode
// command that throws, with image mode's own steps too), since the history
// around it no longer matches the catalogue; an exception passes on to the
// caller and the manager stays usable.
//
// One command at a time: while a command's execute, undo or redo runs (its
// work may show a window, ask a question or leave image mode, and the events
// of that wait reach the views), another execute, undo, redo or merge is
// refused (false, logged), and a clearing or parking of the stacks waits
// until the command has taken its place, then is made in the order asked.
// The Edit menu greys Undo and Redo meanwhile (canUndo, canRedo).
//
// No lock of its own: every call, the data layer's notifications included,
// comes on the user-interface thread.
#pragma once

#include "Commands/Command.h"
#include "Data/DataManager.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace Commands {

class CommandsManager : public Data::DataManager::DataManagerObserver {
public:
    using Stack = std::deque<CommandPtr>;

    static constexpr uint64_t UNDO_SIZE_LIMIT = 10000000;
    static constexpr uint64_t IMAGE_MODE_UNDO_SIZE_LIMIT = 300000000;

    CommandsManager() = default;
    ~CommandsManager();
    CommandsManager(const CommandsManager&) = delete;
    CommandsManager& operator=(const CommandsManager&) = delete;

    // Registers with theDataManager as a general observer; once, after the
    // database is open. stopObserving undoes it (the destructor too).
    void startObserving();
    void stopObserving();

    // Runs a new command; returns its answer. Kept only when true. False
    // without running it while another command runs.
    bool execute(const CommandPtr& cmd);
    // Folds the newest command into the one before it (or that one into the
    // newest) when one of them accepts; nothing while a command runs.
    void mergeNewestCommands();

    // Whether a command's execute, undo or redo is in progress.
    bool isRunning() const { return currentlyRunningCmd != nullptr; }
    // Whether Undo (Redo) may be asked for now: a command waits on its stack
    // and none runs.
    bool canUndo() const { return !isRunning() && !undoCmds.empty(); }
    bool canRedo() const { return !isRunning() && !redoCmds.empty(); }

    // The stack must not be empty (assertion check). Each returns false,
    // doing nothing, while a command runs, else true.
    bool undo();
    bool redo();
    bool undoAt(Stack::iterator pos);
    bool redoAt(Stack::iterator pos);
    // Image mode's history: the newest image-mode command of the stack.
    bool undoImageModeCmd();
    bool redoImageModeCmd();
    bool containsImageModeCmd(bool undoStack);
    Stack::iterator findImageModeCmd(Stack& stack);

    CommandPtr getLastUndoCmd() const;
    // The item's text; the answer is whether the item is enabled.
    bool getUndoMenuText(tstring& text) const;
    bool getRedoMenuText(tstring& text) const;

    // Empties both stacks (all) or takes their album commands out. While a
    // command runs: once it has taken its place.
    void clearCommands(bool all);

    // Image mode parks the album's stacks while it edits an image. While a
    // command runs: once it has taken its place, so that a command whose
    // result enters or leaves image mode belongs to the stacks of the mode
    // it ended in.
    void saveStacks();
    void restoreStacks();

    // DataManagerObserver.
    void onImageDeleted(int32_t imageID) override;
    void onImageUpdated(const Data::Image& image) override;

    // For the views and the tests: what the stacks hold.
    const Stack& getUndoCmds() const { return undoCmds; }
    const Stack& getRedoCmds() const { return redoCmds; }
    uint64_t getTotalSize() const { return totalSize; }
    bool hasSavedStacks() const { return !saved_undoCmds.empty() || !saved_redoCmds.empty(); }

private:
    class RunningScope;
    // A stack change asked for while a command ran.
    enum class StackChange { CLEAR_ALBUM_COMMANDS, CLEAR_ALL, PARK, BRING_BACK };

    void startRunning(const CommandPtr& cmd);
    void finishRunning();
    // True, with a warning naming the refused step, while a command runs.
    bool refusedWhileRunning(const wchar_t* step) const;
    void applyStackChange(StackChange change);
    void removeFromBothStacks(bool all);
    void parkStacks();
    void bringBackStacks();
    void discardSavedStacks();
    void trimUndoCmds();
    void trimKind(bool imageMode, uint64_t limit);
    void removeCommands(Stack& stack, Stack::iterator from, bool all);
    void purgeDependentCommands(int32_t imageID, Stack& stack);
    void purgeModifyingCommands(int32_t imageID, Stack& stack);
    void dropAfterException(const CommandPtr& cmd);
    bool getMenuText(const Stack& stack, uint32_t enabledID, uint32_t disabledID,
                     tstring& text) const;

    Stack undoCmds;
    Stack redoCmds;
    uint64_t totalSize = 0;
    Stack saved_undoCmds;
    Stack saved_redoCmds;
    uint64_t saved_totalSize = 0;
    CommandPtr currentlyRunningCmd;
    Data::IDSet deletedWhileRunning;
    Data::IDSet updatedWhileRunning;
    std::vector<StackChange> changesAfterRunning;
    bool observing = false;
};

extern CommandsManager theCommandsManager;

} // namespace Commands
