/*
 * Keeps the screen on through one asynchronous request to the session and gives it back with the
 * cookie or handle that the answer brought. inhibit() asks the screen saver service if it is
 * registered, else the portal, and onAnswer() stores what release() needs later. `held` is what
 * the caller wants and `kind` what the session has granted; the two differ while an answer is on
 * its way.
 */
#include "Platform/Desktop/ScreenSaverInhibitor.h"

#include "Utils/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace Platform::Desktop {

namespace {

const QString SCREENSAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREENSAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PORTAL_INHIBIT = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString PORTAL_REQUEST = QStringLiteral("org.freedesktop.portal.Request");
// Has to be a uint: the D-Bus type of an argument follows its C++ type, and the portal's Inhibit
// takes its flags as an unsigned number.
constexpr uint PORTAL_IDLE_FLAG = 8;

// One inhibition at a time. A release asked for before the session answered
// the request waits for the answer, so nothing is left held.
class SessionInhibitor : public ScreenSaverInhibitor {
public:
    void inhibit(const QString& reason) override
    {
        if (held)
            return;
        // Set before the bus is tried, so it records the caller's wish even if nothing can be
        // asked; further calls then return at once until uninhibit().
        held = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            logOnce(L"no session bus: the screen saver stays as it is");
            return;
        }
        const uint serial = ++requestSerial;
        QDBusPendingCall call = isServiceThere(bus, SCREENSAVER_SERVICE) ? askScreenSaver(bus, reason)
                                                                         : askPortal(bus, reason);
        // The watcher belongs to the application and can outlive this object, which is no QObject
        // and so cannot end the connection itself. The lambda holds its own share of `alive` and
        // checks it before touching a member.
        auto* watcher = new QDBusPendingCallWatcher(call, QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, watcher, serial, alive = alive] {
            watcher->deleteLater();
            if (!*alive)
                return;
            onAnswer(*watcher, serial);
        });
    }

    void uninhibit() override
    {
        if (!held)
            return;
        // Cleared before release(): if the answer is still due, release() finds Kind::NONE and
        // sends nothing, and onAnswer() then sees `held` false and gives the grant back.
        held = false;
        release();
    }

    bool isInhibited() const override { return held; }

    ~SessionInhibitor() override
    {
        *alive = false;
        if (held)
            release();
    }

private:
    enum class Kind { NONE, SCREENSAVER, PORTAL };

    static bool isServiceThere(QDBusConnection& bus, const QString& service)
    {
        QDBusConnectionInterface* names = bus.interface();
        // A failed query yields false, which leads to the portal.
        return names && names->isServiceRegistered(service).value();
    }

    QDBusPendingCall askScreenSaver(QDBusConnection& bus, const QString& reason)
    {
        pendingKind = Kind::SCREENSAVER;
        QDBusMessage message =
            QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH, SCREENSAVER_SERVICE, "Inhibit");
        message << QCoreApplication::applicationName() << reason;
        return bus.asyncCall(message);
    }

    QDBusPendingCall askPortal(QDBusConnection& bus, const QString& reason)
    {
        pendingKind = Kind::PORTAL;
        QDBusMessage message = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PORTAL_INHIBIT, "Inhibit");
        QVariantMap options;
        options.insert(QStringLiteral("reason"), reason);
        message << QString() << PORTAL_IDLE_FLAG << options;
        return bus.asyncCall(message);
    }

    void onAnswer(QDBusPendingCallWatcher& watcher, uint serial)
    {
        const QDBusMessage reply = watcher.reply();
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            logOnce((L"the session refused to keep the screen on: " + reply.errorMessage().toStdWString()).c_str());
            return;
        }
        // For inhibit, uninhibit, inhibit, requests 1 and 2 are sent. Answer 1 finds requestSerial
        // at 2, so its grant is released and `kind` is reset; answer 2 then matches and is kept.
        kind = pendingKind;
        if (kind == Kind::SCREENSAVER)
            cookie = reply.arguments().first().toUInt();
        else
            handle = reply.arguments().first().value<QDBusObjectPath>().path();
        // Given back meanwhile, or asked for again since: the newest request wins.
        if (!held || serial != requestSerial)
            release();
    }

    void release()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || kind == Kind::NONE)
            return;
        QDBusMessage message;
        if (kind == Kind::SCREENSAVER) {
            message = QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH, SCREENSAVER_SERVICE,
                                                     "UnInhibit");
            message << cookie;
        } else {
            // The portal gives no cookie: closing the request object named by the handle ends the
            // inhibition.
            message = QDBusMessage::createMethodCall(PORTAL_SERVICE, handle, PORTAL_REQUEST, "Close");
        }
        bus.asyncCall(message);
        // Marks the grant as given back, so a second release sends nothing.
        kind = Kind::NONE;
    }

    // One warning for each inhibitor, whichever cause comes first, so that repeated calls in a
    // session without support do not fill the log.
    void logOnce(const wchar_t* text)
    {
        if (logged)
            return;
        logged = true;
        Logging::warn(Logging::getCategory("ScreenSaverInhibitor::inhibit"), L"%s", std::wstring(text));
    }

    bool held = false;
    bool logged = false;
    uint requestSerial = 0;
    Kind pendingKind = Kind::NONE;
    Kind kind = Kind::NONE;
    uint cookie = 0;
    QString handle;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<ScreenSaverInhibitor> ScreenSaverInhibitor::createForSession()
{
    return std::make_unique<SessionInhibitor>();
}

} // namespace Platform::Desktop
