/*
 * Wraps one engine connection and adds three things to it: nested transactions, a cache of
 * prepared statements and actions that wait for the outermost commit. The nesting level ties them
 * together: it chooses between a real transaction and a savepoint, and it marks which waiting
 * actions a rollback drops. Because the engine can end a transaction by itself, the level is
 * compared with the engine's state after scripts, failed commits and rollbacks.
 */
#include "Utils/DBConnection.h"

#include "Utils/FileUtils.h"

#include "Platform/Database/Connection.h"
#include "Platform/Database/Statement.h"
#include "Utils/DBErrors.h"
#include "Utils/Exceptions.h"

namespace Utils::DB {

namespace {

Platform::Database::Connection::OpenMode engineMode(Connection::OpenMode mode)
{
    using Engine = Platform::Database::Connection::OpenMode;
    switch (mode) {
    case Connection::OpenMode::Existing:
        return Engine::Existing;
    case Connection::OpenMode::CreateIfMissing:
        return Engine::CreateIfMissing;
    case Connection::OpenMode::MainFileAlone:
        return Engine::MainFileAlone;
    case Connection::OpenMode::ReadOnly:
        // Leaves the switch for the return below, so a value outside the enumeration would also
        // open read-only.
        break;
    }
    return Engine::ReadOnly;
}

// Statements kept at most; texts made on the fly (lists of markers) would
// otherwise pile up.
constexpr size_t MAX_KEPT_STATEMENTS = 200;

// The number is the level the savepoint opens, so the first nested one is "nested_2"; begin,
// commit and rollback must all build the name here to mean the same savepoint.
std::string savepointName(int level)
{
    return "nested_" + std::to_string(level);
}

} // namespace

Connection::Connection() : _engine(std::make_unique<Platform::Database::Connection>()) {}

Connection::~Connection() = default;

void Connection::open(const std::filesystem::path& path, OpenMode mode)
{
    close();
    Platform::Database::DatabaseError error;
    if (!_engine->open(path.string(), engineMode(mode), error))
        throw databaseException(formatted(L"Connection::open(%s) failed", Utils::pathToText(path)), error);
    // Set only after success; since close() emptied it, a failed open leaves no path behind.
    _path = path;
    _transactionLevel = 0;
}

void Connection::close()
{
    // The kept statements were prepared on the engine's open connection, so they are let go before
    // it closes.
    _statements.clear();
    _engine->close();
    _path.clear();
    _transactionLevel = 0;
}

bool Connection::isOpen() const
{
    return _engine->isOpen();
}

void Connection::executeScript(const std::string& sql)
{
    if (!isOpen())
        throw usageException(L"Connection::executeScript() failed", L"the database is not open");
    Platform::Database::DatabaseError error;
    const bool ok = _engine->executeScript(sql, error);
    // A script can end the transaction itself, or fail in a way that ends it, so the level is
    // checked on both outcomes and before the throw.
    syncTransactionLevel();
    if (!ok)
        throw databaseException(formatted(L"Connection::executeScript(%hs) failed", sql), error);
}

std::shared_ptr<Platform::Database::Statement>
Connection::prepareStatement(const std::string& sql, Platform::Database::DatabaseError& error)
{
    auto kept = _statements.find(sql);
    // A use count of 1 means only the cache holds the statement. If a command or recordset still
    // has it, resetting it would break off their read, so a second statement is prepared for the
    // same text.
    if (kept != _statements.end() && kept->second.use_count() == 1) {
        kept->second->reset();
        kept->second->clearBindings();
        return kept->second;
    }
    auto statement = std::make_shared<Platform::Database::Statement>();
    if (!statement->prepare(*_engine, sql, error))
        return nullptr;
    // When the kept statement was merely busy, it keeps its place and the new one belongs to the
    // caller alone. At 200 entries the whole cache is emptied; statements in use live on through
    // their holders' shared pointers.
    if (kept == _statements.end()) {
        if (_statements.size() >= MAX_KEPT_STATEMENTS)
            _statements.clear();
        _statements.emplace(sql, statement);
    }
    return statement;
}

int64_t Connection::getLastInsertId() const
{
    return _engine->lastInsertRowId();
}

// The first call runs BEGIN IMMEDIATE and returns 1, a second one inside it runs SAVEPOINT
// nested_2 and returns 2. The level rises only once the engine has accepted the statement, so a
// failed begin needs no rollback.
int Connection::beginTransaction()
{
    if (!isOpen())
        throw usageException(L"Connection::beginTransaction() failed", L"the database is not open");
    // IMMEDIATE takes the write lock at once, so a transaction never fails
    // half-way for a lock another connection took meanwhile.
    const std::string sql = _transactionLevel == 0
                                ? std::string("BEGIN IMMEDIATE")
                                : "SAVEPOINT " + savepointName(_transactionLevel + 1);
    Platform::Database::DatabaseError error;
    if (!_engine->executeScript(sql, error))
        throw databaseException(L"Connection::beginTransaction() failed", error);
    return ++_transactionLevel;
}

void Connection::commitTransaction()
{
    // The engine may have rolled the transaction back already (see
    // syncTransactionLevel): committing it must not look like success.
    if (_transactionLevel == 0)
        throw usageException(L"Connection::commitTransaction() failed",
                             L"no transaction is open (it was rolled back)");
    const std::string sql =
        _transactionLevel == 1 ? std::string("COMMIT") : "RELEASE " + savepointName(_transactionLevel);
    Platform::Database::DatabaseError error;
    if (!_engine->executeScript(sql, error)) {
        // A failed commit leaves the transaction open for its rollback,
        // unless the engine has ended it already.
        syncTransactionLevel();
        throw databaseException(L"Connection::commitTransaction() failed", error);
    }
    // For example, an action registered at level 2 moves to level 1 when level 2 commits, so a
    // later rollback of level 1 still drops it.
    --_transactionLevel;
    // What the level registered now belongs to the level around it.
    for (AfterCommit& entry : _afterCommit)
        entry.level = std::min(entry.level, _transactionLevel);
    // The COMMIT is done by now: an exception from an action reaches the caller although the data
    // is already permanent.
    if (_transactionLevel == 0)
        runAfterCommitActions();
}

bool Connection::checkpointInBackground()
{
    Platform::Database::DatabaseError error;
    return _engine->startBackgroundCheckpoints(error);
}

bool Connection::logIsLong() const
{
    return _transactionLevel == 0 && _engine->logIsLong();
}

bool Connection::shortenLog(const std::function<bool()>& keepWaiting)
{
    return _transactionLevel == 0 && _engine->shortenLog(keepWaiting);
}

void Connection::checkpointWholeLog()
{
    if (!isOpen() || _transactionLevel != 0)
        throw usageException(L"Connection::checkpointWholeLog() failed", L"the database is not open or in a transaction");
    Platform::Database::DatabaseError error;
    if (!_engine->checkpointWholeLog(error))
        throw databaseException(L"Connection::checkpointWholeLog() failed", error);
}

void Connection::setCheckpointOnClose(bool on)
{
    _engine->setCheckpointOnClose(on);
}

void Connection::setCommitFaultHook(std::function<int()> hook)
{
    _engine->setCommitHook(std::move(hook));
}

void Connection::runAfterCommit(std::function<void()> action)
{
    if (_transactionLevel == 0) {
        action();
        return;
    }
    _afterCommit.push_back({_transactionLevel, std::move(action)});
}

void Connection::dropAfterCommitFrom(int level)
{
    // Rolling back level 2 drops the entries marked 2 or higher and keeps those of level 1.
    std::erase_if(_afterCommit, [level](const AfterCommit& entry) { return entry.level >= level; });
}

void Connection::runAfterCommitActions()
{
    std::vector<AfterCommit> actions;
    // The list is emptied before the first action runs, so an action that opens and commits a
    // transaction of its own neither runs these entries again nor changes the vector being looped
    // over.
    actions.swap(_afterCommit);
    std::exception_ptr first;
    for (AfterCommit& entry : actions) {
        try {
            entry.action();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void Connection::rollbackTransaction()
{
    // Nothing left to undo when the engine has rolled back by itself.
    if (_transactionLevel == 0)
        return;
    const std::string name = savepointName(_transactionLevel);
    // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it removes
    // it, so that the engine's nesting matches the lowered level.
    const std::string sql = _transactionLevel == 1
                                ? std::string("ROLLBACK")
                                : "ROLLBACK TO " + name + "; RELEASE " + name;
    Platform::Database::DatabaseError error;
    const bool ok = _engine->executeScript(sql, error);
    // Must come before the level is lowered, since it drops by the level being rolled back. Both
    // happen even when the engine reported a failure, which is thrown only at the end.
    dropAfterCommitFrom(_transactionLevel);
    --_transactionLevel;
    syncTransactionLevel();
    if (!ok)
        throw databaseException(L"Connection::rollbackTransaction() failed", error);
}

void Connection::syncTransactionLevel()
{
    // Some failures (a full disk, a damaged page) make the engine roll the
    // whole transaction back by itself; then no level is open any more.
    if (!_engine->inTransaction()) {
        // The level is only ever set to 0 here, never raised. The waiting actions go with it, as
        // the changes they were to follow are no longer in the file.
        _transactionLevel = 0;
        _afterCommit.clear();
    }
}

} // namespace Utils::DB
