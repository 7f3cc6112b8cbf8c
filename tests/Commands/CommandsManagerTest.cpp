// The undo and redo stacks: keeping, merging, trimming to the memory
// budgets, purging after outside changes, failures and image mode's parking
// of the album's history. The commands here are scripted; the manager
// listens to a real catalogue for deleted and rewritten images.
#include "CommandsTestSupport.h"

#include "Data/Image.h"
#include "Utils/Exceptions.h"

namespace {

using namespace Testing;
using Commands::CommandsManager;
using Strings = std::vector<std::string>;

// Runs scripted commands through the manager. Each command notes its steps in the shared journal
// as "name.step", so a test can check which steps ran, and in what order, apart from what the
// stacks hold.
class Manager : public CommandsTest {
protected:
    // Executes a command that is expected to succeed and returns it, so that a test can still set
    // its image IDs, merge mode, results or hooks. Those set afterwards affect only later undos,
    // redos, merges and purges, not this first run.
    std::shared_ptr<ScriptedCmd> run(const std::string& name, uint64_t size = 100,
                                     bool imageMode = false)
    {
        auto cmd = scripted(name, &journal, size, imageMode);
        EXPECT_TRUE(manager.execute(cmd));
        return cmd;
    }
    // Adds up the undo stack only, because the manager's total leaves out commands waiting on the
    // redo stack.
    uint64_t sumOfSizes()
    {
        uint64_t sum = 0;
        for (const auto& cmd : manager.getUndoCmds())
            sum += cmd->getSize();
        return sum;
    }
    // Only sends the notice a deletion would cause. Nothing is removed from the catalogue, so the
    // tests can use made-up image IDs.
    void deleteImage(int32_t imageID)
    {
        Data::theDataManager.notifyObservers(
            [&](Data::DataManager::DataManagerObserver* o) { o->onImageDeleted(imageID); });
    }
    // Sends the notice of a changed image. Only the ID is filled in, since the tests match
    // commands to changes by ID.
    void rewriteImage(int32_t imageID)
    {
        Data::Image image;
        image.imageID = imageID;
        Data::theDataManager.notifyObservers(
            [&](Data::DataManager::DataManagerObserver* o) { o->onImageUpdated(image); });
    }
    std::vector<std::string> journal;
};

TEST_F(Manager, KeepsOnlyCommandsThatChangedSomethingAndMovesThemBetweenStacks)
{
    run("a", 10);
    auto refused = scripted("refused", &journal);
    // A command that returns false has still run, as the journal shows, but it is not stored and
    // its default size of 100 is missing from the total of 10 + 20.
    refused->executeResult = false;
    EXPECT_FALSE(manager.execute(refused));
    run("b", 20);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"b", "a"}));
    EXPECT_EQ(manager.getTotalSize(), 30u);

    manager.undo();
    manager.undo();
    EXPECT_TRUE(manager.getUndoCmds().empty());
    // Both lists start with the command that is next in line: "a" was undone last, so it is the
    // first to be redone.
    EXPECT_EQ(labels(manager.getRedoCmds()), (Strings{"a", "b"}));
    EXPECT_EQ(manager.getTotalSize(), 0u);
    manager.redo();
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"a"}));
    EXPECT_EQ(manager.getTotalSize(), 10u);
    EXPECT_EQ(journal, (Strings{"a.execute", "refused.execute", "b.execute", "b.undo", "a.undo",
                                "a.redo"}));
    EXPECT_EQ(labels(manager.getRedoCmds()), (Strings{"b"}));
}

// Asking for a step that isn't there is an error of the caller and throws, unlike a step asked for
// while a command runs, which just returns false. Callers check first, and a failed check leaves
// the stacks as they were.
TEST_F(Manager, UndoAndRedoOfEmptyStacksFailTheCheck)
{
    EXPECT_THROW(manager.undo(), Utils::Exceptions::AssertException);
    EXPECT_THROW(manager.redo(), Utils::Exceptions::AssertException);
    EXPECT_THROW(manager.undoImageModeCmd(), Utils::Exceptions::AssertException);
    run("a");
    // An album command alone doesn't satisfy an image-mode undo.
    EXPECT_THROW(manager.undoImageModeCmd(), Utils::Exceptions::AssertException);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"a"}));
}

TEST_F(Manager, ANewCommandClearsTheRedoStackByKind)
{
    struct Case {
        bool newIsImageMode;
        Strings redoLeft;
    };
    // A new album command removes only the album commands from the redo stack, so "img2" and
    // "img1" stay in their order. A new image-mode command empties it.
    for (const Case& c : {Case{false, {"img2", "img1"}}, Case{true, {}}}) {
        manager.clearCommands(true);
        run("img2", 10, true);
        run("album", 10, false);
        run("img1", 10, true);
        manager.undo();
        manager.undo();
        manager.undo();
        ASSERT_EQ(labels(manager.getRedoCmds()), (Strings{"img2", "album", "img1"}));
        run("new", 10, c.newIsImageMode);
        EXPECT_EQ(labels(manager.getRedoCmds()), c.redoLeft) << c.newIsImageMode;
        // Only "new" counts, whatever is left to redo.
        EXPECT_EQ(manager.getTotalSize(), 10u);
    }
}

TEST_F(Manager, MenuTextsNameTheNewestCommandWithAmpersandsDoubled)
{
    tstring text;
    EXPECT_FALSE(manager.getUndoMenuText(text));
    // The text is filled in even when the answer is false, so a menu can show it greyed.
    EXPECT_EQ(text, L"Can't &Undo\tCtrl+Z");
    EXPECT_FALSE(manager.getRedoMenuText(text));
    EXPECT_EQ(text, L"Can't &Redo\tCtrl+Y");
    run("Copy & Paste");
    EXPECT_TRUE(manager.getUndoMenuText(text));
    // In a menu text a single ampersand marks the shortcut letter, so the one in the command's
    // name is doubled to be shown as itself.
    EXPECT_EQ(text, L"&Undo Copy && Paste\tCtrl+Z");
    manager.undo();
    EXPECT_TRUE(manager.getRedoMenuText(text));
    EXPECT_EQ(text, L"&Redo Copy && Paste\tCtrl+Y");
}

TEST_F(Manager, MergesTheNewestCommandsWhenOneAccepts)
{
    struct Case {
        int olderMode;
        int newerMode;
        Strings stack;
    };
    const Case cases[] = {
        {1, 0, {"older"}},          // the older one takes in the newer
        {0, 2, {"newer"}},          // the newer one takes in the older
        {0, 0, {"newer", "older"}}, // both refuse
    };
    for (const Case& c : cases) {
        manager.clearCommands(true);
        run("base", 7);
        // The two commands carry different image IDs, so the check below can see that the survivor
        // holds those of both. Without the absorbed command's IDs, a later deletion or rewrite of
        // its images would not purge the merged command.
        auto older = run("older", 100);
        older->dependentImageIDs.addID(1);
        older->mergeMode = c.olderMode;
        auto newer = run("newer", 40);
        newer->dependentImageIDs.addID(2);
        newer->modifiedImageIDs.addID(3);
        newer->mergeMode = c.newerMode;

        // Only the two newest commands are considered, so "base" stays in each case.
        manager.mergeNewestCommands();
        Strings expected = c.stack;
        expected.push_back("base");
        EXPECT_EQ(labels(manager.getUndoCmds()), expected);
        EXPECT_EQ(manager.getTotalSize(), sumOfSizes());
        if (c.stack.size() == 1) {
            const auto& survivor = manager.getUndoCmds().front();
            EXPECT_EQ(survivor->dependentImageIDs, (Data::IDSet{{1, 2}}));
            EXPECT_EQ(survivor->modifiedImageIDs, (Data::IDSet{{3}}));
        }
    }
    manager.clearCommands(true);
    // With a single command there is nothing to merge with, and the call does nothing even though
    // the command would accept.
    auto alone = run("alone");
    alone->mergeMode = 1;
    manager.mergeNewestCommands();
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"alone"}));
}

TEST_F(Manager, AlbumCommandsAreTrimmedToTheLimitButTheNewestStays)
{
    // The newest command is kept even when it is over the limit by itself. It goes as soon as a
    // newer one arrives: 15 + 4 million is too much, so only "a" stays. Later "c" brings the total
    // to 12 million, and dropping "a" leaves 8.
    run("huge", 15000000);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"huge"}));
    run("a", 4000000);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"a"}));
    run("b", 4000000);
    run("c", 4000000);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"c", "b"}));
    EXPECT_EQ(manager.getTotalSize(), 8000000u);
}

// Each image-mode step holds a full-size bitmap: beyond its budget the
// oldest image-mode steps go, while album steps keep their own limit.
TEST_F(Manager, ImageModeStepsAreTrimmedToTheirBudget)
{
    const uint64_t photo = 72000000; // a 24-megapixel photo at 3 bytes a pixel
    for (int i = 1; i <= 6; ++i)
        run("edit" + std::to_string(i), photo, true);
    // Four photos take 288 million bytes and fit the budget. A fifth would make 360 million, so
    // "edit1" and "edit2" are gone.
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"edit6", "edit5", "edit4", "edit3"}));
    EXPECT_LE(manager.getTotalSize(), CommandsManager::IMAGE_MODE_UNDO_SIZE_LIMIT);

    // The two album steps come to 12 million, over the album limit, so "date" goes. The much
    // larger image-mode steps don't count towards that limit and are not touched by it.
    run("date", 6000000);
    run("tags", 6000000);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"tags", "edit6", "edit5", "edit4", "edit3"}));
    EXPECT_EQ(manager.getTotalSize(), sumOfSizes());

    // This step exceeds the image-mode budget alone. All older image-mode steps go, but it stays
    // as the newest, and "tags" stays because it belongs to the other budget.
    run("panorama", 900000000, true);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"panorama", "tags"}));
    EXPECT_EQ(manager.getTotalSize(), 906000000u);
}

TEST_F(Manager, UndoAndRedoOfAnImageModeStepSkipNewerAlbumCommands)
{
    run("edit", 10, true);
    run("album", 10);
    // True asks about the undo stack, false about the redo stack.
    EXPECT_TRUE(manager.containsImageModeCmd(true));
    EXPECT_FALSE(manager.containsImageModeCmd(false));
    manager.undoImageModeCmd();
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"album"}));
    EXPECT_TRUE(manager.containsImageModeCmd(false));
    // The redone step goes on top of the undo stack, so "edit" now lies above "album", the reverse
    // of the order in which they first ran.
    manager.redoImageModeCmd();
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"edit", "album"}));
}

TEST_F(Manager, AFailedUndoOrRedoDropsTheAlbumCommandsOfBothStacks)
{
    for (bool failRedo : {false, true}) {
        manager.clearCommands(true);
        journal.clear();
        run("redoable");
        run("img", 10, true);
        run("older");
        auto failing = run("failing");
        // Moves "failing" to the redo stack. The pass that tests a failing undo redoes it at once,
        // so that it is again the newest command to undo.
        manager.undo();
        if (!failRedo)
            manager.redo();
        failing->undoResult = !failRedo ? false : true;
        // The scripted command uses executeResult for its redo as well. It is set only now because
        // the first run had to succeed for the command to be stored.
        failing->executeResult = !failRedo;
        ASSERT_NO_THROW(failRedo ? manager.redo() : manager.undo());
        // The failed command and the album commands "older" and "redoable" are all gone, while the
        // image-mode step between them is kept.
        EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"img"})) << failRedo;
        EXPECT_TRUE(manager.getRedoCmds().empty());
        EXPECT_EQ(manager.getTotalSize(), 10u);
    }
}

// Whatever a command throws, the manager is not left "running": the failed
// command is gone, the exception reaches the caller and the next command
// runs.
TEST_F(Manager, ACommandThatThrowsLeavesTheManagerUsable)
{
    enum Step { EXECUTE, UNDO, REDO };
    for (Step step : {EXECUTE, UNDO, REDO}) {
        manager.clearCommands(true);
        run("img", 10, true);
        run("album");
        // For the execute step the command is only created here, since its first run is the one
        // that must throw. The other two steps need it stored first.
        auto failing = step == EXECUTE ? scripted("failing", &journal) : run("failing");
        if (step == REDO)
            manager.undo();
        // This flag covers redo as well as execute, so it is set after the preparing run and undo,
        // which have to succeed.
        failing->throwOnExecute = step != UNDO;
        failing->throwOnUndo = step == UNDO;
        try {
            if (step == EXECUTE)
                manager.execute(failing);
            else if (step == UNDO)
                manager.undo();
            else
                manager.redo();
            ADD_FAILURE() << "no exception at step " << step;
        } catch (const Utils::Exceptions::SLException& e) {
            EXPECT_EQ(e.getMessage(), L"scripted failure");
        }
        // A command that throws in its first run never reached the stacks, so nothing else is
        // lost. A throwing undo or redo drops the album commands, just as a failed one does.
        const Strings left = step == EXECUTE ? Strings{"album", "img"} : Strings{"img"};
        EXPECT_EQ(labels(manager.getUndoCmds()), left) << step;
        EXPECT_TRUE(manager.getRedoCmds().empty()) << step;
        EXPECT_EQ(manager.getTotalSize(), sumOfSizes()) << step;
        // A manager that still took itself to be running would refuse this command, and the check
        // inside run would report it.
        EXPECT_NO_THROW(run("next"));
    }
}

TEST_F(Manager, AnImageDeletedElsewherePurgesTheCommandsThatDependOnIt)
{
    auto oldest = run("oldest");
    run("img", 10, true);
    auto third = run("third");
    third->dependentImageIDs.addID(5);
    run("second");
    run("newest");
    // Only "third" depends on image 5, but the older album command "oldest" goes with it. The
    // newer ones stay, and so does the image-mode step in between.
    deleteImage(5);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"newest", "second", "img"}));
    EXPECT_EQ(manager.getTotalSize(), sumOfSizes());

    // A rewrite of an image purges the commands that modify it, on both stacks.
    auto modifying = run("modifying");
    modifying->modifiedImageIDs.addID(6);
    manager.undo();
    rewriteImage(6);
    EXPECT_TRUE(manager.getRedoCmds().empty());
    // No command modifies image 4, so this rewrite must leave the stacks alone.
    rewriteImage(4);
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"newest", "second", "img"}));
}

// Changes told while a command runs count only once it is stored; the
// command's own rewrites of its images do not count at all.
TEST_F(Manager, ChangesDuringARunArePurgedAfterTheCommandIsStored)
{
    auto dependsOn3 = run("dependsOn3");
    dependsOn3->dependentImageIDs.addID(3);
    auto modifies4 = run("modifies4");
    modifies4->modifiedImageIDs.addID(4);
    // This command has to be the newest of the three. A purge also takes the album commands older
    // than the one it hits, so below "modifies4" it would be lost along with it.
    auto modifies2 = run("modifies2");
    modifies2->modifiedImageIDs.addID(2);

    auto running = scripted("running", &journal);
    running->modifiedImageIDs.addID(2);
    running->duringExecute = [&] {
        deleteImage(3);
        // The running command itself modifies image 2, so this rewrite counts as its own and
        // "modifies2" survives. The rewrite of image 4 comes from elsewhere and purges
        // "modifies4".
        rewriteImage(2);
        rewriteImage(4);
        EXPECT_EQ(manager.getUndoCmds().size(), 3u) << "nothing purged during the run";
    };
    EXPECT_TRUE(manager.execute(running));
    EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"running", "modifies2"}));
}

TEST_F(Manager, ImageModeGetsTheAlbumHistoryBackOnlyWhenNothingHappened)
{
    enum Meanwhile { NOTHING, EDIT, DELETION, REWRITE };
    for (Meanwhile meanwhile : {NOTHING, EDIT, DELETION, REWRITE}) {
        manager.clearCommands(true);
        run("a", 10);
        run("b", 20);
        manager.undo();
        // Parks both stacks and leaves empty ones with a total of 0. There is room for one parked
        // set, so a second call before restoreStacks throws.
        manager.saveStacks();
        EXPECT_TRUE(manager.getUndoCmds().empty());
        EXPECT_TRUE(manager.getRedoCmds().empty());
        EXPECT_EQ(manager.getTotalSize(), 0u);
        EXPECT_THROW(manager.saveStacks(), Utils::Exceptions::AssertException);

        if (meanwhile == EDIT) {
            run("edit", 500, true);
            // The edit is undone again, yet it still counts: one image-mode command run in the
            // meantime is enough to lose the album history.
            manager.undo();
        }
        if (meanwhile == DELETION)
            deleteImage(1);
        if (meanwhile == REWRITE)
            rewriteImage(1);
        // The stacks must be empty before the parked ones return. The end of this test shows that
        // restoreStacks throws when a command is left behind.
        manager.clearCommands(true);
        manager.restoreStacks();
        if (meanwhile != NOTHING) {
            EXPECT_TRUE(manager.getUndoCmds().empty()) << meanwhile;
            EXPECT_TRUE(manager.getRedoCmds().empty()) << meanwhile;
            EXPECT_EQ(manager.getTotalSize(), 0u);
            continue;
        }
        EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"a"}));
        EXPECT_EQ(labels(manager.getRedoCmds()), (Strings{"b"}));
        EXPECT_EQ(manager.getTotalSize(), 10u);
    }
    run("c", 1);
    manager.saveStacks();
    run("left behind", 1, true);
    EXPECT_THROW(manager.restoreStacks(), Utils::Exceptions::AssertException);
}

// A step asked for while a command runs (a shortcut pressed while the
// command's work shows a window or a question) is refused: nothing of it
// runs, no check fails, Undo and Redo show greyed, and the stacks are those
// the running command leaves.
TEST_F(Manager, UndoRedoAndNewCommandsAreRefusedWhileACommandRuns)
{
    enum Running { EXECUTING, UNDOING, REDOING };
    struct Attempt {
        const char* name;
        std::function<bool()> step;
    };
    const Attempt attempts[] = {
        {"execute", [&] { return manager.execute(scripted("intruder", &journal)); }},
        {"undo", [&] { return manager.undo(); }},
        {"redo", [&] { return manager.redo(); }},
        {"undo in image mode", [&] { return manager.undoImageModeCmd(); }},
        {"redo in image mode", [&] { return manager.redoImageModeCmd(); }},
        {"merge", [&] {
             manager.mergeNewestCommands();
             return false;
         }},
    };
    struct Expected {
        Running running;
        Strings undo;
        Strings redo;
        Strings journal;
    };
    const Expected expectations[] = {
        {EXECUTING, {"running", "older", "img"}, {}, {"running.execute"}},
        {UNDOING, {"older", "img"}, {"running"}, {"running.execute", "running.undo"}},
        {REDOING, {"running", "older", "img"}, {}, {"running.execute", "running.undo", "running.redo"}},
    };
    for (const Expected& e : expectations) {
        for (const Attempt& attempt : attempts) {
            SCOPED_TRACE(std::string(attempt.name) + " while " + std::to_string(e.running));
            manager.clearCommands(true);
            run("img", 10, true);
            // A merge would take the image-mode step into it.
            run("older")->mergeMode = 2;
            // Cleared after the setup, so the journal holds only the steps of "running". A step of
            // the intruder or of another command would show up as an extra entry.
            journal.clear();
            auto running = scripted("running", &journal);
            // Both start with the value that fails the checks below, so a hook that was never
            // called can't pass for a refusal.
            bool answered = true;
            bool greyed = false;
            auto intrude = [&] {
                tstring text;
                greyed = !manager.canUndo() && !manager.canRedo() && !manager.getUndoMenuText(text) &&
                         !manager.getRedoMenuText(text);
                answered = attempt.step();
            };
            if (e.running == EXECUTING) {
                running->duringExecute = intrude;
                ASSERT_NO_THROW(EXPECT_TRUE(manager.execute(running)));
            } else {
                ASSERT_TRUE(manager.execute(running));
                if (e.running == UNDOING) {
                    // Hooked in after the first run, so the attempt is made during the undo. The
                    // undo itself must still succeed.
                    running->duringUndo = intrude;
                    ASSERT_NO_THROW(EXPECT_TRUE(manager.undo()));
                } else {
                    manager.undo();
                    // The same hook serves execute and redo. Set any earlier, it would already
                    // fire in the first run.
                    running->duringExecute = intrude;
                    ASSERT_NO_THROW(EXPECT_TRUE(manager.redo()));
                }
            }
            EXPECT_FALSE(answered);
            EXPECT_TRUE(greyed);
            EXPECT_FALSE(manager.isRunning());
            EXPECT_EQ(labels(manager.getUndoCmds()), e.undo);
            EXPECT_EQ(labels(manager.getRedoCmds()), e.redo);
            EXPECT_EQ(journal, e.journal);
            EXPECT_EQ(manager.getTotalSize(), sumOfSizes());
        }
    }
    // The greying lasts only while a command runs, so the entries are available again.
    EXPECT_TRUE(manager.canUndo());
    tstring text;
    EXPECT_TRUE(manager.getUndoMenuText(text));
}

// Image mode clears and parks the stacks when it opens and closes; a
// command's result may open or close it (bringing an album page to view
// closes it) while the command still runs. The change is made once the
// command has taken its place, so the command belongs to the mode it ended
// in, and both stacks come out whole.
TEST_F(Manager, StackChangesAskedWhileACommandRunsWaitUntilItHasTakenItsPlace)
{
    auto enterImageMode = [&] { manager.saveStacks(); };
    // The clearing comes first because restoreStacks accepts only empty stacks. Called from within
    // a running command, both requests are held back and carried out in this order afterwards.
    auto leaveImageMode = [&] {
        manager.clearCommands(true);
        manager.restoreStacks();
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        Strings undo;
        Strings redo;
        bool parked;
    };
    const Case cases[] = {
        {"an undo whose result leaves image mode",
         [&] {
             enterImageMode();
             run("edit", 500, true);
             // The hook is set after the command has run, so it fires at the undo below. Once
             // "move" has reached the redo stack, the image-mode stacks are cleared. The album's
             // history isn't given back either, since commands ran while it was parked, so both
             // stacks end empty.
             run("move", 30)->whileShowingResult = [&](bool) { leaveImageMode(); };
             manager.undo();
         },
         {},
         {},
         false},
        {"a redo whose result leaves image mode",
         [&] {
             enterImageMode();
             auto move = run("move", 30);
             manager.undo();
             move->whileShowingResult = [&](bool) { leaveImageMode(); };
             manager.redo();
         },
         {},
         {},
         false},
        {"a command that enters image mode",
         [&] {
             auto open = scripted("open", &journal, 5);
             // The parking waits until "open" is stored, so "open" is parked with the album's
             // commands and image mode starts with empty stacks.
             open->duringExecute = enterImageMode;
             manager.execute(open);
         },
         {},
         {},
         true},
        {"a command that enters and leaves image mode",
         [&] {
             auto open = scripted("open", &journal, 5);
             open->duringExecute = [&] {
                 enterImageMode();
                 leaveImageMode();
             };
             manager.execute(open);
         },
         {"open", "a"},
         {},
         false},
        {"an album command's undo that clears the album commands",
         [&] {
             auto cmd = run("c", 7);
             // False clears the album commands only. It takes effect once "c" has moved to the
             // redo stack, so "c" and "a" are both removed and just the undone image-mode step is
             // left.
             cmd->duringUndo = [&] { manager.clearCommands(false); };
             run("img", 10, true);
             manager.undo();
             manager.undo();
         },
         {},
         {"img"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.clearCommands(true);
        if (manager.hasSavedStacks())
            leaveImageMode();
        run("a", 10);
        run("b", 20);
        // Each case starts with "a" to undo and "b" to redo, so a change that handles only one of
        // the stacks is noticed.
        manager.undo();
        ASSERT_NO_THROW(c.act());
        EXPECT_FALSE(manager.isRunning());
        EXPECT_EQ(labels(manager.getUndoCmds()), c.undo);
        EXPECT_EQ(labels(manager.getRedoCmds()), c.redo);
        EXPECT_EQ(manager.getTotalSize(), sumOfSizes());
        EXPECT_EQ(manager.hasSavedStacks(), c.parked);
        if (!c.parked)
            continue;
        // Leaving image mode gives back the album's stacks with the command.
        leaveImageMode();
        EXPECT_EQ(labels(manager.getUndoCmds()), (Strings{"open", "a"}));
        EXPECT_TRUE(manager.getRedoCmds().empty());
        // The total is rebuilt from the returned commands: 5 for "open" and 10 for "a".
        EXPECT_EQ(manager.getTotalSize(), 15u);
    }
}

} // namespace
