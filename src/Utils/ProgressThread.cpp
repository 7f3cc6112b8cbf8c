/*
 * Keeps the one progress session of the process and the factory that makes it, both behind one
 * mutex. begin() makes a session, registers it as a critical-error observer and publishes it;
 * end() and endWhenClosed() undo this and delete the object, whose destructor withdraws the
 * pointer. Caption and line changes are passed to the derived class, lines only when they differ
 * from the remembered ones.
 */
#include "Utils/ProgressThread.h"

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <mutex>

namespace Utils::UI {

namespace {

struct Registry {
    std::mutex lock;
    ProgressThread::Factory factory;
    ProgressThread* instance = nullptr;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void ProgressThread::setFactory(Factory factory)
{
    std::lock_guard guard(registry().lock);
    registry().factory = std::move(factory);
}

ProgressThread* ProgressThread::begin()
{
    // The factory is copied and run outside the lock: the session's destructor and getInstance()
    // take the same mutex, which is not recursive.
    Factory factory;
    {
        std::lock_guard guard(registry().lock);
        SL_ASSERT(registry().instance == nullptr);
        factory = registry().factory;
    }
    SL_ASSERT(factory != nullptr);
    std::unique_ptr<ProgressThread> session = factory();
    SL_ASSERT(session != nullptr);
    CriticalErrorNotifier::addObserver(session.get());
    std::lock_guard guard(registry().lock);
    registry().instance = session.get();
    return session.release();
}

ProgressThread* ProgressThread::getInstance()
{
    std::lock_guard guard(registry().lock);
    return registry().instance;
}

ProgressThread::~ProgressThread()
{
    std::lock_guard guard(registry().lock);
    // A session that was made but never published must not clear another one's entry.
    if (registry().instance == this)
        registry().instance = nullptr;
}

void ProgressThread::setCaption(uint32_t stringId)
{
    applyCaption(StringTable::load(stringId));
}

void ProgressThread::setCaption(const tstring& text)
{
    applyCaption(text);
}

void ProgressThread::setLine(int line, uint32_t stringId, bool isPath)
{
    setLine(line, StringTable::load(stringId), isPath);
}

void ProgressThread::setLine(int line, const tstring& text, bool isPath)
{
    SL_ASSERT(line == 0 || line == 1);
    const ProgressLine wanted{text, isPath};
    if (_lines[line] != wanted) {
        _lines[line] = wanted;
        applyLine(line, text, isPath);
    }
    if (line != 0 || _lines[1] == ProgressLine{})
        return;
    _lines[1] = ProgressLine{};
    applyLine(1, {}, false);
}

void ProgressThread::setLines(const std::array<ProgressLine, 2>& lines)
{
    if (lines == _lines)
        return;
    setLine(0, lines[0].text, lines[0].isPath);
    setLine(1, lines[1].text, lines[1].isPath);
}

void ProgressThread::end()
{
    // The session is gone afterwards whatever close() does.
    std::unique_ptr<ProgressThread> self(this);
    CriticalErrorNotifier::removeObserver(this);
    close();
}

void ProgressThread::endWhenClosed()
{
    std::unique_ptr<ProgressThread> self(this);
    CriticalErrorNotifier::removeObserver(this);
    // A cancelled session closes at once, with no finished state to confirm.
    if (!isCancelled())
        waitUntilClosed();
    close();
}

ProgressThread::Scope::~Scope()
{
    if (!_session)
        return;
    try {
        _session->end();
    } catch (...) {
        // Unwinding already; the session is deleted either way.
    }
}

ProgressThread::BoundScope::BoundScope(ProgressThread*& pointer, ProgressThread* running)
    : _pointer(pointer), _scope(running ? nullptr : ProgressThread::begin())
{
    SL_ASSERT(_pointer == nullptr);
    _pointer = running ? running : _scope.get();
}

void ProgressThread::Scope::end()
{
    // The pointer is cleared before the call, because the session deletes itself even if closing
    // throws; the destructor must not end it a second time.
    auto* session = _session;
    _session = nullptr;
    if (session)
        session->end();
}

void ProgressThread::Scope::endWhenClosed()
{
    auto* session = _session;
    _session = nullptr;
    if (session)
        session->endWhenClosed();
}

} // namespace Utils::UI
