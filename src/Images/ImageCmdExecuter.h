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
// the caller may drop its own while requests run; the reference goes when
// the request ends. The destructor stops the worker and waits for it before
// anything it uses is freed.
#pragma once

#include "Images/CNBitmap.h"
#include "Images/ImageEditCmd.h"
#include "Utils/ActiveObject.h"
#include "Utils/Event.h"
#include "Utils/ProgressObserver.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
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

// The end of a request: the new bitmap, or none when the command failed.
// The receiver takes the bitmap; one it leaves is freed with the event.
class ImageCmdDoneEvent : public QEvent {
public:
    static constexpr QEvent::Type TYPE = QEvent::Type(QEvent::User + 8);
    ImageCmdDoneEvent(uint32_t taskId, std::unique_ptr<CNBitmap> bitmap)
        : QEvent(TYPE), taskId(taskId), _bitmap(std::move(bitmap))
    {
    }
    const uint32_t taskId;
    bool hasBitmap() const { return _bitmap != nullptr; }
    std::unique_ptr<CNBitmap> takeBitmap() { return std::move(_bitmap); }

private:
    std::unique_ptr<CNBitmap> _bitmap;
};

class ImageCmdExecuter : public Utils::ActiveObject, public ProgressObserver {
public:
    // Built on the user-interface thread, where the events are delivered.
    // The worker's priority passes to the helper threads of its commands.
    explicit ImageCmdExecuter(Priority priority = PRIORITY_NORMAL);
    ~ImageCmdExecuter() override;

    // Queues a request and returns its id (1, 2, ... for the executer's
    // life). The command is cloned and the request keeps the source alive.
    uint32_t execute(SharedBitmap source, const ImageEditCmd& command, QObject* client);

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

        void clear();
    };

    void processTasks();
    void runCurrentTask();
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
