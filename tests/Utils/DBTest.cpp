/*
 * Exercises a SQLite wrapper against real database files in temporary directories, from binding a
 * parameter to replacing a whole file. Most tests share a fixture that opens a database in
 * write-ahead-log mode with one table; they write through a Command, read back through a
 * Recordset, and turn an expected COMException into its result code. A derived fixture adds
 * commits of a known size to watch the log and its background checkpoints. Another fills a
 * database and closes it again, because compaction works on the path and refuses a file that is
 * open elsewhere. The last test compares the case folding behind LIKE with Qt's.
 */
#include "Platform/Database/Connection.h"
#include "Platform/Database/UnicodeLike.h"
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"
#include "Utils/DBUtils.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QString>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using Utils::DB::Command;
using Utils::DB::Connection;
using Utils::DB::Recordset;
using Utils::Exceptions::AssertException;
using Utils::Exceptions::COMException;

namespace {

// SQLite's primary result codes that the tests expect.
constexpr int MISMATCH = 20;
constexpr int MISUSE = 21;
constexpr int RANGE = 25;
constexpr int NOTADB = 26;
constexpr int CANTOPEN = 14;
constexpr int CONSTRAINT = 19;

// GoogleTest builds a new fixture object for each test, so rows, transaction levels and hooks set
// on the connection do not carry over from one test to the next.
class DBFixture : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir / "Albums.vlb";
        db.open(path, Connection::OpenMode::CreateIfMissing);
        // The log mode is stored in the database file, so it still holds when a test closes and
        // reopens the path. The id column is SQLite's row id: an INSERT that leaves it out gets
        // one assigned, and a repeated value fails as a constraint error.
        db.executeScript("PRAGMA journal_mode=WAL;"
                         "CREATE TABLE Items (id INTEGER PRIMARY KEY, name TEXT, n INTEGER,"
                         " flag INTEGER, data BLOB);");
    }

    // ASSERT_EQ returns from the function it stands in, so a wrong row count ends this helper but
    // not the calling test. An exception from execute() passes through to the caller, which the
    // duplicate-id check relies on.
    void insert(int id, const tstring& name, int n)
    {
        Command cmd(db);
        cmd.create(L"INSERT INTO Items (id, name, n) VALUES (?, ?, ?)");
        cmd.addIntParameter(id);
        cmd.addStringParameter(name);
        cmd.addIntParameter(n);
        ASSERT_EQ(cmd.execute(), 1);
    }

    // The condition is appended as it stands, so it has to begin with a space, as in " WHERE name
    // IS NULL". An aggregate without GROUP BY yields exactly one row, which is why the value is
    // read without asking isEOF() first.
    int count(const tstring& where = L"")
    {
        Recordset rs;
        rs.open(db, L"SELECT count(*) FROM Items" + where);
        return rs.getInt(0);
    }

    // Members are destroyed in reverse order, so the connection goes before the directory object
    // that holds its files.
    Testing::TempDir dir;
    std::filesystem::path path;
    Connection db;
};

// Runs f and gives the code of the COMException it raised, or nullopt if it raised none. An empty
// optional equals no number, so a call that unexpectedly succeeds fails the comparison. Exceptions
// of other types are not caught and fail the test themselves.
template <typename F>
std::optional<int> comCode(F&& f)
{
    try {
        f();
    } catch (const COMException& e) {
        // -1 keeps an exception without error details apart from no exception at all.
        return e.getComError() ? std::optional<int>(e.getComError()->code) : std::optional<int>(-1);
    }
    return std::nullopt;
}

} // namespace

// The INSERT names its columns in another order than the table does, so binding by table order
// instead of marker order would put the values in the wrong columns.
TEST_F(DBFixture, ParametersBindInTheOrderOfTheirMarkers)
{
    Command cmd(db);
    cmd.create(L"INSERT INTO Items (n, name, flag) VALUES (?, ?, ?)");
    cmd.addIntParameter(-7);
    // The quotes and the DROP TABLE must arrive as plain data; the SELECT below would fail if the
    // table were gone. The accented letters check the text conversion both ways.
    cmd.addStringParameter(L"Ünïcødé 'quoted'; DROP TABLE Items; --");
    cmd.addBoolParameter(true);
    EXPECT_EQ(cmd.execute(), 1);

    Recordset rs;
    rs.open(db, L"SELECT n, name, flag FROM Items");
    ASSERT_FALSE(rs.isEOF());
    EXPECT_EQ(rs.getInt("n"), -7);
    EXPECT_EQ(rs.getString("name"), L"Ünïcødé 'quoted'; DROP TABLE Items; --");
    // Column indexes start at 0, so flag, the third column selected, is 2.
    EXPECT_TRUE(rs.getBool(2));
    rs.moveNext();
    EXPECT_TRUE(rs.isEOF());
}

TEST_F(DBFixture, ExecuteReturnsTheRowsAffected)
{
    insert(1, L"a", 10);
    insert(2, L"b", 10);
    insert(3, L"c", 20);

    struct Case {
        const wchar_t* sql;
        int param;
        int expected;
    };
    // The cases run in order on the same three rows. The two rows with n=10 give 2, an id that
    // does not exist gives 0, and deleting n=20 removes row 3. A SELECT reports -1, which sets it
    // apart from a statement that changed nothing.
    const Case cases[] = {
        {L"UPDATE Items SET name='x' WHERE id=?", 1, 1},
        {L"UPDATE Items SET name='y' WHERE n=?", 10, 2},
        {L"UPDATE Items SET name='z' WHERE id=?", 99, 0},
        {L"DELETE FROM Items WHERE id=?", 99, 0},
        {L"DELETE FROM Items WHERE n=?", 20, 1},
        {L"SELECT id FROM Items WHERE n > ?", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Utils::toUtf8(c.sql));
        Command cmd(db);
        cmd.create(c.sql);
        cmd.addIntParameter(c.param);
        EXPECT_EQ(cmd.execute(), c.expected);
    }
}

TEST_F(DBFixture, EmptyTextIsStoredAsEmptyNotNull)
{
    insert(1, L"", 0);
    Recordset rs;
    rs.open(db, L"SELECT name FROM Items");
    EXPECT_FALSE(rs.isNull("name"));
    EXPECT_EQ(rs.getString("name"), L"");
    // Asks the engine itself, so the result does not rest on the recordset's own idea of null.
    EXPECT_EQ(count(L" WHERE name IS NULL"), 0);
}

TEST_F(DBFixture, ParameterisedSelectThroughARecordset)
{
    for (int i = 1; i <= 5; ++i)
        insert(i, Utils::formatted(L"item %d", i), i * 10);
    Command cmd(db);
    // The rows hold n = 10 to 50. The first condition leaves ids 2 to 5 and the second drops 4, so
    // swapped or missing parameters would give another list.
    cmd.create(L"SELECT id FROM Items WHERE n >= ? AND name <> ? ORDER BY id");
    cmd.addIntParameter(20);
    cmd.addStringParameter(L"item 4");
    Recordset rs;
    rs.open(cmd);
    std::vector<int> ids;
    for (; !rs.isEOF(); rs.moveNext())
        ids.push_back(rs.getInt("id"));
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 5}));
}

// A connection keeps its prepared statements for later commands of the same
// text: each serves one user at a time and starts afresh for the next.
TEST_F(DBFixture, KeptStatementsServeOneUserAtATime)
{
    for (int i = 1; i <= 3; ++i)
        insert(i, Utils::formatted(L"item %d", i), i * 10);
    // The callback runs while this call's recordset is still open on its row. That lets a nested
    // call ask for the same SQL text while the first statement is in use.
    auto idsFrom = [&](int least, const std::function<void(int)>& onRow) {
        Command cmd(db);
        cmd.create(L"SELECT id FROM Items WHERE n >= ? ORDER BY id");
        cmd.addIntParameter(least);
        Recordset rs;
        rs.open(cmd);
        std::vector<int> ids;
        for (; !rs.isEOF(); rs.moveNext()) {
            ids.push_back(rs.getInt(0));
            onRow(ids.back());
        }
        return ids;
    };
    std::vector<std::vector<int>> inner;
    // The outer query walks ids 1, 2 and 3, and for each of them the inner one reads 2 and 3. If
    // both shared one statement, the inner run would restart the outer one and spoil its position
    // and its bound value.
    const std::vector<int> outer = idsFrom(0, [&](int) { inner.push_back(idsFrom(20, [](int) {})); });
    EXPECT_EQ(outer, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(inner, (std::vector<std::vector<int>>(3, {2, 3})));

    // A failed run leaves the statement fit for the next one.
    EXPECT_EQ(comCode([&] { insert(2, L"again", 0); }), CONSTRAINT);
    // Uses the same INSERT text as the failed run, so a statement left with its error or its old
    // parameters would show here.
    insert(4, L"item 4", 40);
    EXPECT_EQ(count(), 4);

    // Another connection's commit is seen: a kept statement holds no read.
    {
        Connection other;
        other.open(path, Connection::OpenMode::Existing);
        other.executeScript("INSERT INTO Items (id, name, n) VALUES (5, 'five', 50);");
    }
    // The same text as the count() before. In log mode a read left open would stay on its old
    // snapshot and still answer 4.
    EXPECT_EQ(count(), 5);

    // A changed table is read with its new columns.
    {
        Recordset rs;
        rs.open(db, L"SELECT * FROM Items");
        EXPECT_EQ(rs.getFieldCount(), 5);
    }
    db.executeScript("ALTER TABLE Items ADD COLUMN extra INTEGER;");
    {
        Recordset rs;
        // The text has not changed, so a statement kept with its old column list would still
        // report 5 columns.
        rs.open(db, L"SELECT * FROM Items");
        EXPECT_EQ(rs.getFieldCount(), 6);
        EXPECT_TRUE(rs.isNull("extra"));
    }

    // Closing drops what was kept; the file opens again as usual.
    db.close();
    db.open(path, Connection::OpenMode::Existing);
    // The rows now hold n = 10, 20, 30, 40 and 50, of which four are at least 20.
    EXPECT_EQ(count(L" WHERE n >= 20"), 4);
}

TEST_F(DBFixture, MisuseAndEngineErrorsRaiseCOMExceptionWithTheCode)
{
    insert(1, L"a", 1);
    EXPECT_EQ(comCode([&] {
                  Command cmd(db);
                  // There is no statement yet, so there is no marker the value could belong to.
                  cmd.addIntParameter(1);
              }),
              MISUSE);
    EXPECT_EQ(comCode([&] {
                  Command cmd(db);
                  cmd.execute();
              }),
              MISUSE);
    EXPECT_EQ(comCode([&] {
                  Command cmd(db);
                  // Two markers but one value: the missing parameter is reported instead of being
                  // run as NULL.
                  cmd.create(L"UPDATE Items SET n=? WHERE id=?");
                  cmd.addIntParameter(1);
                  cmd.execute();
              }),
              RANGE);
    EXPECT_EQ(comCode([&] {
                  Command cmd(db);
                  cmd.create(L"INSERT INTO Items (id) VALUES (?)");
                  cmd.addIntParameter(1);
                  cmd.execute();
              }),
              CONSTRAINT);
    EXPECT_EQ(comCode([&] {
                  Command cmd(db);
                  // A command takes a single statement. create() itself has to refuse the text,
                  // since nothing is executed here.
                  cmd.create(L"SELECT 1; DELETE FROM Items");
              }),
              MISUSE);
    EXPECT_EQ(comCode([&] {
                  Command cmd(db);
                  // 1 is SQLite's general error code, which it gives for a syntax error.
                  cmd.create(L"SELEC nonsense");
              }),
              1);
    // The row from the start is still the only one: the refused DELETE did not run and the
    // duplicate INSERT added nothing.
    EXPECT_EQ(count(), 1);
}

TEST_F(DBFixture, ReadingAValueOfAnotherTypeIsAMismatch)
{
    // 5000000000 is beyond the largest 32-bit int, 2147483647. getInt() must therefore raise an
    // error rather than cut the value down, while getInt64() reads it whole.
    db.executeScript("INSERT INTO Items (id, name, n) VALUES (1, NULL, 5000000000)");
    Recordset rs;
    rs.open(db, L"SELECT name, n FROM Items");
    EXPECT_EQ(comCode([&] { rs.getString("name"); }), MISMATCH);
    EXPECT_EQ(comCode([&] { rs.getInt("name"); }), MISMATCH);
    EXPECT_EQ(comCode([&] { rs.getInt("n"); }), MISMATCH);
    EXPECT_EQ(rs.getInt64("n"), 5000000000LL);
    // Asking for the size of a NULL is allowed and gives 0, although reading it as text or as a
    // number is an error.
    EXPECT_EQ(rs.getActualSize("name"), 0u);
    EXPECT_EQ(comCode([&] { rs.getInt("nope"); }), RANGE);
}

TEST_F(DBFixture, BinaryColumnsRoundTrip)
{
    // The sizes run from a single byte over two neighbouring lengths to 3 MB, so both a value in
    // one piece and a very long one are covered.
    for (size_t size : {size_t(1), size_t(32000), size_t(32001), size_t(3) << 20}) {
        SCOPED_TRACE(size);
        Utils::Buffer data(size);
        // The multiplier is odd, so the low byte of the product takes 256 different values in each
        // block of 256, and the shifted index alters the pattern from block to block. Byte 0 is 0
        // and byte 256 is 1, so a piece put back one block too early or too late is noticed.
        for (size_t i = 0; i < size; ++i)
            data.data()[i] = static_cast<uint8_t>((i * 7919) ^ (i >> 8));
        Command cmd(db);
        cmd.create(L"INSERT INTO Items (data) VALUES (?)");
        Utils::DB::writeBinaryField(cmd, data);
        ASSERT_EQ(cmd.execute(), 1);

        Command sel(db);
        sel.create(L"SELECT data FROM Items WHERE id=?");
        // The INSERT leaves the id to the engine, and this finds the row of the current round
        // among those of earlier rounds.
        sel.addInt64Parameter(db.getLastInsertId());
        Recordset rs;
        rs.open(sel);
        Utils::Buffer back;
        Utils::DB::readBinaryField(rs, "data", back);
        ASSERT_EQ(back.length(), size);
        EXPECT_EQ(std::memcmp(back.data(), data.data(), size), 0);
    }
}

TEST_F(DBFixture, BinaryPreconditions)
{
    Utils::Buffer empty;
    Command cmd(db);
    cmd.create(L"INSERT INTO Items (data) VALUES (?)");
    // The refusal has to come before anything is bound: the same command goes on to take sig as
    // the value of its single marker.
    EXPECT_THROW(Utils::DB::writeBinaryField(cmd, empty), AssertException);

    const uint8_t sig[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Utils::DB::writeBinaryValue(cmd, sig, 20);
    cmd.execute();
    // Id 100 sorts after the id the engine gave the first row, so the recordset below reads the
    // signature first and the NULL second.
    db.executeScript("INSERT INTO Items (id, data) VALUES (100, NULL)");

    Recordset rs;
    rs.open(db, L"SELECT data FROM Items ORDER BY id");
    uint8_t back[20] = {};
    Utils::DB::readBinaryValue(rs, "data", back, 20);
    EXPECT_EQ(std::memcmp(back, sig, 20), 0);
    uint8_t shortBuf[10];
    try {
        // The length must match exactly. Ten bytes of a value of twenty are refused rather than
        // copied in part.
        Utils::DB::readBinaryValue(rs, "data", shortBuf, 10);
        FAIL() << "a value of another length was read";
    } catch (const AssertException& e) {
        // The description carries the text of the failed condition, so renaming the variables in
        // that condition breaks this check. It also tells this assertion from others of the same
        // exception type.
        EXPECT_NE(e.getFullDescription().find(L"actualLength == length"), tstring::npos);
    }
    rs.moveNext();
    Utils::Buffer out;
    try {
        Utils::DB::readBinaryField(rs, "data", out);
        FAIL() << "a NULL binary value was read";
    } catch (const AssertException& e) {
        // A NULL has size 0, so it fails the same kind of length check as an empty value would.
        EXPECT_NE(e.getFullDescription().find(L"totalSize > 0"), tstring::npos);
    }
}

TEST_F(DBFixture, NestedTransactions)
{
    // An inner commit is undone by the outer rollback.
    db.beginTransaction();
    insert(1, L"outer", 0);
    // The return value is the new nesting level, 2 for a transaction inside another.
    EXPECT_EQ(db.beginTransaction(), 2);
    insert(2, L"inner", 0);
    db.commitTransaction();
    db.rollbackTransaction();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(db.getTransactionLevel(), 0);

    // An inner rollback keeps the outer work.
    db.beginTransaction();
    insert(1, L"outer", 0);
    db.beginTransaction();
    insert(2, L"inner", 0);
    db.beginTransaction();
    insert(3, L"innermost", 0);
    // Row 3 now belongs to the middle level, so the rollback that follows takes rows 2 and 3
    // together. The last commit is the outermost one and keeps row 1.
    db.commitTransaction();
    db.rollbackTransaction();
    db.commitTransaction();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(L" WHERE name='outer'"), 1);

    // With nothing open, a rollback does nothing and a commit fails.
    EXPECT_NO_THROW(db.rollbackTransaction());
    EXPECT_EQ(comCode([&] { db.commitTransaction(); }), MISUSE);
}

// Work registered for after the commit runs only when the outermost level
// commits, in order, and goes with every level that rolls back around it.
TEST_F(DBFixture, AfterCommitWorkFollowsOnlyWhatWasCommitted)
{
    std::vector<std::string> ran;
    // The returned closure keeps a reference to ran and a copy of the pointer. Both stay valid
    // until the work runs, since ran outlives the transactions and the names are string literals.
    auto note = [&](const char* what) { return [&ran, what] { ran.push_back(what); }; };

    // With no transaction open there is nothing to wait for, so the work runs at once.
    db.runAfterCommit(note("outside"));
    EXPECT_EQ(ran, std::vector<std::string>{"outside"});
    ran.clear();

    db.beginTransaction();
    db.runAfterCommit(note("outer"));
    db.beginTransaction();
    db.runAfterCommit(note("inner kept"));
    db.beginTransaction();
    db.runAfterCommit(note("innermost dropped"));
    db.rollbackTransaction();
    // Committing the middle level passes its work on to the outer one instead of running it; the
    // level rolled back just before has already taken its own work with it.
    db.commitTransaction();
    EXPECT_TRUE(ran.empty()) << "ran before the outermost commit";
    db.runAfterCommit(note("outer again"));
    db.commitTransaction();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner kept", "outer again"}));
    ran.clear();

    // A COMMIT that fails (the engine rolls back) drops the work.
    db.setCommitFaultHook([] { return 1; });
    db.beginTransaction();
    insert(1, L"lost", 0);
    db.runAfterCommit(note("never"));
    EXPECT_THROW(db.commitTransaction(), COMException);
    // Callers may roll back after a failed commit as part of their cleanup, so this must not throw
    // even though the engine has already undone the transaction.
    db.rollbackTransaction();
    db.setCommitFaultHook(nullptr);
    EXPECT_EQ(db.pendingAfterCommit(), 0u);
    EXPECT_EQ(count(), 0);
    // A later commit that succeeds must not run work left over from the failed one.
    db.beginTransaction();
    db.commitTransaction();
    EXPECT_TRUE(ran.empty());
}

TEST_F(DBFixture, CommittedWorkSurvivesReopening)
{
    db.beginTransaction();
    insert(1, L"kept", 0);
    db.commitTransaction();
    db.beginTransaction();
    insert(2, L"dropped", 0);
    db.close(); // an open transaction is rolled back with the connection
    db.open(path, Connection::OpenMode::Existing);
    EXPECT_EQ(count(), 1);
}

// Adds rows of a fixed size, so that a test can work out how much log its commits write. The rows
// counter serves both as the next id and as the number of rows expected in the table.
class CheckpointFixture : public DBFixture {
protected:
    // The setting belongs to the connection and is not stored in the file, so it has to be read
    // through db itself.
    int autoCheckpointPages()
    {
        Recordset rs;
        rs.open(db, L"PRAGMA wal_autocheckpoint");
        return rs.getInt(0);
    }

    // One commit of a 60 KB row: 15 pages of the log.
    void commitRow()
    {
        static const std::vector<uint8_t> blob(60 * 1024, 7);
        db.beginTransaction();
        Command cmd(db);
        cmd.create(L"INSERT INTO Items (id, data) VALUES (?, ?)");
        cmd.addIntParameter(++rows);
        cmd.addBinaryParameter(blob.data(), blob.size());
        ASSERT_EQ(cmd.execute(), 1);
        db.commitTransaction();
    }

    // file_size throws when the file does not exist, so this needs an open connection: an ordinary
    // close removes the log.
    uintmax_t logSize() { return std::filesystem::file_size(path.string() + "-wal"); }

    int rows = 0;
};

// The log's checkpoints run on their own thread: while it runs, commits run
// none (the engine's automatic ones are off), and closing still folds the
// log into the file and removes it.
TEST_F(CheckpointFixture, CommitsLeaveCheckpointsToTheThreadAndCloseEndsTheLog)
{
    ASSERT_EQ(autoCheckpointPages(), 1000);
    ASSERT_TRUE(db.checkpointInBackground());
    EXPECT_EQ(autoCheckpointPages(), 0);
    // 200 commits of 15 pages are about 3000 pages, well past the 1000 at which the engine would
    // otherwise have run a checkpoint within a commit.
    for (int i = 0; i < 200; ++i)
        commitRow();
    // The thread works at its own pace, so the test polls for up to 500 times 10 ms, about five
    // seconds, and stops as soon as one checkpoint is counted.
    for (int wait = 0; wait < 500 && db.engine().backgroundCheckpoints() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(db.engine().backgroundCheckpoints(), 0u);

    db.close();
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    db.open(path, Connection::OpenMode::Existing);
    EXPECT_EQ(count(), 200);
    // The new connection starts with the engine's default again, as the background thread was
    // asked for on the old one.
    EXPECT_EQ(autoCheckpointPages(), 1000);
}

// A writer that commits without pause never gives the thread's checkpoints
// the moment they need to let the log start again. One that can pause asks
// for it and the log starts again at its next commit; one that never does
// still finds the log bounded.
TEST_F(CheckpointFixture, TheLogStaysBoundedForWritersThatPauseAndThatNeverDo)
{
    ASSERT_TRUE(db.checkpointInBackground());
    // The limit of 1000 rows ends the loop if the log is never reported as long; the assertion
    // after it then fails with the row count.
    while (!db.logIsLong() && rows < 1000)
        commitRow();
    ASSERT_TRUE(db.logIsLong()) << rows;
    int calls = 0;
    // The callback answers true for its first 999 calls and false from the 1000th on, so its
    // consent has an end.
    EXPECT_TRUE(db.shortenLog([&] { return ++calls < 1000; }));
    EXPECT_FALSE(db.logIsLong());
    // A log that starts again is overwritten from its beginning and its file does not grow.
    // Appended instead, the next 100 commits would add about 6 MB.
    const uintmax_t before = logSize();
    for (int i = 0; i < 100; ++i)
        commitRow();
    EXPECT_LE(logSize(), before) << "the log did not start again";

    // 130 MB without pause: the log never holds more than about 64 MB.
    for (int i = 0; i < 2200; ++i)
        commitRow();
    // 2200 commits of 60 KB are about 129 MB, so a log that was only ever appended to would be far
    // over this limit. The margin above 64 MB allows for the commits around the restart.
    EXPECT_LT(logSize(), 70u * 1024 * 1024);
    db.close();
    db.open(path, Connection::OpenMode::Existing);
    EXPECT_EQ(count(), rows);
}

// The main file read alone sees only what is in it, not the rows still in
// the log beside it, and leaves the log as it was; a close told to fold
// nothing in leaves the file and the log as they were, to be joined by the
// next open. Names with characters a URI gives a meaning to work too.
TEST_F(DBFixture, TheMainFileAloneIsReadWithoutItsLogAndACloseCanLeaveTheLog)
{
    insert(1, L"in the file", 1);
    // Moves row 1 into the main file. Row 2 is committed afterwards and is far too small to set
    // off an automatic checkpoint, so it stays in the log alone.
    db.checkpointWholeLog();
    insert(2, L"in the log", 2);
    const std::filesystem::path folder = dir / "a folder #1 ?x=%20";
    std::filesystem::create_directories(folder);
    const std::string logBefore = Testing::readWholeFile(path.string() + "-wal");
    // SQLite's log begins with a header of 32 bytes, so a longer one holds more than the header.
    ASSERT_GT(logBefore.size(), 32u);
    for (const char* ending : {"", "-wal", "-shm"})
        std::filesystem::copy_file(path.string() + ending, folder.string() + "/Albums.vlb" + ending);

    // The first file is still open in db with its log in use; the second is a copy no connection
    // has opened yet.
    for (const std::filesystem::path& file : {path, folder / "Albums.vlb"}) {
        SCOPED_TRACE(file.string());
        Connection alone;
        alone.open(file, Connection::OpenMode::MainFileAlone);
        Recordset rs;
        // Row 2 would turn the answer into two ids, so "1" shows that the log was not read.
        rs.open(alone, L"SELECT group_concat(id) FROM Items");
        EXPECT_EQ(rs.getString(0), L"1");
        rs.close();
        alone.close();
        EXPECT_EQ(Testing::readWholeFile(file.string() + "-wal"), logBefore);
    }

    const std::string fileBefore = Testing::readWholeFile(path);
    db.setCheckpointOnClose(false);
    db.close();
    EXPECT_EQ(Testing::readWholeFile(path), fileBefore);
    EXPECT_EQ(Testing::readWholeFile(path.string() + "-wal"), logBefore);
    // An ordinary open picks up the log that the close left, and row 2 is back.
    db.open(path, Connection::OpenMode::Existing);
    EXPECT_EQ(count(), 2);
}

TEST_F(DBFixture, LikeFoldsCaseOfEveryScript)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        bool matches;
    };
    // In a pattern % stands for any run of characters and _ for exactly one, so "s_mer" is too
    // short for "Summer". Written "100\\%%", a pattern holds an escaped percent sign followed by a
    // wildcard. For "%aab%" in "aaab" the attempt at the first letter fails at its third
    // character, and the search has to go on from the second letter to succeed.
    const Case cases[] = {
        {L"Été 2006", L"été%", true},
        {L"ÉTÉ 2006", L"%été 2006", true},
        {L"Жук", L"жУК", true},
        {L"Summer", L"s_mmer", true},
        {L"Summer", L"s_mer", false},
        {L"100% sure", L"100\\%%", true},
        {L"1000 sure", L"100\\%%", false},
        {L"a_b", L"a\\_b", true},
        {L"axb", L"a\\_b", false},
        {L"abcabcabd", L"%abc%abd", true},
        {L"", L"%", true},
        {L"x", L"", false},
        // A plain ASCII text never holds a letter beyond ASCII; a sign
        // beyond ASCII may fold to a plain letter (Kelvin to "k").
        {L"Ete en ville", L"%été%", false},
        {L"Ete en ville", L"%et_%", true},
        {L"kilo", L"\u212Ailo", true},
        {L"\u212Ailo", L"KILO", true},
        {L"caf\u00e9", L"%f\\\u00c9", true},
        {L"cafe", L"%f\\\u00c9", false},
        // A text looked for anywhere ("%text%"), in plain and other texts.
        {L"The BEACH house", L"%beach%", true},
        {L"bea ch", L"%beach%", false},
        {L"aaab", L"%aab%", true},
        {L"aab", L"%aaab%", false},
        {L"50% off", L"%0\\%%", true},
        {L"500 off", L"%0\\%%", false},
        {L"\u00c9T\u00c9 \u00e0 la plage", L"%\u00c0 LA%", true},
        {L"\u00c9T\u00c9 sur la plage", L"%\u00e0 la%", false},
        {L"kilo \u00e9t\u00e9", L"%\u212Ailo%", true},
        {L"x", L"%%", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Utils::toUtf8(c.text) << " LIKE " << Utils::toUtf8(c.pattern));
        Command cmd(db);
        // The doubled backslash is one backslash in the SQL. SQLite's LIKE has no escape character
        // unless this clause names one.
        cmd.create(L"SELECT ? LIKE ? ESCAPE '\\'");
        cmd.addStringParameter(c.text);
        cmd.addStringParameter(c.pattern);
        Recordset rs;
        rs.open(cmd);
        EXPECT_EQ(rs.getBool(0), c.matches);
    }
}

TEST(DBConnection, AFileThatIsNotADatabaseIsLeftAsItIs)
{
    Testing::TempDir dir;
    // The file must not be empty, because SQLite accepts a file of zero bytes as a new database.
    const std::string junk(5000, 'J');
    const auto path = dir.writeFile("Albums.vlb", junk);
    // CreateIfMissing is tried as well, since it may create a file but must not replace one that
    // is there.
    for (auto mode : {Connection::OpenMode::Existing, Connection::OpenMode::CreateIfMissing}) {
        Connection db;
        EXPECT_EQ(comCode([&] { db.open(path, mode); }), NOTADB);
        EXPECT_FALSE(db.isOpen());
    }
    EXPECT_EQ(Testing::readWholeFile(path), junk);
}

TEST(DBConnection, OpeningAMissingFileCreatesNothing)
{
    Testing::TempDir dir;
    Connection db;
    EXPECT_EQ(comCode([&] { db.open(dir / "missing.vlb", Connection::OpenMode::Existing); }), CANTOPEN);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.vlb"));
}

TEST_F(DBFixture, ReclaimableSpaceGrowsWithDeletedRows)
{
    int64_t size = 0, before = 0, after = 0;
    Utils::DB::getCompactReclaimedSpace(path, db, size, before);
    db.beginTransaction();
    Utils::Buffer blob(4000);
    std::memset(blob.data(), 0x5a, blob.length());
    for (int i = 0; i < 200; ++i) {
        Command cmd(db);
        cmd.create(L"INSERT INTO Items (data) VALUES (?)");
        Utils::DB::writeBinaryField(cmd, blob);
        cmd.execute();
    }
    db.commitTransaction();
    // The first checkpoint moves the rows from the log into the main file, where the DELETE then
    // frees their pages. The second brings that change into the file too, so that what is measured
    // next is the main file and not the log.
    db.executeScript("PRAGMA wal_checkpoint(TRUNCATE); DELETE FROM Items; PRAGMA wal_checkpoint(TRUNCATE);");
    Utils::DB::getCompactReclaimedSpace(path, db, size, after);
    // 200 rows of 4000 bytes make 800,000 bytes, the least that deleting them must give back.
    EXPECT_GE(after, 200 * 4000);
    EXPECT_GE(size, after);
}

namespace {

// A database in WAL mode with many rows, half of them deleted again.
class CompactionFixture : public testing::Test {
protected:
    // The connection is local and closes at the end of this function, so the tests start from a
    // file nobody holds open.
    void SetUp() override
    {
        path = dir / "Albums.vlb";
        Connection db;
        db.open(path, Connection::OpenMode::CreateIfMissing);
        db.executeScript("PRAGMA journal_mode=WAL; CREATE TABLE T (id INTEGER PRIMARY KEY, data BLOB);");
        db.beginTransaction();
        Utils::Buffer blob(3000);
        for (int i = 1; i <= 400; ++i) {
            // Each row is filled with the low byte of its id, so row 301 holds 45. verifiedRows()
            // can then tell what belongs in a row from its id alone.
            std::memset(blob.data(), i & 0xff, blob.length());
            Command cmd(db);
            cmd.create(L"INSERT INTO T (id, data) VALUES (?, ?)");
            cmd.addIntParameter(i);
            Utils::DB::writeBinaryField(cmd, blob);
            cmd.execute();
        }
        db.commitTransaction();
        db.executeScript("DELETE FROM T WHERE id % 2 = 0");
    }
    // The hook is set through a free function and not on an object of the fixture, so one left in
    // place would act on the tests that follow.
    void TearDown() override { Utils::DB::setCompactionFaultHook(nullptr); }

    // Every remaining row, checked byte by byte; -1 when the file does not open.
    int verifiedRows()
    {
        try {
            Connection db;
            db.open(path, Connection::OpenMode::Existing);
            Recordset rs;
            rs.open(db, L"SELECT id, data FROM T ORDER BY id");
            int rows = 0;
            for (; !rs.isEOF(); rs.moveNext(), ++rows) {
                Utils::Buffer data;
                Utils::DB::readBinaryField(rs, "data", data);
                // A row passes if its id is odd, its value is 3000 bytes long and the last byte is
                // the low byte of the id. Otherwise the result is -2, distinct from both a count
                // and the -1 for a database error.
                const int id = rs.getInt("id");
                if (id % 2 == 0 || data.length() != 3000 || data.data()[2999] != (id & 0xff))
                    return -2;
            }
            return rows;
        } catch (const COMException&) {
            return -1;
        }
    }

    uintmax_t size() { return std::filesystem::file_size(path); }

    Testing::TempDir dir;
    std::filesystem::path path;
};

} // namespace

TEST_F(CompactionFixture, ShrinksTheFileAndKeepsEveryRow)
{
    // Files under the working names of an earlier, interrupted run must neither stop the
    // compaction nor remain after it.
    dir.writeFile("Albums.vlb.compacted", "stale leftover");
    dir.writeFile("Albums.vlb.original", "stale leftover");
    const auto before = size();
    EXPECT_TRUE(Utils::DB::compactDatabase(path));
    // Half of the rows were deleted, so the file should shrink to roughly half; three quarters
    // leaves room for pages that do not scale with the rows.
    EXPECT_LT(size(), before * 3 / 4);
    EXPECT_EQ(verifiedRows(), 200);
    EXPECT_FALSE(std::filesystem::exists(dir / "Albums.vlb.compacted"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Albums.vlb.original"));
    {
        Connection db;
        db.open(path, Connection::OpenMode::Existing);
        int64_t fileSize = 0, waste = 0;
        Utils::DB::getCompactReclaimedSpace(path, db, fileSize, waste);
        EXPECT_EQ(waste, 0);
    }
}

TEST_F(CompactionFixture, TheCompactedFileKeepsTheOriginalsMode)
{
    // A umask that would let everyone read a new file.
    const mode_t previous = ::umask(022);
    // Under a umask of 022 a file created with 0666 becomes 0644, which is neither of these modes.
    // The result can therefore match only if the mode is carried over from the old file.
    for (const mode_t mode : {mode_t(0600), mode_t(0640)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_TRUE(Utils::DB::compactDatabase(path));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask keeps the permission bits with the set-id and sticky bits and drops the file
        // type, which st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    ::umask(previous);
    EXPECT_EQ(verifiedRows(), 200);
}

// A spy that stats the copy over and over while it is written never sees
// it readable by more people than the catalogue is, whatever the umask.
TEST_F(CompactionFixture, TheCopyIsNeverWiderThanTheCatalogueWhileItIsWritten)
{
    {
        // Enough rows that the copy takes a while to write.
        Connection db;
        db.open(path, Connection::OpenMode::Existing);
        db.beginTransaction();
        // 6000 rows of 3000 random bytes add about 18 MB, with ids assigned by the engine.
        db.executeScript("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                         "INSERT INTO T (data) SELECT randomblob(3000) FROM n");
        db.commitTransaction();
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const mode_t previous = ::umask(022);
    // Pairs an action with the path at which its copy appears while being written, which for
    // compaction is a working name that is gone afterwards.
    struct Case {
        const char* name;
        std::filesystem::path copy;
        std::function<void()> run;
    };
    const std::filesystem::path snapshot = dir / "snapshot.vlb";
    const Case cases[] = {
        {"compaction", dir / "Albums.vlb.compacted", [&] { EXPECT_TRUE(Utils::DB::compactDatabase(path)); }},
        {"a copy elsewhere", snapshot, [&] { Utils::DB::writeDatabaseCopy(path, snapshot); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        std::atomic<int> seen{0};
        std::atomic<unsigned> widest{0};
        std::thread spy([&] {
            while (!done) {
                struct stat st {};
                // A failed stat means the copy is not there yet or has already been renamed away,
                // so it does not count as a sighting.
                if (::stat(c.copy.c_str(), &st) == 0) {
                    ++seen;
                    // The modes are combined with OR, so one moment of wider access stays on
                    // record even if the mode is narrowed later: 0600 and then 0644 leave 0644.
                    widest |= unsigned(st.st_mode & 0777);
                }
            }
        });
        c.run();
        // Must come before the join, as the spy loops until it sees this flag.
        done = true;
        spy.join();
        // Without a sighting widest would still be 0 and the check below would pass without having
        // tested anything.
        EXPECT_GT(seen.load(), 0) << "the spy never saw the copy";
        EXPECT_EQ(widest.load() & ~0600u, 0u) << std::oct << widest.load();
    }
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(snapshot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CompactionFixture, AFailureLeavesTheOldFileWhole)
{
    const std::string original = Testing::readWholeFile(path);
    // A stale copy that cannot be deleted.
    std::filesystem::create_directories(dir / "Albums.vlb.compacted" / "sub");
    EXPECT_FALSE(Utils::DB::compactDatabase(path));
    EXPECT_EQ(Testing::readWholeFile(path), original);
    // Clears the way for the second failure, which has to get past this step to reach the rename.
    std::filesystem::remove_all(dir / "Albums.vlb.compacted");

    // The rename into place refused.
    Utils::DB::setCompactionFaultHook([](Utils::DB::CompactionStep step) {
        // The hook is asked at each step: an errno value makes that step fail, and 0 lets it go
        // ahead. Only the swap is refused here, when the copy is already written.
        return step == Utils::DB::CompactionStep::SWAP ? EIO : 0;
    });
    EXPECT_FALSE(Utils::DB::compactDatabase(path));
    EXPECT_EQ(Testing::readWholeFile(path), original);
    // A compaction that fails by itself also removes its copy, so nothing is left beside the old
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir / "Albums.vlb.compacted"));
    EXPECT_EQ(verifiedRows(), 200);
}

TEST_F(CompactionFixture, DyingAtAnyStepLeavesADatabaseThatOpens)
{
    // Both rounds use the same directory, so the second starts with whatever the first one left
    // behind.
    for (auto step : {Utils::DB::CompactionStep::SWAP, Utils::DB::CompactionStep::SYNCED}) {
        SCOPED_TRACE(static_cast<int>(step));
        Utils::DB::setCompactionFaultHook([step](Utils::DB::CompactionStep now) -> int {
            if (now == step)
                throw std::runtime_error("the program died here");
            return 0;
        });
        EXPECT_THROW(Utils::DB::compactDatabase(path), std::runtime_error);
        // The old and the new file hold the same 200 rows, so the count must be right whichever of
        // them the interruption left in place.
        EXPECT_EQ(verifiedRows(), 200);
    }
}

TEST_F(CompactionFixture, ADatabaseOpenElsewhereIsNotReplaced)
{
    Connection other;
    other.open(path, Connection::OpenMode::Existing);
    // The row is committed through a connection that stays open, so it may still be in the log
    // when the compaction is tried. Replacing the main file then could lose it.
    other.executeScript("INSERT INTO T (id) VALUES (1001)");
    EXPECT_FALSE(Utils::DB::compactDatabase(path));
    other.close();
    EXPECT_FALSE(std::filesystem::exists(dir / "Albums.vlb.compacted"));
    Connection db;
    db.open(path, Connection::OpenMode::Existing);
    Recordset rs;
    // Counted directly, because row 1001 has no data and verifiedRows() reads values with
    // readBinaryField(), which refuses a NULL. The 200 rows of the fixture and this one make 201.
    rs.open(db, L"SELECT count(*) FROM T");
    EXPECT_EQ(rs.getInt(0), 201);
}

// The matching folds the texts it is given as Qt folds them, also for texts
// that are not well-formed UTF-8 or that begin with a byte-order mark.
TEST(UnicodeLike, TextsAreFoldedAsQtFoldsThem)
{
    // Gives the expected result: Qt decodes the bytes, replacing what is not valid UTF-8, then
    // folds the text. UTF-32 makes the comparison one of whole characters rather than surrogate
    // pairs.
    auto qtFolded = [](const std::string& utf8) {
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toCaseFolded().toStdU32String();
    };
    // Reused for each call, so foldCase() has to replace the old contents rather than append to
    // them.
    std::u32string out;
    // Some literals are split in two because a hex escape takes in all hex digits that follow: a
    // letter such as "e" or "B" right after it would become part of the escape.
    const std::string cases[] = {
        "", "Plain ASCII 123 [x]_%", "\xC3\x89T\xC3\x89 \xC3\xA0 Paris", "\xCE\xA3\xCE\x91\xCE\xA3",
        "Stra\xC3\x9F" "e", "\xC4\xB0stanbul", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80 smile",
        "\xEF\xBB\xBF" "BOM first", "BOM \xEF\xBB\xBF inside", "\xC3(", "\xC0\xAF", "\xED\xA0\x80",
        "\xE2\x82", "\xF4\x90\x80\x80", "\x80 lone", "end \xF0\x9F\x98",
    };
    for (const std::string& text : cases) {
        Platform::Database::foldCase(text, out);
        EXPECT_EQ(out, qtFolded(text)) << text;
    }
    // Every character on its own, between two letters.
    for (char32_t c = 1; c < 0x110000; ++c) {
        // These values are the surrogates, which are not characters and have no valid UTF-8 form
        // of their own.
        if (c >= 0xD800 && c < 0xE000)
            continue;
        // The letter in front keeps the byte-order mark from coming first, where decoding would
        // drop it; the letters also show that the neighbours of each character are folded
        // correctly.
        const std::string text = "A" + QString::fromUcs4(&c, 1).toStdString() + "b";
        Platform::Database::foldCase(text, out);
        // ASSERT stops at the first difference, where EXPECT could report more than a million of
        // them. The character is printed as a decimal number.
        ASSERT_EQ(out, qtFolded(text)) << unsigned(c);
    }
}
