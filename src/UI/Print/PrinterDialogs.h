// Qt's page-setup and print dialogs over the printer settings. Both run on
// a QPrinter made from the settings (the queue, or the PDF destination with
// a proposed file; the paper, orientation and margins in the locale's
// units) and read the user's choices back into the settings on OK.
#pragma once

#include "Print/PrinterSettings.h"

#include <cstdint>
#include <filesystem>

class QWidget;

namespace Print::PrinterDialogs {

// OK: PRINTDLG_PRINT with the paper, orientation and margins read back;
// Cancel: PRINTDLG_CANCELLED, nothing changed.
PrintDlgResult doPageSetupDlg(PrinterSettings& settings, QWidget* owner);

// The print dialog for a document of `numPages` pages (more than 0), all
// pages chosen, on the settings' queue or the PDF destination, print to
// file allowed with `pdfFile` proposed as the file. OK: PRINTDLG_PRINT with the
// printer, paper, copies, collation, page range, duplex, colour and the
// driver's options read back; a queue chosen that refuses jobs is said
// with the server's reason and the dialog stays open. Cancel: PRINTDLG_CANCELLED, nothing changed
// but the range (all pages). A chosen queue that cannot be read back (it
// was deleted meanwhile): PRINTDLG_FAILED with the default printer.
PrintDlgResult doPrintDlg(PrinterSettings& settings, QWidget* owner, uint16_t numPages,
                          const std::filesystem::path& pdfFile);

} // namespace Print::PrinterDialogs
