#include "UI/CQuilloraApp.h"

#include "Diagnostics/Diagnostics.h"
#include "Thumbnails/PendingFileImages.h"
#include "Utils/ProgressThread.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <algorithm>

CQuilloraApp::CQuilloraApp(int& argc, char** argv) : QApplication(argc, argv)
{
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(0);
    // The timer only wakes the loop; the turn itself runs when the loop is
    // about to wait again.
    connect(&_idleTimer, &QTimer::timeout, this, [] {});
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &CQuilloraApp::onAboutToBlock);
}

CQuilloraApp::~CQuilloraApp()
{
    Diagnostics::releaseInstance();
}

CQuilloraApp* CQuilloraApp::getInstance() { return dynamic_cast<CQuilloraApp*>(instance()); }

int CQuilloraApp::pendingImagesAllowance(int count)
{
    return std::clamp(count - 1, 0, MAX_PENDING_IMAGES_PER_TURN);
}

bool CQuilloraApp::OnIdle(int count)
{
    if (count == 0 && _idleRefresh)
        _idleRefresh();
    const bool callsRemain = _asyncCalls.deliverPending(ASYNC_CALLS_BUDGET);
    // Requests that wait keep the turns going, also those turns that serve
    // none yet.
    const bool requestsRemain =
        Thumbnails::thePendingFileImages.processRequests(pendingImagesAllowance(count));
    return callsRemain || requestsRemain;
}

bool CQuilloraApp::isInNestedLoop() const
{
    return QThread::currentThread()->loopLevel() > 1 || activeModalWidget() ||
           activePopupWidget() || Utils::UI::ProgressThread::getInstance();
}

void CQuilloraApp::onAboutToBlock()
{
    if (_inIdle || QThread::currentThread() != thread() || isInNestedLoop())
        return;
    _inIdle = true;
    const bool more = OnIdle(_idleCount);
    _inIdle = false;
    ++_idleCount;
    if (more)
        _idleTimer.start();
}

bool CQuilloraApp::notify(QObject* receiver, QEvent* event)
{
    // Activity is the user's input; the repaints and timers that idle work
    // itself causes do not count, or thumbnails would never be served.
    if (event->isInputEvent())
        _idleCount = 0;
    return QApplication::notify(receiver, event);
}
