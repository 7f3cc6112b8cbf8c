// What lies on disk after a run whose catalogue file, which has a second
// hard link elsewhere, is replaced at its name while open: the file keeps a
// name (the other link), but not the one the program opened, so the close
// must not take the old name's "(deleted)" form for a place to point to.
#include "DataTestSupport.h"

#include "Data/DataManager.h"
#include "Platform/Database/Connection.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/FileUtils.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

class CatalogueSecondLink : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        Logging::Logger::destroyInstance();
        AlbumDatabaseTest::SetUp();
    }
};

TEST_F(CatalogueSecondLink, ReplacedWhileOpenTheChangesGoToAFileThatIsThereAndTheNewFileIsLeftAlone)
{
    Data::theDataManager.init(1);
    Data::theDataManager.takeStartupNotice();
    exec("INSERT INTO Images VALUES(1001, 0, NULL, NULL, zeroblob(100), 0, NULL, 'before.jpg', NULL)");

    // A second name for the open file, then another file put at its first
    // name, as a sync tool does.
    const fs::path second = dir / "Second link.vlb";
    fs::create_hard_link(databasePath(), second);
    fs::copy_file(databasePath(), dir / "incoming");
    fs::rename(dir / "incoming", databasePath());
    const std::string putThere = Testing::readWholeFile(databasePath());
    exec("INSERT INTO Images VALUES(1002, 0, NULL, NULL, zeroblob(100), 0, NULL, 'after.jpg', NULL)");

    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Data::theDataManager.shutdown());
    const std::string terminal = testing::internal::GetCapturedStderr();
    const std::string notice = Utils::toUtf8(Data::theDataManager.takeShutdownNotice());

    EXPECT_EQ(Testing::readWholeFile(databasePath()), putThere) << "the file put in its place was written";
    EXPECT_EQ(notice.find("(deleted)"), std::string::npos) << notice;

    // Where the next start is told the catalogue went: a file that is
    // there, named in the message, holding both changes.
    const fs::path now =
        Utils::pathFromText(Preferences::root().node(L"/Settings").get(L"Catalogue Left To", tstring()));
    ASSERT_FALSE(now.empty()) << notice;
    ASSERT_TRUE(fs::is_regular_file(now)) << now << "\n" << notice;
    EXPECT_NE(notice.find("\"" + now.string() + "\""), std::string::npos) << notice;
    Utils::DB::Connection held;
    held.open(now, Utils::DB::Connection::OpenMode::ReadOnly);
    EXPECT_EQ(Testing::queryInt(held, L"SELECT count(*) FROM Images WHERE image_id IN (1001, 1002)"), 2);
    EXPECT_EQ(Testing::queryRows(held, L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
    held.close();

    // No log is left at the name to be replayed onto the file put there.
    for (const char* log : {"-wal", "-shm"})
        EXPECT_FALSE(fs::exists(databasePath().string() + log)) << log;
}

} // namespace
