// The mouse and keyboard of the user-interface thread, handed to whoever
// subscribes (the tooltips watch them instead of relying on their windows
// to relay them).
//
// The hooks are one event filter on the application. Every mouse event (in
// screen coordinates) and every key event reaches the subscribed observers
// in subscription order, once each, even where a widget passes it on to its
// parent or does not track the mouse. Subscribing, unsubscribing and
// installing run on the user-interface thread. removeHooks is the last step
// of the critical-error path and may run on any thread: from then on nothing
// reaches the observers; the filter itself is removed on the user-interface
// thread.
#pragma once

#include <QEvent>
#include <QPoint>

class QWidget;

namespace Utils::UI {

class MsgHooker {
public:
    struct MouseMessage {
        QEvent::Type type = QEvent::None; // MouseMove, MouseButtonPress, Wheel ...
        QPoint screenPos;
        QWidget* window = nullptr; // the widget the event went to
        Qt::MouseButton button = Qt::NoButton;
    };
    struct KeyMessage {
        QEvent::Type type = QEvent::None; // KeyPress or KeyRelease
        int key = 0;
        int repeatCount = 1;
        Qt::KeyboardModifiers modifiers;
    };

    class MsgHookObserver {
    public:
        // Unsubscribes the observer.
        virtual ~MsgHookObserver();
        virtual void onMouseMessage(const MouseMessage& message);
        virtual void onKeyboardMessage(const KeyMessage& message);
    };

    // Installs the hooks when they are missing.
    static void installHooks();
    // Installs the hooks when missing and adds the observer; subscribing an
    // observer twice fails the assertion check.
    static void subscribe(MsgHookObserver* observer);
    // Removes the observer when it is subscribed.
    static void unsubscribe(MsgHookObserver* observer);
    // Stops handing anything on; any thread.
    static void removeHooks();

    static bool hooksInstalled();
    static bool isSubscribed(const MsgHookObserver* observer);
};

} // namespace Utils::UI
