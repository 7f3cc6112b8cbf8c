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
#include <memory>
#include <string>

struct sqlite3;

namespace Platform::Database {

class Connection {
public:
    enum class OpenMode {
        Existing,         // the file must exist; read and write
        CreateIfMissing,  // read and write; a missing file is created
        ReadOnly,         // the file must exist; nothing is written; used by
                          // one thread at a time (no lock in each call)
        MainFileAlone,    // as ReadOnly, but the main file alone as it is on
                          // disk: a write-ahead log or journal beside it is
                          // neither read, applied nor changed
    };

    Connection();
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

    // With the write-ahead log: the log's checkpoints (which wait for the
    // disk to sync the log and the file) run on a thread of their own, on a
    // second connection, instead of in whichever commit of this one fills
    // the log. They start at the same size of log as the engine's own
    // would. Stopped by close(), before the file is closed, so that this
    // connection, the last, still folds the log into the file and ends it.
    bool startBackgroundCheckpoints(DatabaseError& error);
    void stopBackgroundCheckpoints();
    // Checkpoints run by that thread since it started.
    uint64_t backgroundCheckpoints() const;
    // The thread's checkpoints let the log start again only when one ends
    // with no commit made meanwhile: a writer that commits without pause
    // lets the log grow. Such a writer asks here between two pieces of
    // its work whether the log is long, and if so has it shortened: one
    // checkpoint runs while the writer waits, calling `keepWaiting` every
    // 50 ms (false gives the wait up); true when it ran. A writer that
    // never asks makes one of its commits run a checkpoint itself once the
    // log is much longer.
    bool logIsLong() const;
    bool shortenLog(const std::function<bool()>& keepWaiting);
    // With the write-ahead log: copies every change the log holds into the
    // file this connection has open, wherever that file is now (the engine
    // skips this when it closes a file that was moved or renamed), and
    // empties the log. The background checkpoints stop first. False with
    // the error when it could not complete (a reader kept part of the log).
    bool checkpointWholeLog(DatabaseError& error);

    // Whether closing the file folds the write-ahead log into it and removes
    // the log (the engine's default). Off, a close leaves the file and its
    // log exactly as they are.
    void setCheckpointOnClose(bool on);

    // The error of the last failed call on `db`, named after `call`.
    static DatabaseError errorOf(sqlite3* db, int rc, const char* call);

private:
    class Checkpointer;
    std::unique_ptr<Checkpointer> _checkpointer;
    sqlite3* _db = nullptr;
    CommitHook _commitHook;
    std::string _path;
};

} // namespace Platform::Database
