#include "UI/CQuilloraApp.h"

#include "Data/DataManager.h"
#include "Diagnostics/Diagnostics.h"
#include "Thumbnails/PendingFileImages.h"
#include "Utils/DBConnection.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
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
    if ((count == 0 || _refreshRequested) && _idleRefresh) {
        _refreshRequested = false;
        _idleRefresh();
    }
    return deliverIdleWork(count);
}

void CQuilloraApp::requestIdleRefresh()
{
    _refreshRequested = true;
    _idleTimer.start();
}

bool CQuilloraApp::deliverIdleWork(int count)
{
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

bool CQuilloraApp::isModalWindowLoop() const
{
    // A modal window waits for the user with nothing half done under it;
    // an open menu, a drag, a progress session pumping events or a
    // catalogue change in progress may have.
    if (!activeModalWidget() || activePopupWidget() || Utils::UI::ProgressThread::getInstance())
        return false;
    const Utils::DB::ConnectionPtr connection = Data::DataManager::getConnection();
    return !connection || connection->getTransactionLevel() == 0;
}

void CQuilloraApp::onAboutToBlock()
{
    if (_inIdle || QThread::currentThread() != thread())
        return;
    bool more = false;
    if (!isInNestedLoop()) {
        _waitingDialog = nullptr;
        _inIdle = true;
        more = OnIdle(_idleCount);
        _inIdle = false;
    } else if (isModalWindowLoop()) {
        // Thumbnails and the other finished work keep arriving while a
        // dialog is open, and the main window under it follows what
        // changed: a dialog that starts waiting refreshes it once (the
        // page an import filled just before the tip of the day showed),
        // and so does activity or a request while the dialog waits.
        if (_waitingDialog != activeModalWidget()) {
            _waitingDialog = activeModalWidget();
            _refreshRequested = true;
        }
        _inIdle = true;
        more = OnIdle(_idleCount);
        _inIdle = false;
    } else {
        return;
    }
    ++_idleCount;
    if (more)
        _idleTimer.start();
}

bool CQuilloraApp::isGuardedEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
    case QEvent::Timer:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

bool CQuilloraApp::notify(QObject* receiver, QEvent* event)
{
    // Activity is the user's input; the repaints and timers that idle work
    // itself causes do not count, or thumbnails would never be served.
    if (event->isInputEvent())
        _idleCount = 0;
    if (!isGuardedEvent(event->type()))
        return QApplication::notify(receiver, event);
    // Repaints, size changes, timers and drags come at any moment (a drag's
    // own loop, a window shown under a dialog): a failure in one is logged
    // once for its place and the program goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const Utils::Exceptions::SLException& e) {
        logHandlerFailure(event->type(), receiver, &e, nullptr);
    } catch (const std::exception& e) {
        logHandlerFailure(event->type(), receiver, nullptr, e.what());
    }
    return true;
}

void CQuilloraApp::logHandlerFailure(QEvent::Type type, QObject* receiver,
                                     const Utils::Exceptions::SLException* exception, const char* what)
{
    static const auto category = Logging::getCategory("CQuilloraApp::notify");
    const std::string place = std::string(receiver->metaObject()->className()) + "/" + std::to_string(int(type));
    if (!_loggedFailures.insert(place).second)
        return;
    const tstring message = Utils::formatted(L"A failure in the handler of event %d of %s; the program goes on",
                                             int(type), Utils::fromUtf8(receiver->metaObject()->className()));
    if (exception)
        Logging::logException(category, *exception, L"%s", message);
    else
        Logging::error(category, L"%s: %s", message, Utils::fromUtf8(what ? what : ""));
}
