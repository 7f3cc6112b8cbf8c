/*
 * Checks how a command id finds the object that handles it, and how menu actions use the same road
 * for their state and their trigger. The road starts at the focus widget or at a given widget,
 * climbs through the parents and ends at the main window; the first target that knows the id stops
 * it. All targets write to one shared log, so comparing it shows who handled a command, in which
 * order and how often. State queries leave no entry there.
 */
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/MainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using Utils::UI::CommandAction;
using Utils::UI::CommandState;
using Utils::UI::CommandTarget;

namespace {

// Records what reaches it; handles and answers for the commands it knows.
struct Recorder {
    std::string name;
    // Not owned; the fixture's log, which all recorders of a test share.
    std::vector<std::string>* log;
    // The keys decide what is handled and answered. The state is only handed out: handle() takes a
    // command even if its state says disabled.
    std::map<uint32_t, CommandState> known;

    bool handle(uint32_t id)
    {
        if (!known.count(id))
            return false;
        log->push_back(name + ":" + std::to_string(id));
        return true;
    }
    // Leaves the state untouched when the id is unknown, so the next target starts from what the
    // caller passed.
    bool answer(uint32_t id, CommandState& state)
    {
        auto found = known.find(id);
        if (found == known.end())
            return false;
        state = found->second;
        return true;
    }
};

// Offers both commands and state queries to the side panel first and falls back to its own map.
// Both methods keep the same order, so the target that gives the state is also the one that runs
// the command.
class TargetWidget : public QWidget, public CommandTarget, public Recorder {
public:
    TargetWidget(const std::string& name, std::vector<std::string>* log, QWidget* parent)
        : QWidget(parent), Recorder{name, log, {}}
    {
    }
    bool onCommand(uint32_t id) override
    {
        if (sidePanel && sidePanel->onCommand(id))
            return true;
        return handle(id);
    }
    bool onUpdateCommand(uint32_t id, CommandState& state) override
    {
        if (sidePanel && sidePanel->onUpdateCommand(id, state))
            return true;
        return answer(id, state);
    }
    CommandTarget* sidePanel = nullptr;
};

class MainTarget : public QMainWindow, public CommandTarget, public Recorder {
public:
    explicit MainTarget(std::vector<std::string>* log) : Recorder{"main", log, {}} {}
    bool onCommand(uint32_t id) override { return handle(id); }
    bool onUpdateCommand(uint32_t id, CommandState& state) override { return answer(id, state); }
};

// A main window holding a pane with a text field in it (no target), and a
// side panel that the pane asks first.
class Routing : public testing::Test {
protected:
    // The main window takes over the central widget and through it all the others, so the bare
    // pointers stay valid as long as it lives.
    void SetUp() override
    {
        main = std::make_unique<MainTarget>(&log);
        auto* central = new QWidget;
        main->setCentralWidget(central);
        main->statusBar();
        pane = new TargetWidget("pane", &log, central);
        side = new TargetWidget("side", &log, central);
        field = new QLineEdit(pane);
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(pane);
        layout->addWidget(side);
        Utils::UI::MainWindow::set(main.get());
        main->show();
        QApplication::setActiveWindow(main.get());
        // The field is no target itself, so a road that starts at the focus has to climb to the
        // pane.
        field->setFocus();
    }
    // Runs before the members are destroyed, so the registered main window is never a dead one.
    void TearDown() override { Utils::UI::MainWindow::set(nullptr); }

    // Declared before the main window and so destroyed after it: the targets' pointers to the log
    // hold to the end.
    std::vector<std::string> log;
    std::unique_ptr<MainTarget> main;
    TargetWidget* pane = nullptr;
    TargetWidget* side = nullptr;
    QLineEdit* field = nullptr;
};

} // namespace

TEST_F(Routing, CommandGoesToTheNearestTargetOfTheFocusBeforeTheMainWindow)
{
    // Without the focus on the field the road would start elsewhere and the cases below would mean
    // nothing.
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Both the pane and the main window know 10, so a log of "pane:10" alone shows that the road
    // stops at the first handler.
    pane->known[10] = {};
    main->known[10] = {};
    main->known[11] = {};
    side->known[12] = {};
    struct Case {
        uint32_t id;
        bool handled;
        std::vector<std::string> log;
    } cases[] = {
        {10, true, {"pane:10"}},
        {11, true, {"main:11"}},
        {12, false, {}}, // the side panel is not on the focus's road
        {13, false, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(Utils::UI::routeCommand(c.id), c.handled) << c.id;
        EXPECT_EQ(log, c.log) << c.id;
    }
}

TEST_F(Routing, ATargetMayOfferACommandToAnotherFirst)
{
    // Now the side panel is reached through the pane, though it is not a parent of the focus. It
    // takes 20 before the pane can; it does not know 21, which falls back to the pane.
    pane->sidePanel = side;
    side->known[20] = {};
    pane->known[20] = {};
    pane->known[21] = {};
    EXPECT_TRUE(Utils::UI::routeCommand(20));
    EXPECT_TRUE(Utils::UI::routeCommand(21));
    EXPECT_EQ(log, (std::vector<std::string>{"side:20", "pane:21"}));
}

TEST_F(Routing, RoadFromAGivenStartEndsAtTheMainWindowOnce)
{
    main->known[30] = {};
    // The side panel does not know 30, so the command climbs through its parents. The second call
    // starts at the main window itself, and each call leaves one entry.
    EXPECT_TRUE(Utils::UI::routeCommand(30, side));
    EXPECT_TRUE(Utils::UI::routeCommand(30, main.get()));
    EXPECT_EQ(log, (std::vector<std::string>{"main:30", "main:30"}));
}

TEST_F(Routing, StateComesFromTheFirstTargetThatAnswersElseDisabled)
{
    // The two answers differ in every field, so any mixing of them would show.
    pane->known[40] = {false, true, QStringLiteral("&Paste 3 Items")};
    main->known[40] = {true, false, std::nullopt};
    CommandState state;
    EXPECT_TRUE(Utils::UI::queryCommandState(40, state));
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(state.checked);
    EXPECT_EQ(state.text, QStringLiteral("&Paste 3 Items"));

    // Cleared so that nothing of the answer for 40 is left in it.
    state = {};
    EXPECT_FALSE(Utils::UI::queryCommandState(41, state));
    EXPECT_FALSE(state.enabled);
}

TEST_F(Routing, MenuActionsFollowTheTargetsWhenTheMenuOpensAndTriggerTheirCommand)
{
    QMenu menu(main.get());
    auto* paste = new CommandAction(50, QStringLiteral("&Paste"), &menu);
    auto* grid = new CommandAction(51, QStringLiteral("&Grid"), &menu);
    auto* orphan = new CommandAction(52, QStringLiteral("Nobody's"), &menu);
    menu.addActions({paste, grid, orphan});
    Utils::UI::updateCommandsBeforeShow(&menu);

    // Set after the menu was hooked up, so these states can only have been read when the menu
    // opens.
    pane->known[50] = {true, false, QStringLiteral("&Paste 2 Items")};
    pane->known[51] = {true, true, std::nullopt};
    EXPECT_TRUE(orphan->isEnabled()) << "nothing asked before the menu opens";
    // The signal is sent by hand; the menu itself is never shown.
    emit menu.aboutToShow();
    EXPECT_TRUE(paste->isEnabled());
    EXPECT_EQ(paste->text(), QStringLiteral("&Paste 2 Items"));
    EXPECT_TRUE(grid->isChecked());
    EXPECT_FALSE(orphan->isEnabled());

    // A second opening must take back what the first one set.
    pane->known[50].enabled = false;
    pane->known[51].checked = false;
    emit menu.aboutToShow();
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_FALSE(grid->isChecked());

    // Triggering a checkable action toggles it, so the unchecked grid would come out checked; the
    // pane still answers unchecked, and that must win.
    grid->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"pane:51"}));
    EXPECT_FALSE(grid->isChecked()) << "the target decides the check, not the toggle";
}

TEST_F(Routing, OwnedActionStartsAtItsOwnerAndDropsTheCommandWhenTheOwnerIsGone)
{
    side->known[60] = {};
    pane->known[60] = {};
    auto* owner = new TargetWidget("owner", &log, side);
    owner->known[60] = {};
    CommandAction fromSide(60, QStringLiteral("x"), nullptr, side);
    CommandAction fromOwner(60, QStringLiteral("x"), nullptr, owner);
    fromSide.trigger();
    fromOwner.trigger();
    // The side panel and the pane know 60 as well, yet the trigger after this adds no entry: the
    // command is not passed on to the dead owner's parents or to the focus.
    delete owner;
    fromOwner.trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"side:60", "owner:60"}));

    main->known[61] = {};
    pane->known[61] = {};
    CommandAction toMain(61, QStringLiteral("y"), nullptr, pane);
    // Overrides the owner: the pane knows 61 too, but is not asked.
    toMain.startAtMainWindow();
    toMain.trigger();
    EXPECT_EQ(log.back(), "main:61");
}

namespace {
// Puts the id into each text, so the text shown proves which command was asked for.
class FakePrompts : public Utils::UI::CommandPromptProvider {
public:
    QString toolTip(uint32_t id) const override { return QStringLiteral("Tip %1").arg(id); }
    QString statusPrompt(uint32_t id) const override { return QStringLiteral("Prompt %1").arg(id); }
};
} // namespace

TEST_F(Routing, PromptsComeFromTheProviderAndReachTheMainWindowsStatusBar)
{
    // Built while no provider is installed, so it has no prompt of its own.
    const CommandAction before(70, QStringLiteral("x"), nullptr);
    EXPECT_TRUE(before.toolTip().isEmpty() || before.toolTip() == QStringLiteral("x"));
    EXPECT_TRUE(before.statusTip().isEmpty());

    FakePrompts prompts;
    Utils::UI::installCommandPromptProvider(&prompts);
    QMenu menu; // a popup of its own, outside the main window
    auto* action = new CommandAction(71, QStringLiteral("Rotate"), &menu);
    menu.addAction(action);
    Utils::UI::forwardStatusTipsToMainWindow(&menu);
    // Removed before the fake goes out of scope. The action already holds its texts, so the checks
    // below still find them.
    Utils::UI::installCommandPromptProvider(nullptr);

    EXPECT_EQ(action->toolTip(), QStringLiteral("Tip 71"));
    EXPECT_EQ(action->statusTip(), QStringLiteral("Prompt 71"));
    // The menu has no parent that would lead the status tip to the main window, so the text gets
    // there only through the forwarding set up above.
    action->showStatusText(&menu);
    EXPECT_EQ(main->statusBar()->currentMessage(), QStringLiteral("Prompt 71"));
}
