/*
 * Holds one pointer to the main window, which turns null by itself when that widget is destroyed.
 */
#include "UI/Utils/MainWindow.h"

#include <QPointer>
#include <QWidget>

namespace Utils::UI::MainWindow {

namespace {
QPointer<QWidget>& theWindow()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

QWidget* get()
{
    return theWindow().data();
}

void set(QWidget* window)
{
    theWindow() = window;
}

} // namespace Utils::UI::MainWindow
