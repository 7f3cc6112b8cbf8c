// One blocking HTTP or HTTPS request: to the scheme, host and port the URL
// names, always from the server (no cache, no cookies), following
// redirects between http and https only (never from https to http), with
// the system's proxy settings (the *_proxy environment variables). Servers'
// certificates and names are always verified, against the system's
// authorities or the request's own bundle.
//
// Every request has a connect and a total time-out and can be cancelled
// from the calling thread's own callback. Failures are returned as false
// with an HttpError; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform::Http {

struct HttpError {
    int code = 0;            // the transfer library's result code
    bool cancelled = false;  // the caller's callback asked to stop
    std::string meaning;     // the library's text for the code
    std::string detail;      // what the library said about this failure
};

struct HttpRequest {
    std::string url;
    std::string userAgent;
    std::vector<std::string> headers;  // "Name: value" lines
    bool post = false;
    const void* body = nullptr;  // the POST body; not copied
    size_t bodyLength = 0;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;
    // A PEM file of the authorities to trust instead of the system's (a
    // private server); empty for the system's.
    std::string caFile;
    // Asked now and then during the transfer; true stops it.
    std::function<bool()> isCancelled;
};

struct HttpResponse {
    long status = 0;
    std::vector<uint8_t> body;
};

bool performRequest(const HttpRequest& request, HttpResponse& response, HttpError& error);

} // namespace Platform::Http
