/*
 * Sets an override cursor in the constructor and restores it in the destructor, but only if this
 * object set one.
 */
#include "Commands/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace Commands {

WaitCursor::WaitCursor()
{
    // Also null when there is no application object at all.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    shown = true;
}

WaitCursor::~WaitCursor()
{
    if (shown)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace Commands
