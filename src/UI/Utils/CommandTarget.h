// How commands travel between the windows.
//
// A command is a number (the id of a menu item, toolbar button or command
// button). Widgets that carry out commands also derive from CommandTarget.
// routeCommand offers a command to the widget with the keyboard focus, then
// to its ancestors, to the first target that handles it, and last to the
// main window (MainWindow::get()). A target may offer a command to others
// first (a view to its side panels, a splitter to its focused side) by
// calling their onCommand itself.
//
// Menus and toolbars ask the same targets, along the same road, whether a
// command is enabled or checked and what its text is: a command that no
// target answers for is disabled, as an item without a handler should be.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace Utils::UI {

// What a target reports of a command: menus and toolbars show it.
struct CommandState {
    bool enabled = true;
    bool checked = false;
    // A new text for the menu item; none keeps the item's own. A part
    // after a tab (a shortcut's text) is left out.
    std::optional<QString> text;
};

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // Carries out the command; false when this target does not handle it.
    virtual bool onCommand(uint32_t id) = 0;
    // Fills in the state of a command this target handles and returns true;
    // false passes the question on. A target that carries out a command must
    // answer for it here too, or the command shows disabled.
    virtual bool onUpdateCommand(uint32_t id, CommandState& state) = 0;
};

// The target a widget is, or null.
CommandTarget* commandTargetOf(QWidget* widget);

// Offers the command to `start` (null: the focus widget, else the active
// window) and its ancestors, then to the main window. True when a target
// handled it; nothing happens when none does. A failure of the outermost
// command is shown to the user and counts as handled (HandlerFailures);
// one of a command routed by a command's handler goes on to that handler.
bool routeCommand(uint32_t id, QWidget* start = nullptr);

// Asks the same road for the command's state. False, with `state` disabled,
// when no target answered.
bool queryCommandState(uint32_t id, CommandState& state, QWidget* start = nullptr);

} // namespace Utils::UI
