// An open database file, shared by the commands and recordsets that run on
// it (through a ConnectionPtr).
//
// Transactions nest: the outermost begin starts a transaction, each inner
// begin a savepoint. An inner commit becomes permanent only when the
// outermost one commits; a rollback undoes everything since its own begin.
// Every failure raises Utils::Exceptions::COMException carrying the engine's
// result code and message. One thread uses a connection at a time (the
// album database's callers hold the data lock).
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Platform::Database {
class Connection;
class Statement;
struct DatabaseError;
}

namespace Utils::DB {

class Connection {
public:
    enum class OpenMode {
        Existing,         // the file must exist and be a database
        CreateIfMissing,  // a missing file becomes a new, empty database
        ReadOnly,         // the file must exist; nothing is written; used by
                          // one thread at a time (no lock in each call)
        MainFileAlone,    // as ReadOnly, the main file alone as it is on
                          // disk: a log or journal beside it is neither
                          // read, applied nor changed
    };

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A file that exists but is not a database is reported and left as it is.
    void open(const std::filesystem::path& path, OpenMode mode);
    // Closes the file; an open transaction is rolled back by the engine.
    void close();
    bool isOpen() const;
    const std::filesystem::path& getPath() const { return _path; }

    // Runs statements that return no rows (a schema, a PRAGMA); the text may
    // hold several. Never pass outside text here: use a Command.
    void executeScript(const std::string& sql);

    // The row id given to the last row inserted on this connection.
    int64_t getLastInsertId() const;

    // Returns the nesting level the new transaction has (1 = outermost).
    int beginTransaction();
    // Commits the innermost level; fails when no transaction is open.
    void commitTransaction();
    // Rolls the innermost level back; does nothing when no transaction is
    // open any more (the engine ends the whole transaction by itself after
    // some failures), so a scope object may always call it.
    void rollbackTransaction();
    int getTransactionLevel() const { return _transactionLevel; }

    // Work that must follow only what the file holds (a change to the
    // program's memory): run once the outermost transaction has committed,
    // in the order registered, or at once when no transaction is open. It
    // is dropped when the level it was registered at, or any level around
    // it, rolls back or when the engine ends the transaction by itself. An
    // action that throws does not stop the others; the first exception is
    // passed on after all of them ran.
    void runAfterCommit(std::function<void()> action);
    // Actions waiting for the outermost commit.
    size_t pendingAfterCommit() const { return _afterCommit.size(); }

    // A hook called at the outermost COMMIT; its non-zero result turns the
    // COMMIT into a rollback, as a full disk would. For tests of what a
    // failed commit leaves behind.
    void setCommitFaultHook(std::function<int()> hook);

    // With the write-ahead log: its checkpoints, which wait for the disk,
    // run on a thread of their own rather than in this connection's
    // commits. False, the engine's own checkpoints kept, when that
    // thread's connection cannot be opened.
    bool checkpointInBackground();
    // Whether a writer that commits without pause has let the log grow
    // long, and the checkpoint that shortens it, run while the caller
    // waits (calling `keepWaiting` every 50 ms; false gives the wait up).
    // Outside a transaction only: one open keeps the log from starting
    // again.
    bool logIsLong() const;
    bool shortenLog(const std::function<bool()>& keepWaiting);
    // Every change of the write-ahead log written into the open file,
    // wherever that file is now, and the log emptied; background
    // checkpoints end. Outside a transaction only.
    void checkpointWholeLog();

    // Whether a close folds the write-ahead log into the file and removes
    // it (the default). Off, a close leaves the file and its log as they
    // are: an open that failed, or a file whose log could not be written
    // into it, keeps the two whole together.
    void setCheckpointOnClose(bool on);

    Platform::Database::Connection& engine() { return *_engine; }

    // The statement of the text, prepared: one kept from an earlier use
    // that nobody holds any more (reset, its parameters cleared), or a new
    // one, kept for later uses. Null, with the error, when the text does
    // not prepare. Commands and recordsets take their statements here, so
    // a statement run again and again is parsed once.
    std::shared_ptr<Platform::Database::Statement>
    prepareStatement(const std::string& sql, Platform::Database::DatabaseError& error);

private:
    void syncTransactionLevel();
    void dropAfterCommitFrom(int level);
    void runAfterCommitActions();

    struct AfterCommit {
        int level;
        std::function<void()> action;
    };
    std::vector<AfterCommit> _afterCommit;

    std::unique_ptr<Platform::Database::Connection> _engine;
    std::filesystem::path _path;
    int _transactionLevel = 0;
    std::unordered_map<std::string, std::shared_ptr<Platform::Database::Statement>> _statements;
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace Utils::DB
