// What the database engine reports about a failed call.
#pragma once

#include <string>

namespace Platform::Database {

// The engine's primary result codes that callers look at.
enum ResultCode : int {
    RESULT_OK = 0,
    RESULT_ERROR = 1,
    RESULT_BUSY = 5,
    RESULT_READONLY = 8,
    RESULT_IOERR = 10,
    RESULT_CORRUPT = 11,
    RESULT_FULL = 13,
    RESULT_CANTOPEN = 14,
    RESULT_CONSTRAINT = 19,
    RESULT_MISMATCH = 20,
    RESULT_MISUSE = 21,
    RESULT_RANGE = 25,
    RESULT_NOTADB = 26,
};

// The engine's text for a result code.
std::string resultCodeMeaning(int code);

struct DatabaseError {
    int code = 0;            // the engine's primary result code
    int extendedCode = 0;    // the extended result code
    std::string meaning;     // the engine's text for the code
    std::string call;        // the engine call that failed
    std::string message;     // the engine's message for this failure (UTF-8)

    bool isSet() const { return code != 0; }
};

} // namespace Platform::Database
