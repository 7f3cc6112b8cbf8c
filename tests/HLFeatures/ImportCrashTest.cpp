// A copy import with delete-after-copy killed (SIGKILL) at several points,
// in a child process: the catalogue and the folders stay consistent, and a
// second run adds no image twice.
//
// The child is this test program again, running ImportCrashChild.Run with
// the folder of the parent's catalogue in ORVANEL_IMPORT_CRASH_DIR and the
// point to die at in ORVANEL_IMPORT_CRASH_POINT.
#include "DeathWatch.h"
#include "ImportEngineTestSupport.h"

#include "Data/FileSig.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "Platform/Trash/Trash.h"

#include <csignal>

#include <fstream>
#include <map>
#include <set>

namespace {

using namespace Testing;
using Data::theDataManager;

const char* const DIR_VARIABLE = "ORVANEL_IMPORT_CRASH_DIR";
const char* const POINT_VARIABLE = "ORVANEL_IMPORT_CRASH_POINT";

// Dies when the n-th image instance is announced (after n files were copied
// and catalogued, before the n-th source is deleted).
class DieAfterInstances : public Data::DataManager::DataManagerObserver {
public:
    explicit DieAfterInstances(int count) : left(count) { theDataManager.addObserver(this); }
    ~DieAfterInstances() { theDataManager.removeObserver(this); }
    void onSectionItemChanged(int32_t, Data::SectionCategory, Data::SectionItemChange kind, int32_t,
                              int32_t) override
    {
        if (kind == Data::ITEM_INSERTED && --left == 0)
            ::raise(SIGKILL);
    }

private:
    int left;
};

Import::ImportOptions crashOptions(const fs::path& disk)
{
    Import::ImportOptions options;
    options.importType = Import::ImportOptions::COPY_FOLDERS;
    options.chooseFolders.setFromPaths({disk / "src"});
    options.copyDestBaseFolder = Utils::pathToText(disk / "dest");
    options.copyToSubfolder = false;
    options.deleteSourceFilesAfterCopying = true;
    return options;
}

void trashInto(const fs::path& dir)
{
    Platform::Trash::setTrashFunction([dir](const fs::path& path, std::string&) {
        fs::create_directories(dir / "trash");
        fs::rename(path, dir / "trash" / path.filename());
        return Platform::Trash::TrashResult::Trashed;
    });
}

TEST(ImportCrashChild, Run)
{
    const char* dirText = std::getenv(DIR_VARIABLE);
    if (dirText == nullptr)
        GTEST_SKIP() << "runs only as the child of the crash tests";
    const fs::path dir = dirText;
    const std::string point = std::getenv(POINT_VARIABLE);
    useFakeSystemOf(dir);
    trashInto(dir);
    Data::theDataManager.setDatabaseFolder(dir);
    Data::theDataManager.init(1);
    FakeProgress progress;
    FakeMessageBoxes boxes;
    std::unique_ptr<DeathWatch> watch;
    std::unique_ptr<DieAfterInstances> instances;
    const int count = std::stoi(point.substr(point.find(':') + 1));
    if (point.rfind("write", 0) == 0 || point.rfind("published", 0) == 0)
        watch = std::make_unique<DeathWatch>(dir / "disk" / "dest", point.rfind("published", 0) == 0, count);
    else if (point.rfind("catalogued", 0) == 0)
        instances = std::make_unique<DieAfterInstances>(count);
    Import::ImportedItems items;
    Import::CImport engine;
    engine.importFiles(theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, crashOptions(dir / "disk"), items);
    // Not killed: the point lies past the end of the run.
    std::_Exit(3);
}

class ImportCrash : public ImportEngineTest {
protected:
    // Runs the child until it dies; the catalogue is closed meanwhile.
    int runChild(const std::string& point)
    {
        theDataManager.shutdown();
        const int status = runThisProgramAsChild("ImportCrashChild.Run", dir.path(),
                                                 {std::string(DIR_VARIABLE) + "=" + dir.path().string(),
                                                  std::string(POINT_VARIABLE) + "=" + point});
        theDataManager.init(1);
        return status;
    }

    std::map<std::string, std::string> originals;
    std::set<std::string> everyOriginal;
};

TEST_F(ImportCrash, AKilledCopyLeavesEverythingConsistentAndASecondRunAddsNothingTwice)
{
    const fs::path mobile = sampleDataDir() / "photos" / "mobile" / "jolla.jpg";
    if (!fs::exists(mobile))
        GTEST_SKIP() << "the sample photos are missing";
    const std::string big = readWholeFile(mobile);
    const char* points[] = {"catalogued:2", "write:1", "write:3", "published:2", "published:4"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        // A fresh source of five large photos, each unique.
        fs::remove_all(src());
        fs::create_directories(src() / "sub");
        originals.clear();
        for (int i = 0; i < 5; ++i) {
            const std::string name = (i < 3 ? "" : "sub/") + std::string("p") + std::to_string(i) + ".jpg";
            // A comment segment after the start of image makes the bytes unique.
            const std::string comment = std::string(point) + "#" + std::to_string(i);
            const size_t length = comment.size() + 2;
            const std::string bytes = big.substr(0, 2) + "\xff\xfe" + char(length >> 8) +
                                      char(length & 0xff) + comment + big.substr(2);
            std::ofstream(src() / name, std::ios::binary) << bytes;
            originals[name] = bytes;
            everyOriginal.insert(bytes);
        }
        const int64_t imagesBefore = imageCount();
        const int signal = runChild(point);
        EXPECT_EQ(signal, SIGKILL);

        // Every file record names a complete file of its revision.
        std::vector<int32_t> images;
        theDataManager.getAllImageIDs(images);
        for (int32_t imageID : images) {
            for (const auto& [revisionID, paths] : filesOf(imageID)) {
                Data::Revision revision;
                Data::theRevisionsManager.getRevision(revisionID, revision);
                for (const fs::path& path : paths) {
                    ASSERT_TRUE(fs::exists(path)) << path;
                    const std::string bytes = readWholeFile(path);
                    const Data::FileSig sig = Data::FileSig::ofBytes(bytes.data(), bytes.size());
                    EXPECT_TRUE(std::equal(sig.bytes.begin(), sig.bytes.end(), revision.fileSig.begin()))
                        << path;
                }
            }
        }
        // No final name in the destination holds an empty or partial copy.
        std::map<std::string, fs::path> copies;
        if (fs::exists(dest())) {
            for (const auto& entry : fs::recursive_directory_iterator(dest())) {
                if (!entry.is_regular_file() || Utils::isTemporaryFileName(entry.path()))
                    continue;
                const std::string bytes = readWholeFile(entry.path());
                EXPECT_TRUE(everyOriginal.count(bytes)) << entry.path();
                copies[bytes] = entry.path();
            }
        }
        // Each source still exists or has a complete, catalogued copy.
        for (const auto& [name, bytes] : originals) {
            if (fs::exists(src() / name))
                continue;
            ASSERT_TRUE(copies.count(bytes)) << name;
            EXPECT_NE(theDataManager.getFileByPath(copies[bytes]), Data::INVALID_ID) << name;
        }
        // Again, to the end: every photo is one image.
        trashInto(dir.path());
        run(crashOptions(disk()));
        EXPECT_EQ(imageCount(), imagesBefore + 5);
    }
}

} // namespace
