/*
 * Connects a QAction to command routing: triggering and refreshing both ask roadStart where to
 * begin, then route or query the command from there. Tool tip and status prompt are copied from
 * the installed provider when an action is constructed, so the provider has to be in place before
 * that. One provider pointer and one event filter serve the whole program.
 */
#include "UI/Utils/CommandAction.h"

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MainWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QStatusTipEvent>

namespace Utils::UI {

namespace {

// Not owned. Exchanging it does not touch texts already copied into actions.
const CommandPromptProvider* thePromptProvider = nullptr;

// Sends the status prompts of widgets outside the main window on to it.
// Inside the main window the event climbs to it by itself.
class StatusTipForwarder : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::StatusTip)
            return false;
        QWidget* mainWindow = MainWindow::get();
        auto* widget = qobject_cast<QWidget*>(watched);
        // Forwarding from inside the main window would deliver the prompt twice.
        if (!mainWindow || !widget || widget->window() == mainWindow)
            return false;
        QStatusTipEvent copy(static_cast<QStatusTipEvent*>(event)->tip());
        QCoreApplication::sendEvent(mainWindow, &copy);
        return true;
    }
};

// One filter object is enough for all widgets, since it keeps nothing about them.
StatusTipForwarder& theForwarder()
{
    static StatusTipForwarder forwarder;
    return forwarder;
}

} // namespace

void installCommandPromptProvider(const CommandPromptProvider* provider)
{
    thePromptProvider = provider;
}

QString commandToolTip(uint32_t id)
{
    return thePromptProvider ? thePromptProvider->toolTip(id) : QString();
}

QString commandStatusPrompt(uint32_t id)
{
    return thePromptProvider ? thePromptProvider->statusPrompt(id) : QString();
}

// The road is fixed here from whether an owner was given. If that owner dies later, the road is
// still Owner with a null pointer, so the command is dropped instead of falling back to the focus
// widget.
CommandAction::CommandAction(uint32_t id, const QString& text, QObject* parent, QWidget* owner)
    : QAction(text, parent), _id(id), _road(owner ? Road::Owner : Road::Focus), _owner(owner)
{
    setData(id);
    setToolTip(commandToolTip(id));
    setStatusTip(commandStatusPrompt(id));
    connect(this, &QAction::triggered, this, &CommandAction::onTriggered);
}

bool CommandAction::roadStart(QWidget*& start) const
{
    switch (_road) {
    case Road::Focus:
        // A null start together with true tells the routing functions to look for the focus widget
        // themselves.
        start = nullptr;
        return true;
    case Road::Owner:
        start = _owner.data();
        return start != nullptr;
    case Road::MainWindow:
        start = MainWindow::get();
        return start != nullptr;
    }
    return false;
}

void CommandAction::onTriggered()
{
    // Qt toggles a checkable action before it triggers; the targets decide.
    if (isCheckable())
        updateState();
    QWidget* start = nullptr;
    if (roadStart(start))
        routeCommand(_id, start);
}

void CommandAction::updateState()
{
    QWidget* start = nullptr;
    // With the start gone the action keeps its last look.
    if (!roadStart(start))
        return;
    CommandState state;
    queryCommandState(_id, state, start);
    setEnabled(state.enabled);
    // setChecked has no effect on an action that is not checkable, so this comes first. The action
    // stays checkable afterwards, which lets a later refresh clear the mark. setChecked does not
    // emit triggered, so no command runs from here.
    if (state.checked && !isCheckable())
        setCheckable(true);
    if (isCheckable())
        setChecked(state.checked);
    // "&Undo Rename\tCtrl+Z": the shortcut after the tab stays the action's.
    if (state.text)
        setText(state.text->section(QLatin1Char('\t'), 0, 0));
}

// Renews the tool tip only; the status prompt stays as the constructor set it.
void CommandAction::refreshToolTip()
{
    const QString tip = commandToolTip(_id);
    if (tip != toolTip())
        setToolTip(tip);
}

void CommandAction::setIconFromRegistry(bool small)
{
    if (!theIconsManager.hasCommandBitmaps(_id, small)) {
        // Clears an icon left from an earlier call.
        setIcon(QIcon());
        return;
    }
    setIcon(theIconsManager.getCommandIcon(_id, small));
}

uint32_t commandIdOf(const QAction* action)
{
    auto* command = qobject_cast<const CommandAction*>(action);
    return command ? command->commandId() : 0;
}

void updateCommandsBeforeShow(QMenu* menu)
{
    // The actions are listed at each opening, so those added later are included. Every call adds
    // another connection; one call per menu is enough.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction* action : menu->actions())
            if (auto* command = qobject_cast<CommandAction*>(action))
                command->updateState();
    });
}

void forwardStatusTipsToMainWindow(QWidget* widget)
{
    widget->installEventFilter(&theForwarder());
}

} // namespace Utils::UI
