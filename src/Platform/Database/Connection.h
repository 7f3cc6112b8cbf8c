// One open database file of the engine.
//
// Opening checks that the file really is a database, so a file that is not
// one is reported at once and never written to. Every connection compares
// text with LIKE without regard to case, for every script's letters (the
// engine's own LIKE folds only ASCII). Failures are returned as false with a
// DatabaseError; nothing here throws.
#pragma once

#include "Platform/Database/DatabaseError.h"

#include <cstdint>
#include <functional>
#include <string>

struct sqlite3;

namespace Platform::Database {

class Connection {
public:
    enum class OpenMode {
        Existing,         // the file must exist; read and write
        CreateIfMissing,  // read and write; a missing file is created
        ReadOnly,         // the file must exist; nothing is written
    };

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the file (a UTF-8 path). On failure nothing stays open.
    bool open(const std::string& path, OpenMode mode, DatabaseError& error);
    // Closes the file. Statements still prepared on it keep it alive until
    // they are finalised.
    void close();
    bool isOpen() const { return _db != nullptr; }
    const std::string& path() const { return _path; }

    // Runs one or more statements that return no rows.
    bool executeScript(const std::string& sql, DatabaseError& error);

    int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    // Whether a transaction is open.
    bool inTransaction() const;

    sqlite3* handle() const { return _db; }

    // Called at each COMMIT of the open file; a non-zero result turns the
    // COMMIT into a rollback, as a failing disk would. Empty: none.
    using CommitHook = std::function<int()>;
    void setCommitHook(CommitHook hook);

    // The error of the last failed call on `db`, named after `call`.
    static DatabaseError errorOf(sqlite3* db, int rc, const char* call);

private:
    sqlite3* _db = nullptr;
    CommitHook _commitHook;
    std::string _path;
};

} // namespace Platform::Database
