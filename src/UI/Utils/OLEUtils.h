// Drag and drop for the program's windows: the drop target that hands a
// window's drag events to a handler inside an exception guard, the drop
// source of the program's own drags, and the files of a drop.
//
// A drop effect is a Qt::DropAction (copy 1, move 2, link 4, none 0), the key
// state the keyboard modifiers and a point the receiving widget's own
// coordinates (the viewport's, for a scroll area).
#pragma once

#include "Utils/Utils.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QDrag;
class QDropEvent;
class QMimeData;
class QUrl;

namespace Utils::OLE {

// Runs work that an event handler must not let an exception out of: an
// exception is logged under the category ("Caught an exception" with its
// description, or "Caught an unknown exception") and answered with false.
bool runInsideGuard(const char* categoryName, const std::function<void()>& work);

// What a window that accepts drops implements.
class OleDropTargetInterface {
public:
    virtual Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                       const QPoint& point) = 0;
    virtual Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                      const QPoint& point) = 0;
    virtual void OnDragLeave() = 0;
    virtual bool OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point) = 0;

protected:
    ~OleDropTargetInterface() = default;
};

// The effect a drop target may answer to a source that allows `possible`:
// the wanted one when allowed, else a copy for a move or a move for a copy,
// else none.
Qt::DropAction filterDropEffect(Qt::DropAction effect, Qt::DropActions possible);

// Receives the drag events of one widget. With a handler, every event goes
// to it; without one, to the widget's own drag handlers (for a scroll area,
// those of the area, as its viewport delivers them). Either way the event is
// handled inside a guard: an exception is logged under
// "MyOleDropTarget::<event>" and the event is refused (no effect); it never
// leaves the event handler.
class MyOleDropTarget : public QObject {
    Q_OBJECT
public:
    // The handler is not owned and may be null.
    explicit MyOleDropTarget(OleDropTargetInterface* handler);
    ~MyOleDropTarget() override;

    // Makes the widget accept drops and routes its drag events here. A
    // scroll area is registered as itself; its viewport receives the events.
    void registerTarget(QWidget* window);
    void revoke();

    QWidget* window() const { return _window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleWithHandler(QDropEvent* event);
    void passToWindow(QObject* watched, QEvent* event);

    OleDropTargetInterface* _handler;
    QPointer<QWidget> _window;
    QPointer<QWidget> _eventReceiver;
    Qt::DropAction _lastEffect = Qt::IgnoreAction;
};

// The drop source of the program's own drags. It keeps the delay after
// which a held button starts a drag at 1000 ms or more (process-wide, never
// undone) and tells a view when a press has become a drag: once the pointer
// has moved the start distance or the button has been held for the delay. A
// release or Escape before that makes the press a plain click. The caller
// clears its flag before the press; doDragDrop sets it.
class SimpleDropSource {
public:
    static constexpr int MIN_DRAG_DELAY_MS = 1000;

    explicit SimpleDropSource(bool* dragStarted);

    // The button went down at this point (global coordinates).
    void onButtonPressed(const QPoint& globalPos);
    // True when the move has carried the press into a drag.
    bool onMouseMoved(const QPoint& globalPos);
    // True when the button has been held for the delay (polled by a timer).
    bool isDelayOver() const;
    // Release or Escape: the press stays a click.
    void cancel();
    bool isPressed() const { return _pressed; }

    // Sets the caller's flag and runs the drag; the answer is the effect.
    Qt::DropAction doDragDrop(QDrag* drag, Qt::DropActions actions,
                              Qt::DropAction defaultAction = Qt::IgnoreAction);

    // The tick source (tests drive it by hand).
    void setClock(std::function<uint32_t()> clock) { _clock = std::move(clock); }

private:
    bool* _dragStarted;
    bool _pressed = false;
    QPoint _pressPos;
    uint32_t _pressTicks = 0;
    std::function<uint32_t()> _clock;
};

// The file:// address of a local path, made from the path's bytes: a name
// that is not valid UTF-8 keeps its bytes, percent-encoded, so that the
// program taking it finds the very file. `path` is absolute.
QUrl fileUrl(const std::filesystem::path& path);

// The local files of the drop (its "text/uri-list"), in drop order. Other
// URLs are skipped, and so are names that are not valid UTF-8 (logged).
// False, with an empty list, when none is left.
bool getDroppedFiles(const QMimeData* data, std::vector<tstring>& paths);
// How many dropped paths are existing files and how many existing folders;
// missing paths and devices count as neither. False, with both counts
// untouched, when getDroppedFiles is false.
bool countDroppedFiles(const QMimeData* data, int32_t& files, int32_t& folders);

} // namespace Utils::OLE
