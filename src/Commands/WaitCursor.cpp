#include "Commands/WaitCursor.h"

#include <QGuiApplication>

namespace Commands {

WaitCursor::WaitCursor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    shown = true;
}

WaitCursor::~WaitCursor()
{
    if (shown)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace Commands
