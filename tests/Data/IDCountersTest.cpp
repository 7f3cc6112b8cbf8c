/*
 * Checks how the data manager hands out record ids across runs and what nested transactions leave
 * in the database. The id tests bring the file into a known state, start the manager with init and
 * compare the next allocated id with the expected one. A run ends with shutdown, and the next init
 * takes its counters from what the file then holds. The transaction tests share one running
 * manager and judge the outcome by the rows left in Sections, where a new database already has
 * section 1.
 */
#include "DataTestSupport.h"

#include "Data/Transaction.h"
#include "Utils/Exceptions.h"

using Data::theDataManager;
using Data::Transaction;
using Testing::AlbumDatabaseTest;

namespace {

using IDCounters = AlbumDatabaseTest;

struct CounterCase {
    const char* info;     // Info.last_image_id
    const char* rows;     // image ids present
    int32_t expectedNext;
};

// The next id is one more than the larger of the stored counter and the highest id in the table.
// Counter 5 with rows 1 and 9 gives 10, counter 12 with the same rows gives 13. A NULL counter or
// an empty table counts as 0, so both together give 1.
TEST_F(IDCounters, NextIdIsAboveBothInfoAndTheTable)
{
    const CounterCase cases[] = {
        {"5", "1,9", 10},
        {"12", "1,9", 13},
        {"0", "", 1},
        {"NULL", "", 1},
        {"NULL", "4", 5},
    };
    createDatabase();
    // The cases run one after another on the same file, so each first removes the image rows of
    // the one before.
    for (const CounterCase& c : cases) {
        std::string sql = "PRAGMA foreign_keys=OFF;"
                          "DELETE FROM Images;";
        // The Info column takes no NULL; a damaged file may still have one.
        if (std::string(c.info) == "NULL")
            sql += "CREATE TABLE Info2 AS SELECT * FROM Info; DROP TABLE Info;"
                   "ALTER TABLE Info2 RENAME TO Info; UPDATE Info SET last_image_id=NULL;";
        else
            sql += std::string("UPDATE Info SET last_image_id=") + c.info + ";";
        std::string rows = c.rows;
        size_t start = 0;
        // Splits the list at its commas: "1,9" gives "1", then "9", whose end is the end of the
        // text. An empty list inserts nothing.
        while (start < rows.size()) {
            size_t end = rows.find(',', start);
            if (end == std::string::npos)
                end = rows.size();
            sql += "INSERT INTO Images VALUES (" + rows.substr(start, end - start) +
                   ", 0, NULL, NULL, NULL, 0, NULL, 'a.jpg', NULL);";
            start = end + 1;
        }
        editFile(sql);
        theDataManager.init(1);
        EXPECT_EQ(theDataManager.allocateImageID(), c.expectedNext) << c.info << " / " << c.rows;
        theDataManager.shutdown();
    }
}

// With row 3 deleted the table's highest id is 2, yet the next run must continue with 4: the
// stored counter remembers the id.
TEST_F(IDCounters, DeletedRowsDoNotGiveTheirIdsBack)
{
    theDataManager.init(1);
    for (int i = 0; i < 3; ++i) {
        const int32_t id = theDataManager.allocateImageID();
        Utils::DB::Command insert(db());
        insert.create(L"INSERT INTO Images VALUES (?, 0, NULL, NULL, NULL, 0, NULL, 'a.jpg', NULL)");
        insert.addIntParameter(id);
        insert.execute();
    }
    exec("DELETE FROM Images WHERE image_id=3;");
    theDataManager.shutdown();
    theDataManager.init(1);
    EXPECT_EQ(theDataManager.allocateImageID(), 4);
}

// The block ends without a commit, so Info falls back to 1 while the running manager still counts
// from 2 and gives 3.
TEST_F(IDCounters, ARolledBackIdIsNotReusedInTheSameRun)
{
    theDataManager.init(1);
    {
        Transaction transaction(Data::DataManager::getConnection());
        EXPECT_EQ(theDataManager.allocateSectionID(), 2);
    }
    EXPECT_EQ(queryInt(L"SELECT last_section_id FROM Info"), 1);
    EXPECT_EQ(theDataManager.allocateSectionID(), 3);
    theDataManager.shutdown();

    // The next run recomputes from the file: only what reached it counts.
    theDataManager.init(1);
    EXPECT_EQ(theDataManager.allocateSectionID(), 4);
}

// -- transactions ---------------------------------------------------------------

class Transactions : public AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        theDataManager.init(1);
    }
    void addSection(int32_t id)
    {
        Utils::DB::Command insert(db());
        insert.create(L"INSERT INTO Sections (section_id, name) VALUES (?, 'S')");
        insert.addIntParameter(id);
        insert.execute();
    }
    int64_t sections() { return queryInt(L"SELECT count(*) FROM Sections"); }
};

TEST_F(Transactions, AnInnerCommitIsUndoneByTheOuterRollback)
{
    {
        Transaction outer(Data::DataManager::getConnection());
        addSection(2);
        {
            Transaction inner(Data::DataManager::getConnection());
            addSection(3);
            inner.commit();
        }
        EXPECT_EQ(sections(), 3);
    }
    EXPECT_EQ(sections(), 1);
}

TEST_F(Transactions, AnInnerRollbackKeepsTheOuterWork)
{
    {
        Transaction outer(Data::DataManager::getConnection());
        addSection(2);
        {
            Transaction inner(Data::DataManager::getConnection());
            addSection(3);
        }
        outer.commit();
    }
    EXPECT_EQ(Testing::queryRows(db(), L"SELECT section_id FROM Sections ORDER BY section_id"),
              (std::vector<std::vector<tstring>>{{L"1"}, {L"2"}}));
}

TEST_F(Transactions, AnExceptionLeavesTheDatabaseAsItWas)
{
    try {
        // When the second insert throws, unwinding destroys the transaction before the handler
        // runs, which takes back the first insert too.
        Transaction transaction(Data::DataManager::getConnection());
        addSection(2);
        addSection(2); // the same id twice: the engine refuses
        transaction.commit();
    } catch (const Utils::Exceptions::COMException&) {
    }
    EXPECT_EQ(sections(), 1);
    // The connection is usable afterwards.
    addSection(7);
    EXPECT_EQ(sections(), 2);
}

} // namespace
