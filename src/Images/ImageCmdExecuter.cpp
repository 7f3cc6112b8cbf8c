#include "Images/ImageCmdExecuter.h"

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <QCoreApplication>

namespace Images {

namespace {

// An event for the client, carried to the user-interface thread.
class RelayEvent : public QEvent {
public:
    static constexpr QEvent::Type TYPE = QEvent::Type(QEvent::User + 9);
    RelayEvent(QEvent* inner, const QPointer<QObject>& client)
        : QEvent(TYPE), inner(inner), client(client)
    {
    }
    std::unique_ptr<QEvent> inner;
    QPointer<QObject> client;
};

// Lives on the user-interface thread; delivers the worker's events to
// clients that still exist. Events still queued when it goes are freed by
// Qt, bitmaps with them.
class Relay : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != RelayEvent::TYPE)
            return QObject::event(e);
        auto* relayed = static_cast<RelayEvent*>(e);
        if (relayed->client)
            QCoreApplication::sendEvent(relayed->client, relayed->inner.get());
        return true;
    }
};

} // namespace

void ImageCmdExecuter::Task::clear()
{
    taskID = 0;
    clientWnd = nullptr;
    cmd.reset();
    dstBitmap.reset();
    srcBitmap.reset();
}

ImageCmdExecuter::ImageCmdExecuter(Priority priority) : Utils::ActiveObject(priority), _relay(new Relay)
{
    resume();
}

ImageCmdExecuter::~ImageCmdExecuter()
{
    // The worker is joined before the tasks it uses go.
    stop();
    _currentTask.clear();
    _nextTask.clear();
}

uint32_t ImageCmdExecuter::execute(SharedBitmap source, const ImageEditCmd& command, QObject* client)
{
    SL_ASSERT(source != nullptr);
    Utils::Synchronize::Locker lock(*this);
    _nextTask.taskID = _taskCounter++;
    _nextTask.srcBitmap = std::move(source);
    _nextTask.cmd = command.clone();
    _nextTask.clientWnd = client;
    _nextTask.dstBitmap.reset();
    _newTaskEvent.set();
    return _nextTask.taskID;
}

void ImageCmdExecuter::run()
{
    while (true) {
        const int fired = Utils::Synchronize::Event::waitAny(
            {&getStopEvent(), &getMessageEvent(), &_newTaskEvent}, Utils::Synchronize::Event::INFINITE_WAIT);
        if (fired == 0)
            return;
        // The executer takes no mailbox messages.
        SL_ASSERT(fired != 1);
        if (fired != 2) {
            Logging::error(Logging::getCategory("ImageCmdExecuter::run"), L"events.Lock() failed");
            return;
        }
        processTasks();
    }
}

// The lock guards only the hand-over of a request and the check of its
// result: the worker runs below the window's priority, and execute() on the
// window thread must never wait while the worker, holding the lock, frees a
// picture or a command or waits for a processor.
void ImageCmdExecuter::processTasks()
{
    while (!isStopRequested()) {
        {
            Utils::Synchronize::Locker lock(*this);
            if (_nextTask.taskID == 0)
                return;
            _currentTask.taskID = _nextTask.taskID;
            _currentTask.clientWnd = _nextTask.clientWnd;
            _currentTask.srcBitmap = _nextTask.srcBitmap;
            _currentTask.cmd = std::move(_nextTask.cmd);
            _currentTask.dstBitmap = std::move(_nextTask.dstBitmap);
        }
        runCurrentTask();
    }
}

void ImageCmdExecuter::runCurrentTask()
{
    // Only this thread changes the current request outside the lock's
    // hand-over, so it reads it here unlocked.
    bool ok = false;
    bool givenUp = false;
    try {
        ok = _currentTask.cmd->apply(*_currentTask.srcBitmap, _currentTask.dstBitmap, this);
    } catch (const Utils::Exceptions::ActivityException&) {
        givenUp = true; // for a newer request or the stop: nothing to tell
    }
    std::unique_ptr<CNBitmap> result = std::move(_currentTask.dstBitmap);
    if (ok)
        SL_ASSERT(result && result->isValid());
    else
        result.reset();
    // What the request held goes after the lock is let go: freeing a large
    // picture takes a while.
    SharedBitmap source;
    std::unique_ptr<ImageEditCmd> command;
    {
        Utils::Synchronize::Locker lock(*this);
        source = std::move(_currentTask.srcBitmap);
        command = std::move(_currentTask.cmd);
        if (_nextTask.taskID == _currentTask.taskID) {
            _nextTask.clear();
            if (!givenUp)
                post(new ImageCmdDoneEvent(_currentTask.taskID, std::move(result)), _currentTask.clientWnd);
        }
    }
}

bool ImageCmdExecuter::onProgress(int percent)
{
    Utils::Synchronize::Locker lock(*this);
    if (isStopRequested())
        return false;
    if (_currentTask.taskID != _nextTask.taskID)
        return false;
    post(new ImageCmdProgressEvent(_currentTask.taskID, percent), _currentTask.clientWnd);
    return true;
}

void ImageCmdExecuter::post(QEvent* event, const QPointer<QObject>& client)
{
    QCoreApplication::postEvent(_relay.get(), new RelayEvent(event, client));
}

} // namespace Images
