// The exception family of the system.
//
// Every error is thrown by value as an SLException (or a subclass) and caught
// by reference. An exception may carry an inner exception, the one that
// caused it; the inner exception is always a private clone. The full
// description is what the log, the error dialogs and the crash text show:
//
//   <description>
//      "<message>"                     (when there is a message)
//      -- Inner Exception: --
//      <the inner exception's full description>
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Utils::Exceptions {

class SLException {
public:
    SLException();
    explicit SLException(const wchar_t* message);
    explicit SLException(const tstring& message);
    SLException(const tstring& message, const SLException* inner);
    SLException(const SLException& other);
    SLException& operator=(const SLException& other);
    virtual ~SLException();

    virtual const wchar_t* getClassName() const { return L"SLException"; }
    // The one-line description; the base form is the class name and ":".
    virtual tstring getDescription() const;
    // A heap copy of the same dynamic class; the caller owns it.
    virtual SLException* clone() const;

    tstring getFullDescription() const;

    const tstring& getMessage() const { return _message; }
    const SLException* getInner() const { return _inner.get(); }
    const tstring& getStackTrace() const { return _stackTrace; }

protected:
    tstring defaultDescription() const;

private:
    tstring _message;
    std::unique_ptr<SLException> _inner;
    tstring _stackTrace;
};

// A failed precondition, thrown by the assertion check (SL_ASSERT).
class AssertException : public SLException {
public:
    AssertException(const wchar_t* message, const wchar_t* condition, const char* file, int line);
    AssertException(const tstring& message, const SLException* inner);

    const wchar_t* getClassName() const override { return L"AssertException"; }
    tstring getDescription() const override;
    SLException* clone() const override { return new AssertException(*this); }

private:
    mutable tstring _description;
};

// An error of the program's own logic, meant to be read as it stands.
class AppErrorException : public SLException {
public:
    explicit AppErrorException(const tstring& message) : SLException(message) {}
    AppErrorException(const tstring& message, const SLException* inner)
        : SLException(message, inner) {}

    const wchar_t* getClassName() const override { return L"AppErrorException"; }
    SLException* clone() const override { return new AppErrorException(*this); }
};

// A failed system call; the code is an errno value.
class SystemException : public SLException {
public:
    // The code given to the (message, inner) form: a failure without an errno.
    static constexpr uint32_t E_FAIL_CODE = 0x80004005u;

    SystemException(const tstring& message, uint32_t errorCode);
    SystemException(const tstring& message, const SLException* inner);

    const wchar_t* getClassName() const override { return L"SystemException"; }
    tstring getDescription() const override;
    SLException* clone() const override { return new SystemException(*this); }

    uint32_t getErrorCode() const { return _errorCode; }

private:
    uint32_t _errorCode;
};

// What the database layer knows of a failed call: the SQLite result code,
// its meaning, the call that failed and the engine's message.
struct ComError {
    int32_t code = 0;
    tstring meaning;
    tstring source;
    tstring description;
};

// A failed call of the database layer.
class COMException : public SLException {
public:
    COMException(const tstring& message, std::optional<ComError> error);

    const wchar_t* getClassName() const override { return L"COMException"; }
    tstring getDescription() const override;
    SLException* clone() const override { return new COMException(*this); }

    const std::optional<ComError>& getComError() const { return _error; }

private:
    std::optional<ComError> _error;
};

enum ActivityReason : int32_t {
    REASON_SYSTEM_ERROR = 0,
    REASON_OTHER_ERROR = 1,
    REASON_USER_CANCELLED = 2,
};

// Ends a long activity: the user cancelled it, or stopped it after an error.
class ActivityException : public SLException {
public:
    ActivityException(const tstring& message, ActivityReason reason, uint32_t errorCode = 0);
    ActivityException(const tstring& message, const SLException* inner, ActivityReason reason,
                      uint32_t errorCode = 0);

    const wchar_t* getClassName() const override { return L"ActivityException"; }
    tstring getDescription() const override;
    SLException* clone() const override { return new ActivityException(*this); }

    ActivityReason getReason() const { return _reason; }
    uint32_t getErrorCode() const { return _errorCode; }

private:
    ActivityReason _reason;
    uint32_t _errorCode;
};

// A failed network request. The code is a libcurl code or an HTTP status;
// the error text says what it means. The exception text, when given, is
// what the server or the transfer itself reported.
class InternetException : public SLException {
public:
    InternetException(const tstring& message, uint32_t errorCode, const tstring& errorText,
                      const tstring& exceptionText = {});
    InternetException(const tstring& message, const SLException* inner, uint32_t errorCode,
                      const tstring& errorText, const tstring& exceptionText = {});

    const wchar_t* getClassName() const override { return L"InternetException"; }
    tstring getDescription() const override;
    SLException* clone() const override { return new InternetException(*this); }

    uint32_t getErrorCode() const { return _errorCode; }
    const tstring& getErrorText() const { return _errorText; }
    const tstring& getExceptionText() const { return _exceptionText; }
    // What the user is shown: the exception text when there is one.
    const tstring& getDisplayText() const { return _displayText; }

private:
    void fillTexts(const tstring& exceptionText);

    uint32_t _errorCode;
    tstring _exceptionText;
    tstring _errorText;
    tstring _displayText;
};

} // namespace Utils::Exceptions

namespace Utils {

// The system's message for an errno value: "<text> (Error 0x<code>)" and true,
// or "Unknown Error 0x<code>" and false for a code the system does not know.
// (The two words come from the running program's string table.)
bool getErrnoText(uint32_t code, tstring& out);

} // namespace Utils

// The assertion check: compiled into every build. A false condition throws an
// AssertException naming the condition as written, the file and the line.
#define SL_ASSERT(cond)                                                                   \
    do {                                                                                  \
        if (!(cond))                                                                      \
            throw ::Utils::Exceptions::AssertException(nullptr, L"" #cond, __FILE__, __LINE__); \
    } while (false)

// The same with a message (a wide text) that becomes the exception's message.
#define SL_ASSERT_MSG(cond, message)                                                      \
    do {                                                                                  \
        if (!(cond))                                                                      \
            throw ::Utils::Exceptions::AssertException(::tstring(message).c_str(), L"" #cond, \
                                                       __FILE__, __LINE__);               \
    } while (false)
