// The upload of a report archive to the report service, with the user asked
// whether to try again after each failure.
//
// One attempt is one multipart/form-data POST of the archive as a single
// file part. The service answers with status 200 and a UTF-8 text whose
// element "result" holds a decimal number: 0 accepts the report, anything
// else is the service's error code. A transfer failure, another status, an
// answer without that number and a non-zero code all end in the question
// whether to try again; the success message ends the upload.
//
// Only an address that Utils::ServiceAddresses allows is posted to; any
// other counts as a failed attempt whose reason names the address. While an
// attempt runs the "Sending" window is shown and kept painted. When the
// program is asked to end (TerminationWatch), the transfer stops and no
// further question is asked. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

class QWidget;

namespace Utils {
class Buffer;
}

namespace ReportUpload {

struct Request {
    const Utils::Buffer* data = nullptr; // the archive; must be set
    tstring url;
    tstring fieldName;
    tstring fileName;
    tstring agentName;
    tstring sendingMessage;
    tstring caption;
    tstring successMessage;
    tstring failureHeadline;
    QWidget* owner = nullptr;
    // The authorities that vouch for a private report server; empty: the
    // system's.
    std::filesystem::path caFile;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;
};

// Attempts until the report is accepted or the user declines to try again.
bool uploadReportWithRetries(const Request& request);

// One attempt: true when the upload is over (accepted, or the user declined
// to try again), false when the user asked to try again.
bool uploadReport(const Request& request);

// The service's result code in its reply: the number in the first
// "<result>" ... "</result>", blanks around it allowed; -1 when the element
// is missing or holds anything but a decimal number.
int32_t getResultCode(const tstring& reply);

} // namespace ReportUpload
