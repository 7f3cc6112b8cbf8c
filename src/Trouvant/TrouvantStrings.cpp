/*
 * Holds the program's message texts by id and hands them to the shared string table in one call.
 * install must run before StringTable::get is asked for these ids.
 */
#include "Trouvant/TrouvantStrings.h"

#include "Utils/StringTable.h"

#include <iterator>

namespace TrouvantStrings {

namespace {

// These two ids are used only here: each has a row below, and install also passes them separately.
constexpr uint32_t IDS_UNKNOWN_ERROR_WORD = 129;
constexpr uint32_t IDS_ERROR_WORD = 189;

// The placeholders must match the arguments that callers give to Utils::formatted in number, order
// and type: IDS_TRY_AGAIN takes the headline, then the reason, and IDS_REJECTED takes an integer,
// so code 7 reads "Error code: 7."
const Utils::StringTable::Row ROWS[] = {
    {IDS_APP_NAME, L"Trouvant"},
    {IDS_UNKNOWN_ERROR_WORD, L"Unknown Error"},
    {IDS_ERROR_WORD, L"Error"},
    {IDS_CRASH_TITLE, L"%s has encountered a problem and needs to close.\nWe are sorry for the inconvenience."},
    {IDS_INVALID_DATA_FILE, L"The data file is missing or invalid: \"%s\""},
    {IDS_ZIP_FAILED, L"Error creating the ZIP file that contains the error report."},
    {IDS_SENDING, L"Sending error report..."},
    {IDS_SENT, L"The error report has been sent successfully."},
    {IDS_SEND_FAILED, L"Error sending error report."},
    {IDS_NO_REPORT_ADDRESS, L"The error report has not been sent: no report address is set.\n\n"
                            L"The report has been kept as \"%s\".\n\n"
                            L"To send reports, set the address by running in a terminal:\n"
                            L"OrvanelPhotoAlbum --set-preference \"Trouvant/Report Address=https://...\""},
    {IDS_ADDRESS_REFUSED, L"The report address \"%s\" is not used: only https:// addresses are accepted."},
    {IDS_DIAGNOSTIC_TITLE, L"Welcome to Trouvant."},
    {IDS_DIAGNOSTIC_LINE, L"Trouvant can send diagnostic information to Orvanel Ltd."},
    {IDS_TRY_AGAIN, L"%s\n\n%s\n\nWould you like to try again?"},
    {IDS_BAD_HTTP_STATUS, L"Invalid HTTP status code: %d"},
    {IDS_REJECTED, L"The server rejected this data. Error code: %d."},
};

} // namespace

void install()
{
    // std::size counts the rows, so a new row needs no other change here.
    Utils::StringTable::install(ROWS, std::size(ROWS), IDS_ERROR_WORD, IDS_UNKNOWN_ERROR_WORD);
}

} // namespace TrouvantStrings
