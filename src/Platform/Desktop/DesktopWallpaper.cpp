/*
 * Asks the desktop portal over the session bus to set the wallpaper and falls back to the GNOME
 * settings when that does not work. SessionWallpaper opens the file, works out the path of the
 * request's object and hands the call to a PortalRequest, which from then on owns itself. The
 * request waits for the method's reply, then for the Response signal, and reports through the
 * caller's callback. The layer in use sits in one process-wide slot that is filled on first use.
 */
#include "Platform/Desktop/DesktopWallpaper.h"

#include "Platform/Desktop/GnomeBackground.h"
#include "Utils/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace Platform::Desktop {

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PORTAL_WALLPAPER = QStringLiteral("org.freedesktop.portal.Wallpaper");
const QString PORTAL_REQUEST = QStringLiteral("org.freedesktop.portal.Request");
// Bounds only the wait for the method's own reply. The wait for Response starts after it, so a
// portal that replies late and then falls silent can take about 70 seconds (10 + 60) before the
// settings are tried.
constexpr int CALL_TIMEOUT_MS = 10000;
// Without a preview the portal answers at once; a dead one must not keep
// the request forever.
constexpr int RESPONSE_TIMEOUT_MS = 60000;

void logWarning(const QString& text)
{
    Logging::warn(Logging::getCategory("DesktopWallpaper::setWallpaperFile"), L"%s", text.toStdWString());
}

// The GNOME settings, when the portal could not do it.
void setThroughSettings(const std::filesystem::path& file, const QString& portalReason,
                        const DesktopWallpaper::Done& done)
{
    const std::string uri =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
    std::string reason;
    if (GnomeBackground::setPicture(uri, reason)) {
        done(DesktopWallpaper::SET, QString());
        return;
    }
    // The portal's reason goes first, on its own line; it is empty when there was no session bus
    // to ask over.
    QString text = QString::fromStdString(reason);
    if (!portalReason.isEmpty())
        text = portalReason + QLatin1Char('\n') + text;
    done(DesktopWallpaper::FAILED, text);
}

// One portal request: the call's reply, then the Response signal on the
// request's object. Deletes itself once it has answered.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(std::filesystem::path file, DesktopWallpaper::Done done)
        : file(std::move(file)), done(std::move(done))
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this,
                [this] { finishThroughSettings(QStringLiteral("the desktop portal did not answer")); });
    }

    void start(QDBusConnection bus, const QString& requestPath, const QDBusMessage& call)
    {
        this->bus = bus;
        this->requestPath = requestPath;
        // Subscribed before the call is sent, since Response may follow the reply at once and a
        // signal without a listener is lost.
        bus.connect(PORTAL_SERVICE, requestPath, PORTAL_REQUEST, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS), this);
        // A reply without error only means that the portal took the request; the outcome comes
        // with Response, so its timer starts here. The watcher is a child of the request, so this
        // lambda cannot run on a deleted one.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                finishThroughSettings(reply.error().message());
                return;
            }
            timer.start(RESPONSE_TIMEOUT_MS);
        });
    }

public Q_SLOTS:
    // A cancellation ends the request without trying the GNOME settings, which would override the
    // user's choice.
    void onResponse(uint response, const QVariantMap&)
    {
        // 0 done, 1 cancelled by the user, 2 anything else.
        if (response == 0)
            finish(DesktopWallpaper::SET, QString());
        else if (response == 1)
            finish(DesktopWallpaper::CANCELLED, QString());
        else
            finishThroughSettings(QStringLiteral("the desktop portal could not set the wallpaper"));
    }

private:
    void finishThroughSettings(const QString& portalReason)
    {
        // deleteLater() leaves the object alive until the event loop runs, so a timeout, a reply
        // or a Response can still arrive after the request has ended. The flag keeps `done` to one
        // call.
        if (answered)
            return;
        logWarning(QStringLiteral("SetWallpaperFile: ") + portalReason);
        answered = true;
        disconnectResponse();
        setThroughSettings(file, portalReason, done);
        deleteLater();
    }
    void finish(DesktopWallpaper::Outcome outcome, const QString& reason)
    {
        if (answered)
            return;
        answered = true;
        disconnectResponse();
        done(outcome, reason);
        deleteLater();
    }
    void disconnectResponse()
    {
        timer.stop();
        bus.disconnect(PORTAL_SERVICE, requestPath, PORTAL_REQUEST, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
    }

    std::filesystem::path file;
    DesktopWallpaper::Done done;
    // QDBusConnection has no default constructor, so an unconnected one stands here until start()
    // sets the real one.
    QDBusConnection bus{QString()};
    QString requestPath;
    QTimer timer;
    bool answered = false;
};

class SessionWallpaper : public DesktopWallpaper {
public:
    void setWallpaperFile(const std::filesystem::path& file, Done done) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            setThroughSettings(file, QString(), done);
            return;
        }
        // QDBusUnixFileDescriptor duplicates the descriptor below, so the message stays valid when
        // this file closes on return.
        QFile opened(QString::fromStdString(file.string()));
        if (!opened.open(QIODevice::ReadOnly)) {
            done(FAILED, opened.errorString());
            return;
        }
        // The portal answers on a request object whose path it derives from
        // our name on the bus and our token; we listen there before calling.
        const QString token = QStringLiteral("orvanel_wallpaper_%1").arg(++serial);
        // The bus name ":1.42" becomes "1_42", which gives a path ending in "/request/1_42/" and
        // the token. With any other path Response would go unheard and the request would run into
        // its timeout.
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString requestPath = PORTAL_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        QDBusMessage call =
            QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PORTAL_WALLPAPER, QStringLiteral("SetWallpaperFile"));
        const QVariantMap options{{QStringLiteral("handle_token"), token},
                                  {QStringLiteral("show-preview"), false},
                                  {QStringLiteral("set-on"), QStringLiteral("background")}};
        call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(opened.handle())) << options;
        auto* request = new PortalRequest(file, std::move(done));
        request->start(bus, requestPath, call);
    }

private:
    int serial = 0;
};

std::unique_ptr<DesktopWallpaper>& installed()
{
    static std::unique_ptr<DesktopWallpaper> layer;
    return layer;
}

} // namespace

std::unique_ptr<DesktopWallpaper> DesktopWallpaper::createForSession()
{
    return std::make_unique<SessionWallpaper>();
}

DesktopWallpaper& DesktopWallpaper::current()
{
    if (!installed())
        installed() = createForSession();
    return *installed();
}

void DesktopWallpaper::install(std::unique_ptr<DesktopWallpaper> layer)
{
    // Destroys the former layer, so references from current() end here. A running PortalRequest
    // keeps no pointer to its layer and still finishes.
    installed() = std::move(layer);
}

} // namespace Platform::Desktop

#include "DesktopWallpaper.moc"
