/*
 * Builds the exception classes and the texts they show. getFullDescription is the common path: it
 * takes the class's own getDescription, adds the message and repeats this for the inner exception.
 * Inner exceptions are taken over through the virtual clone, so an exception owns its whole chain
 * and can outlive the objects it was made from. The errno texts of system and activity exceptions
 * come from getErrnoText.
 */
#include "Utils/Exceptions.h"

#include "Utils/StringTable.h"

#include <cstring>
#include <string.h>

namespace Utils::Exceptions {

namespace {
const wchar_t* const STACK_TRACE_TEXT = L"Stack trace disabled. Do you really need it?.";

// Cloning through the virtual method keeps the dynamic class, and with it the class's own
// description, after the caught original is gone.
std::unique_ptr<SLException> cloneOf(const SLException* e)
{
    return std::unique_ptr<SLException>(e ? e->clone() : nullptr);
}

void carriageReturnsToBlanks(tstring& text)
{
    for (auto& c : text) {
        if (c == CR)
            c = L' ';
    }
}
} // namespace

SLException::SLException() : _stackTrace(STACK_TRACE_TEXT) {}

// A null message is allowed and becomes an empty one; SL_ASSERT passes null.
SLException::SLException(const wchar_t* message)
    : _message(message ? message : L""), _stackTrace(STACK_TRACE_TEXT)
{
}

SLException::SLException(const tstring& message) : _message(message), _stackTrace(STACK_TRACE_TEXT) {}

SLException::SLException(const tstring& message, const SLException* inner)
    : _message(message), _inner(cloneOf(inner)), _stackTrace(STACK_TRACE_TEXT)
{
}

// A unique_ptr cannot be copied, so the copy that clone needs is written out, with the inner chain
// cloned level by level.
SLException::SLException(const SLException& other)
    : _message(other._message), _inner(cloneOf(other._inner.get())), _stackTrace(other._stackTrace)
{
}

SLException& SLException::operator=(const SLException& other)
{
    if (this != &other) {
        _message = other._message;
        _inner = cloneOf(other._inner.get());
        _stackTrace = other._stackTrace;
    }
    return *this;
}

SLException::~SLException() = default;

tstring SLException::defaultDescription() const
{
    return tstring(getClassName()) + L":";
}

tstring SLException::getDescription() const
{
    return defaultDescription();
}

// A subclass has to override this; otherwise its clone, and so its use as an inner exception,
// shrinks to a plain SLException.
SLException* SLException::clone() const
{
    return new SLException(*this);
}

tstring SLException::getFullDescription() const
{
    tstring text = getDescription();
    if (!_message.empty())
        text += formatted(L"\n   \"%s\"", _message);
    // The recursion ends at the exception that has no inner one.
    if (_inner)
        text += L"\n   -- Inner Exception: --\n   " + _inner->getFullDescription();
    return text;
}

// ---------------------------------------------------------------------------

AssertException::AssertException(const wchar_t* message, const wchar_t* condition, const char* file,
                                 int line)
    : SLException(message)
{
    // The text is made here because condition, file and line are not kept. Inside a constructor
    // the virtual getClassName resolves to this class, even for an object of a derived one.
    formatString(_description, L"%s: %s at %hs:%d", getClassName(),
                 condition ? condition : L"<unknown>", file ? file : "<unknown>", line);
    // The description is kept within a 1000-character buffer.
    if (_description.size() > 999)
        _description.resize(999);
}

AssertException::AssertException(const tstring& message, const SLException* inner)
    : SLException(message, inner)
{
}

tstring AssertException::getDescription() const
{
    // Empty only for the form built from an inner exception, which gets its text at the first
    // call; the member is mutable for that.
    if (_description.empty())
        formatString(_description, L"%s: unknown exception", getClassName());
    return _description;
}

// ---------------------------------------------------------------------------

SystemException::SystemException(const tstring& message, uint32_t errorCode)
    : SLException(message), _errorCode(errorCode)
{
}

// E_FAIL_CODE lies above 0x7fffffff, so getErrnoText treats it as unknown and the description ends
// in 0x80004005.
SystemException::SystemException(const tstring& message, const SLException* inner)
    : SLException(message, inner), _errorCode(E_FAIL_CODE)
{
}

tstring SystemException::getDescription() const
{
    tstring text;
    getErrnoText(_errorCode, text);
    return formatted(L"%s: %s", getClassName(), text);
}

// ---------------------------------------------------------------------------

COMException::COMException(const tstring& message, std::optional<ComError> error)
    : SLException(message), _error(std::move(error))
{
}

tstring COMException::getDescription() const
{
    if (!_error)
        return defaultDescription();
    // Code 19 without a meaning reads "Code = 00000013, Code meaning = Unknown error 19":
    // hexadecimal in the first place, decimal in the second.
    tstring meaning;
    if (_error->meaning.empty())
        formatString(meaning, L"Unknown error %d", _error->code);
    else
        meaning = _error->meaning;
    tstring text = formatted(L"%s: Code = %08lx, Code meaning = %s, Source = %s, Description = %s",
                             getClassName(), static_cast<uint32_t>(_error->code), meaning,
                             _error->source.empty() ? tstring(L"<none>") : _error->source,
                             _error->description.empty() ? tstring(L"<none>") : _error->description);
    carriageReturnsToBlanks(text);
    return text;
}

// ---------------------------------------------------------------------------

ActivityException::ActivityException(const tstring& message, ActivityReason reason, uint32_t errorCode)
    : SLException(message), _reason(reason), _errorCode(errorCode)
{
}

ActivityException::ActivityException(const tstring& message, const SLException* inner,
                                     ActivityReason reason, uint32_t errorCode)
    : SLException(message, inner), _reason(reason), _errorCode(errorCode)
{
}

tstring ActivityException::getDescription() const
{
    // The default branch serves REASON_USER_CANCELLED, and a reason added later would be described
    // as a cancellation too until it gets its own case.
    switch (_reason) {
    case REASON_SYSTEM_ERROR: {
        tstring text;
        getErrnoText(_errorCode, text);
        return formatted(L"%s: Code = %08lx, Code meaning = %s", getClassName(), _errorCode, text);
    }
    case REASON_OTHER_ERROR:
        return formatted(L"%s: non-system error", getClassName());
    default:
        return formatted(L"%s: user cancelled", getClassName());
    }
}

// ---------------------------------------------------------------------------

InternetException::InternetException(const tstring& message, uint32_t errorCode,
                                     const tstring& errorText, const tstring& exceptionText)
    : SLException(message), _errorCode(errorCode), _errorText(errorText)
{
    fillTexts(exceptionText);
}

InternetException::InternetException(const tstring& message, const SLException* inner,
                                     uint32_t errorCode, const tstring& errorText,
                                     const tstring& exceptionText)
    : SLException(message, inner), _errorCode(errorCode), _errorText(errorText)
{
    fillTexts(exceptionText);
}

void InternetException::fillTexts(const tstring& exceptionText)
{
    // Each search starts at the front again, so CR CR LF shrinks to CR LF and then to LF. A text
    // of just one line end becomes empty, and the error text is displayed in its place. That is
    // why the constructors set _errorText before they call this.
    _exceptionText = exceptionText;
    // Line ends of a server's text become LF; one trailing LF goes.
    for (size_t pos; (pos = _exceptionText.find(L"\r\n")) != tstring::npos;)
        _exceptionText.replace(pos, 2, L"\n");
    if (!_exceptionText.empty() && _exceptionText.back() == LF)
        _exceptionText.pop_back();
    _displayText = _exceptionText.empty() ? _errorText : _exceptionText;
}

tstring InternetException::getDescription() const
{
    if (!_exceptionText.empty())
        return formatted(L"%s: %s, Extended error: %s (Error %d)", getClassName(), _exceptionText,
                         _errorText, _errorCode);
    return formatted(L"%s: %s (Error %d)", getClassName(), _errorText, _errorCode);
}

} // namespace Utils::Exceptions

namespace Utils {

bool getErrnoText(uint32_t code, tstring& out)
{
    char buf[512];
    // The GNU strerror_r returns its text, which for an unknown code reads
    // "Unknown error <n>".
    const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    // A code above 0x7fffffff turns negative in the cast and counts as unknown without a look at
    // the text; 13 is the length of "Unknown error". Code 2 is found and gives "No such file or
    // directory", followed in brackets by the error word and 0x00000002. Both outcomes fill out,
    // so callers may ignore the result.
    const bool found = code <= 0x7fffffffu && text && strncmp(text, "Unknown error", 13) != 0;
    if (found)
        formatString(out, L"%hs (%s 0x%08x)", text, StringTable::errorWord(), code);
    else
        formatString(out, L"%s 0x%08x", StringTable::unknownErrorWord(), code);
    for (auto& c : out) {
        if (c == CR)
            c = L' ';
    }
    return found;
}

} // namespace Utils
