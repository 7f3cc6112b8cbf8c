#include "Platform/Database/Connection.h"

#include "Platform/Database/UnicodeLike.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform::Database {

namespace {

// How long a statement waits for a lock held by another connection.
constexpr int BUSY_TIMEOUT_MS = 5000;

// The log's size, in pages, at which a checkpoint runs: the engine's own
// default for its automatic checkpoints.
constexpr int CHECKPOINT_PAGES = 1000;
// The thread's checkpoints let the log start again from its beginning only
// when one ends with no commit made meanwhile. Beyond this size a caller
// that can pause asks for one (shortenLog); beyond the next, which only a
// writer that never pauses reaches, the commit runs one itself, as the
// engine would, so that the log never grows without end.
constexpr int LONG_LOG_PAGES = 4 * CHECKPOINT_PAGES;
constexpr int MAX_LOG_PAGES = 16 * CHECKPOINT_PAGES;

int openFlags(Connection::OpenMode mode)
{
    const int common = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Connection::OpenMode::Existing:
        return common | SQLITE_OPEN_READWRITE;
    case Connection::OpenMode::CreateIfMissing:
        return common | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case Connection::OpenMode::MainFileAlone:
        return SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    case Connection::OpenMode::ReadOnly:
        break;
    }
    // A reader of one thread: the engine's lock around each call of a
    // statement costs more than reading a small row.
    return SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY;
}

// The engine's name for the file: a URI for the main file alone, so that
// nothing beside it is looked at.
std::string engineName(const std::string& path, Connection::OpenMode mode)
{
    if (mode != Connection::OpenMode::MainFileAlone)
        return path;
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
            continue;
        }
        uri += '%';
        uri += hex[c >> 4];
        uri += hex[c & 15];
    }
    return uri + "?immutable=1";
}

} // namespace

std::string resultCodeMeaning(int code)
{
    return sqlite3_errstr(code);
}

// Runs the checkpoints of one file on its own connection and thread; the
// watched connection's commits only wake it.
class Connection::Checkpointer {
public:
    Checkpointer(sqlite3* watched, sqlite3* own) : watched(watched), own(own)
    {
        thread = std::thread([this] { run(); });
        // Replaces the engine's automatic checkpoints on the watched
        // connection.
        sqlite3_wal_hook(watched, &Checkpointer::onCommit, this);
    }

    ~Checkpointer()
    {
        sqlite3_wal_autocheckpoint(watched, CHECKPOINT_PAGES);
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
        sqlite3_close_v2(own);
    }

    uint64_t done() const { return checkpoints.load(); }

    bool logIsLong() const
    {
        const int pages = logPages.load();
        return pages >= LONG_LOG_PAGES && pages >= shortenedAt.load() + CHECKPOINT_PAGES;
    }

    bool shortenLog(const std::function<bool()>& keepWaiting)
    {
        std::unique_lock lock(mutex);
        const uint64_t request = ++requested;
        wake.notify_all();
        while (finished < request && !stopping) {
            if (wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished >= request; }))
                break;
            lock.unlock();
            const bool wait = keepWaiting();
            lock.lock();
            if (!wait)
                return false;
        }
        // Should the log still not start again (a reader kept it), the
        // next request waits until it has grown by another step.
        shortenedAt = logPages.load();
        return finished >= request;
    }

private:
    static int onCommit(void* self, sqlite3* db, const char*, int pages)
    {
        auto* checkpointer = static_cast<Checkpointer*>(self);
        checkpointer->logPages = pages;
        if (pages < checkpointer->shortenedAt.load())
            checkpointer->shortenedAt = 0; // it started again
        if (pages >= MAX_LOG_PAGES) {
            // Most of it is in the file already: this one copies the rest.
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (pages >= CHECKPOINT_PAGES) {
            {
                std::lock_guard lock(checkpointer->mutex);
                ++checkpointer->requested;
            }
            checkpointer->wake.notify_all();
        }
        return SQLITE_OK;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return requested > finished || stopping; });
            if (stopping)
                return;
            const uint64_t serving = requested;
            lock.unlock();
            // Passive: it copies what no reader still needs and waits for
            // nobody. One that fails (a full disk) is tried again at the
            // next request; the log stays whole.
            int logFrames = -1, copied = -1;
            if (sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) ==
                    SQLITE_OK &&
                logFrames >= 0)
                ++checkpoints;
            lock.lock();
            finished = serving;
            wake.notify_all();
        }
    }

    sqlite3* const watched;
    sqlite3* const own;
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Requests (commits that found the log long, shortenLog calls) and the
    // last one a finished checkpoint served: every request is served by a
    // checkpoint that started after it.
    uint64_t requested = 0;
    uint64_t finished = 0;
    bool stopping = false;
    std::atomic<int> logPages{0};
    std::atomic<int> shortenedAt{0};
    std::atomic<uint64_t> checkpoints{0};
    std::thread thread;
};

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

bool Connection::startBackgroundCheckpoints(DatabaseError& error)
{
    if (_checkpointer)
        return true;
    sqlite3* own = nullptr;
    int rc = sqlite3_open_v2(_path.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The engine opens lazily: until it has read the file it does not know
    // the file keeps a log, and its checkpoints would do nothing.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(own, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = errorOf(own, rc, "sqlite3_open_v2");
        sqlite3_close(own);
        return false;
    }
    _checkpointer = std::make_unique<Checkpointer>(_db, own);
    return true;
}

void Connection::stopBackgroundCheckpoints()
{
    _checkpointer.reset();
}

uint64_t Connection::backgroundCheckpoints() const
{
    return _checkpointer ? _checkpointer->done() : 0;
}

bool Connection::logIsLong() const
{
    return _checkpointer && _checkpointer->logIsLong();
}

bool Connection::shortenLog(const std::function<bool()>& keepWaiting)
{
    return _checkpointer && _checkpointer->shortenLog(keepWaiting);
}

bool Connection::checkpointWholeLog(DatabaseError& error)
{
    stopBackgroundCheckpoints();
    int logFrames = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        error = errorOf(_db, rc, "sqlite3_wal_checkpoint_v2");
        return false;
    }
    return true;
}

void Connection::setCheckpointOnClose(bool on)
{
    if (_db)
        sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
}

DatabaseError Connection::errorOf(sqlite3* db, int rc, const char* call)
{
    DatabaseError error;
    error.code = rc & 0xff;
    error.extendedCode = db ? sqlite3_extended_errcode(db) : rc;
    if (error.code == 0)
        error.code = SQLITE_ERROR;
    error.meaning = sqlite3_errstr(rc);
    error.call = call;
    error.message = db ? sqlite3_errmsg(db) : error.meaning;
    return error;
}

bool Connection::open(const std::string& path, OpenMode mode, DatabaseError& error)
{
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(engineName(path, mode).c_str(), &db, openFlags(mode), nullptr);
    if (rc != SQLITE_OK) {
        error = errorOf(db, rc, "sqlite3_open_v2");
        sqlite3_close(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    // The engine opens lazily: reading the schema makes a file that is not a
    // database (or is damaged at its start) fail here rather than later.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = errorOf(db, rc, "sqlite3_open_v2");
        sqlite3_close(db);
        return false;
    }
    rc = registerUnicodeLike(db);
    if (rc != SQLITE_OK) {
        error = errorOf(db, rc, "sqlite3_create_function_v2");
        sqlite3_close(db);
        return false;
    }
    _db = db;
    if (_commitHook)
        setCommitHook(_commitHook);
    _path = path;
    return true;
}

void Connection::setCommitHook(CommitHook hook)
{
    _commitHook = std::move(hook);
    if (!_db)
        return;
    if (!_commitHook) {
        sqlite3_commit_hook(_db, nullptr, nullptr);
        return;
    }
    sqlite3_commit_hook(
        _db, [](void* self) { return static_cast<Connection*>(self)->_commitHook(); }, this);
}

void Connection::close()
{
    if (!_db)
        return;
    stopBackgroundCheckpoints();
    sqlite3_close_v2(_db);
    _db = nullptr;
    _path.clear();
}

bool Connection::executeScript(const std::string& sql, DatabaseError& error)
{
    const int rc = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return true;
    error = errorOf(_db, rc, "sqlite3_exec");
    return false;
}

int64_t Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(_db);
}

int64_t Connection::changes() const
{
    return sqlite3_changes64(_db);
}

bool Connection::inTransaction() const
{
    return _db && !sqlite3_get_autocommit(_db);
}

} // namespace Platform::Database
