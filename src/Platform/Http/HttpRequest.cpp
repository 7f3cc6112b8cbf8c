/*
 * Performs one blocking HTTP or HTTPS request on a libcurl easy handle made for that call and
 * freed on return. Options are set first, then the transfer runs on the caller's thread, and
 * libcurl calls back into appendBody for data and progress for cancellation. Both callbacks work
 * through raw pointers to the caller's response and request, so those must stay put until the call
 * returns. The process-wide set-up runs before the handle is made.
 */
#include "Platform/Http/HttpRequest.h"

#include "Platform/Http/CurlSetup.h"

#include <cctype>
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Platform::Http {

namespace {

bool isHttps(const std::string& url)
{
    static const std::string scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    }
    return true;
}

// Runs once for each chunk, so it appends. Returning anything other than n would make libcurl end
// the transfer with a write error.
size_t appendBody(char* data, size_t size, size_t count, void* userdata)
{
    auto* body = static_cast<std::vector<uint8_t>*>(userdata);
    const size_t n = size * count;
    body->insert(body->end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    return n;
}

// A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which performRequest reports
// as cancelled. The empty check comes first because calling an empty std::function throws.
int progress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* request = static_cast<const HttpRequest*>(userdata);
    return request->isCancelled && request->isCancelled() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

void ensureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool performRequest(const HttpRequest& request, HttpResponse& response, HttpError& error)
{
    ensureCurlInitialised();
    response = HttpResponse();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        error.code = CURLE_FAILED_INIT;
        error.meaning = curl_easy_strerror(CURLE_FAILED_INIT);
        return false;
    }
    CURL* h = curl.get();
    char detail[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        // The append normally returns the same head pointer, so ownership is released before the
        // reset; otherwise the reset would free the list in use. On null the old list stays and
        // the line is left out.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list) {
            headers.release();
            headers.reset(list);
        }
    };
    // Always from the server, never from a cache on the way.
    addHeader("Cache-Control: no-cache");
    addHeader("Pragma: no-cache");
    // No "100 Continue" round trip before a body.
    addHeader("Expect:");
    for (const auto& line : request.headers)
        addHeader(line);

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may keep or strengthen the scheme, never weaken it: a
    // request begun over https never goes on in clear text.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(request.url) ? "https" : "http,https");
    // Servers' certificates and names are always verified.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request);
    // Progress calls are off by default; without this, cancellation would not be noticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (request.post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // With null here libcurl would ask its read callback for the body, hence the empty text.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body : "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    }

    const CURLcode rc = curl_easy_perform(h);
    // An answer such as 404 still returns true, with the code in status; false means the transfer
    // itself failed.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (rc == CURLE_OK)
        return true;
    error.code = rc;
    error.cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
    error.meaning = curl_easy_strerror(rc);
    error.detail = detail;
    return false;
}

} // namespace Platform::Http
