#include "ImportEngineTestSupport.h"

#include "Commands/ImportFilesCmd.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Import/ImportEngineFactory.h"
#include "HLFeatures/Import/ReadAheadFeed.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "Support/TempDir.h"
#include "Thumbnails/ThumbnailsCache.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

namespace {

using namespace Testing;
using Data::CATEG_NOT_USED;
using Data::CATEG_USED;
using Data::theDataManager;
using Strings = std::vector<std::string>;

int32_t rootSectionID()
{
    return theDataManager.getRootSectionID();
}

TEST_F(ImportEngineTest, FoldersWithImagesBecomeSortedSectionsAndTheTopOneIsTheResult)
{
    photo(src() / "A/B/late.jpg", 1, 300);
    photo(src() / "A/B/early.jpg", 2, 100);
    photo(src() / "A/B/middle.jpg", 3, 200);
    textFile(src() / "A/C/readme.txt");
    const int32_t result = run(catalogOptions({src() / "A"}));

    const int32_t a = subsection(rootSectionID(), "A");
    ASSERT_NE(a, Data::INVALID_ID);
    EXPECT_EQ(result, a);
    EXPECT_EQ(contents(a), Strings{"[B]"});
    const int32_t b = subsection(a, "B");
    EXPECT_EQ(contents(b), (Strings{"early.jpg", "middle.jpg", "late.jpg"}));
    EXPECT_TRUE(theDataManager.getSection(b)->hasTitleImage());
    EXPECT_EQ(subsection(a, "C"), Data::INVALID_ID);
    // The target lists the one item it received: the new section.
    EXPECT_EQ(items.usedItems.size(), 1u);
    EXPECT_FALSE(progressWaitedForClose());
}

TEST_F(ImportEngineTest, LooseFilesWithAFolderGoIntoTheTargetAndGiveNoSection)
{
    const fs::path loose = photo(src() / "loose.jpg", 1);
    photo(src() / "F/f.jpg", 2);
    const int32_t result = run(catalogOptions({src() / "F", loose}));
    EXPECT_EQ(result, Data::INVALID_ID);
    EXPECT_EQ(contents(rootSectionID()), (Strings{"loose.jpg", "[F]"}));
    EXPECT_EQ(items.usedItems.size(), 2u);
}

TEST_F(ImportEngineTest, ImagesGoWhereTheDropPositionSays)
{
    photo(src() / "old/o1.jpg", 1);
    photo(src() / "old/o2.jpg", 2);
    photo(src() / "old/Sub/s.jpg", 3);
    run(catalogOptions({src() / "old"}));
    const int32_t old = subsection(rootSectionID(), "old");
    ASSERT_EQ(contents(old), (Strings{"o1.jpg", "o2.jpg", "[Sub]"}));
    Data::Section* section = theDataManager.getSection(old);
    const int32_t second = (*std::next(section->getContents(CATEG_USED).begin()))->getContentItemID();

    struct Row {
        const char* name;
        Data::SectionCategory categ;
        bool atSecond;
        Strings page;
        Strings shoebox;
    };
    const Row rows[] = {
        {"before the second item", CATEG_USED, true, {"o1.jpg", "n1.jpg", "n2.jpg", "o2.jpg", "[Sub]"}, {}},
        {"no position: before the trailing subsections", CATEG_USED, false,
         {"o1.jpg", "o2.jpg", "n1.jpg", "n2.jpg", "[Sub]"}, {}},
        {"shoebox: appended", CATEG_NOT_USED, false, {"o1.jpg", "o2.jpg", "[Sub]"}, {"n1.jpg", "n2.jpg"}},
    };
    int unique = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = src() / ("new" + std::to_string(unique));
        const fs::path n1 = photo(folder / "n1.jpg", unique++);
        const fs::path n2 = photo(folder / "n2.jpg", unique++);
        const int32_t before = imageCount();
        run(catalogOptions({n1, n2}), old, row.categ,
            row.atSecond ? second : Data::DataManager::POSITION_UNSPECIFIED);
        EXPECT_EQ(imageCount(), before + 2);
        EXPECT_EQ(contents(old, CATEG_USED), row.page);
        EXPECT_EQ(contents(old, CATEG_NOT_USED), row.shoebox);
        // Back to the start for the next row.
        std::vector<int32_t> created = items.usedItems;
        Data::SavedItemsList saved;
        if (!items.usedItems.empty())
            theDataManager.deleteSectionItems(old, CATEG_USED, items.usedItems, saved);
        if (!items.notUsedItems.empty())
            theDataManager.deleteSectionItems(old, CATEG_NOT_USED, items.notUsedItems, saved);
    }
}

TEST_F(ImportEngineTest, FoldersThatGiveNothingNewLeaveNoSection)
{
    photo(src() / "A/a1.jpg", 1);
    photo(src() / "A/a2.jpg", 2);
    // A name the catalogue cannot record is refused, and the user goes on.
    photo(src() / "Bad" / "caf\xe9.jpg", 3);
    run(catalogOptions({src() / "A"}));
    ASSERT_EQ(contents(rootSectionID()), Strings{"[A]"});
    const int64_t images = imageCount(), instances = instanceCount();

    // Again: every file is already there, and the folder of broken files
    // yields nothing either.
    progress.calls.clear();
    boxes.answers = {194};
    const int32_t result = run(catalogOptions({src() / "A", src() / "Bad"}));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    // The message names the folder that holds the file.
    EXPECT_NE(boxes.dialogs[0].text.find(L"\"" + Utils::pathToText(src() / "Bad") + L"\" holds a file whose name is not "
                                         L"valid UTF-8"),
              tstring::npos)
        << Utils::toUtf8(boxes.dialogs[0].text);
    EXPECT_EQ(result, Data::INVALID_ID);
    EXPECT_EQ(contents(rootSectionID()), Strings{"[A]"});
    EXPECT_EQ(imageCount(), images);
    EXPECT_EQ(instanceCount(), instances);
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(progress.lines[0], L"The image files found that could be read are already in the albums.");
    EXPECT_EQ(progress.lines[1], L"Files that could not be read: 1");
    EXPECT_TRUE(progressWaitedForClose());
}

// An import that adds nothing says why: nothing was found, everything found
// is in the albums already, or some or all of it could not be read (those
// files are then named, each with why, in the run's closing report).
TEST_F(ImportEngineTest, AnImportThatAddsNothingSaysWhy)
{
    photo(src() / "Known/k1.jpg", 1);
    photo(src() / "Known/k2.jpg", 2);
    textFile(src() / "Known/notes.txt");
    const fs::path random = textFile(src() / "Broken/random.jpg", std::string(600, '\x5a'));
    const fs::path truncated = textFile(src() / "Broken/truncated.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
    fs::create_directories(src() / "Empty");
    run(catalogOptions({src() / "Known", src() / "Broken"}));
    ASSERT_FALSE(items.isEmpty());

    const tstring unread = L"Files that could not be read: 2\n" + Utils::pathToText(random) + L": not a picture\n" +
                           Utils::pathToText(truncated) + L": damaged picture";
    const struct {
        std::vector<fs::path> folders;
        const wchar_t* first;
        const wchar_t* second;
        bool reports; // the lines go into the report, which names the files
    } cases[] = {
        {{src() / "Empty"}, L"No image files found.", L"", false},
        {{src() / "Known"}, L"The image files found are already in the albums.", L"", false},
        {{src() / "Known", src() / "Broken"}, L"The image files found that could be read are already in the albums.",
         L"", true},
        {{src() / "Broken"}, L"None of the image files found could be read.", L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.first));
        progress.calls.clear();
        boxes.dialogs.clear();
        run(catalogOptions(c.folders));
        EXPECT_TRUE(items.isEmpty());
        if (!c.reports) {
            EXPECT_TRUE(boxes.dialogs.empty());
            EXPECT_EQ(progress.lines[0], c.first);
            EXPECT_EQ(progress.lines[1], c.second);
            EXPECT_TRUE(progressWaitedForClose());
            continue;
        }
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, tstring(c.first) + L"\n\n" + unread);
        EXPECT_FALSE(progressWaitedForClose()) << "the report came with a second window to close";
    }
}

// An import, a drop or a search that leaves out a disc saved as a folder
// (a backup, never imported) names it at its end, with why, after whatever
// else the end says; a run that meets no disc ends as it did.
TEST_F(ImportEngineTest, TheDiscFoldersLeftOutAreNamedWithWhy)
{
    const fs::path disc = src() / "Backup" / "Photos";
    const fs::path disc2 = src() / "Backup" / "Photos #2";
    for (const fs::path& folder : {disc, disc2}) {
        textFile(folder / Utils::pathFromText(Data::SimulatedDrive::INFO_FILE_NAME),
                 Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R,
                                                                700 * Data::SimulatedDrive::MEBIBYTE, 0, L"Photos", 7)));
    }
    photo(disc / "Trip" / "beach.jpg", 1);
    const fs::path dropped = photo(disc / "top.jpg", 2);
    photo(disc2 / "Trip" / "sunset.jpg", 3);
    photo(src() / "Mine" / "own.jpg", 4);
    photo(src() / "Other" / "other.jpg", 5);
    const fs::path words = textFile(src() / "Words" / "words.jpg", "no picture here, only words");
    const tstring why = L"a disc saved as a folder: a backup, never imported.";
    const tstring oneDisc = L"Left out \"" + Utils::pathToText(disc) + L"\": " + why;

    const struct {
        const char* what;
        std::vector<fs::path> chosen;
        bool imports;
        tstring first;
        tstring second; // or the report's text, when there is one
        bool reports;
    } cases[] = {
        {"a disc ticked", {disc}, false, L"No image files found.", oneDisc, false},
        {"a folder in a disc ticked", {disc / "Trip"}, false, L"No image files found.", oneDisc, false},
        {"a disc's photo dropped", {dropped}, false, L"No image files found.", oneDisc, false},
        {"discs among photos", {src() / "Backup", src() / "Mine"}, true,
         L"Left out 2 folders, each " + why.substr(0, why.size() - 1) + L":",
         Utils::pathToText(disc) + L"\n" + Utils::pathToText(disc2), false},
        {"a disc beside a file that is no picture", {disc, src() / "Words"}, false, L"",
         L"None of the image files found could be read.\n" + oneDisc + L"\n\nFiles that could not be read: 1\n" +
             Utils::pathToText(words) + L": not a picture",
         true},
        {"no disc met", {src() / "Other"}, true, L"", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        progress.calls.clear();
        progress.lines[0] = progress.lines[1] = L"";
        boxes.dialogs.clear();
        run(catalogOptions(c.chosen));
        EXPECT_EQ(items.isEmpty(), !c.imports);
        if (c.reports) {
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            EXPECT_EQ(boxes.dialogs[0].text, c.second);
            continue;
        }
        EXPECT_TRUE(boxes.dialogs.empty());
        if (c.first.empty()) {
            EXPECT_FALSE(progressWaitedForClose()) << "nothing to say: the window closes";
            continue;
        }
        EXPECT_EQ(progress.lines[0], c.first);
        EXPECT_EQ(progress.lines[1], c.second);
        EXPECT_TRUE(progressWaitedForClose()) << "the end is said in a window the user closes";
    }
    EXPECT_EQ(imageAt(disc / "Trip" / "beach.jpg"), Data::INVALID_ID);
    EXPECT_EQ(imageAt(dropped), Data::INVALID_ID);
}

// Every import ends with the same report of the files it could not read as
// pictures, each named with why, whatever else it imported; such a file is
// neither catalogued nor copied (and a copy import leaves its source).
TEST_F(ImportEngineTest, FilesThatAreNoPicturesAreNamedWithWhyAndLeftOut)
{
    const struct {
        const char* kind;
        bool copies;
    } cases[] = {{"linked", false}, {"copied", true}};
    int unique = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path folder = src() / c.kind;
        photo(folder / "good.jpg", ++unique);
        const fs::path empty = textFile(folder / "empty.jpg", "");
        const fs::path text = textFile(folder / "notes.jpg", "no picture here, only words");
        const fs::path damaged = textFile(folder / "damaged.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        const fs::path bitmap = textFile(folder / "cut.bmp", "BM\x10");
        Import::ImportOptions options = c.copies ? copyOptions({folder}) : catalogOptions({folder});
        // A copy import that deletes its sources still leaves these.
        options.deleteSourceFilesAfterCopying = c.copies;
        boxes.dialogs.clear();
        progress.calls.clear();
        run(options);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        const tstring& report = boxes.dialogs[0].text;
        EXPECT_EQ(report.rfind(L"Files that could not be read: 4\n", 0), 0u) << Utils::toUtf8(report);
        const std::pair<fs::path, const wchar_t*> named[] = {
            {empty, L"empty file"},
            {text, L"not a picture"},
            {damaged, L"damaged picture"},
            {bitmap, L"damaged picture"},
        };
        for (const auto& [path, why] : named) {
            EXPECT_NE(report.find(L"\n" + Utils::pathToText(path) + L": " + why), tstring::npos)
                << Utils::toUtf8(report);
            EXPECT_EQ(theDataManager.getFileByPath(path), Data::INVALID_ID) << path;
            EXPECT_TRUE(fs::exists(path)) << path << " was taken from the source";
            EXPECT_FALSE(fs::exists(dest() / c.kind / path.filename())) << path << " was copied";
        }
        // The test folder's random name may hold "0x" itself.
        EXPECT_EQ(Testing::withoutTestFolderNames(report).find(L"0x"), tstring::npos)
            << "raw bytes in " << Utils::toUtf8(report);
        const fs::path good = c.copies ? dest() / c.kind / "good.jpg" : folder / "good.jpg";
        EXPECT_NE(theDataManager.getFileByPath(good), Data::INVALID_ID);
        EXPECT_FALSE(items.isEmpty());
        // The photo came in: the report stands alone, with no window to close.
        EXPECT_EQ(Testing::withoutTestFolderNames(report).find(L"albums"), tstring::npos);
        EXPECT_FALSE(progressWaitedForClose());
    }
    EXPECT_EQ(imageCount(), 2);

    // Many such files: the first ones named, the rest counted.
    for (int i = 0; i < 25; ++i)
        textFile(src() / "words" / ("w" + std::to_string(100 + i) + ".jpg"));
    boxes.dialogs.clear();
    run(catalogOptions({src() / "words"}));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    const tstring& many = boxes.dialogs[0].text;
    EXPECT_NE(many.find(L"Files that could not be read: 25\n"), tstring::npos);
    EXPECT_EQ(std::count(many.begin(), many.end(), L'\n'), 2 + 20 + 1) << Utils::toUtf8(many);
    EXPECT_NE(many.find(L"\n... and 5 more (the log names them all)."), tstring::npos) << Utils::toUtf8(many);
}

TEST_F(ImportEngineTest, NothingFoundMakesNoUndoStep)
{
    fs::create_directories(src() / "empty");
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);
    auto options = std::make_shared<Import::ImportOptions>(catalogOptions({src() / "empty"}));
    Commands::ImportFilesCmd command(false, rootSectionID(), CATEG_USED,
                                     Data::DataManager::POSITION_UNSPECIFIED, options, false);
    EXPECT_FALSE(command.execute(true));
    Commands::ImportFilesCmd::setEngineFactory(nullptr);
    EXPECT_EQ(progress.lines[0], L"No image files found.");
    EXPECT_TRUE(progressWaitedForClose());
}

// Cancels the run once the catalogue announced `count` new instances.
class CancelAfterInstances : public Data::DataManager::DataManagerObserver {
public:
    CancelAfterInstances(FakeProgress& progress, int count) : progress(progress), left(count)
    {
        theDataManager.addObserver(this);
    }
    ~CancelAfterInstances() { theDataManager.removeObserver(this); }
    void onSectionItemChanged(int32_t, Data::SectionCategory, Data::SectionItemChange kind, int32_t,
                              int32_t) override
    {
        if (kind == Data::ITEM_INSERTED && --left == 0)
            progress.cancelled = true;
    }

private:
    FakeProgress& progress;
    int left;
};

TEST_F(ImportEngineTest, ACancelledRunKeepsWhatItImportedAsOneUndoStep)
{
    for (int i = 0; i < 5; ++i)
        photo(src() / "many" / ("p" + std::to_string(i) + ".jpg"), i);
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);
    auto options = std::make_shared<Import::ImportOptions>(
        catalogOptions({src() / "many" / "p0.jpg", src() / "many" / "p1.jpg",
                        src() / "many" / "p2.jpg", src() / "many" / "p3.jpg"}));
    Commands::ImportFilesCmd command(false, rootSectionID(), CATEG_USED,
                                     Data::DataManager::POSITION_UNSPECIFIED, options, false);
    {
        CancelAfterInstances cancel(progress, 2);
        EXPECT_TRUE(command.execute(true));
    }
    Commands::ImportFilesCmd::setEngineFactory(nullptr);
    EXPECT_EQ(contents(rootSectionID()), (Strings{"p0.jpg", "p1.jpg"}));
    EXPECT_FALSE(progressWaitedForClose());
    EXPECT_TRUE(command.undo());
    EXPECT_TRUE(contents(rootSectionID()).empty());
    EXPECT_TRUE(command.execute(false));
    EXPECT_EQ(contents(rootSectionID()), (Strings{"p0.jpg", "p1.jpg"}));
}

// Importing a folder again, after it grew or after a cancelled run, ends
// with the sections and placements of one clean run.
TEST_F(ImportEngineTest, RepeatedImportsOfAFolderEndAsOneCleanRun)
{
    photo(src() / "A/a1.jpg", 1);
    photo(src() / "A/B/b1.jpg", 2);
    run(catalogOptions({src() / "A"}));
    photo(src() / "A/a2.jpg", 3);
    photo(src() / "A/B/b2.jpg", 4);
    for (int i = 0; i < 3; ++i)
        run(catalogOptions({src() / "A"}));
    EXPECT_EQ(contents(rootSectionID()), Strings{"[A]"});
    const int32_t a = subsection(rootSectionID(), "A");
    Strings inA = contents(a);
    std::sort(inA.begin(), inA.end());
    EXPECT_EQ(inA, (Strings{"[B]", "a1.jpg", "a2.jpg"}));
    Strings inB = contents(subsection(a, "B"));
    std::sort(inB.begin(), inB.end());
    EXPECT_EQ(inB, (Strings{"b1.jpg", "b2.jpg"}));
    EXPECT_EQ(imageCount(), 4);

    for (int i = 0; i < 4; ++i)
        photo(src() / "C/D" / ("c" + std::to_string(i) + ".jpg"), 10 + i);
    {
        CancelAfterInstances cancel(progress, 2);
        run(catalogOptions({src() / "C"}));
    }
    progress.cancelled = false;
    for (int i = 0; i < 3; ++i)
        run(catalogOptions({src() / "C"}));
    EXPECT_EQ(contents(rootSectionID()), (Strings{"[A]", "[C]"}));
    const int32_t c = subsection(rootSectionID(), "C");
    EXPECT_EQ(contents(c), Strings{"[D]"});
    EXPECT_EQ(contents(subsection(c, "D")).size(), 4u);
    EXPECT_EQ(imageCount(), 8);
}

TEST_F(ImportEngineTest, CopiesLandInTheDestinationAndAreCatalogued)
{
    photo(src() / "trip/a.jpg", 1, 10);
    photo(src() / "trip/day2/b.jpg", 2, 20);
    textFile(src() / "trip/notes.txt");
    Import::ImportOptions options = copyOptions({src() / "trip"});
    options.copyNonImageFiles = true;
    run(options);
    EXPECT_TRUE(fs::exists(dest() / "trip/a.jpg"));
    EXPECT_TRUE(fs::exists(dest() / "trip/day2/b.jpg"));
    EXPECT_TRUE(fs::exists(dest() / "trip/notes.txt"));
    // The modified times to the nanosecond.
    for (const char* rel : {"a.jpg", "day2/b.jpg", "notes.txt"}) {
        struct stat from {}, to {};
        ASSERT_EQ(::stat((src() / "trip" / rel).c_str(), &from), 0);
        ASSERT_EQ(::stat((dest() / "trip" / rel).c_str(), &to), 0);
        EXPECT_EQ(from.st_mtim.tv_sec, to.st_mtim.tv_sec) << rel;
        EXPECT_EQ(from.st_mtim.tv_nsec, to.st_mtim.tv_nsec) << rel;
    }
    const int32_t trip = subsection(rootSectionID(), "trip");
    EXPECT_EQ(contents(trip), (Strings{"a.jpg", "[day2]"}));
    EXPECT_EQ(theDataManager.getFileByPath(dest() / "trip/notes.txt"), Data::INVALID_ID);
    const int32_t fileID = theDataManager.getFileByPath(dest() / "trip/a.jpg");
    EXPECT_NE(fileID, Data::INVALID_ID);
    EXPECT_EQ(imageCount(), 2);

    // The same folder again: the photos are there already and are not
    // copied again (the other files are, beside them), no image twice.
    run(options);
    EXPECT_FALSE(fs::exists(dest() / "trip-1"));
    EXPECT_FALSE(fs::exists(dest() / "trip/a-1.jpg"));
    EXPECT_TRUE(fs::exists(dest() / "trip/notes-1.txt"));
    EXPECT_EQ(imageCount(), 2);
    EXPECT_EQ(contents(rootSectionID()), Strings{"[trip]"});
}

// The read-ahead is handed a window of the next files as the import goes,
// and a folder's files go once imported: a folder of more files than the
// window, with a folder below it, comes in whole and in order, linked or
// copied.
TEST_F(ImportEngineTest, AFolderOfMoreFilesThanTheReadAheadsWindowComesInWhole)
{
    const int many = int(Import::ReadAheadFeed::DEFAULT_WINDOW) + 5;
    Strings names, subNames;
    for (int i = 0; i < many; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        photo(src() / "many" / name, i, i);
        names.push_back(name);
    }
    for (const char* name : {"s1.jpg", "s2.jpg", "s3.jpg"})
        subNames.push_back(photo(src() / "many/sub" / name, many + int(subNames.size()), many + 10).filename());
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "copy" : "in place");
        Import::ImportOptions options = copies ? copyOptions({src() / "many"}) : catalogOptions({src() / "many"});
        const int32_t album =
            theDataManager.createSection(copies ? L"Copied" : L"Linked", rootSectionID(), Data::INVALID_ID)->getID();
        run(options, album);
        const int32_t section = subsection(album, "many");
        ASSERT_NE(section, Data::INVALID_ID);
        Strings images = contents(section);
        images.erase(std::remove(images.begin(), images.end(), "[sub]"), images.end());
        EXPECT_EQ(images, names);
        EXPECT_EQ(contents(subsection(section, "sub")), subNames);
        EXPECT_EQ(imageCount(), many + 3) << "the copies are known as the same images";
    }
}

// The thumbnails go to the cache's writer, the cache in bulk mode
// meanwhile; once the writer is done they are all stored and committed
// (fewer than a bulk commit's worth here: only the end of bulk mode commits
// them), and bulk mode is over.
TEST_F(ImportEngineTest, AnImportsThumbnailsAreCommittedWhenItEnds)
{
    photo(src() / "few/a.jpg", 1);
    photo(src() / "few/b.jpg", 2);
    photo(src() / "few/c.jpg", 3);
    ThumbnailsCache& cache = theDataManager.getThumbnailsCache();
    theDataManager.waitForThumbnailWrites();
    const size_t before = cache.cachedImages.size();
    run(catalogOptions({src() / "few"}));
    theDataManager.waitForThumbnailWrites();
    EXPECT_FALSE(cache.isInBulkMode());
    EXPECT_EQ(cache.cachedImages.size(), before + 3);
    EXPECT_EQ(cache.uncommittedChanges(), 0);
}

TEST_F(ImportEngineTest, ACopyOfACataloguedImageBecomesItsActiveFile)
{
    const fs::path original = photo(src() / "cat/x.jpg", 1);
    run(catalogOptions({src() / "cat"}));
    ASSERT_EQ(imageCount(), 1);
    Import::ImportOptions options = copyOptions({src() / "cat"});
    options.deleteSourceFilesAfterCopying = true;
    photo(src() / "cat/inner/y.jpg", 2);
    textFile(src() / "cat/keep/stays.txt");
    run(options);
    EXPECT_EQ(imageCount(), 2);
    const int32_t copyID = theDataManager.getFileByPath(dest() / "cat/x.jpg");
    ASSERT_NE(copyID, Data::INVALID_ID);
    std::vector<int32_t> all;
    theDataManager.getAllImageIDs(all);
    int activeOnCopies = 0;
    for (int32_t id : all)
        activeOnCopies += image(id).getActiveFile().getFullPath().string().find(dest().string()) == 0;
    EXPECT_EQ(activeOnCopies, 2);
    // The sources went to the trash and were forgotten; the emptied folder
    // went too, the one that still holds a file stayed.
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(theDataManager.getFileByPath(original), Data::INVALID_ID);
    EXPECT_FALSE(fs::exists(src() / "cat/inner"));
    EXPECT_TRUE(fs::exists(src() / "cat/keep/stays.txt"));
    EXPECT_TRUE(fs::exists(src() / "cat"));
    EXPECT_GE(trashed.size(), 2u);
}

TEST_F(ImportEngineTest, SameNamesIntoOneFlatFolderAreNumbered)
{
    photo(src() / "one/IMG.jpg", 1);
    photo(src() / "two/IMG.jpg", 2);
    Import::ImportOptions options = copyOptions({src() / "one", src() / "two"});
    options.importType = Import::ImportOptions::COPY_CAMERA;
    options.camera.type = Import::CameraInfo::DRIVE_CAMERA;
    options.copyToSubfolder = true;
    options.copyDestSubfolder = L"Card";
    run(options);
    EXPECT_TRUE(fs::exists(dest() / "Card/IMG.jpg"));
    EXPECT_TRUE(fs::exists(dest() / "Card/IMG-1.jpg"));
    const int32_t card = subsection(rootSectionID(), "Card");
    EXPECT_EQ(contents(card).size(), 2u);
}

// Two files of the same 255-byte name into one folder: the second one's
// number fits, the name shortened at a character boundary.
TEST_F(ImportEngineTest, ANumberedCopyOfALongNameStillFits)
{
    std::string accents;
    for (int i = 0; i < 125; ++i)
        accents += "\xc3\xa9";
    const std::string longName = accents + "b.jpg"; // 255 bytes
    const std::string numbered = accents.substr(0, 248) + "-1.jpg";
    for (const bool fromCamera : {false, true}) {
        SCOPED_TRACE(fromCamera ? "camera" : "folders");
        const fs::path one = photo(src() / (fromCamera ? "c1" : "f1") / longName, fromCamera ? 1 : 3);
        const fs::path two = photo(src() / (fromCamera ? "c2" : "f2") / longName, fromCamera ? 2 : 4);
        Import::ImportOptions options = copyOptions({one, two});
        if (fromCamera) {
            options = copyOptions({one.parent_path(), two.parent_path()});
            options.importType = Import::ImportOptions::COPY_CAMERA;
            options.camera.type = Import::CameraInfo::DRIVE_CAMERA;
        }
        options.copyToSubfolder = true;
        options.copyDestSubfolder = fromCamera ? L"Card" : L"Loose";
        boxes.answers = {};
        run(options);
        const fs::path folder = dest() / (fromCamera ? "Card" : "Loose");
        EXPECT_TRUE(fs::exists(folder / longName));
        EXPECT_TRUE(fs::exists(folder / numbered));
        EXPECT_TRUE(boxes.dialogs.empty()) << Utils::toUtf8(boxes.dialogs.empty() ? L"" : boxes.dialogs[0].text);
    }
    EXPECT_EQ(imageCount(), 4);
}

TEST_F(ImportEngineTest, LeftoversOfAnInterruptedCopyAreNeverImportedAndAreCleanedUp)
{
    photo(src() / "s/a.jpg", 1);
    fs::create_directories(dest() / "s");
    // A copy whose writer died (no process has that id).
    const fs::path leftover = dest() / "s" / ".orvanel-2147483646-0.tmp";
    const Utils::Buffer bytes = pictureBytes("x.jpg", 50, 30);
    std::ofstream(leftover, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.length()));
    ASSERT_TRUE(Utils::isTemporaryFileName(leftover));
    run(catalogOptions({dest() / "s"}));
    EXPECT_EQ(imageCount(), 0);
    Import::ImportOptions options = copyOptions({src() / "s/a.jpg"});
    options.copyDestBaseFolder = Utils::pathToText(dest() / "s");
    run(options);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(dest() / "s/a.jpg"));
}

// What an import adds counts wherever it lands: below an album that was there
// before (the day's album of a second Copy From Folders, the album of a
// folder catalogued before), the end says how many went in and calls no
// file unreadable that was read; only the files that could not be read
// are named so.
TEST_F(ImportEngineTest, TheEndCountsTheImagesAddedToAlbumsThatWereThere)
{
    photo(src() / "Morning/m1.jpg", 1);
    Import::ImportOptions day = copyOptions({src() / "Morning"});
    day.copyToSubfolder = true;
    day.copyDestSubfolder = L"2026-12-17";
    run(day);
    ASSERT_NE(subsection(rootSectionID(), "2026-12-17"), Data::INVALID_ID);
    photo(src() / "Catalogued/c1.jpg", 2);
    photo(src() / "Catalogued/c2.jpg", 3);
    run(catalogOptions({src() / "Catalogued"}));
    ASSERT_EQ(imageCount(), 3);

    const fs::path damaged = textFile(src() / "Evening2/damaged.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
    const struct {
        const char* what;
        std::vector<fs::path> newPhotos;
        bool copies;
        std::vector<fs::path> folders;
        tstring said; // the window's line, or the report's lead
        bool reports;
    } cases[] = {
        {"a second Copy From Folders the same day", {src() / "Evening/e1.jpg", src() / "Evening/e2.jpg"}, true,
         {src() / "Evening"}, L"2 images were added to the albums.", false},
        {"the same with a damaged file among them", {src() / "Evening2/e3.jpg"}, true, {src() / "Evening2"},
         L"1 image was added to the albums.\n\nFiles that could not be read: 1\n" + Utils::pathToText(damaged) +
             L": damaged picture",
         true},
        {"Catalog Folders of a catalogued folder with one new photo", {src() / "Catalogued/c3.jpg"}, false,
         {src() / "Catalogued"}, L"1 image was added to the albums.", false},
        {"Copy From Folders of photos already in the day's album", {}, true, {src() / "Morning"},
         L"Image files copied: 0", false},
    };
    int unique = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& path : c.newPhotos)
            photo(path, unique++);
        const int64_t images = imageCount();
        Import::ImportOptions options = c.copies ? day : catalogOptions(c.folders);
        options.chooseFolders.setFromPaths(c.folders);
        progress.calls.clear();
        progress.lines[0] = progress.lines[1] = L"";
        boxes.dialogs.clear();
        run(options);
        EXPECT_EQ(imageCount(), images + int64_t(c.newPhotos.size()));
        EXPECT_TRUE(items.isEmpty()) << "nothing new right in the target";
        if (c.reports) {
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            EXPECT_EQ(boxes.dialogs[0].text, c.said);
            continue;
        }
        EXPECT_TRUE(boxes.dialogs.empty());
        EXPECT_EQ(progress.lines[0], c.said);
        // A run that found its photos copied already says so in its second
        // line (which names the day's folder).
        EXPECT_EQ(progress.lines[1].find(L"Image files already in \""), c.newPhotos.empty() ? 0 : tstring::npos)
            << Utils::toUtf8(progress.lines[1]);
        EXPECT_TRUE(progressWaitedForClose());
    }
    EXPECT_EQ(contents(subsection(rootSectionID(), "Catalogued")), (Strings{"c1.jpg", "c2.jpg", "c3.jpg"}));
}

// Identical files are one image, placed in the album of each file's folder:
// the end counts the files and the images apart where they differ.
TEST_F(ImportEngineTest, TheEndCountsIdenticalFilesApartFromTheImagesTheyAre)
{
    photo(src() / "Trips/first.jpg", 1);
    run(catalogOptions({src() / "Trips"}));
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int>> files; // below Trips, and the picture's seed
        int64_t newImages;
        tstring said;
    } cases[] = {
        {"three identical files", {{"a/same.jpg", 7}, {"b/same.jpg", 7}, {"c/same.jpg", 7}}, 1,
         L"3 image files were added to the albums as 1 image: identical files are one image."},
        {"two pairs of identical files", {{"d/p.jpg", 8}, {"e/p.jpg", 8}, {"d/q.jpg", 9}, {"e/q.jpg", 9}}, 2,
         L"4 image files were added to the albums as 2 images: identical files are one image."},
        {"different files", {{"f/r.jpg", 10}, {"g/s.jpg", 11}}, 2, L"2 images were added to the albums."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [file, seed] : c.files)
            photo(src() / "Trips" / file, seed);
        const int64_t images = imageCount();
        progress.lines[0] = progress.lines[1] = L"";
        run(catalogOptions({src() / "Trips"}));
        EXPECT_EQ(imageCount(), images + c.newImages);
        EXPECT_EQ(progress.lines[0], c.said);
    }
}

} // namespace
