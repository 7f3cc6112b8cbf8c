#include "Platform/Database/Connection.h"

#include "Platform/Database/UnicodeLike.h"

#include <sqlite3.h>

namespace Platform::Database {

namespace {

// How long a statement waits for a lock held by another connection.
constexpr int BUSY_TIMEOUT_MS = 5000;

int openFlags(Connection::OpenMode mode)
{
    const int common = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Connection::OpenMode::Existing:
        return common | SQLITE_OPEN_READWRITE;
    case Connection::OpenMode::CreateIfMissing:
        return common | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case Connection::OpenMode::ReadOnly:
        break;
    }
    return common | SQLITE_OPEN_READONLY;
}

} // namespace

std::string resultCodeMeaning(int code)
{
    return sqlite3_errstr(code);
}

Connection::~Connection()
{
    close();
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
    int rc = sqlite3_open_v2(path.c_str(), &db, openFlags(mode), nullptr);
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
