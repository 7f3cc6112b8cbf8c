// Finding missing and unused files over a real catalogue and real JPEG
// files: what each kind of file found becomes, what is never read, and the
// album of unused files as one undoable step.
#include "ImportEngineTestSupport.h"

#include "Commands/ImportFilesCmd.h"
#include "Data/ImageGopher.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/FindFilesOptions.h"
#include "HLFeatures/FindMissing/FindMissingFiles.h"
#include "HLFeatures/FindUnused/FindUnusedFiles.h"
#include "HLFeatures/Import/ImportEngineFactory.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/DBConnection.h"
#include "Utils/FileInfo.h"
#include "Support/TempDir.h"
#include "Utils/Preferences.h"

#include <fstream>
#include <functional>
#include <set>

namespace {

using namespace Testing;
using Data::CATEG_USED;
using Data::theDataManager;
using Strings = std::vector<std::string>;

int32_t rootID()
{
    return theDataManager.getRootSectionID();
}

// The bytes this process has read so far (/proc/self/io's rchar).
long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

class FindMissingProbe : public CFindMissingFiles {
public:
    using CFindMissingFiles::readsAhead;

    // A file known by its path alone, and as the walk hands it over: with
    // what its folder's listing read and the folder's lookup.
    static FileData byPath(const fs::path& path, uint64_t size) { return {path, size, 0, false, 0, nullptr}; }
    static FileData walked(const fs::path& path)
    {
        const Utils::FileInfo info(path);
        return {path, info.size, info.lastWriteTime, info.isSymlink, info.deviceID,
                std::make_shared<Data::FolderLookup>(path.parent_path())};
    }
};

class FindFilesTest : public ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        album = theDataManager.createSection(L"Album", rootID(), Data::INVALID_ID)->getID();
    }
    // A catalogued photo in the album.
    int32_t placedPhoto(const fs::path& path, int unique)
    {
        const int32_t id = addImage({photo(path, unique)});
        theDataManager.addImageToSection(album, CATEG_USED, image(id), Data::INVALID_ID);
        return id;
    }
    void findMissing(const std::vector<fs::path>& folders)
    {
        items = {};
        CFindMissingFiles finder;
        finder.importFiles(rootID(), CATEG_USED, Data::DataManager::POSITION_UNSPECIFIED,
                           catalogOptions(folders), items);
    }
    std::shared_ptr<Commands::ImportFilesCmd> findUnusedCommand(const std::vector<fs::path>& folders)
    {
        return std::make_shared<Commands::ImportFilesCmd>(
            true, rootID(), CATEG_USED, Data::DataManager::POSITION_UNSPECIFIED,
            std::make_shared<const Import::ImportOptions>(catalogOptions(folders)), false);
    }
    void TearDown() override
    {
        Commands::ImportFilesCmd::setEngineFactory(nullptr);
        ImportEngineTest::TearDown();
    }

    int32_t album = Data::INVALID_ID;
};

TEST_F(FindFilesTest, FindMissingRelinksMovedFilesAndLeavesTheRestAsTheyAre)
{
    const int32_t moved = placedPhoto(src() / "moved.jpg", 1);
    const int32_t known = placedPhoto(disk() / "found" / "known.jpg", 2);
    const int32_t changed = placedPhoto(disk() / "found" / "changed.jpg", 3);
    const int32_t sizeTwin = placedPhoto(src() / "twin.jpg", 4);
    // Moved and renamed outside the program.
    fs::create_directories(disk() / "found" / "deeper");
    fs::rename(src() / "moved.jpg", disk() / "found" / "deeper" / "renamed.jpg");
    // Never seen.
    photo(disk() / "found" / "new.jpg", 40);
    // The size of a catalogued version, other bytes.
    std::string bytes = readWholeFile(src() / "twin.jpg");
    bytes[bytes.size() / 2] ^= 0x55;
    std::ofstream(disk() / "found" / "othertwin.jpg", std::ios::binary) << bytes;
    // The active file changed on the disk.
    photo(disk() / "found" / "changed.jpg", 50);
    const int64_t imagesBefore = imageCount();
    const auto sectionsBefore = contents(rootID());

    findMissing({disk() / "found"});

    EXPECT_EQ(imageAt(disk() / "found" / "deeper" / "renamed.jpg"), moved) << "relinked";
    EXPECT_EQ(contents(album).size(), 4u) << "the moved image keeps its album";
    EXPECT_EQ(imageAt(disk() / "found" / "known.jpg"), known);
    EXPECT_EQ(revisionIDs(known).size(), 1u) << "already in the database";
    EXPECT_EQ(imageAt(disk() / "found" / "new.jpg"), Data::INVALID_ID) << "unrecognized";
    EXPECT_EQ(imageAt(disk() / "found" / "othertwin.jpg"), Data::INVALID_ID) << "unrecognized";
    EXPECT_EQ(revisionIDs(sizeTwin).size(), 1u);
    EXPECT_EQ(revisionIDs(changed).size(), 2u) << "the change is recorded as a new version";
    EXPECT_EQ(imageCount(), imagesBefore) << "no image is made";
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(contents(rootID()), sectionsBefore) << "no album or section is made";
    EXPECT_TRUE(progressWaitedForClose()) << "the end tells what was found";
    EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 1 file was found and linked to its image.");
    EXPECT_EQ(progress.lines[1], L"No image misses its file.");
}

// The end counts the photos that have no file to show, as the album marks
// them once the program forgets a file that is gone: a photo lost and
// noticed (its active file is none), or lost and not yet noticed, in the
// searched folder or elsewhere. A photo in place, or found by the search,
// or one that a copy on a backup disc, a second copy or an older version
// can still show, is not counted.
TEST_F(FindFilesTest, FindMissingCountsThePhotosThatHaveNoFileToShowAsTheAlbumMarksThem)
{
    enum Loss { IN_PLACE, LOST, LOST_AND_NOTICED, MOVED_INTO_THE_SEARCH };
    enum Other { NONE, BACKUP_DISC, SECOND_COPY, OLDER_VERSION };
    const struct {
        const char* name;
        Loss loss;
        Other other;
        bool inSearch; // the photo's folder lies in the searched one
        bool missing;
    } cases[] = {
        {"lost and noticed", LOST_AND_NOTICED, NONE, false, true},
        {"lost and noticed, from the searched folder", LOST_AND_NOTICED, NONE, true, true},
        {"lost where the search does not look", LOST, NONE, false, true},
        {"lost from the searched folder", LOST, NONE, true, true},
        {"in place where the search does not look", IN_PLACE, NONE, false, false},
        {"in place in the searched folder", IN_PLACE, NONE, true, false},
        {"moved into the searched folder", MOVED_INTO_THE_SEARCH, NONE, false, false},
        {"lost, a copy on a backup disc", LOST, BACKUP_DISC, false, false},
        {"lost and noticed, a copy on a backup disc", LOST_AND_NOTICED, BACKUP_DISC, false, false},
        {"lost, a second copy in place", LOST, SECOND_COPY, false, false},
        {"lost, rebuilt from its first version", LOST, OLDER_VERSION, false, false},
    };
    const fs::path searched = disk() / "searched";
    fs::create_directories(searched);
    Images::CmdRotate turn;
    turn.setRotation(90);
    std::vector<int32_t> ids;
    int expectedMissing = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const fs::path folder = (c.inSearch ? searched : src()) / ("case" + std::to_string(i));
        const fs::path active = folder / "photo.jpg";
        const int unique = int(i) * 2 + 1;
        int32_t id = Data::INVALID_ID;
        switch (c.other) {
        case NONE:
        case BACKUP_DISC:
            id = placedPhoto(active, unique);
            break;
        case SECOND_COPY:
            photo(active, unique);
            fs::copy_file(active, folder / "second.jpg");
            id = addImage({active, folder / "second.jpg"}, 0);
            break;
        case OLDER_VERSION: {
            id = addImage({photo(folder / "first.jpg", unique)});
            const int32_t current = addRevision(id, &turn, {photo(active, unique + 1)});
            setActiveFile(id, fileAt(current, 0));
            break;
        }
        }
        if (c.other == BACKUP_DISC) {
            const fs::path disc = disk() / ("Disc" + std::to_string(i));
            fs::create_directories(disc);
            dir.writeFile(fs::relative(disc / "Simulated Drive Info.txt", dir.path()).string(),
                          Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 700ull << 20,
                                                                         16, L"Backup", 0x5E5E0000u + uint32_t(i))));
            const int32_t discID = Data::theMediasManager.detectMedia(rootText(disc));
            ASSERT_NE(discID, Data::INVALID_ID);
            fs::copy_file(active, disc / "photo.jpg");
            addDiscFileRecord(disc / "photo.jpg", discID, revisionIDs(id).back());
        }
        switch (c.loss) {
        case IN_PLACE:
            break;
        case LOST:
            fs::remove(active);
            break;
        case LOST_AND_NOTICED:
            fs::remove(active);
            theDataManager.refreshImage(id);
            ASSERT_EQ(image(id).activeFileID, Data::INVALID_ID) << c.name << ": the program forgot the file";
            break;
        case MOVED_INTO_THE_SEARCH:
            fs::rename(active, searched / ("moved" + std::to_string(i) + ".jpg"));
            break;
        }
        ids.push_back(id);
        expectedMissing += c.missing ? 1 : 0;
    }

    findMissing({searched});

    EXPECT_TRUE(progressWaitedForClose());
    EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 1 file was found and linked to its image.");
    EXPECT_EQ(progress.lines[1], Utils::formatted(L"%d images still miss their files.", expectedMissing));
    // What the album shows of each once the program notices what is gone.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        theDataManager.refreshImage(ids[i]);
        EXPECT_EQ(Data::ImageGopher::isMissing(Data::ImageGopher::getImageFileStatus(ids[i])), cases[i].missing);
    }
}

// The photo a user lost and the program noticed, and a search over a folder
// that does not hold it: the end says so in the singular.
TEST_F(FindFilesTest, FindMissingOverAFolderWithoutANoticedLostPhotoSaysItStillMissesItsFile)
{
    const int32_t lost = placedPhoto(src() / "lost.jpg", 1);
    placedPhoto(disk() / "other" / "here.jpg", 2);
    fs::remove(src() / "lost.jpg");
    theDataManager.refreshImage(lost);
    ASSERT_EQ(image(lost).activeFileID, Data::INVALID_ID);

    findMissing({disk() / "other"});

    EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 0 files were found and linked to their images.");
    EXPECT_EQ(progress.lines[1], L"1 image still misses its file.");
}

// The count takes the walk's word for the files it met where the catalogue
// records them: they are not looked for on the disk again (one that goes
// while the search runs is counted by the next search).
TEST_F(FindFilesTest, FindMissingCountsFromWhatTheWalkSaw)
{
    placedPhoto(disk() / "searched" / "a.jpg", 1);
    placedPhoto(disk() / "searched" / "b.jpg", 2);
    bool removed = false;
    progress.onCall = [&](const std::wstring& call) {
        if (!removed && call.starts_with(L"line 1 ") && call.ends_with(L".jpg")) {
            removed = true;
            fs::remove(disk() / "searched" / "a.jpg");
            fs::remove(disk() / "searched" / "b.jpg");
        }
    };

    findMissing({disk() / "searched"});

    ASSERT_TRUE(removed);
    EXPECT_EQ(progress.lines[1], L"No image misses its file.");
}

// Only photos whose file is missing get one: a copy of a photo whose file is
// where the catalogue says (the user's own copy, or an older version's copy
// beside a version still in place) is not recorded, and the end counts only
// the files really linked.
TEST_F(FindFilesTest, FindMissingLinksOnlyPhotosWhoseFileIsMissing)
{
    const int32_t inPlace = placedPhoto(src() / "here.jpg", 1);
    const int32_t moved = placedPhoto(src() / "moved.jpg", 2);
    const fs::path elsewhere = disk() / "elsewhere";
    fs::create_directories(elsewhere / "deeper");
    fs::create_directories(elsewhere / "later");
    fs::copy_file(src() / "here.jpg", elsewhere / "here-copy.jpg");
    fs::rename(src() / "moved.jpg", elsewhere / "deeper" / "renamed.jpg");
    // Found after the moved file: a second copy of a photo the search found.
    fs::copy_file(elsewhere / "deeper" / "renamed.jpg", elsewhere / "later" / "moved-copy.jpg");

    findMissing({disk()});

    EXPECT_EQ(filesOf(inPlace), (std::map<int32_t, std::vector<fs::path>>{
                                    {revisionIDs(inPlace)[0], {src() / "here.jpg"}}}))
        << "the copy of a photo in place is not recorded";
    EXPECT_EQ(theDataManager.getFileByPath(elsewhere / "here-copy.jpg"), Data::INVALID_ID);
    EXPECT_EQ(image(moved).getActiveFile().getFullPath(), elsewhere / "deeper" / "renamed.jpg")
        << "the moved photo is found at its new place";
    EXPECT_EQ(filesOf(moved).at(revisionIDs(moved)[0]).size(), 2u) << "with the copy the search found";
    EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 2 files were found and linked to their images.");
    EXPECT_EQ(progress.lines[1], L"No image misses its file.");
}

// The same for a file of an older version: a moved one is linked again to
// its version, a copy of one whose file is where the catalogue says is not.
TEST_F(FindFilesTest, FindMissingLinksAnOlderVersionOnlyWhenItsFileIsMissing)
{
    Images::CmdRotate turn;
    turn.setRotation(90);
    std::map<std::string, int32_t> firstVersions;
    for (const auto& [name, unique] : {std::pair<std::string, int>{"moved", 1}, {"kept", 3}}) {
        const int32_t imageID = placedPhoto(src() / (name + "-1.jpg"), unique);
        const int32_t current = addRevision(imageID, &turn, {photo(src() / (name + "-2.jpg"), unique + 1)});
        setActiveFile(imageID, fileAt(current, 0));
        firstVersions[name] = revisionIDs(imageID).front();
    }
    fs::create_directories(disk() / "elsewhere");
    fs::rename(src() / "moved-1.jpg", disk() / "elsewhere" / "moved-1.jpg");
    fs::copy_file(src() / "kept-1.jpg", disk() / "elsewhere" / "kept-1-copy.jpg");

    findMissing({disk() / "elsewhere"});

    const int32_t linked = theDataManager.getFileByPath(disk() / "elsewhere" / "moved-1.jpg");
    ASSERT_NE(linked, Data::INVALID_ID);
    Data::RevisionFile file;
    Data::theFilesManager.getFile(linked, file);
    EXPECT_EQ(file.revisionID, firstVersions.at("moved"));
    EXPECT_EQ(theDataManager.getFileByPath(disk() / "elsewhere" / "kept-1-copy.jpg"), Data::INVALID_ID);
    EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 1 file was found and linked to its image.");
}

TEST_F(FindFilesTest, FindMissingNeverReadsAFileOfASizeNoVersionHas)
{
    placedPhoto(src() / "catalogued.jpg", 1);
    // Large never-seen files, none of a catalogued size.
    const int count = 8;
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const fs::path path = disk() / "strangers" / ("s" + std::to_string(i) + ".jpg");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size_t(300000 + i), char('a' + i));
        total += fs::file_size(path);
    }
    FindMissingProbe probe;
    for (const auto& entry : fs::directory_iterator(disk() / "strangers")) {
        EXPECT_FALSE(probe.readsAhead(FindMissingProbe::byPath(entry.path(), uint64_t(entry.file_size()))))
            << entry.path();
        EXPECT_FALSE(probe.readsAhead(FindMissingProbe::walked(entry.path()))) << entry.path();
    }
    EXPECT_TRUE(probe.readsAhead(
        FindMissingProbe::byPath(src() / "copy-of-size.jpg", fs::file_size(src() / "catalogued.jpg"))))
        << "a file of a catalogued size is read ahead";
    EXPECT_FALSE(probe.readsAhead(FindMissingProbe::walked(src() / "catalogued.jpg")))
        << "a file known unchanged where it lies is not";

    const long long before = bytesReadSoFar();
    findMissing({disk() / "strangers"});
    const long long read = bytesReadSoFar() - before;
    EXPECT_LT(read, (long long)(total / count)) << "not one of the files was read";
    EXPECT_EQ(imageCount(), 1);
}

// The new links of a search are committed together: each case checks that
// memory and the file agree image by image afterwards. The photos are moved
// into a folder named as their album, which has no title image yet: at the
// folder's end the engine gives it one, a change of its own amid the links.
class FindMissingBatchTest : public FindFilesTest {
protected:
    // Catalogued photos, then moved by the test into their own folders.
    std::vector<int32_t> movedPhotos(const std::vector<std::string>& names)
    {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < names.size(); ++i) {
            const fs::path from = src() / (names[i] + ".jpg");
            ids.push_back(placedPhoto(from, int(i) + 1));
            fs::create_directories(found(names[i]).parent_path());
            fs::rename(from, found(names[i]));
        }
        return ids;
    }
    fs::path found(const std::string& name) const { return disk() / "Album" / name / (name + "-moved.jpg"); }
    // What memory and the file hold of the image's files, and its active
    // file in both.
    void expectMemoryMatchesFile(int32_t imageID)
    {
        EXPECT_EQ(filesOf(imageID), fileRowsOf(imageID)) << "image " << imageID;
        EXPECT_EQ(image(imageID).activeFileID,
                  queryInt(Utils::formatted(L"SELECT active_file_id FROM Images WHERE image_id=%d", imageID), -1))
            << "image " << imageID;
    }
    // Calls `act` when the progress window first names the file.
    void whenHandling(const std::string& name, std::function<void()> act)
    {
        progress.onCall = [line = L"line 1 " + Utils::fromUtf8(name), act](const std::wstring& call) {
            if (call == line)
                act();
        };
    }
    static size_t openTransactions() { return size_t(Data::DataManager::getConnection()->getTransactionLevel()); }
};

TEST_F(FindMissingBatchTest, TwoCopiesOfOneMovedPhotoBecomeItsActiveFileAndASecondFile)
{
    const std::vector<int32_t> ids = movedPhotos({"a", "b"});
    // A second copy of "a", in a later folder.
    fs::create_directories(disk() / "Album" / "c");
    fs::copy_file(found("a"), disk() / "Album" / "c" / "copy.jpg");

    findMissing({disk() / "Album"});

    const int32_t a = ids[0];
    const std::vector<int32_t> revisions = revisionIDs(a);
    ASSERT_EQ(revisions.size(), 1u);
    const auto files = filesOf(a).at(revisions[0]);
    EXPECT_EQ(std::set<fs::path>(files.begin(), files.end()),
              (std::set<fs::path>{found("a"), disk() / "Album" / "c" / "copy.jpg"}))
        << "the old file is forgotten once, both copies are kept";
    EXPECT_EQ(theDataManager.getFileByPath(found("a")), image(a).activeFileID)
        << "the copy found first stays the active file";
    EXPECT_EQ(imageAt(found("b")), ids[1]);
    for (int32_t id : ids)
        expectMemoryMatchesFile(id);
    EXPECT_EQ(openTransactions(), 0u);
    EXPECT_TRUE(theDataManager.getSection(album)->hasTitleImage()) << "the album named as the folder";
}

TEST_F(FindMissingBatchTest, TheEndTellsWhatWasLinkedAndWhatIsStillMissingAndNoMovedFileKeepsItsOldRecord)
{
    const std::vector<int32_t> ids = movedPhotos({"a", "b", "c", "d"});
    // A fifth photo moved where the search does not look.
    const int32_t lost = placedPhoto(src() / "lost.jpg", 9);
    fs::create_directories(disk() / "elsewhere");
    fs::rename(src() / "lost.jpg", disk() / "elsewhere" / "lost.jpg");

    findMissing({disk() / "Album"});

    for (size_t i = 0; i < ids.size(); ++i) {
        const int32_t id = ids[i];
        for (const auto& [revisionID, files] : filesOf(id)) {
            for (const fs::path& path : files)
                EXPECT_TRUE(fs::exists(path)) << "image " << id << " keeps a record of " << path;
        }
        EXPECT_EQ(image(id).activeFileID, theDataManager.getFileByPath(found(std::string(1, char('a' + i)))));
        expectMemoryMatchesFile(id);
    }
    EXPECT_EQ(filesOf(lost).begin()->second, std::vector<fs::path> {src() / "lost.jpg"}) << "not found: kept";
    EXPECT_TRUE(progressWaitedForClose());
    EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 4 files were found and linked to their images.");
    EXPECT_EQ(progress.lines[1], L"1 image still misses its file.");
}

TEST_F(FindMissingBatchTest, ACancelKeepsTheLinksAlreadyMade)
{
    const std::vector<int32_t> ids = movedPhotos({"a", "b", "c"});
    const auto oldFilesOfC = filesOf(ids[2]);
    // Noticed once "b" is handled.
    whenHandling("b-moved.jpg", [this] { progress.cancelled = true; });

    findMissing({disk() / "Album"});

    EXPECT_EQ(imageAt(found("a")), ids[0]);
    EXPECT_EQ(imageAt(found("b")), ids[1]);
    EXPECT_EQ(imageAt(found("c")), Data::INVALID_ID) << "not reached";
    EXPECT_EQ(filesOf(ids[2]), oldFilesOfC);
    for (int32_t id : ids)
        expectMemoryMatchesFile(id);
    EXPECT_EQ(openTransactions(), 0u);
}

TEST_F(FindMissingBatchTest, ACommitThatFailsLeavesTheCatalogueAsItWasAndTheNextSearchLinks)
{
    const std::vector<int32_t> ids = movedPhotos({"a", "b"});
    std::vector<std::map<int32_t, std::vector<fs::path>>> before;
    for (int32_t id : ids)
        before.push_back(filesOf(id));
    // A full disk from the first file on: the batch's commit fails.
    const auto connection = Data::DataManager::getConnection();
    whenHandling("a-moved.jpg", [connection] { connection->setCommitFaultHook([] { return 13; }); });
    boxes.answers = {Answers::OK};

    findMissing({disk() / "Album"});
    connection->setCommitFaultHook(nullptr);

    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"could not be recorded"), tstring::npos) << boxes.dialogs[0].text;
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Stop);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(filesOf(ids[i]), before[i]) << "memory as before";
        expectMemoryMatchesFile(ids[i]);
    }
    EXPECT_EQ(openTransactions(), 0u);
    EXPECT_EQ(connection->pendingAfterCommit(), 0u);

    progress.onCall = nullptr;
    findMissing({disk() / "Album"});
    EXPECT_EQ(imageAt(found("a")), ids[0]);
    EXPECT_EQ(imageAt(found("b")), ids[1]);
    for (int32_t id : ids)
        expectMemoryMatchesFile(id);
}

TEST_F(FindFilesTest, FindUnusedGathersWhatNoAlbumHoldsIntoOneAlbum)
{
    photo(disk() / "look" / "a" / "new.jpg", 1);
    // Known from the Files panel, in no album.
    const int32_t browsed = addImage({photo(disk() / "look" / "a" / "browsed.jpg", 2)});
    placedPhoto(disk() / "look" / "b" / "placed.jpg", 3);
    // Two identical copies of a new photo.
    photo(disk() / "look" / "b" / "twin.jpg", 4);
    photo(disk() / "look" / "c" / "twin.jpg", 4);
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);

    auto command = findUnusedCommand({disk() / "look"});
    ASSERT_TRUE(command->execute(true));
    const int32_t unused = subsection(rootID(), "Unused Files");
    ASSERT_NE(unused, Data::INVALID_ID);
    EXPECT_EQ(command->getCreatedSectionID(), unused);
    const int32_t look = subsection(unused, "look");
    ASSERT_NE(look, Data::INVALID_ID);
    const int32_t a = subsection(look, "a");
    const int32_t b = subsection(look, "b");
    const Strings inA = contents(a);
    EXPECT_EQ(std::set<std::string>(inA.begin(), inA.end()), (std::set<std::string>{"new.jpg", "browsed.jpg"}));
    EXPECT_EQ(contents(b), Strings{"twin.jpg"}) << "the placed photo is skipped";
    EXPECT_EQ(subsection(look, "c"), Data::INVALID_ID) << "the second copy is the same image, placed already";
    EXPECT_TRUE(theDataManager.imageHasInstances(browsed, Data::INVALID_ID, true));

    EXPECT_TRUE(command->undo());
    EXPECT_EQ(subsection(rootID(), "Unused Files"), Data::INVALID_ID) << "undo takes the album away";
    EXPECT_FALSE(theDataManager.imageHasInstances(browsed, Data::INVALID_ID, true));
}

TEST_F(FindFilesTest, FindUnusedThatFindsNothingSaysSoAndMakesNoAlbum)
{
    placedPhoto(disk() / "done" / "placed.jpg", 1);
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);
    auto command = findUnusedCommand({disk() / "done"});
    EXPECT_FALSE(command->execute(true)) << "no undo step";
    EXPECT_EQ(subsection(rootID(), "Unused Files"), Data::INVALID_ID);
    EXPECT_EQ(progress.lines[0], L"No unused image files found.");
    EXPECT_TRUE(progressWaitedForClose());
}

// Find Unused Files ends as an import does: a file that gives no picture
// is neither catalogued nor placed, and the closing report names it with
// why.
TEST_F(FindFilesTest, FindUnusedLeavesOutFilesThatAreNoPicturesAndNamesThemWithWhy)
{
    const fs::path look = disk() / "look";
    photo(look / "good.jpg", 1);
    // A real photo cut short inside its header.
    std::string head(64, '\0');
    std::ifstream(photo(disk() / "whole.jpg", 2), std::ios::binary).read(head.data(), std::streamsize(head.size()));
    const struct {
        const char* name;
        std::string bytes;
        const wchar_t* why;
    } cases[] = {
        {"empty.jpg", "", L"empty file"},
        {"notes.jpg", "no picture here, only words", L"not a picture"},
        {"cut.jpg", head, L"damaged picture"},
    };
    for (const auto& c : cases)
        textFile(look / c.name, c.bytes);
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);

    auto command = findUnusedCommand({look});
    ASSERT_TRUE(command->execute(true));
    const int32_t unused = subsection(rootID(), "Unused Files");
    ASSERT_NE(unused, Data::INVALID_ID);
    EXPECT_EQ(contents(subsection(unused, "look")), Strings{"good.jpg"});
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    const tstring& report = boxes.dialogs[0].text;
    EXPECT_EQ(report.rfind(L"Files that could not be read: 3\n", 0), 0u) << Utils::toUtf8(report);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = look / c.name;
        EXPECT_NE(report.find(L"\n" + Utils::pathToText(path) + L": " + c.why), tstring::npos)
            << Utils::toUtf8(report);
        EXPECT_EQ(theDataManager.getFileByPath(path), Data::INVALID_ID) << "catalogued";
    }
    // The test folder's random name may hold "0x" itself.
    EXPECT_EQ(Testing::withoutTestFolderNames(report).find(L"0x"), tstring::npos)
        << "raw bytes in " << Utils::toUtf8(report);
    EXPECT_FALSE(progressWaitedForClose()) << "the report stands alone";

    // Nothing but such files: no album, and the report says first that no
    // unused picture was found.
    boxes.dialogs.clear();
    const fs::path words = textFile(disk() / "words" / "letter.jpg", "Dear all,");
    auto nothing = findUnusedCommand({disk() / "words"});
    EXPECT_FALSE(nothing->execute(true)) << "no undo step";
    EXPECT_EQ(subsection(rootID(), "Unused Files"), unused) << "no second album";
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"No unused image files found.\n\nFiles that could not be read: 1\n" +
                                         Utils::pathToText(words) + L": not a picture");
    EXPECT_EQ(theDataManager.getFileByPath(words), Data::INVALID_ID);
}

TEST_F(FindFilesTest, TheOptionsKeepTheWelcomePageApartAndShareTheIgnoredFolders)
{
    FindFilesOptions missing(FindFilesOptions::FIND_MISSING_FILES);
    missing.load();
    EXPECT_TRUE(missing.showWelcomePage);
    missing.showWelcomePage = false;
    missing.importOptions.importType = Import::ImportOptions::COPY_FOLDERS;
    missing.importOptions.chooseFolders.ignoredFolders = {L"Private"};
    missing.save();

    FindFilesOptions again(FindFilesOptions::FIND_MISSING_FILES);
    again.load();
    EXPECT_FALSE(again.showWelcomePage);
    EXPECT_EQ(again.importOptions.importType, Import::ImportOptions::CATALOG_FOLDERS);
    FindFilesOptions unused(FindFilesOptions::FIND_UNUSED_FILES);
    unused.load();
    EXPECT_TRUE(unused.showWelcomePage) << "each wizard has its own";
    Import::ImportOptions import;
    import.load();
    EXPECT_EQ(import.chooseFolders.ignoredFolders, std::vector<tstring>{L"Private"}) << "shared with the import";
    EXPECT_EQ(unused.importOptions.chooseFolders.ignoredFolders, std::vector<tstring>{L"Private"});
}

} // namespace
