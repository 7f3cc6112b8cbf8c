// The program's few HTTP operations: a reachability test, a GET into a
// buffer, a multipart/form-data POST of one file, and reading a value
// between two tags of a reply.
//
// They block the calling thread. Each request goes to the scheme, host and
// port of its URL (HTTPS included), has a connect and a total time-out, and
// can be cancelled through RequestOptions. A transfer failure raises
// Utils::Exceptions::InternetException carrying the transfer library's code
// and texts; a cancel raises ActivityException (REASON_USER_CANCELLED).
// Any HTTP status is returned to the caller, who judges it.
#pragma once

#include "Utils/Utils.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace Utils {
class Buffer;
}

namespace NetUtils {

struct RequestOptions {
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;
    // A PEM bundle of the authorities that vouch for a private server's
    // certificate; empty: the system's authorities.
    std::filesystem::path caFile;
    // Asked during the transfer (on the calling thread); true cancels it.
    std::function<bool()> isCancelled;
};

// Whether the site answers at its path "/vlb/" (the answer's status is not
// looked at). Never throws; a failure is logged.
bool isInternetConnected(const tstring& siteUrl, const RequestOptions& options = {});

void httpGet(const tstring& url, const tstring& agentName, Utils::Buffer& reply, int32_t& status,
             const RequestOptions& options = {});

// Posts the data as the one file part of a multipart/form-data body.
void httpPostFiles(const Utils::Buffer& data, const tstring& url, const tstring& fieldName,
                   const tstring& fileName, const tstring& agentName, Utils::Buffer& reply,
                   int32_t& status, const RequestOptions& options = {});

// The text between the first "<tag>" and the first "</tag>" after it;
// false, with the value untouched, when either is missing.
bool getTagValue(const tstring& text, const tstring& tagName, tstring& value);

// 16 random letters and digits that occur nowhere in the data.
tstring makeBoundary(const Utils::Buffer& data);

// The first position of the pattern in the block.
std::optional<size_t> findBytes(const uint8_t* block, size_t blockLength, const uint8_t* pattern,
                                size_t patternLength);

} // namespace NetUtils
