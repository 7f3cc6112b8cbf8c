// The crash-report program's own string table, installed first thing in its
// main in place of the main program's.
#pragma once

#include <cstdint>

namespace TrouvantStrings {

constexpr uint32_t IDS_APP_NAME = 100;             // "Trouvant"
constexpr uint32_t IDS_CRASH_TITLE = 1004;         // "%s has encountered a problem ..."
constexpr uint32_t IDS_INVALID_DATA_FILE = 1005;   // "The data file is missing or invalid: ..."
constexpr uint32_t IDS_ZIP_FAILED = 1008;
constexpr uint32_t IDS_SENDING = 1009;
constexpr uint32_t IDS_SENT = 1010;
constexpr uint32_t IDS_SEND_FAILED = 1011;
constexpr uint32_t IDS_NO_REPORT_ADDRESS = 1012;   // the report kept, with its path
constexpr uint32_t IDS_ADDRESS_REFUSED = 1013;     // an address that is not used, with it
constexpr uint32_t IDS_DIAGNOSTIC_TITLE = 1020;
constexpr uint32_t IDS_DIAGNOSTIC_LINE = 1021;
constexpr uint32_t IDS_TRY_AGAIN = 10000;          // "%s\n\n%s\n\nWould you like to try again?"
constexpr uint32_t IDS_BAD_HTTP_STATUS = 10001;
constexpr uint32_t IDS_REJECTED = 10002;

// Makes the table the process's string table.
void install();

} // namespace TrouvantStrings
