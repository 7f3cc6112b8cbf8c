/*
 * Posts the archive, reads the service's verdict and asks the user about a retry after a failure.
 * uploadReportWithRetries repeats uploadReport, which calls post for the transfer and
 * getResultCode for the answer. post hands back a failure reason or nothing, and a reason goes to
 * askWhetherFinished, whose answer becomes the attempt's result. A request to end the program is
 * read as "finished" there, so the loop ends too.
 */
#include "Trouvant/ReportUpload.h"

#include "UI/Utils/TerminationWatch.h"
#include "Trouvant/TrouvantStrings.h"
#include "UI/Utils/SendingDlg.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/Lang.h"
#include "Utils/Logging.h"
#include "Utils/NetUtils.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"

#include <QMessageBox>

#include <climits>
#include <optional>

namespace ReportUpload {

namespace {

using TrouvantStrings::IDS_ADDRESS_REFUSED;
using TrouvantStrings::IDS_BAD_HTTP_STATUS;
using TrouvantStrings::IDS_REJECTED;
using TrouvantStrings::IDS_TRY_AGAIN;
using Utils::StringTable::get;

constexpr int32_t NO_RESULT = -1;
constexpr int32_t ACCEPTED = 0;

// A decimal number with blanks around it and nothing else; false otherwise.
bool parseDecimal(tstring text, int32_t& value)
{
    Utils::trim(text, L" \t\r\n");
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == L'-' || text[0] == L'+')) {
        negative = text[0] == L'-';
        i = 1;
    }
    if (i == text.size())
        return false;
    int64_t number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        number = number * 10 + (text[i] - L'0');
        // Checking after each digit keeps the 64-bit number from overflowing on long input. The
        // limit is one above INT32_MAX so that "-2147483648" passes; without the minus the same
        // digits are refused by the check after the sign is applied.
        if (number > int64_t(INT32_MAX) + 1)
            return false;
    }
    number = negative ? -number : number;
    if (number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// The question after a failure: the headline, the reason, and whether to try
// again. True when the user answered No (or the program is ending).
bool askWhetherFinished(const Request& request, const tstring& reason)
{
    if (Utils::UI::TerminationWatch::requested())
        return true;
    QMessageBox box(QMessageBox::Critical, QString::fromStdWString(request.caption),
                    QString::fromStdWString(Utils::formatted(get(IDS_TRY_AGAIN), request.failureHeadline, reason)),
                    QMessageBox::Yes | QMessageBox::No, request.owner);
    // Plain text keeps Qt from taking markup in the reason or the address for rich text.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    // Anything but Yes counts as finished, and so does a request to end the program that arrived
    // while the question was open, even after Yes.
    return box.exec() != QMessageBox::Yes || Utils::UI::TerminationWatch::requested();
}

void showSuccess(const Request& request)
{
    if (Utils::UI::TerminationWatch::requested())
        return;
    QMessageBox box(QMessageBox::Information, QString::fromStdWString(request.caption),
                    QString::fromStdWString(request.successMessage), QMessageBox::Ok, request.owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// One POST of the archive under the "Sending" window. The reason of a
// failure (the address refused, the transfer failed, a status other than
// 200), or nothing when the service answered.
std::optional<tstring> post(const Request& request, Utils::Buffer& reply)
{
    static const auto category = Logging::getCategory("ReportUpload::uploadReport");
    SL_ASSERT(request.data != nullptr);
    if (!Utils::ServiceAddresses::isAllowedAddress(request.url)) {
        Logging::warn(category, L"Not sending the report to %s: the address is not allowed", request.url);
        return Utils::formatted(get(IDS_ADDRESS_REFUSED), request.url);
    }

    // Being local, the window goes on each return or exception, so it is gone before uploadReport
    // opens the question or the success message.
    SendingDlg sending(request.sendingMessage, request.owner);
    sending.show();
    // Gives the window a chance to paint before the transfer takes over the thread.
    SendingDlg::pumpMessages();

    NetUtils::RequestOptions options;
    options.connectTimeoutMs = request.connectTimeoutMs;
    options.totalTimeoutMs = request.totalTimeoutMs;
    options.caFile = request.caFile;
    // The window keeps painting while the transfer runs; only the end of the
    // program stops it.
    options.isCancelled = [] {
        SendingDlg::pumpMessages();
        return Utils::UI::TerminationWatch::requested();
    };
    int32_t status = 0;
    // Only an SLException becomes a reason for the user; other exceptions leave uploadReport as
    // well and end the retries.
    try {
        NetUtils::httpPostFiles(*request.data, request.url, request.fieldName, request.fileName,
                                request.agentName, reply, status, options);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Sending the report to %s failed", request.url);
        return e.getFullDescription();
    }
    if (status != 200) {
        Logging::warn(category, L"The report service at %s answered with status %d", request.url, status);
        return Utils::formatted(get(IDS_BAD_HTTP_STATUS), status);
    }
    return std::nullopt;
}

} // namespace

int32_t getResultCode(const tstring& reply)
{
    tstring value;
    int32_t code = NO_RESULT;
    // "<result> 12 </result>" gives 12, while "<result>12a</result>" gives -1, just as a missing
    // element does.
    if (!NetUtils::getTagValue(reply, L"result", value) || !parseDecimal(value, code))
        return NO_RESULT;
    return code;
}

bool uploadReport(const Request& request)
{
    static const auto category = Logging::getCategory("ReportUpload::uploadReport");
    // A new buffer for each attempt, so nothing from an earlier reply is parsed.
    Utils::Buffer reply;
    if (const auto failure = post(request, reply))
        return askWhetherFinished(request, *failure);
    tstring text;
    Lang::fromUTF8(text, reply.data(), reply.length());
    const int32_t code = getResultCode(text);
    if (code == ACCEPTED) {
        Logging::info(category, L"The report service at %s accepted the report", request.url);
        showSuccess(request);
        return true;
    }
    Logging::warn(category, L"The report service at %s answered with result %d", request.url, code);
    return askWhetherFinished(request, Utils::formatted(get(IDS_REJECTED), code));
}

bool uploadReportWithRetries(const Request& request)
{
    // There is no limit on attempts and no pause; the question after each failure sets the pace.
    // The true returned afterwards says that the upload is over, not that the report was accepted.
    while (!uploadReport(request)) {
    }
    return true;
}

} // namespace ReportUpload
