#include "UI/Utils/UserInterfaceThread.h"

#include <QApplication>
#include <QThread>

namespace Utils::UI::UserInterfaceThread {

// A core application without widgets fails the cast, so the answer is then false on every thread.
bool isCurrent()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

} // namespace Utils::UI::UserInterfaceThread
