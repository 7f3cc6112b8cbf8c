// The worker thread behind the previews of the image-command dialogs.
//
// A dialog owns one executer. Each execute() queues a request (a clone of
// the command, applied to the dialog's source bitmap); a request that has
// not started is replaced by a newer one, and a running one gives up at its
// next progress report when a newer one waits. Only the newest request
// produces a result. Results and progress reach the client object on the
// user-interface thread as posted events (ImageCmdProgressEvent,
// ImageCmdDoneEvent); an event whose client is gone is dropped, its bitmap
// freed.
//
// Each request holds its own reference to the read-only source bitmap, so
// the caller may drop its own while requests run. On request the worker
// also makes a copy of the result fitted into a display size, so that the
// client can show a large result without scaling it on its own thread. The
// destructor stops the worker and waits for it before anything it uses is
// freed.
#pragma once

#include "Images/CNBitmap.h"
#include "Images/ImageEditCmd.h"
#include "Utils/ActiveObject.h"
#include "Utils/Event.h"
#include "Utils/ProgressObserver.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <memory>

namespace Images {

// Progress of a request: sent to the client while the command runs.
class ImageCmdProgressEvent : public QEvent {
public:
    static constexpr QEvent::Type TYPE = QEvent::Type(QEvent::User + 7);
    ImageCmdProgressEvent(uint32_t taskId, int percent)
        : QEvent(TYPE), taskId(taskId), percent(percent)
    {
    }
    const uint32_t taskId;
    const int percent;
};

// The end of a request: the new bitmap, or none when the command failed,
// and the copy fitted into the requested display size (none when no size
// was asked for or the result already fits). The receiver takes the
// bitmaps; what it leaves is freed with the event.
class ImageCmdDoneEvent : public QEvent {
public:
    static constexpr QEvent::Type TYPE = QEvent::Type(QEvent::User + 8);
    ImageCmdDoneEvent(uint32_t taskId, std::unique_ptr<CNBitmap> bitmap,
                      std::unique_ptr<CNBitmap> displayBitmap = nullptr)
        : QEvent(TYPE), taskId(taskId), _bitmap(std::move(bitmap)), _displayBitmap(std::move(displayBitmap))
    {
    }
    const uint32_t taskId;
    bool hasBitmap() const { return _bitmap != nullptr; }
    std::unique_ptr<CNBitmap> takeBitmap() { return std::move(_bitmap); }
    std::unique_ptr<CNBitmap> takeDisplayBitmap() { return std::move(_displayBitmap); }

private:
    std::unique_ptr<CNBitmap> _bitmap;
    std::unique_ptr<CNBitmap> _displayBitmap;
};

class ImageCmdExecuter : public Utils::ActiveObject, public ProgressObserver {
public:
    // Built on the user-interface thread, where the events are delivered.
    ImageCmdExecuter();
    ~ImageCmdExecuter() override;

    // Queues a request and returns its id (1, 2, ... for the executer's
    // life). The command is cloned and the request keeps the source alive.
    // With a display size, a result larger than it also comes fitted into
    // it.
    uint32_t execute(SharedBitmap source, const ImageEditCmd& command,
                     QObject* client, QSize displaySize = QSize());

    bool onProgress(int percent) override;

protected:
    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return false; }

private:
    struct Task {
        uint32_t taskID = 0;
        std::unique_ptr<ImageEditCmd> cmd;
        QPointer<QObject> clientWnd;
        SharedBitmap srcBitmap;
        std::unique_ptr<CNBitmap> dstBitmap;
        QSize displaySize;

        void clear();
    };

    void processTasks();
    void runCurrentTask();
    // The current result fitted into the task's display size, or none.
    std::unique_ptr<CNBitmap> makeDisplayCopy();
    // Whether the current task is still the one wanted (under the lock).
    bool isCurrentTaskWanted();
    // Hands an event to the client through the relay on the user-interface
    // thread.
    void post(QEvent* event, const QPointer<QObject>& client);

    Utils::Synchronize::Event _newTaskEvent{Utils::Synchronize::Event::AUTO_RESET};
    Task _nextTask;
    Task _currentTask;
    uint32_t _taskCounter = 1;
    std::unique_ptr<QObject> _relay;
};

} // namespace Images
