// The print services of the running program, installed at start-up and
// withdrawn at shut-down (before the main window goes).
#pragma once

namespace Print {

// true: loads the printer settings from the preferences (no print server is
// asked: that waits for the first print) and registers the services; false:
// withdraws them.
void installPrintServices(bool install);

} // namespace Print
