/*
 * Connects Qt's drag and drop to handler interfaces and converts between file paths and dropped
 * URLs. A drop target filters the drag events of one widget and either asks its handler for an
 * action or passes the event to the widget's own handlers; both run inside runInsideGuard, so an
 * exception is logged and ends as a refusal. The action answered last is kept and becomes the one
 * offered at the drop. The drop source decides from a press, the distance moved and the time
 * passed when a drag begins.
 */
#include "UI/Utils/OLEUtils.h"

#include "UI/Utils/Ticks.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <QAbstractScrollArea>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QStyleHints>
#include <QUrl>
#include <QWidget>

namespace Utils::OLE {

namespace {

void answer(QDropEvent* event, Qt::DropAction effect)
{
    if (effect == Qt::IgnoreAction) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
}

const char* categoryOf(QEvent::Type type)
{
    switch (type) {
    case QEvent::DragEnter:
        return "MyOleDropTarget::OnDragEnter";
    case QEvent::DragMove:
        return "MyOleDropTarget::OnDragOver";
    case QEvent::DragLeave:
        return "MyOleDropTarget::OnDragLeave";
    default:
        return "MyOleDropTarget::OnDrop";
    }
}

bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave
           || type == QEvent::Drop;
}

// A scroll area hands its viewport's events to its own handlers through a
// protected function; this reaches it from outside.
struct ScrollAreaAccess : QAbstractScrollArea {
    // The member is named through the derived class, which permits access to a protected function,
    // but its pointer type belongs to QAbstractScrollArea. It can thus be called on any scroll
    // area, and the virtual call still reaches that area's own override.
    static bool viewportEventOf(QAbstractScrollArea* area, QEvent* event)
    {
        return (area->*(&ScrollAreaAccess::viewportEvent))(event);
    }
};

} // namespace

Qt::DropAction filterDropEffect(Qt::DropAction effect, Qt::DropActions possible)
{
    if (effect == Qt::IgnoreAction)
        return Qt::IgnoreAction;
    if (possible & effect)
        return effect;
    // A copy or a move the source does not allow becomes the other one;
    // nothing stands in for a link, and a link never stands in for either.
    if (effect == Qt::CopyAction && (possible & Qt::MoveAction))
        return Qt::MoveAction;
    if (effect == Qt::MoveAction && (possible & Qt::CopyAction))
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

// Returns false when the work threw, after logging it. Nothing passes on to the caller, so a
// failing handler does not unwind through Qt's event delivery.
bool runInsideGuard(const char* categoryName, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory(categoryName), e, L"Caught an exception");
    } catch (...) {
        Logging::error(Logging::getCategory(categoryName), L"Caught an unknown exception");
    }
    return false;
}

MyOleDropTarget::MyOleDropTarget(OleDropTargetInterface* handler) : _handler(handler) {}

MyOleDropTarget::~MyOleDropTarget()
{
    revoke();
}

void MyOleDropTarget::registerTarget(QWidget* window)
{
    SL_ASSERT(window != nullptr);
    // A target serves one window at a time, so an earlier registration ends here.
    revoke();
    _window = window;
    auto* area = qobject_cast<QAbstractScrollArea*>(window);
    // Qt delivers the drag events of a scroll area to its viewport, so the filter has to sit
    // there; positions are then relative to the viewport.
    _eventReceiver = area ? area->viewport() : window;
    window->setAcceptDrops(true);
    _eventReceiver->setAcceptDrops(true);
    _eventReceiver->installEventFilter(this);
}

void MyOleDropTarget::revoke()
{
    if (_eventReceiver)
        _eventReceiver->removeEventFilter(this);
    _eventReceiver = nullptr;
    _window = nullptr;
}

bool MyOleDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _eventReceiver || !isDragEvent(event->type()))
        return false;
    if (_handler) {
        // A leave event is not a QDropEvent and carries no position, data or action, so it must
        // not reach the cast below.
        if (event->type() == QEvent::DragLeave) {
            runInsideGuard(categoryOf(event->type()), [this] { _handler->OnDragLeave(); });
            event->accept();
        } else {
            handleWithHandler(static_cast<QDropEvent*>(event));
        }
        return true;
    }
    passToWindow(watched, event);
    return true;
}

void MyOleDropTarget::handleWithHandler(QDropEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QMimeData* data = event->mimeData();
    Qt::DropAction effect = Qt::IgnoreAction;
    const char* category = categoryOf(event->type());
    switch (event->type()) {
    case QEvent::DragEnter:
        // An exception counts as a refusal, even if `effect` had been set before.
        if (!runInsideGuard(category, [&] { effect = _handler->OnDragEnter(data, event->modifiers(), point); }))
            effect = Qt::IgnoreAction;
        effect = filterDropEffect(effect, event->possibleActions());
        break;
    case QEvent::DragMove:
        if (!runInsideGuard(category, [&] { effect = _handler->OnDragOver(data, event->modifiers(), point); }))
            effect = Qt::IgnoreAction;
        effect = filterDropEffect(effect, event->possibleActions());
        break;
    default: {
        // As the drop is offered: with the effect the last answer gave, one
        // the source allows, or none.
        bool dropped = false;
        // If the last answer was a copy but the source now allows only a move, the drop is offered
        // as a move.
        const Qt::DropAction offered = filterDropEffect(_lastEffect, event->possibleActions());
        if (offered == Qt::IgnoreAction) {
            // Nothing the source allows: the drag only leaves.
            runInsideGuard(categoryOf(QEvent::DragLeave), [this] { _handler->OnDragLeave(); });
            break;
        }
        // The action is reported only if OnDrop returned true without throwing. Otherwise `effect`
        // is still IgnoreAction and the source learns that nothing was taken.
        if (runInsideGuard(category, [&] { dropped = _handler->OnDrop(data, offered, point); }) && dropped)
            effect = offered;
        break;
    }
    }
    // Kept for the next event of this drag; a new drag overwrites it with the answer to its enter
    // event.
    _lastEffect = effect;
    answer(event, effect);
}

void MyOleDropTarget::passToWindow(QObject* watched, QEvent* event)
{
    QWidget* window = _window;
    // Calls through QObject because event() is public there but protected in QWidget; being
    // virtual, it still runs the widget's version.
    const bool handled = runInsideGuard(categoryOf(event->type()), [&] {
        auto* area = qobject_cast<QAbstractScrollArea*>(window);
        if (area && watched == area->viewport())
            ScrollAreaAccess::viewportEventOf(area, event);
        else
            static_cast<QObject*>(window)->event(event);
    });
    // A handler that threw may have left the event half answered, so it is refused here. A leave
    // event has no action to set.
    if (!handled && event->type() != QEvent::DragLeave)
        answer(static_cast<QDropEvent*>(event), Qt::IgnoreAction);
}

// ---------------------------------------------------------------------------

SimpleDropSource::SimpleDropSource(bool* dragStarted)
    : _dragStarted(dragStarted), _clock(&Utils::UI::Ticks::now)
{
    SL_ASSERT(dragStarted != nullptr);
    QStyleHints* hints = QGuiApplication::styleHints();
    // Only ever raises the delay. The style hints are shared by the whole application, so the
    // change applies beyond this source.
    if (hints->startDragTime() < MIN_DRAG_DELAY_MS)
        hints->setStartDragTime(MIN_DRAG_DELAY_MS);
}

void SimpleDropSource::onButtonPressed(const QPoint& globalPos)
{
    _pressed = true;
    _pressPos = globalPos;
    _pressTicks = _clock();
}

bool SimpleDropSource::onMouseMoved(const QPoint& globalPos)
{
    if (!_pressed)
        return false;
    // Either enough distance or enough time starts the drag. With a start distance of 10, moving 6
    // across and 5 down gives 11 and is enough.
    return (globalPos - _pressPos).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()
           || isDelayOver();
}

bool SimpleDropSource::isDelayOver() const
{
    if (!_pressed)
        return false;
    const auto delay = static_cast<uint32_t>(QGuiApplication::styleHints()->startDragTime());
    return Utils::getElapsedTicks(_pressTicks, _clock()) >= delay;
}

void SimpleDropSource::cancel()
{
    _pressed = false;
}

Qt::DropAction SimpleDropSource::doDragDrop(QDrag* drag, Qt::DropActions actions,
                                            Qt::DropAction defaultAction)
{
    SL_ASSERT(drag != nullptr);
    // The press is used up, so later mouse moves do not start a second drag. The caller's flag is
    // set before exec, which returns only when the drag has ended.
    _pressed = false;
    *_dragStarted = true;
    return drag->exec(actions, defaultAction);
}

// ---------------------------------------------------------------------------

QUrl fileUrl(const std::filesystem::path& path)
{
    SL_ASSERT(path.is_absolute());
    const QByteArray bytes(path.c_str(), qsizetype(path.native().size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

bool getDroppedFiles(const QMimeData* data, std::vector<tstring>& paths)
{
    static const auto category = Logging::getCategory("OLE::getDroppedFiles");
    // Cleared first, so a return of false always leaves the list empty.
    paths.clear();
    if (data == nullptr || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // A file URL may name another machine, whose path would mean a different file here.
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            continue;
        // The path's own bytes: a name that is not UTF-8 is never replaced
        // by a look-alike text.
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (bytes.isEmpty())
            continue;
        tstring text;
        if (!Utils::fromUtf8Strict(bytes.toStdString(), text)) {
            Logging::warn(category, L"Skipped a dropped file whose name is not UTF-8: %hs",
                          url.toString(QUrl::FullyEncoded).toStdString());
            continue;
        }
        paths.push_back(std::move(text));
    }
    // Skipped entries do not fail the call; it returns false only if no path is left.
    return !paths.empty();
}

bool countDroppedFiles(const QMimeData* data, int32_t& files, int32_t& folders)
{
    std::vector<tstring> paths;
    // On this return the caller's counts keep their old values.
    if (!getDroppedFiles(data, paths))
        return false;
    files = 0;
    folders = 0;
    for (const tstring& path : paths) {
        bool isFile = false;
        // A path whose type cannot be found counts as neither, so the result may be true with both
        // counts at 0.
        if (!Utils::getPathType(Utils::pathFromText(path), isFile))
            continue;
        if (isFile)
            ++files;
        else
            ++folders;
    }
    return true;
}

} // namespace Utils::OLE
