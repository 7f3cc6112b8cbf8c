/*
 * Swallows the application's Quit events for as long as the object lives, counting them.
 */
#include "UI/Utils/QuitDeferral.h"

#include <QCoreApplication>
#include <QEvent>

namespace Utils::UI {

QuitDeferral::QuitDeferral()
{
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QuitDeferral::~QuitDeferral()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    app->removeEventFilter(this);
    // However many requests were held back, a single quit is queued, and it runs once control
    // returns to the event loop.
    if (_quitRequested)
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool QuitDeferral::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return false;
    _quitRequested = true;
    ++_requests;
    emit quitHeld();
    return true;
}

} // namespace Utils::UI
