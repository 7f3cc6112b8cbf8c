// Which thread the windows belong to.
#pragma once

namespace Utils::UI::UserInterfaceThread {

// True on the thread of the running QApplication (the only thread that may
// touch widgets); false elsewhere and when no widget application runs.
bool isCurrent();

} // namespace Utils::UI::UserInterfaceThread
