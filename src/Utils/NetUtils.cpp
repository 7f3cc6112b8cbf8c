/*
 * Sends GET requests and multipart file uploads through Platform::Http and turns failures into
 * exceptions. httpGet and httpPostFiles both build their request with makeRequest and hand it to
 * perform, which fills reply and status before it throws, so a caller can still look at what
 * arrived. isInternetConnected wraps httpGet and reports an SLException as false. makeBoundary
 * uses findBytes to choose a separator that the uploaded data does not contain.
 */
#include "Utils/NetUtils.h"

#include "Platform/Http/HttpRequest.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace NetUtils {

namespace {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::InternetException;

constexpr size_t BOUNDARY_LENGTH = 16;

Platform::Http::HttpRequest makeRequest(const tstring& url, const tstring& agentName,
                                        const RequestOptions& options)
{
    // Sets what both kinds of request share; httpPostFiles adds the method, header and body
    // itself.
    Platform::Http::HttpRequest request;
    request.url = Utils::toUtf8(url);
    request.userAgent = Utils::toUtf8(agentName);
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.totalTimeoutMs = options.totalTimeoutMs;
    request.isCancelled = options.isCancelled;
    request.caFile = options.caFile.string();
    return request;
}

// Runs the request; the reply receives what arrived, even after a failure.
void perform(const wchar_t* operation, const tstring& url, const Platform::Http::HttpRequest& request,
             Utils::Buffer& reply, int32_t& status)
{
    status = 0;
    Platform::Http::HttpResponse response;
    Platform::Http::HttpError error;
    const bool ok = Platform::Http::performRequest(request, response, error);
    Utils::Buffer body(response.body.size());
    // An empty body may have a null data(), which memcpy must not be given even for zero bytes.
    if (!response.body.empty())
        std::memcpy(body.data(), response.body.data(), response.body.size());
    reply.takeOver(body);
    status = static_cast<int32_t>(response.status);
    if (ok)
        return;
    const tstring message = Utils::formatted(L"%s(%s) failed", operation, url);
    // Tested first, so that a cancelled request ends as an ActivityException and is not reported
    // as a network failure.
    if (error.cancelled)
        throw ActivityException(message, Utils::Exceptions::REASON_USER_CANCELLED);
    throw InternetException(message, static_cast<uint32_t>(error.code), Utils::fromUtf8(error.meaning),
                            Utils::fromUtf8(error.detail));
}

void append(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// A header value must stay on its line and inside its quotes.
void checkHeaderText(const tstring& text)
{
    const bool headerSafe = text.find_first_of(L"\"\r\n") == tstring::npos;
    SL_ASSERT(headerSafe);
}

} // namespace

bool isInternetConnected(const tstring& siteUrl, const RequestOptions& options)
{
    tstring url = siteUrl;
    // Strips every trailing slash, so a site URL ending in none, one or several gets exactly one
    // before "vlb".
    while (!url.empty() && url.back() == L'/')
        url.pop_back();
    url += L"/vlb/";
    const auto category = Logging::getCategory("NetUtils::isInternetConnected");
    Logging::debug(category, L"Attempting to connect to the internet");
    try {
        Utils::Buffer reply;
        int32_t status = 0;
        // Neither reply nor status is looked at: a GET that returns without throwing counts as
        // connected.
        httpGet(url, L"NetUtils", reply, status, options);
        return true;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Failed to connect to %s", url);
        return false;
    }
}

void httpGet(const tstring& url, const tstring& agentName, Utils::Buffer& reply, int32_t& status,
             const RequestOptions& options)
{
    const auto request = makeRequest(url, agentName, options);
    perform(L"httpGet", url, request, reply, status);
}

void httpPostFiles(const Utils::Buffer& data, const tstring& url, const tstring& fieldName,
                   const tstring& fileName, const tstring& agentName, Utils::Buffer& reply,
                   int32_t& status, const RequestOptions& options)
{
    checkHeaderText(fieldName);
    checkHeaderText(fileName);
    const std::string boundary = Utils::toUtf8(makeBoundary(data));

    std::vector<uint8_t> body;
    // The 512 bytes leave room for the boundary lines and part headers. This only saves
    // reallocations; longer names make the vector grow.
    body.reserve(data.length() + 512);
    append(body, "--" + boundary + "\r\n");
    append(body, "Content-Disposition: form-data; name=\"" + Utils::toUtf8(fieldName)
                     + "\"; filename=\"" + Utils::toUtf8(fileName) + "\"\r\n");
    append(body, "Content-Type: application/octet-stream\r\n");
    append(body, "Content-Transfer-Encoding: binary\r\n");
    append(body, "\r\n");
    body.insert(body.end(), data.data(), data.data() + data.length());
    // The line break before the boundary belongs to the separator, not to the file, so the data
    // arrives without extra bytes. The closing "--" marks the last part.
    append(body, "\r\n--" + boundary + "--\r\n");

    auto request = makeRequest(url, agentName, options);
    request.post = true;
    request.headers.push_back("Content-Type: multipart/form-data; boundary=" + boundary);
    // Only a pointer into body: the vector must outlive perform and must not grow after this line.
    request.body = body.data();
    request.bodyLength = body.size();
    perform(L"httpPostFiles", url, request, reply, status);
}

bool getTagValue(const tstring& text, const tstring& tagName, tstring& value)
{
    // A plain text search, so an opening tag with attributes is not found. For tag "id" around 42
    // at the start of the text, the opening tag is 4 long, the closing one is found at 6, and
    // substr(4, 2) gives "42". value is left alone on false.
    const tstring open = Utils::formatted(L"<%s>", tagName);
    const tstring close = Utils::formatted(L"</%s>", tagName);
    const size_t start = text.find(open);
    if (start == tstring::npos)
        return false;
    const size_t valueStart = start + open.size();
    const size_t end = text.find(close, valueStart);
    if (end == tstring::npos)
        return false;
    value = text.substr(valueStart, end - valueStart);
    return true;
}

tstring makeBoundary(const Utils::Buffer& data)
{
    static const char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // Both ends are included: 0 to 61 covers the 62 characters and leaves out the terminating zero
    // of CHARS.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string candidate(BOUNDARY_LENGTH, ' ');
    // Draws again while the data contains the candidate, since a boundary inside the file would
    // end the part early. The optional is true for a match at offset 0 too. Data shorter than the
    // candidate accepts the first draw.
    do {
        for (auto& c : candidate)
            c = CHARS[pick(random)];
    } while (findBytes(data.data(), data.length(), reinterpret_cast<const uint8_t*>(candidate.data()),
                       candidate.size()));
    return Utils::fromUtf8(candidate);
}

std::optional<size_t> findBytes(const uint8_t* block, size_t blockLength, const uint8_t* pattern,
                                size_t patternLength)
{
    // An empty pattern counts as not found; std::search would report it at offset 0.
    if (patternLength == 0 || patternLength > blockLength)
        return std::nullopt;
    const uint8_t* end = block + blockLength;
    const uint8_t* found = std::search(block, end, pattern, pattern + patternLength);
    if (found == end)
        return std::nullopt;
    return static_cast<size_t>(found - block);
}

} // namespace NetUtils
