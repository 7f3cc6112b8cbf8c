// Delete Unneeded Files over a real catalogue with real picture files: which
// hard-disk files each choice deletes, how a backup disc covers versions
// once it was checked, and what a skipped or damaged disc leaves in place.
#include "../Data/ImageCatalogueFixture.h"
#include "DamagedCopy.h"

#include "Data/CopyReadBack.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;
using Testing::damageKeepingSizeAndTime;
using Testing::flipSixteenBytesInTheMiddle;

// Runs the deletion of unneeded hard-disk files on real catalogues and compares the files that
// went with those each of the two choices should take. A test builds photos with several versions
// or copies, may burn some to simulated discs, and then damages, ejects or hides a copy. plannedBy
// gives the choice made without reading copies, deletedBy does the real run, which reads a copy
// back before it relies on it. The discs, the trash list and the progress window's record are
// shared through the fixture, so tests that loop over cases reset them. The last test checks the
// wording alone, without a catalogue.
constexpr int32_t ONLY_OLD = DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES;
constexpr int32_t ALL = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;

// The helpers build on each other: threeVersions or addImage makes a photo, burnDisc backs it up,
// ejectDisc takes the newest disc out, and deletedBy runs the deletion. The current disc, the
// prompt count and the kept files are members, so a helper changes what the next one sees.
class DeleteUnneeded : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        // Deleted files go to the recycle bin, and deletedBy learns from the `trashed` list which
        // ones went.
        Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", true);
        turn.setRotation(90);
        // The program runs its background tasks once its window is up.
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    void TearDown() override
    {
        // The prompt set by ejectDisc captures the fixture, so it must not outlive the test.
        Data::theMediasManager.setConnectPrompt(nullptr);
        ImageCatalogueTest::TearDown();
    }

    // Names the disc burned last. After another burnDisc the same call gives the new disc's
    // folder, so a test damages or ejects a disc before it burns the next.
    fs::path disc() const { return disk() / ("Disc" + std::to_string(discNumber)); }
    // Where an ejected disc waits: its files stay whole, but not at the path the library knows.
    fs::path discAway() const { return disk() / ("Disc-away" + std::to_string(discNumber)); }

    // A backup disc holding copies of the files, known to the library.
    int32_t burnDisc(const std::vector<std::pair<fs::path, int32_t>>& copies, const tstring& label = L"Backup")
    {
        // Counted up first, because disc() and the last number of the info text both depend on it:
        // the first disc is "Disc1", the second "Disc2", each told apart from the others.
        ++discNumber;
        fs::create_directories(disc());
        const tstring info = Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 700ull << 20, 16,
                                                              label, 0x5E5E0000u + uint32_t(discNumber));
        dir.writeFile(fs::relative(disc() / "Simulated Drive Info.txt", dir.path()).string(), Utils::toUtf8(info));
        // The library meets the disc while it holds nothing but its info file; the copies come
        // after, each with a record that needs the disc's ID.
        discID = Data::theMediasManager.detectMedia(Testing::rootText(disc()));
        EXPECT_NE(discID, Data::INVALID_ID);
        for (const auto& [source, revisionID] : copies) {
            // Copies lie side by side under their bare file names, so two sources of one name
            // cannot share a disc: copy_file would throw on the second.
            const fs::path copy = disc() / source.filename();
            fs::copy_file(source, copy);
            addDiscFileRecord(copy, discID, revisionID);
        }
        return discID;
    }
    // The disc leaves the drive; the connect prompt inserts it again, or
    // skips it.
    void ejectDisc(bool insertWhenAsked)
    {
        // The folder is moved before the library is told, so that the disc is really gone when a
        // run looks for it.
        fs::rename(disc(), discAway());
        Data::theMediasManager.markDisconnected(Testing::rootText(disc()), false);
        // The prompt works out disc() and discAway() when it is asked, not now, so no other disc
        // may be burned between the ejection and the run.
        Data::theMediasManager.setConnectPrompt([this, insertWhenAsked](int32_t, bool) {
            ++prompts;
            if (!insertWhenAsked)
                return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
            // The folder must be back in place before detectMedia looks there, and the disc
            // detected before the answer says that it is connected.
            fs::rename(discAway(), disc());
            Data::theMediasManager.detectMedia(Testing::rootText(disc()));
            return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
        });
    }

    // heavy "a.jpg" (rev 1), older light "b.jpg" (rev 2), current light
    // "c.jpg" (rev 3, the active file), in the folder.
    int32_t threeVersions(const fs::path& folder)
    {
        // The first version comes from addImage and is heavy: it cannot be made from another. The
        // two after it are turns, each of which can be made again from the version before.
        const int32_t imageID = addImage({writePicture(folder / "a.jpg")});
        addRevision(imageID, &turn, {writePicture(folder / "b.jpg")});
        const int32_t current = addRevision(imageID, &turn, {writePicture(folder / "c.jpg")});
        // Makes "c.jpg" the file the photo is shown from. The choice of old and duplicate files
        // must leave it, while the choice of all unneeded files may take it.
        setActiveFile(imageID, fileAt(current, 0));
        return imageID;
    }
    int32_t threeVersions() { return threeVersions(disk()); }

    std::set<std::string> deletedBy(int32_t whichFiles, const std::set<int32_t>& imageIDs)
    {
        // A new deleter for each run, so nothing worked out for an earlier choice is carried over.
        CDeleteUnneededFiles deleter;
        DeleteUnneededFilesOptions options;
        options.whichFiles = whichFiles;
        deleter.setOptions(options);
        EXPECT_TRUE(deleter.deleteFromImages(imageIDs));
        // Taken while the deleter still exists, for tests that look at the kept photos after the
        // run.
        lastKept = deleter.getKeptFiles();
        // The names are relative to the disk folder, as "case1/b.jpg". `trashed` is not cleared
        // here: a test that runs this more than once clears it first, or the files of earlier runs
        // would be counted again.
        std::set<std::string> names;
        for (const fs::path& path : trashed)
            names.insert(fs::relative(path, disk()).string());
        return names;
    }
    // The files a run would delete, by name, without checking any.
    std::set<std::string> plannedBy(int32_t whichFiles, const std::set<int32_t>& imageIDs)
    {
        CDeleteUnneededFiles deleter;
        std::set<std::string> names;
        // The choice comes back as file IDs, which are turned into paths through their records.
        // Call this before deletedBy, since a run removes the record together with the file.
        for (int32_t fileID : deleter.chooseFilesWithoutVerifying(imageIDs, whichFiles == ALL)) {
            Data::RevisionFile file;
            Data::theFilesManager.getFile(fileID, file);
            names.insert(fs::relative(file.getFullPath(), disk()).string());
        }
        return names;
    }

    // Passed by address to addRevision to make a light version; a null pointer there makes a heavy
    // one.
    Images::CmdRotate turn;
    // What the last deletedBy kept.
    CDeleteUnneededFiles::KeptFiles lastKept;
    int discNumber = 0;
    int32_t discID = Data::INVALID_ID;
    int prompts = 0;
};

// Lets the copies at one path fail to read; every other copy is read for
// real.
class UnreadableCopy {
public:
    // Swaps the reader for the object's lifetime. The hook is one for the whole program, so no
    // second object of this kind, and no other reader, should be set while it lives.
    explicit UnreadableCopy(const fs::path& path)
    {
        Data::CopyReadBack::setCopyReaderForTests(
            [path](const fs::path& copy, uint64_t& size, const std::function<bool()>& keepGoing,
                   const Data::CopyReadBack::PieceSink& sink) {
                // The error a failing drive gives: the read ends in an exception instead of a
                // signature that does not match.
                if (copy == path)
                    throw Utils::Exceptions::SystemException(L"read() failed", uint32_t(EIO));
                return Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
            });
    }
    ~UnreadableCopy() { Data::CopyReadBack::setCopyReaderForTests(nullptr); }
};

TEST_F(DeleteUnneeded, TwoHardDiskCopiesOfOneVersionKeepTheActiveFile)
{
    for (int32_t which : {ONLY_OLD, ALL}) {
        // Each choice gets a folder and a photo of its own, as the first run already deletes the
        // duplicate.
        const fs::path copy = writePicture(disk() / std::to_string(which) / "copy.jpg");
        const fs::path active = writePicture(disk() / std::to_string(which) / "active.jpg");
        // The second argument is the index of the active file: 1 is "active.jpg", the second in
        // the list.
        const int32_t imageID = addImage({copy, active}, 1);
        const std::set<std::string> expected = {std::to_string(which) + "/copy.jpg"};
        // The plan is asked for first, while both files and their records exist; the run must then
        // delete just what was planned.
        EXPECT_EQ(plannedBy(which, {imageID}), expected) << which;
        trashed.clear();
        EXPECT_EQ(deletedBy(which, {imageID}), expected) << which;
        EXPECT_TRUE(fs::exists(active));
        EXPECT_EQ(filesOf(imageID).begin()->second, std::vector<fs::path> {active}) << "the record goes with the file";
    }
}

// A catalogue that an older search left with a backup's copy recorded as a
// file of the disk: the copy inside the folder disc became the photo's
// active file, the user's own file an extra copy. The disc's folder is
// never planned nor relied upon, and old and duplicate files only keep the
// user's file, the photo's only copy on the disk.
TEST_F(DeleteUnneeded, AFileInAFolderDiscIsLeftAloneAndThePhotoKeepsItsDiskCopy)
{
    const fs::path own = writePicture(disk() / "Pictures" / "p.jpg");
    const int32_t imageID = addImage({own});
    const int32_t revisionID = revisionIDs(imageID)[0];
    burnDisc({{own, revisionID}});
    const fs::path inDisc = disc() / "p.jpg";
    const std::string burned = Testing::readWholeFile(inDisc);
    // Records the disc's copy a second time, now as a file of the hard disk, and makes it active:
    // the state the run has to cope with.
    setActiveFile(imageID, addFileRecord(inDisc, revisionID));

    const struct {
        int32_t choice;
        std::set<std::string> deleted;
    } cases[] = {
        {ONLY_OLD, {}},
        {ALL, {"Pictures/p.jpg"}},
    };
    // One photo serves both cases because the first deletes nothing. The second lets the user's
    // file go, as the photo is on the disc too. After either run the disc's copy must have the
    // bytes it was burned with.
    for (const auto& c : cases) {
        EXPECT_EQ(plannedBy(c.choice, {imageID}), c.deleted) << c.choice;
        EXPECT_EQ(deletedBy(c.choice, {imageID}), c.deleted) << c.choice;
        EXPECT_EQ(Testing::readWholeFile(inDisc), burned) << c.choice;
    }
    EXPECT_NE(Data::theDataManager.getFileByPath(inDisc), Data::INVALID_ID) << "its record stays too";
}

TEST_F(DeleteUnneeded, EachChoiceDeletesWhatItsVersionsDoNotNeed)
{
    // Without a backup "a.jpg" has to stay, as the two turns are made from it; "b.jpg" can always
    // go, and "c.jpg" goes only when all unneeded files are chosen. With a copy on a disc "a.jpg"
    // goes as well. A disc that is skipped, or has lost its copy, must give the same result as no
    // backup.
    const struct {
        const char* name;
        bool backup;        // the first version is on a backup disc
        bool skipDisc;      // the disc is out and the user skips it
        bool damagedDisc;   // the disc's copy is gone from it
        int32_t which;
        std::set<std::string> deleted;
    } cases[] = {
        {"no backup, only old", false, false, false, ONLY_OLD, {"b.jpg"}},
        {"no backup, all", false, false, false, ALL, {"b.jpg", "c.jpg"}},
        {"backup, only old", true, false, false, ONLY_OLD, {"a.jpg", "b.jpg"}},
        {"backup, all", true, false, false, ALL, {"a.jpg", "b.jpg", "c.jpg"}},
        {"disc skipped, all", true, true, false, ALL, {"b.jpg", "c.jpg"}},
        {"disc skipped, only old", true, true, false, ONLY_OLD, {"b.jpg"}},
        {"disc damaged, all", true, false, true, ALL, {"b.jpg", "c.jpg"}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new photo in a new folder for each case, so a file deleted in one case is not missed
        // in the next.
        const std::string folder = "case" + std::to_string(++number);
        const int32_t imageID = threeVersions(disk() / folder);
        // Trash list, prompt count and prompt are left over from the case before and would falsify
        // this one.
        trashed.clear();
        prompts = 0;
        Data::theMediasManager.setConnectPrompt(nullptr);
        if (c.backup) {
            burnDisc({{disk() / folder / "a.jpg", revisionIDs(imageID)[0]}});
            // The catalogue's record of the copy stays while the file is gone, so the run finds
            // out only by looking at the disc.
            if (c.damagedDisc)
                fs::remove(disc() / "a.jpg");
            if (c.skipDisc)
                ejectDisc(false);
        }
        std::set<std::string> expected;
        for (const std::string& name : c.deleted)
            expected.insert(folder + "/" + name);
        // The plan reads no copy, so it is compared only in cases where the run's check turns up
        // nothing that changes the choice.
        if (!c.skipDisc && !c.damagedDisc) {
            EXPECT_EQ(plannedBy(c.which, {imageID}), expected) << "the estimate's choice";
        }
        EXPECT_EQ(deletedBy(c.which, {imageID}), expected);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            EXPECT_EQ(fs::exists(disk() / folder / name), c.deleted.count(name) == 0) << name;
        // One disc is asked for once in a run, and not at all when it is in the drive.
        EXPECT_EQ(prompts, c.skipDisc ? 1 : 0);
    }
}

TEST_F(DeleteUnneeded, AVersionWithoutAFileIsRebuiltFromTheCopyKeptBeforeIt)
{
    // Heavy "a.jpg", a light version with no file, current light "c.jpg"
    // (the active file).
    const struct {
        const char* name;
        bool backup; // the first version is on a backup disc
        int32_t which;
        std::set<std::string> deleted;
    } cases[] = {
        {"no backup, only old", false, ONLY_OLD, {}},
        {"no backup, all", false, ALL, {"c.jpg"}},
        {"backup, only old", true, ONLY_OLD, {"a.jpg"}},
        {"backup, all", true, ALL, {"a.jpg", "c.jpg"}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "gap" + std::to_string(++number);
        const int32_t imageID = addImage({writePicture(disk() / folder / "a.jpg")});
        // With no file of its own, this version can only be made again by turning "a.jpg". That is
        // why old files alone, without a backup, give nothing to delete: "a.jpg" is needed here
        // and "c.jpg" is the active file. Once a disc holds "a.jpg", the hard-disk file may go.
        addRevision(imageID, &turn, {});
        const int32_t current = addRevision(imageID, &turn, {writePicture(disk() / folder / "c.jpg")});
        setActiveFile(imageID, fileAt(current, 0));
        if (c.backup)
            burnDisc({{disk() / folder / "a.jpg", revisionIDs(imageID)[0]}});
        std::set<std::string> expected;
        for (const std::string& name : c.deleted)
            expected.insert(folder + "/" + name);
        EXPECT_EQ(plannedBy(c.which, {imageID}), expected) << "the estimate's choice";
        trashed.clear();
        EXPECT_EQ(deletedBy(c.which, {imageID}), expected);
    }
}

TEST_F(DeleteUnneeded, ACopyChangedSinceItWasCataloguedIsNotDeletedAsADuplicate)
{
    for (int32_t which : {ONLY_OLD, ALL}) {
        const fs::path folder = disk() / ("changed" + std::to_string(which));
        const fs::path copy = writePicture(folder / "copy.jpg");
        const fs::path active = writePicture(folder / "active.jpg");
        const int32_t imageID = addImage({copy, active}, 1);
        // Writes a picture of other dimensions over the duplicate after it was catalogued. The
        // record still calls it a copy of the active file, but it may now be the only file with
        // this content, so both choices must leave it.
        writePicture(copy, 80, 60);
        trashed.clear();
        EXPECT_EQ(deletedBy(which, {imageID}), std::set<std::string> {}) << which;
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_TRUE(fs::exists(active));
    }
}

TEST_F(DeleteUnneeded, ABackupCopyIsReadBackBeforeTheHardDiskFileItCoversGoes)
{
    // The first version's only hard-disk file, "a.jpg", goes only when its
    // copy on the backup disc reads back as catalogued.
    enum Damage { SOUND, BYTES_CHANGED, ZEROS_FROM_MIDDLE, TRUNCATED, UNREADABLE, TIME_CHANGED, SKIPPED };
    // The first three copies keep the size and time the catalogue knows, so only reading the bytes
    // tells the sound one from the two damaged ones. The others differ in size or time, cannot be
    // read, or are out of reach.
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"sound copy", SOUND},
        {"16 bytes changed, same size and time", BYTES_CHANGED},
        {"zeros from the middle on, same size and time", ZEROS_FROM_MIDDLE},
        {"truncated", TRUNCATED},
        {"unreadable", UNREADABLE},
        {"modified time changed", TIME_CHANGED},
        {"disc skipped", SKIPPED},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "read" + std::to_string(++number);
        const int32_t imageID = threeVersions(disk() / folder);
        trashed.clear();
        // The window's calls are cleared too, so that what is read from it below belongs to this
        // case.
        progress.calls.clear();
        Data::theMediasManager.setConnectPrompt(nullptr);
        burnDisc({{disk() / folder / "a.jpg", revisionIDs(imageID)[0]}});
        const fs::path copy = disc() / "a.jpg";
        // Holds the failing reader for one case only: it is made in the switch and destroyed at
        // the end of the pass, which puts the normal reader back.
        std::optional<UnreadableCopy> unreadable;
        switch (c.damage) {
        case SOUND:
            break;
        case BYTES_CHANGED:
            damageKeepingSizeAndTime(copy, flipSixteenBytesInTheMiddle);
            break;
        case ZEROS_FROM_MIDDLE:
            // Of 1000 bytes, those from 500 on become zero. The number of bytes stays, as
            // damageKeepingSizeAndTime demands.
            damageKeepingSizeAndTime(copy, [](std::string& bytes) {
                std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), bytes.end(), '\0');
            });
            break;
        case TRUNCATED:
            fs::resize_file(copy, fs::file_size(copy) / 2);
            break;
        case UNREADABLE:
            unreadable.emplace(copy);
            break;
        case TIME_CHANGED:
            // The bytes are as burned and only the time is an hour later, yet the copy no longer
            // matches its record and must not be relied upon.
            fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::hours(1));
            break;
        case SKIPPED:
            ejectDisc(false);
            break;
        }
        // The two turns go in every case, because "a.jpg" on the hard disk is enough to make them
        // again. Only "a.jpg" itself depends on the disc.
        std::set<std::string> expected = {folder + "/b.jpg", folder + "/c.jpg"};
        if (c.damage == SOUND)
            expected.insert(folder + "/a.jpg");
        EXPECT_EQ(deletedBy(ALL, {imageID}), expected);
        EXPECT_EQ(fs::exists(disk() / folder / "a.jpg"), c.damage != SOUND);
        EXPECT_EQ(fs::exists(c.damage == SKIPPED ? discAway() / "a.jpg" : copy), true) << "the disc is left as it is";

        // The end says what was kept, and why.
        std::wstring why;
        // A skipped disc is told apart from a failed copy, since nothing is known against its
        // copies. For a failed copy the line names the photo by its active file, "c.jpg", though
        // the copy on the disc is that of "a.jpg".
        if (c.damage == SKIPPED)
            why = L"Kept 1 photo: the copies relied upon are on skipped media.";
        else if (c.damage != SOUND)
            why = L"Kept 1 photo: its copy failed the read-back.\nc.jpg: the copy on the disc \"Backup\"";
        EXPECT_EQ(progress.lines[0], L"Delete Unneeded Files completed.");
        EXPECT_EQ(progress.lines[1], why);
        // The disc's record stays for the user to see.
        EXPECT_EQ(filesOf(imageID)[revisionIDs(imageID)[0]].size(), c.damage == SOUND ? 1u : 2u);
    }
}

// Twelve photos backed up on four discs whose copies all went bad: each
// photo keeps its file and is named once with the four discs, the first
// ten by name and the last two in "and 2 more photos"; the failed copies
// are counted as copies.
TEST_F(DeleteUnneeded, EveryPhotoKeptForItsFailedCopiesIsNamedOnceWithItsDiscs)
{
    std::vector<int32_t> images;
    std::vector<std::pair<fs::path, int32_t>> copies;
    for (int i = 1; i <= 12; ++i) {
        const fs::path file = writePicture(disk() / "Pictures" / ("p" + std::to_string(i) + ".jpg"));
        images.push_back(addImage({file}));
        // Pairs each file with its first version, in the form burnDisc takes, so the same list can
        // be burned four times.
        copies.push_back({file, revisionIDs(images.back())[0]});
    }
    const std::vector<tstring> labels = {L"Trip 1", L"Trip 2", L"Trip 3", L"Trip 4"};
    // Each disc is damaged before the next is burned, because disc() then moves on. Twelve photos
    // on four discs make the 48 failed copies of the last line.
    for (const tstring& label : labels) {
        burnDisc(copies, label);
        for (const auto& [file, revisionID] : copies)
            damageKeepingSizeAndTime(disc() / file.filename(), flipSixteenBytesInTheMiddle);
    }

    EXPECT_EQ(deletedBy(ALL, {images.begin(), images.end()}), std::set<std::string> {});

    EXPECT_EQ(progress.lines[0], L"Delete Unneeded Files completed.");
    std::vector<std::wstring> lines;
    std::wistringstream text(progress.lines[1]);
    for (std::wstring line; std::getline(text, line);)
        lines.push_back(line);
    // One heading, ten photos, the line for the two others and the total: 1 + 10 + 1 + 1 = 13. The
    // line for the others is therefore at index 11.
    ASSERT_EQ(lines.size(), 13u) << Utils::toUtf8(progress.lines[1]);
    EXPECT_EQ(lines.front(), L"Kept 12 photos: their copies failed the read-back.");
    EXPECT_EQ(lines[11], L"and 2 more photos");
    EXPECT_EQ(lines.back(), L"In all, 48 copies failed the read-back.");
    std::set<std::wstring> named;
    for (size_t i = 1; i <= 10; ++i) {
        // The photo's name is the part before the colon. Inserting it into a set fails on a second
        // mention, which would mean a line for each disc instead of one for each photo.
        const std::wstring photo = lines[i].substr(0, lines[i].find(L':'));
        EXPECT_TRUE(named.insert(photo).second) << "named twice: " << Utils::toUtf8(photo);
        EXPECT_EQ(lines[i], photo + L": the copies on the discs \"Trip 1\", \"Trip 2\", \"Trip 3\", \"Trip 4\"");
    }
    std::set<std::wstring> all;
    for (int i = 1; i <= 12; ++i)
        all.insert(L"p" + std::to_wstring(i) + L".jpg");
    // Which ten photos are named is left open; it is enough that they are among the twelve.
    // std::includes needs sorted ranges, which two sets give.
    EXPECT_TRUE(std::includes(all.begin(), all.end(), named.begin(), named.end()));
    EXPECT_EQ(lastKept.unsoundPhotos.size(), 12u) << "the two not named are the two more";
    for (const auto& [file, revisionID] : copies)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// Two photos backed up on disc D1, whose copies of both went bad; a.jpg
// is also on disc D2, intact. a.jpg's file goes (D2 serves), and D1's copy
// of it is named all the same; b.jpg keeps its file. The lines name every
// failed copy, so no count of copies stands beside them.
TEST_F(DeleteUnneeded, ACopyThatFailedIsNamedAlsoWhenAnotherCopyServedItsPhoto)
{
    const fs::path a = writePicture(disk() / "Pictures" / "a.jpg");
    // Another size than "a.jpg", so the two photos do not have the same content.
    const fs::path b = writePicture(disk() / "Pictures" / "b.jpg", 80, 60);
    const int32_t aID = addImage({a});
    const int32_t bID = addImage({b});
    // D1 holds more copies: it is read first.
    burnDisc({{a, revisionIDs(aID)[0]}, {b, revisionIDs(bID)[0]}}, L"D1");
    // Both copies on D1 are damaged before D2 is burned, as disc() names D2 afterwards.
    damageKeepingSizeAndTime(disc() / "a.jpg", flipSixteenBytesInTheMiddle);
    damageKeepingSizeAndTime(disc() / "b.jpg", flipSixteenBytesInTheMiddle);
    burnDisc({{a, revisionIDs(aID)[0]}}, L"D2");

    EXPECT_EQ(deletedBy(ALL, {aID, bID}), std::set<std::string> {"Pictures/a.jpg"});
    EXPECT_TRUE(fs::exists(b));
    // Two copies failed and both are named, one under the photo that was kept and one under the
    // photo served by D2, so a line with the total would add nothing.
    EXPECT_EQ(progress.lines[1], L"Kept 1 photo: its copy failed the read-back.\n"
                                 L"b.jpg: the copy on the disc \"D1\"\n"
                                 L"Also failed, other copies served: a.jpg: the copy on the disc \"D1\"");
    ASSERT_EQ(lastKept.servedPhotos.size(), 1u);
    EXPECT_EQ(lastKept.servedPhotos[0].photo, L"a.jpg");
}

TEST_F(DeleteUnneeded, AHardDiskCopyKeptForItsDuplicatesIsReadBackFirst)
{
    // Two hard-disk copies of one version; the active one's bytes changed
    // behind the catalogue's back, its size and time kept. Neither choice
    // deletes the good duplicate for it.
    for (int32_t which : {ONLY_OLD, ALL}) {
        const fs::path folder = disk() / ("dup" + std::to_string(which));
        const fs::path copy = writePicture(folder / "copy.jpg");
        const fs::path active = writePicture(folder / "active.jpg");
        const int32_t imageID = addImage({copy, active}, 1);
        // Turning over some bits of one byte always changes it. Size and time stay as catalogued,
        // so nothing but a full read of the active file can show that the duplicate is the last
        // good copy.
        damageKeepingSizeAndTime(active, [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x55; });
        trashed.clear();
        EXPECT_EQ(deletedBy(which, {imageID}), std::set<std::string> {}) << which;
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_TRUE(fs::exists(active));
    }
}

TEST_F(DeleteUnneeded, ADiscThatIsOutIsAskedForAndThenRelied)
{
    const int32_t imageID = threeVersions();
    burnDisc({{disk() / "a.jpg", revisionIDs(imageID)[0]}});
    ejectDisc(true);
    // With the disc back in the drive the result is that of a disc that was never out: all three
    // hard-disk files go.
    EXPECT_EQ(deletedBy(ALL, {imageID}), (std::set<std::string> {"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(fs::exists(disc() / "a.jpg"));
    // The image now reads from the disc.
    EXPECT_EQ(filesOf(imageID)[revisionIDs(imageID)[0]], std::vector<fs::path> {disc() / "a.jpg"});
}

TEST_F(DeleteUnneeded, TheRunShowsItsStepsAndEndsCompleted)
{
    const int32_t imageID = threeVersions();
    deletedBy(ALL, {imageID});
    const auto& calls = progress.calls;
    // Gives the position of the first call with this text. A step that was not shown gets the
    // position past the end, so it cannot come before the step that should follow it.
    auto at = [&](const std::wstring& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at(L"caption Deleting Unneeded Files"), at(L"line 0 Preparing"));
    EXPECT_LT(at(L"line 0 Preparing"), at(L"line 0 Verifying Files"));
    EXPECT_LT(at(L"line 0 Verifying Files"), at(L"line 0 Deleting Files"));
    EXPECT_LT(at(L"line 0 Deleting Files"), at(L"line 0 Delete Unneeded Files completed."));
    // The window is taken down last, after the wait for the user.
    EXPECT_EQ(calls.back(), L"deleted");
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"wait"), calls.end()) << "waits for Close";
    // SetUp left the background tasks running, so they would be suspended here only if the run had
    // stopped them and not started them again.
    EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
}

TEST_F(DeleteUnneeded, ACancelWhileVerifyingDeletesNothing)
{
    const int32_t imageID = threeVersions();
    // Set before the run starts, so the first look at the window already finds the cancel.
    progress.cancelled = true;
    CDeleteUnneededFiles deleter;
    DeleteUnneededFilesOptions options;
    options.whichFiles = ALL;
    deleter.setOptions(options);
    EXPECT_FALSE(deleter.deleteFromImages({imageID}));
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(progress.calls.back(), L"deleted");
    // A cancelled run closes its window at once instead of waiting for Close, and still has to let
    // the background tasks go on.
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
}

TEST_F(DeleteUnneeded, ACancelStopsTheReadingOfACopyWhileTheWindowAnswers)
{
    // A copy that reads for ever, as a large file on a slow disc seems to:
    // the window must go on answering, and its Cancel must reach the read.
    const int32_t imageID = threeVersions();
    burnDisc({{disk() / "a.jpg", revisionIDs(imageID)[0]}});
    // Atomic, because the reader that sets these values may run on another thread than the test
    // that checks them.
    std::atomic<bool> stopped {false};
    std::atomic<uint64_t> checksWhileReading {0};
    Data::CopyReadBack::setCopyReaderForTests(
        [&](const fs::path&, uint64_t&, const std::function<bool()>& keepGoing, const Data::CopyReadBack::PieceSink&) -> Data::FileSig {
            // The reader waits until the window has looked for a cancel three more times, say from
            // 5 to 8, which shows that it is still served during the read. Only then does it
            // cancel and wait for keepGoing to say stop.
            const uint64_t before = progress.cancelChecks;
            // One limit of 20 seconds covers both waits, so a run that never answers ends in
            // failed checks instead of hanging the tests.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (progress.cancelChecks < before + 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            checksWhileReading = progress.cancelChecks - before;
            progress.cancelled = true;
            while (keepGoing() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stopped = !keepGoing();
            // Ends the read as a cancelled one, with the exception that carries the user's cancel,
            // and not as a copy that failed.
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        });
    CDeleteUnneededFiles deleter;
    DeleteUnneededFilesOptions options;
    options.whichFiles = ALL;
    deleter.setOptions(options);
    EXPECT_FALSE(deleter.deleteFromImages({imageID}));
    // The reader holds references to this test's local variables, so it is removed before they go.
    Data::CopyReadBack::setCopyReaderForTests(nullptr);
    EXPECT_GE(checksWhileReading, 3u) << "the window was not answered during the read";
    EXPECT_TRUE(stopped) << "the cancel did not reach the read";
    EXPECT_TRUE(trashed.empty());
    EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
}

TEST_F(DeleteUnneeded, ThePlanTellsTheFoldersThatLoseMostFilesFirstAndMarksTheUsersOwn)
{
    // Twelve folders; folder i holds i + 1 duplicates of photos whose active
    // files lie in "keep". The imports copy into "Imported", where the
    // folder with the most files lies; the others are the user's own.
    Preferences(L"/Import").put(L"Copy Destination Base Folder", Utils::pathToText(disk() / "Imported") + L"/");
    const int32_t sectionID = Data::theDataManager.getRootSectionID();
    // Adding 100 and dropping the first digit gives two-digit names: 3 becomes "103", then "f03".
    // Folder 11 alone lies below the import destination set above.
    auto folderOf = [&](int i) {
        const std::string name = "f" + std::to_string(100 + i).substr(1);
        return i == 11 ? disk() / "Imported" / name : disk() / name;
    };
    int64_t total = 0;
    std::vector<int64_t> bytesOf(12, 0);
    for (int i = 0; i < 12; ++i) {
        // Folder 0 gets one duplicate, folder 11 twelve, so no two folders tie for a place in the
        // list, and the sum is 1 + 2 + ... + 12 = 78 files.
        for (int k = 0; k <= i; ++k) {
            const std::string name = std::to_string(i) + "-" + std::to_string(k) + ".jpg";
            // The picture's size changes with folder and number. Both files of a photo are alike,
            // and index 1 makes the one in "keep" active, which leaves the other as the duplicate.
            const int32_t imageID = addImage({writePicture(folderOf(i) / name, 40 + k, 30 + i),
                                              writePicture(disk() / "keep" / name, 40 + k, 30 + i)},
                                             1);
            // The plan is made for chosen albums, so a photo outside them would not be in it.
            Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
            Data::Revision revision;
            Data::theRevisionsManager.getRevision(revisionIDs(imageID)[0], revision);
            // The size recorded for the version serves as the size of the duplicate, which was
            // written from the same picture.
            bytesOf[size_t(i)] += revision.fileSize;
            total += revision.fileSize;
        }
    }
    CDeleteUnneededFiles deleter;
    DeleteUnneededFilesOptions options;
    options.albums.chosenAlbums.insert(sectionID);
    options.whichFiles = ONLY_OLD;
    deleter.setOptions(options);
    // A reference into the deleter, not a copy: the checks on it come before the options are
    // changed again.
    const CDeleteUnneededFiles::Plan& plan = deleter.getPlan();
    EXPECT_EQ(plan.files, 78);
    EXPECT_EQ(plan.bytes, total);
    ASSERT_EQ(plan.folders.size(), 12u);

    std::vector<std::wstring> lines;
    std::wistringstream text(CDeleteUnneededFiles::describePlan(plan));
    for (std::wstring line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u) << "the heading, ten folders and the rest";
    EXPECT_EQ(lines[0], L"78 files will be deleted from the hard disk, freeing " +
                            Utils::formatByteSize(uint64_t(total)) + L":");
    for (int i = 11; i >= 2; --i) {
        const std::wstring own = i == 11 ? L"" : L" (your own folder, catalogued where it lies)";
        EXPECT_EQ(lines[size_t(12 - i)], Utils::pathToText(folderOf(i)) + own + L": " + std::to_wstring(i + 1) +
                                             L" files, " + Utils::formatByteSize(uint64_t(bytesOf[size_t(i)])));
    }
    EXPECT_EQ(lines[11], L"and 2 more folders");

    // All unneeded files: the active files in "keep" go too.
    options.whichFiles = ALL;
    deleter.setOptions(options);
    EXPECT_EQ(deleter.getPlan().files, 78) << "one copy of each photo stays";
    EXPECT_EQ(CDeleteUnneededFiles::describePlan({}), L"No file will be deleted.");
}

TEST_F(DeleteUnneeded, TheEstimatesFollowTheChoiceWithoutANewComputation)
{
    const int32_t imageID = threeVersions();
    const int32_t sectionID = Data::theDataManager.getRootSectionID();
    Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(imageID, revisions);

    CDeleteUnneededFiles deleter;
    // An empty choice of albums means no photos, not the whole catalogue.
    EXPECT_EQ(deleter.getEstimatedSize(), 0) << "no albums chosen";
    DeleteUnneededFilesOptions options;
    options.albums.chosenAlbums.insert(sectionID);
    deleter.setOptions(options);
    // The options are at their defaults, which count old and duplicate files only: the older turn
    // "b.jpg", the second version.
    EXPECT_EQ(deleter.getEstimatedSize(), int64_t(revisions[1].fileSize));

    // An image with a duplicate copy joins the album: another choice of
    // files only picks the other estimate, another choice of albums
    // computes both again.
    const fs::path copy = writePicture(disk() / "dup/copy.jpg", 80, 60);
    // Joins after the first estimate was computed, which makes it a marker: its size shows in a
    // result only when the estimates were computed anew.
    const int32_t second = addImage({copy, writePicture(disk() / "dup/active.jpg", 80, 60)}, 1);
    Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(second), Data::INVALID_ID);
    std::vector<Data::Revision> secondRevisions;
    Data::theRevisionsManager.getImageRevisions(second, secondRevisions);
    options.whichFiles = ALL;
    deleter.setOptions(options);
    // The sizes of "b.jpg" and "c.jpg", which can both be made again from "a.jpg". The cast makes
    // the sum 64 bits wide.
    const int64_t lightVersions = int64_t(revisions[1].fileSize) + revisions[2].fileSize;
    // The duplicate's size is missing here, so the new choice of files took the estimate that was
    // already there.
    EXPECT_EQ(deleter.getEstimatedSize(), lightVersions);
    // Any change to the album options makes the old estimates void, this one too, though the
    // chosen album is the same. The duplicate now counts, with the size of one of its two copies.
    options.albums.includeShoeboxes = false;
    deleter.setOptions(options);
    EXPECT_EQ(deleter.getEstimatedSize(), lightVersions + secondRevisions[0].fileSize);
}

// What the run kept and what the plan deletes read as English: "1 photo",
// "2 photos"; each photo kept for a copy that failed is named once with
// every disc or folder of its failed copies, the first ten, then how many
// more photos.
TEST(DeleteUnneededWords, CountsAndNamesReadAsEnglish)
{
    using KeptFiles = CDeleteUnneededFiles::KeptFiles;
    using KeptPhoto = CDeleteUnneededFiles::KeptPhoto;
    using Place = CDeleteUnneededFiles::FailedCopyPlace;
    // The flag tells a disc from a folder: true reads as "on the disc" with the label in quotes,
    // false as "in" with the plain path.
    const std::vector<Place> fourDiscs = {{L"Trip 1", true}, {L"Trip 2", true}, {L"Trip 3", true}, {L"Trip 4", true}};
    std::vector<KeptPhoto> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back({L"p" + std::to_wstring(i) + L".jpg", fourDiscs, 4});
    const std::wstring twelveLines = [&] {
        std::wstring lines;
        for (int i = 1; i <= 10; ++i)
            lines += L"\np" + std::to_wstring(i) +
                     L".jpg: the copies on the discs \"Trip 1\", \"Trip 2\", \"Trip 3\", \"Trip 4\"";
        return lines;
    }();
    const Place pictures = {L"/home/ann/Pictures", false};
    // In a KeptFiles the second number is that of the failed copies and the fifth that of the
    // photos on skipped media. The lists hold the kept photos, then those served by another copy.
    // The first and third numbers do not show in the text: a case with 3 in front and one photo in
    // its list reads "Kept 1 photo".
    const struct {
        const char* name;
        KeptFiles kept;
        // Discs are named before folders, whatever their order in the list. The total of copies
        // appears only when it is above the number of photos in the two lists: 3 copies for one
        // kept and one served photo get the line, 2 copies for the same two photos do not.
        std::wstring expected;
    } cases[] = {
        {"nothing kept", {0, 0, 0, {}, 0, {}}, L""},
        {"one photo, its disc copy failed",
         {1, 1, 0, {{L"beach.jpg", {{L"Trip #2", true}}, 1}}, 0, {}},
         L"Kept 1 photo: its copy failed the read-back.\nbeach.jpg: the copy on the disc \"Trip #2\""},
        {"one photo, copies on a disc and in two folders failed",
         {1, 3, 0, {{L"beach.jpg", {pictures, {L"Trip", true}, {L"/media/old", false}}, 3}}, 0, {}},
         L"Kept 1 photo: its copies failed the read-back.\n"
         L"beach.jpg: the copies on the disc \"Trip\", in /home/ann/Pictures, in /media/old\n"
         L"In all, 3 copies failed the read-back."},
        {"one photo, two copies in one folder failed",
         {1, 2, 0, {{L"cat.jpg", {pictures}, 2}}, 0, {}},
         L"Kept 1 photo: its copies failed the read-back.\ncat.jpg: the copies in /home/ann/Pictures\n"
         L"In all, 2 copies failed the read-back."},
        // The second failed copy is the served photo's: named, and no count
        // of copies above the one a photo the lines show.
        {"a hard-disk copy failed, another photo's copy failed and others served it, photos skipped",
         {3, 2, 1, {{L"cat.jpg", {pictures}, 1}}, 2, {{L"dog.jpg", {{L"D1", true}}, 1}}},
         L"Kept 1 photo: its copy failed the read-back.\ncat.jpg: the copy in /home/ann/Pictures\n"
         L"Also failed, other copies served: dog.jpg: the copy on the disc \"D1\"\n"
         L"Also kept 2 photos: the copies relied upon are on skipped media."},
        {"nothing kept, a failed copy served by another",
         {0, 1, 0, {}, 0, {{L"p.jpg", {{L"D1", true}}, 1}}},
         L"Also failed, other copies served: p.jpg: the copy on the disc \"D1\""},
        {"a photo kept and one served, three copies in all",
         {1, 3, 0, {{L"b.jpg", {{L"D1", true}, {L"D2", true}}, 2}}, 0, {{L"a.jpg", {{L"D1", true}}, 1}}},
         L"Kept 1 photo: its copies failed the read-back.\nb.jpg: the copies on the discs \"D1\", \"D2\"\n"
         L"Also failed, other copies served: a.jpg: the copy on the disc \"D1\"\n"
         L"In all, 3 copies failed the read-back."},
        {"skipped only", {2, 0, 2, {}, 1, {}}, L"Kept 1 photo: the copies relied upon are on skipped media."},
        {"eleven photos, one copy each",
         {11, 11, 0, std::vector<KeptPhoto>(11, {L"p.jpg", {{L"Trip", true}}, 1}), 0, {}},
         L"Kept 11 photos: their copies failed the read-back." +
             [] {
                 std::wstring lines;
                 // Ten of the eleven photos are named, which leaves "1 more photo" in the
                 // singular.
                 for (int i = 0; i < 10; ++i)
                     lines += L"\np.jpg: the copy on the disc \"Trip\"";
                 return lines;
             }() +
             L"\nand 1 more photo"},
        {"twelve photos on four discs", {12, 48, 0, twelve, 0, {}},
         L"Kept 12 photos: their copies failed the read-back." + twelveLines +
             L"\nand 2 more photos\nIn all, 48 copies failed the read-back."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDeleteUnneededFiles::describeKeptFiles(c.kept), c.expected);
    }

    CDeleteUnneededFiles::Plan plan;
    plan.files = 1;
    plan.bytes = 2048;
    // The last value marks the user's own folder and brings the note in brackets; before it stand
    // the number of files and their bytes.
    plan.folders.push_back({"/home/ann/Old", 1, 2048, true});
    const std::wstring size = Utils::formatByteSize(2048);
    EXPECT_EQ(CDeleteUnneededFiles::describePlan(plan),
              L"1 file will be deleted from the hard disk, freeing " + size +
                  L":\n/home/ann/Old (your own folder, catalogued where it lies): 1 file, " + size);
    // The second argument is how many folders may be named. With 0 even a single folder is merely
    // counted, and the heading keeps its total.
    EXPECT_EQ(CDeleteUnneededFiles::describePlan(plan, 0),
              L"1 file will be deleted from the hard disk, freeing " + size + L":\nand 1 more folder");
}

} // namespace
