// What every page operation of one print run is handed. Geometry is in
// page units, hundredths of an inch, with (0, 0) at the top-left corner of
// the margins.
#pragma once

#include <QRect>

class QPainter;

namespace Print {

class PrinterSettings;

struct PageContext {
    // Where the current page is drawn: set by the controller at each page's
    // start; not owned.
    QPainter* graphics = nullptr;
    // The area inside the margins: x and y are the left and top margins,
    // the size the paper's less the margins.
    QRect marginRect;
    const PrinterSettings* printerSettings = nullptr;
    // Set by a controller when the user cancelled; ends the run quietly.
    bool cancel = false;
    // Set by the document's printPage when another page follows.
    bool morePages = false;
    // Set by the print loop when the run ends on an error: the controller
    // then delivers nothing of what was drawn.
    bool failed = false;
};

} // namespace Print
