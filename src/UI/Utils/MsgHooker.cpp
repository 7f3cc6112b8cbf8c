/*
 * Watches the application's input through one event filter and passes mouse and key events to a
 * list of observers. Subscribing installs the filter if needed; eventFilter then sorts the events,
 * handMouse and handKey drop repeats of the same event, and the observers are called in order. The
 * list and the filter belong to the user-interface thread, while the atomic flag `handingOn` can
 * be cleared from any thread and stops delivery before the filter itself is gone.
 */
#include "UI/Utils/MsgHooker.h"

#include "UI/Utils/UserInterfaceThread.h"
#include "Utils/CriticalErrorNotifier.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <list>

namespace Utils::UI {

namespace {

class HookFilter;

// The state of the user-interface thread's hooks.
std::list<MsgHooker::MsgHookObserver*> subscribedObjects;
// The filter is a child of the application object; this pointer turns null by itself if the filter
// is deleted along with it.
QPointer<HookFilter> hookFilter;
// Cleared by removeHooks, from whatever thread.
std::atomic<bool> handingOn{false};

bool isMouseEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// One filter on the application. Qt offers an input event to a widget and
// then, when it is not taken, to the widget's parents (untracked mouse moves
// included): the filter hands each event on the first time only.
class HookFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!handingOn.load() || !watched->isWidgetType())
            return false;
        const QEvent::Type type = event->type();
        if (isMouseEvent(type))
            handMouse(static_cast<QWidget*>(watched), event);
        else if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
            handKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        // The event is never consumed, so the widgets receive it as if nobody were watching.
        return false;
    }

private:
    // What identifies one mouse event. A press offered to a label and then to its parent has the
    // same type, time, screen position and buttons both times, so the second offer equals
    // _lastMouse and is dropped.
    struct MouseKey {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPoint screenPos;
        Qt::MouseButtons buttons;
        bool operator==(const MouseKey&) const = default;
    };

    void handMouse(QWidget* widget, QEvent* event)
    {
        auto* input = static_cast<QSinglePointEvent*>(event);
        MsgHooker::MouseMessage message;
        message.type = event->type();
        message.screenPos = input->globalPosition().toPoint();
        message.window = widget;
        // A wheel event is not a QMouseEvent and has no single button, so the cast must not be
        // made for it.
        if (event->type() != QEvent::Wheel)
            message.button = static_cast<QMouseEvent*>(event)->button();
        const MouseKey key{message.type, input->timestamp(), message.screenPos, input->buttons()};
        if (key == _lastMouse)
            return; // the same event offered to a parent
        _lastMouse = key;
        // Runs over a copy of the list, so an observer may change the list during the loop. The
        // check against the real list then skips an observer that was removed, and perhaps
        // destroyed, by one called before it.
        for (MsgHooker::MsgHookObserver* observer : observersNow())
            if (MsgHooker::isSubscribed(observer))
                observer->onMouseMessage(message);
    }

    void handKey(QWidget* widget, QKeyEvent* event)
    {
        // A key goes to the focus widget (or, without one, the window) and
        // then to its parents; only the first receiver counts.
        QWidget* focus = QApplication::focusWidget();
        if (focus ? widget != focus : !widget->isWindow())
            return;
        MsgHooker::KeyMessage message;
        message.type = event->type();
        message.key = event->key();
        message.repeatCount = event->count();
        message.modifiers = event->modifiers();
        for (MsgHooker::MsgHookObserver* observer : observersNow())
            if (MsgHooker::isSubscribed(observer))
                observer->onKeyboardMessage(message);
    }

    // Observers may unsubscribe while they are told.
    static std::list<MsgHooker::MsgHookObserver*> observersNow() { return subscribedObjects; }

    MouseKey _lastMouse;
};

void removeFilterOnUserInterfaceThread()
{
    if (!hookFilter)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(hookFilter);
    // Deletion waits for the event loop, because an observer may have caused this from inside the
    // filter's own eventFilter.
    hookFilter->deleteLater();
    hookFilter.clear();
}

} // namespace

MsgHooker::MsgHookObserver::~MsgHookObserver()
{
    if (UserInterfaceThread::isCurrent() || !hookFilter)
        subscribedObjects.remove(this);
}

void MsgHooker::MsgHookObserver::onMouseMessage(const MouseMessage&) {}

void MsgHooker::MsgHookObserver::onKeyboardMessage(const KeyMessage&) {}

void MsgHooker::installHooks()
{
    SL_ASSERT(UserInterfaceThread::isCurrent());
    if (!hookFilter) {
        hookFilter = new HookFilter(qApp);
        qApp->installEventFilter(hookFilter);
        CriticalErrorNotifier::setLastStep(&MsgHooker::removeHooks);
    }
    // Set on each call and not only for a new filter, since removeHooks may have cleared the flag
    // while the filter was still in place.
    handingOn.store(true);
}

void MsgHooker::subscribe(MsgHookObserver* observer)
{
    installHooks();
    SL_ASSERT(hookFilter != nullptr);
    const auto i = std::find(subscribedObjects.begin(), subscribedObjects.end(), observer);
    // An observer listed twice would be told of each event twice.
    SL_ASSERT(i == subscribedObjects.end());
    subscribedObjects.push_back(observer);
}

void MsgHooker::unsubscribe(MsgHookObserver* observer)
{
    SL_ASSERT(!hookFilter || UserInterfaceThread::isCurrent());
    // Does nothing for an observer that is not in the list.
    subscribedObjects.remove(observer);
}

void MsgHooker::removeHooks()
{
    // Comes first so that delivery stops at once, whichever thread this is; taking the filter off
    // may have to wait.
    handingOn.store(false);
    if (UserInterfaceThread::isCurrent()) {
        removeFilterOnUserInterfaceThread();
        return;
    }
    // The filter may only be touched on its own thread, so the removal is queued there. The caller
    // does not wait for it, which matters if the user-interface thread is blocked.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &removeFilterOnUserInterfaceThread, Qt::QueuedConnection);
}

bool MsgHooker::hooksInstalled()
{
    return hookFilter && handingOn.load();
}

bool MsgHooker::isSubscribed(const MsgHookObserver* observer)
{
    return std::find(subscribedObjects.begin(), subscribedObjects.end(), observer) !=
           subscribedObjects.end();
}

} // namespace Utils::UI
