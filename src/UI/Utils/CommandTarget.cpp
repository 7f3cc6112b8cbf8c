#include "UI/Utils/CommandTarget.h"

#include "UI/Utils/HandlerFailures.h"
#include "UI/Utils/MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace Utils::UI {

namespace {

QWidget* defaultStart()
{
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow();
}

// Walks the road of a command: `start` and its ancestors, then the main
// window unless the walk passed it. `offer` returns true to stop. Each step
// is taken after the previous target answered, so a target that closes a
// window while it handles a command ends the walk instead of leaving
// pointers to dead widgets behind.
template <typename Offer> bool walkRoad(QWidget* start, Offer offer)
{
    QWidget* mainWindow = MainWindow::get();
    bool passedMainWindow = false;
    for (QPointer<QWidget> widget = start ? start : defaultStart(); widget;) {
        passedMainWindow = passedMainWindow || widget == mainWindow;
        QPointer<QWidget> parent = widget->parentWidget();
        if (CommandTarget* target = commandTargetOf(widget); target && offer(*target))
            return true;
        widget = parent;
    }
    if (passedMainWindow || !mainWindow)
        return false;
    CommandTarget* target = commandTargetOf(mainWindow);
    return target && offer(*target);
}

} // namespace

CommandTarget* commandTargetOf(QWidget* widget)
{
    return dynamic_cast<CommandTarget*>(widget);
}

bool routeCommand(uint32_t id, QWidget* start)
{
    auto offer = [id](CommandTarget& target) { return target.onCommand(id); };
    // A command that a command's handler routes fails into that handler.
    static int depth = 0;
    if (depth > 0)
        return walkRoad(start, offer);
    ++depth;
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    // A command that failed was handled, with the error shown.
    bool handled = true;
    HandlerFailures::run(HandlerFailures::Origin::USER_ACTION, "command " + std::to_string(id),
                         [&] { handled = walkRoad(start, offer); });
    return handled;
}

bool queryCommandState(uint32_t id, CommandState& state, QWidget* start)
{
    const bool answered = walkRoad(start, [id, &state](CommandTarget& target) {
        CommandState asked;
        if (!target.onUpdateCommand(id, asked))
            return false;
        state = asked;
        return true;
    });
    if (!answered)
        state = CommandState{false, false, std::nullopt};
    return answered;
}

} // namespace Utils::UI
