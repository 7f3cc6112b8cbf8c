// What lies on disk after a start beside a log of changes that belongs to
// another catalogue: the log and its shared memory are set aside together,
// under one name, and neither is read.
#include "DataTestSupport.h"

#include "Data/DataManager.h"
#include "Utils/Logging.h"
#include "Utils/Utils.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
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

bool keepsBirthTimes(const fs::path& file)
{
    struct statx probe {};
    return ::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &probe) == 0 && (probe.stx_mask & STATX_BTIME);
}

// A log older than the catalogue at its name is another catalogue's; its
// shared memory, which no time can tell, goes with it.
TEST_F(StrayLogSetAside, TheSharedMemoryOfALogOlderThanTheCatalogueGoesAsideWithIt)
{
    // An empty catalogue, closed, made elsewhere.
    const Testing::TempDir elsewhere;
    Data::theDataManager.setDatabaseFolder(elsewhere.path());
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();
    const std::string catalogue = Testing::readWholeFile(elsewhere / "Albums.vlb");
    Data::theDataManager.setDatabaseFolder(dir.path());

    const std::string log = "a log of another catalogue";
    const std::string shared = std::string(32768, '\x5a');
    dir.writeFile("Albums.vlb-wal", log);
    dir.writeFile("Albums.vlb-shm", shared);
    // The catalogue comes after its log: made anew, as a restore makes it.
    dir.writeFile("Albums.vlb", catalogue);
    if (!keepsBirthTimes(dir / "Albums.vlb"))
        GTEST_SKIP() << "the temp folder's file system keeps no birth times, by which the log's age is told";

    Data::theDataManager.init(1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 5) << "a new catalogue";
    const std::string notice = Utils::toUtf8(Data::theDataManager.takeStartupNotice());
    Data::theDataManager.shutdown();

    const auto logs = setAside(".vlb-wal");
    const auto shm = setAside(".vlb-shm");
    ASSERT_EQ(logs.size(), 1u);
    ASSERT_EQ(shm.size(), 1u) << "the shared memory stayed at the catalogue's name";
    EXPECT_EQ(logs[0].stem(), shm[0].stem()) << "set aside under two names";
    EXPECT_EQ(Testing::readWholeFile(logs[0]), log);
    EXPECT_EQ(Testing::readWholeFile(shm[0]), shared);
    EXPECT_NE(notice.find("\"" + (dir / "Albums.vlb-shm").string() + "\""), std::string::npos) << notice;
}

} // namespace
