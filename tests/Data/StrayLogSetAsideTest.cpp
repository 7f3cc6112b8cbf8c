// What lies on disk after a start beside a log of changes that belongs to
// another catalogue: the log and its shared memory are set aside together,
// under one name, and neither is read.
#include "DataTestSupport.h"

#include "Data/DataManager.h"
#include "Utils/Logging.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

class StrayLogSetAside : public AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        Logging::Logger::destroyInstance();
        AlbumDatabaseTest::SetUp();
    }
    // The files set aside with `extension`, by name.
    std::vector<fs::path> setAside(const std::string& extension) const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Albums (log set aside ") && entry.path().extension() == extension)
                found.push_back(entry.path());
        }
        return found;
    }
};

// A log of changes written for another catalogue goes aside, and its
// shared memory, which says nothing of whose it is, goes with it.
TEST_F(StrayLogSetAside, TheSharedMemoryOfAnotherCataloguesLogGoesAsideWithIt)
{
    // This folder's catalogue, closed.
    Data::theDataManager.setDatabaseFolder(dir.path());
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();
    const std::string catalogue = Testing::readWholeFile(dir / "Albums.vlb");

    // Another catalogue's run, caught while its last changes are in its log.
    const Testing::TempDir elsewhere;
    Data::theDataManager.setDatabaseFolder(elsewhere.path());
    Data::theDataManager.init(1);
    Data::theDataManager.takeStartupNotice();
    exec("INSERT INTO Images VALUES(1001, 0, NULL, NULL, zeroblob(3000), 0, NULL, 'another.jpg', NULL)");
    const std::string log = Testing::readWholeFile(elsewhere / "Albums.vlb-wal");
    const std::string shared = Testing::readWholeFile(elsewhere / "Albums.vlb-shm");
    const std::string record = Testing::readWholeFile(elsewhere / "Albums.vlb-log-owner");
    Data::theDataManager.shutdown();
    ASSERT_FALSE(log.empty()) << "the other run's changes never reached a log";

    // This folder's catalogue beside that log and its shared memory.
    Data::theDataManager.setDatabaseFolder(dir.path());
    dir.writeFile("Albums.vlb-wal", log);
    dir.writeFile("Albums.vlb-shm", shared);
    dir.writeFile("Albums.vlb", catalogue);
    dir.writeFile("Albums.vlb-log-owner", record);

    Data::theDataManager.init(1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Images WHERE last_filename = 'another.jpg'"), 0)
        << "the other catalogue's log was applied";
    const std::string notice = Utils::toUtf8(Data::theDataManager.takeStartupNotice());
    Data::theDataManager.shutdown();

    const auto logs = setAside(".vlb-wal");
    const auto shm = setAside(".vlb-shm");
    ASSERT_EQ(logs.size(), 1u);
    ASSERT_EQ(shm.size(), 1u) << "the shared memory stayed at the catalogue's name";
    EXPECT_EQ(logs[0].stem(), shm[0].stem()) << "set aside under two names";
    EXPECT_EQ(Testing::readWholeFile(logs[0]), log);
    EXPECT_EQ(Testing::readWholeFile(shm[0]), shared);
    EXPECT_NE(notice.find("\"" + logs[0].string() + "\""), std::string::npos) << notice;
}

} // namespace
