#include "Utils/CrashHandler.h"

#include <mutex>

namespace {

// A plain lock, never held across a call: the crash path reads the context
// from whatever thread crashed.
struct ErrorContext {
    std::mutex lock;
    tstring text;
    std::thread::id thread;
};

ErrorContext& errorContext()
{
    static ErrorContext context;
    return context;
}

} // namespace

void CrashHandler::setErrorContext(const wchar_t* text)
{
    auto& context = errorContext();
    std::lock_guard guard(context.lock);
    context.thread = std::this_thread::get_id();
    if (text)
        context.text = text;
    else
        context.text.clear();
}

bool CrashHandler::getErrorContext(tstring& text, std::thread::id& thread)
{
    auto& context = errorContext();
    std::lock_guard guard(context.lock);
    text = context.text;
    thread = context.thread;
    return !text.empty();
}

void CrashHandler::ErrorContextScope::end()
{
    if (_ended)
        return;
    _ended = true;
    CrashHandler::setErrorContext(nullptr);
}
