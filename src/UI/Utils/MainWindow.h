// The application's main window, as far as the toolkit needs to know it.
//
// The application shell registers its main frame here once it exists; the
// progress reporter disables and re-enables it, and dialogs without an
// explicit owner centre on it. Everything here runs on the user-interface
// thread.
#pragma once

class QWidget;

namespace Utils::UI::MainWindow {

// The registered main window, or null when there is none (or it was
// destroyed since).
QWidget* get();
void set(QWidget* window);

} // namespace Utils::UI::MainWindow
