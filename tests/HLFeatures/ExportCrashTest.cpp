// An export to a folder killed (SIGKILL) in the middle, in a child process,
// unmodified and modified: no empty or partial file is left under a final
// name, every copy the catalogue took is whole, and a second run completes
// and removes what the killed one left in its temporary files.
//
// The child is this test program again, running ExportCrashChild.Run with
// the folder of the parent's catalogue in ORVANEL_EXPORT_CRASH_DIR, the
// point to die at in ORVANEL_EXPORT_CRASH_POINT ("write:<n>": the n-th
// temporary copy being written; "published:<n>": the n-th copy taking its
// name), the album in ORVANEL_EXPORT_CRASH_ALBUM, the destination in
// ORVANEL_EXPORT_CRASH_FOLDER and "1" in ORVANEL_EXPORT_CRASH_MODIFIED for
// modified copies.
#include "../Data/ImageCatalogueFixture.h"
#include "DeathWatch.h"

#include "Data/FileSig.h"
#include "Data/Section.h"
#include "HLFeatures/Export/CExport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <set>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

const char* const DIR_VARIABLE = "ORVANEL_EXPORT_CRASH_DIR";
const char* const POINT_VARIABLE = "ORVANEL_EXPORT_CRASH_POINT";
const char* const ALBUM_VARIABLE = "ORVANEL_EXPORT_CRASH_ALBUM";
const char* const MODIFIED_VARIABLE = "ORVANEL_EXPORT_CRASH_MODIFIED";
const char* const FOLDER_VARIABLE = "ORVANEL_EXPORT_CRASH_FOLDER";

ExportOptions crashOptions(const fs::path& folder, int32_t album, bool modified)
{
    ExportOptions options;
    options.showWelcomePage = false;
    options.albums.chosenAlbums.insert(album);
    options.destination.type = OutputDestination::DEST_FOLDER;
    options.destination.folder = folder;
    options.imageModifications.modifyImages = modified;
    options.imageModifications.outputOptions = ImageOutputOptions(320, 240);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    return options;
}

TEST(ExportCrashChild, Run)
{
    const char* dirText = std::getenv(DIR_VARIABLE);
    if (dirText == nullptr)
        GTEST_SKIP() << "runs only as the child of the crash tests";
    const fs::path dir = dirText;
    const std::string point = std::getenv(POINT_VARIABLE);
    Testing::useFakeSystemOf(dir);
    Data::theDataManager.setDatabaseFolder(dir);
    Data::theDataManager.init(1);
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    Testing::FakeProgress progress;
    Testing::FakeMessageBoxes boxes;
    const ExportOptions options = crashOptions(std::getenv(FOLDER_VARIABLE), std::stoi(std::getenv(ALBUM_VARIABLE)),
                                               std::string(std::getenv(MODIFIED_VARIABLE)) == "1");
    Testing::DeathWatch watch(options.destination.folder, point.rfind("published", 0) == 0,
                              std::stoi(point.substr(point.find(':') + 1)));
    // The run stays within a progress call of the watch.
    progress.onCall = [&watch](const std::wstring&) { watch.catchUp(); };
    CExport exporter;
    exporter.setOptions(options);
    exporter.run();
    watch.catchUp();
    // Not killed: the point lies past the end of the run.
    std::_Exit(3);
}

class ExportCrash : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        album = Data::theDataManager.createSection(L"Trip", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
                    ->getID();
        // Six photos, two of one name; each of its own size.
        for (int i = 0; i < 6; ++i) {
            const fs::path path = disk() / "photos" / std::to_string(i % 4) / ("p" + std::to_string(i / 4 + i % 2) + ".jpg");
            if (fs::exists(path))
                continue;
            const int32_t imageID = addImage({writePicture(path, 900 + 40 * i, 600 + 30 * i)});
            Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
            originals.insert(Testing::readWholeFile(path));
        }
    }

    // Runs the child until it dies; the catalogue is closed meanwhile.
    int runChild(const std::string& point, bool modified)
    {
        Data::theDataManager.shutdown();
        fs::create_directories(exported());
        const int status = Testing::runThisProgramAsChild(
            "ExportCrashChild.Run", dir.path(),
            {std::string(DIR_VARIABLE) + "=" + dir.path().string(), std::string(POINT_VARIABLE) + "=" + point,
             std::string(ALBUM_VARIABLE) + "=" + std::to_string(album),
             std::string(MODIFIED_VARIABLE) + "=" + (modified ? "1" : "0"),
             std::string(FOLDER_VARIABLE) + "=" + exported().string()});
        Data::theDataManager.init(1);
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
        return status;
    }

    // Each case exports into a folder of its own.
    fs::path exported() const { return disk() / ("Exported" + std::to_string(run)); }
    // Whole: an unmodified copy is one of the photos byte for byte; a
    // modified one a JPEG that ends where a JPEG ends and decodes.
    bool isWholeCopy(const fs::path& path, bool modified) const
    {
        const std::string bytes = Testing::readWholeFile(path);
        if (!modified)
            return originals.count(bytes) != 0;
        return bytes.size() > 4 && bytes.compare(bytes.size() - 2, 2, "\xff\xd9") == 0 &&
               !QImage(QString::fromStdString(path.string())).isNull();
    }

    int32_t album = Data::INVALID_ID;
    std::set<std::string> originals;
    int run = 0;
};

TEST_F(ExportCrash, AKilledExportLeavesNoPartialFileAndASecondRunCompletes)
{
    struct Case {
        const char* point;
        bool modified;
    };
    const Case cases[] = {{"write:2", false}, {"published:3", false}, {"write:2", true}, {"published:3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.modified ? " modified" : " unmodified"));
        ++run;
        EXPECT_EQ(runChild(c.point, c.modified), SIGKILL);

        // No final name holds an empty or partial copy.
        for (const auto& entry : fs::recursive_directory_iterator(exported())) {
            if (entry.is_regular_file() && !Utils::isTemporaryFileName(entry.path())) {
                EXPECT_TRUE(isWholeCopy(entry.path(), c.modified)) << entry.path();
            }
        }
        // Every file the catalogue took below the folder is there, whole,
        // with the bytes of its record.
        std::vector<int32_t> images;
        Data::theDataManager.getAllImageIDs(images);
        for (int32_t imageID : images) {
            const Data::Image copy = image(imageID);
            const fs::path path = copy.getActiveFile().getFullPath();
            if (path.string().rfind(exported().string(), 0) != 0)
                continue;
            ASSERT_TRUE(fs::exists(path)) << path;
            const std::string bytes = Testing::readWholeFile(path);
            const Data::FileSig sig = Data::FileSig::ofBytes(bytes.data(), bytes.size());
            EXPECT_EQ(sig.bytes, copy.getCurrentRevision().fileSig) << path;
        }

        // Again, to the end: every photo is exported, and nothing of the
        // killed run stays in a temporary file.
        CExport exporter;
        exporter.setOptions(crashOptions(exported(), album, c.modified));
        EXPECT_TRUE(exporter.run());
        EXPECT_EQ(exporter.getExportedImages().size(), 6u);
        for (const auto& entry : fs::recursive_directory_iterator(exported())) {
            EXPECT_FALSE(Utils::isTemporaryFileName(entry.path())) << entry.path();
        }
    }
}

} // namespace
