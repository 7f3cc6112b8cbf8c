#include "UI/CQuilloraApp.h"

#include "Data/DataManager.h"
#include "Diagnostics/Diagnostics.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Utils/HandlerFailures.h"
#include "Utils/DBConnection.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"

#include <QAbstractEventDispatcher>
#include <QMetaEnum>
#include <QThread>
#include <algorithm>

namespace HandlerFailures = Utils::UI::HandlerFailures;

CQuilloraApp::CQuilloraApp(int& argc, char** argv) : QApplication(argc, argv)
{
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(0);
    // The timer only wakes the loop; the turn itself runs when the loop is
    // about to wait again.
    connect(&_idleTimer, &QTimer::timeout, this, [] {});
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &CQuilloraApp::onAboutToBlock);
    // A failure of the user's action inside a catalogue change goes on to
    // that change, which undoes its part before it is shown.
    HandlerFailures::setOperationCheck(&CQuilloraApp::isCatalogueChanging);
}

bool CQuilloraApp::isCatalogueChanging()
{
    const Utils::DB::ConnectionPtr connection = Data::DataManager::getConnection();
    return connection && connection->getTransactionLevel() > 0;
}

CQuilloraApp::~CQuilloraApp()
{
    HandlerFailures::setOperationCheck(nullptr);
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
        HandlerFailures::run(HandlerFailures::Origin::BACKGROUND, "the idle refresh", _idleRefresh);
    }
    bool more = false;
    // A queued call that fails is gone; the calls after it wait for the
    // next turn.
    HandlerFailures::run(HandlerFailures::Origin::BACKGROUND, "the idle turn",
                         [&] { more = deliverIdleWork(count); });
    return more || _asyncCalls.hasPending();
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
    return !isCatalogueChanging();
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

bool CQuilloraApp::isUserActionEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:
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
    const QEvent::Type type = event->type();
    const auto origin = isUserActionEvent(type) ? HandlerFailures::Origin::USER_ACTION
                                                : HandlerFailures::Origin::BACKGROUND;
    // Whatever the event, a failure in its handler ends neither the program
    // nor the loop that delivered it (a dialog's, a drag's, a menu's).
    try {
        return QApplication::notify(receiver, event);
    } catch (const Utils::Exceptions::SLException& e) {
        if (HandlerFailures::mustGoOn(origin))
            throw;
        HandlerFailures::report(origin, failurePlace(type, receiver), &e, nullptr);
    } catch (const std::exception& e) {
        if (HandlerFailures::mustGoOn(origin))
            throw;
        HandlerFailures::report(origin, failurePlace(type, receiver), nullptr, e.what());
    }
    return true;
}

std::string CQuilloraApp::failurePlace(QEvent::Type type, QObject* receiver)
{
    const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return std::string("event ") + (typeName ? typeName : std::to_string(int(type)).c_str()) + " of " +
           receiver->metaObject()->className();
}
