// An import killed (SIGKILL) at several points, in a child process: a copy
// with delete-after-copy leaves the catalogue and the folders consistent and
// a second run adds no image twice; a folder catalogued in place ends, after
// two more runs, with the sections and placements of one clean run.
//
// The child is this test program again, running ImportCrashChild.Run with
// the folder of the parent's catalogue in ORVANEL_IMPORT_CRASH_DIR, the
// point to die at in ORVANEL_IMPORT_CRASH_POINT and, to catalogue a folder
// in place instead of copying, that folder in ORVANEL_IMPORT_CRASH_IN_PLACE.
#include "DeathWatch.h"
#include "ImportEngineTestSupport.h"

#include "Data/FileSig.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "Platform/Trash/Trash.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

using namespace Testing;
using Data::theDataManager;

const char* const IMPORT_DIR_VARIABLE = "ORVANEL_IMPORT_CRASH_DIR";
const char* const IMPORT_POINT_VARIABLE = "ORVANEL_IMPORT_CRASH_POINT";
const char* const IN_PLACE_VARIABLE = "ORVANEL_IMPORT_CRASH_IN_PLACE";

// Dies when the n-th item (an image or a section) is announced on a page:
// in a copy, after n files were copied and catalogued, before the n-th
// source is deleted.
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
    const char* dirText = std::getenv(IMPORT_DIR_VARIABLE);
    if (dirText == nullptr)
        GTEST_SKIP() << "runs only as the child of the crash tests";
    const fs::path dir = dirText;
    const std::string point = std::getenv(IMPORT_POINT_VARIABLE);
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
    Import::ImportOptions options = crashOptions(dir / "disk");
    if (const char* inPlace = std::getenv(IN_PLACE_VARIABLE)) {
        options = Import::ImportOptions();
        options.importType = Import::ImportOptions::CATALOG_FOLDERS;
        options.chooseFolders.setFromPaths({fs::path(inPlace)});
    }
    // The run stays within a progress call of the watch.
    progress.onCall = [&watch](const std::wstring&) {
        if (watch)
            watch->catchUp();
    };
    Import::ImportedItems items;
    Import::CImport engine;
    engine.importFiles(theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, options, items);
    if (watch)
        watch->catchUp();
    // Not killed: the point lies past the end of the run.
    std::_Exit(3);
}

class ImportCrash : public ImportEngineTest {
protected:
    // Runs the child until it dies; the catalogue is closed meanwhile.
    int runChild(const std::string& point, const fs::path& inPlace = {})
    {
        theDataManager.shutdown();
        std::vector<std::string> variables = {std::string(IMPORT_DIR_VARIABLE) + "=" + dir.path().string(),
                                              std::string(IMPORT_POINT_VARIABLE) + "=" + point};
        if (!inPlace.empty())
            variables.push_back(std::string(IN_PLACE_VARIABLE) + "=" + inPlace.string());
        const int ended = runThisProgramAsChild("ImportCrashChild.Run", dir.path(), variables);
        theDataManager.init(1);
        return ended;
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

// Cataloguing a folder in place, killed at several moments (just after its
// section was made, among the first photos, in the middle of a subfolder,
// near the end), then run twice more: one section of the folder's name,
// each photo placed once, none lost, every section with its title image -
// what one clean run of the same tree gives.
TEST_F(ImportCrash, AFolderCataloguedInPlaceAndKilledEndsAsOneCleanRunAfterTwoMore)
{
    using Strings = std::vector<std::string>;
    const int32_t root = theDataManager.getRootSectionID();
    int unique = 1;
    const auto makeTree = [&](const std::string& name) {
        for (const char* rel : {"a1.jpg", "a2.jpg", "a3.jpg", "B/b1.jpg", "B/b2.jpg", "B/b3.jpg", "C/c1.jpg",
                                "C/D/d1.jpg"})
            photo(src() / name / rel, unique++);
        return src() / name;
    };
    // The sections of the tree below the root, each as its path, its
    // sorted page and whether it has a title image; and how many sections
    // of the top name the root holds.
    const auto outcome = [&](const std::string& name) {
        Strings out;
        int sameName = 0;
        for (const Data::Section* child : theDataManager.getSection(root)->getSubsections())
            sameName += Utils::toUtf8(child->getName()) == name;
        out.push_back("sections named so: " + std::to_string(sameName));
        std::function<void(int32_t, const std::string&)> describe = [&](int32_t id, const std::string& path) {
            Strings page = contents(id);
            std::sort(page.begin(), page.end());
            std::string line = path + (theDataManager.getSection(id)->hasTitleImage() ? " (title):" : ":");
            for (const std::string& item : page)
                line += " " + item;
            out.push_back(line);
            for (const Data::Section* child : theDataManager.getSection(id)->getSubsections())
                describe(child->getID(), path + "/" + Utils::toUtf8(child->getName()));
        };
        const int32_t top = subsection(root, name);
        if (top != Data::INVALID_ID)
            describe(top, "top");
        return out;
    };

    int64_t images = imageCount(), instances = instanceCount();
    run(catalogOptions({makeTree("Clean")}));
    const Strings clean = outcome("Clean");
    const int64_t cleanImages = imageCount() - images, cleanInstances = instanceCount() - instances;
    ASSERT_EQ(cleanImages, 8);
    // The run announces 12 items: 4 sections and 8 photos.
    for (int killAt : {1, 2, 5, 8, 11}) {
        SCOPED_TRACE(killAt);
        const std::string name = "Trip" + std::to_string(killAt);
        const fs::path top = makeTree(name);
        images = imageCount();
        instances = instanceCount();
        EXPECT_EQ(runChild("catalogued:" + std::to_string(killAt), top), SIGKILL);
        for (int i = 0; i < 2; ++i)
            run(catalogOptions({top}));
        EXPECT_EQ(outcome(name), clean);
        EXPECT_EQ(imageCount() - images, cleanImages);
        EXPECT_EQ(instanceCount() - instances, cleanInstances);
    }
}

} // namespace
