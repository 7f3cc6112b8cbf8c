// A catalogue in a fresh temp folder, and small readers of its rows.
#pragma once

#include "Data/DataManager.h"
#include "Fakes/DataFakes.h"
#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

namespace Testing {

// The first int of the first row of a query, or `ifNull`.
inline int64_t queryInt(Utils::DB::Connection& db, const tstring& sql, int64_t ifNull = -1)
{
    Utils::DB::Recordset recSet;
    recSet.open(db, sql);
    if (recSet.isEOF() || recSet.isNull(0))
        return ifNull;
    return recSet.getInt64(0);
}

// A field as text: NULL, the number, or the text itself.
inline tstring fieldText(const Utils::DB::Recordset& recSet, int i)
{
    if (recSet.isNull(i))
        return L"NULL";
    try {
        return recSet.getString(i);
    } catch (const Utils::Exceptions::COMException&) {
        return std::to_wstring(recSet.getInt64(i));
    }
}

inline std::vector<std::vector<tstring>> queryRows(Utils::DB::Connection& db, const tstring& sql)
{
    std::vector<std::vector<tstring>> rows;
    Utils::DB::Recordset recSet;
    recSet.open(db, sql);
    for (; !recSet.isEOF(); recSet.moveNext()) {
        std::vector<tstring> row;
        for (int i = 0; i < recSet.getFieldCount(); ++i)
            row.push_back(fieldText(recSet, i));
        rows.push_back(row);
    }
    return rows;
}

// theDataManager over a folder of its own; shut down after each test.
class AlbumDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        DataFakes::reset();
        Data::theDataManager.setDatabaseFolder(dir.path());
    }
    void TearDown() override { Data::theDataManager.shutdown(); }

    std::filesystem::path databasePath() const { return dir / "Albums.vlb"; }
    Utils::DB::Connection& db() { return *Data::DataManager::getConnection(); }
    void exec(const std::string& sql) { db().executeScript(sql); }
    int64_t queryInt(const tstring& sql, int64_t ifNull = -1)
    {
        return Testing::queryInt(db(), sql, ifNull);
    }

    // Creates the database and closes it again.
    void createDatabase()
    {
        Data::theDataManager.init(1);
        Data::theDataManager.shutdown();
        DataFakes::reset();
    }

    // Runs SQL on the closed file with a connection of the test's own.
    void editFile(const std::string& sql)
    {
        Utils::DB::Connection file;
        file.open(databasePath(), Utils::DB::Connection::OpenMode::Existing);
        file.executeScript(sql);
        file.close();
    }

    TempDir dir;
    // No volumes unless a test mounts some: the media library never looks
    // at (or writes to) the disks of the machine that runs the tests.
    FakeVolumes volumes{dir.path()};
};

} // namespace Testing
