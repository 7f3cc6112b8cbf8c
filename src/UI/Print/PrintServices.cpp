#include "UI/Print/PrintServices.h"

#include "Print/PrinterSettings.h"

namespace Print {

void installPrintServices(bool install)
{
    if (install)
        thePrinterSettings.load();
}

} // namespace Print
