// The print services of the running program, installed at start-up and
// withdrawn at shut-down (before the main window goes).
#pragma once

class QWidget;

namespace Print {

class PhotosPrintDocument;
class PrinterSettings;

// Prints the print window's document on the destination the settings name
// and tells the user how it went: a failure in the error dialog (a queue
// that refuses jobs with the server's reason, before any page is drawn or
// photo fetched; a refused job in the server's own words), a job sent or a PDF file
// written in the status bar of `parent`'s main window, and the photos the
// run left out in one message at its end. A cancelled run, or one the user
// aborted after an error was shown, says nothing more.
void printDocument(PhotosPrintDocument& document, PrinterSettings& settings, QWidget* parent);

// true: loads the printer settings from the preferences (no print server is
// asked: that waits for the first print) and registers the services; false:
// withdraws them.
void installPrintServices(bool install);

} // namespace Print
