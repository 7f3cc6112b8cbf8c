// A copy import run again, after a complete run or after one that was
// killed part way, copies only what its destination does not hold yet.
#include "ImportEngineTestSupport.h"

#include "HLFeatures/Import/UnfinishedCopies.h"
#include "Utils/Buffer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

namespace {

using namespace Testing;
using Data::theDataManager;
using Strings = std::vector<std::string>;

constexpr const wchar_t* COPY_DAY = L"2026-12-17";

class RepeatedCopyImportTest : public ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        // No notes of another test's runs.
        Preferences(L"/Import").putByteArray(L"Unfinished Copies", Utils::Buffer());
    }

    fs::path day() const { return dest() / COPY_DAY; }

    Import::ImportOptions dayOptions(const std::vector<fs::path>& folders)
    {
        Import::ImportOptions options = copyOptions(folders);
        options.copyToSubfolder = true;
        options.copyDestSubfolder = COPY_DAY;
        return options;
    }

    // The card's photos, each of its own bytes.
    std::vector<fs::path> card(const fs::path& folder, int count, int first = 0)
    {
        std::vector<fs::path> paths;
        for (int i = first; i < first + count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            paths.push_back(photo(folder / name, 100 + i, i));
        }
        return paths;
    }

    // Every file below the destination, by its path below it, with its
    // bytes' size: what a run left on disk.
    std::map<std::string, uintmax_t> filesOnDisk() const
    {
        std::map<std::string, uintmax_t> files;
        if (!fs::exists(dest()))
            return files;
        for (const auto& entry : fs::recursive_directory_iterator(dest())) {
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), dest()).string()] = entry.file_size();
        }
        return files;
    }
    std::vector<std::string> foldersOnDisk() const
    {
        std::vector<std::string> folders;
        for (const auto& entry : fs::recursive_directory_iterator(dest())) {
            if (entry.is_directory())
                folders.push_back(fs::relative(entry.path(), dest()).string());
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    // Each image's active file.
    std::map<int32_t, fs::path> activeFiles()
    {
        std::map<int32_t, fs::path> files;
        std::vector<int32_t> ids;
        theDataManager.getAllImageIDs(ids);
        for (int32_t id : ids)
            files[id] = image(id).getActiveFile().getFullPath();
        return files;
    }

    // The window's lines with the destination's path put as <dest>.
    std::wstring line(int i) const
    {
        std::wstring text = progress.lines[i];
        const std::wstring path = Utils::pathToText(dest());
        for (size_t at; (at = text.find(path)) != std::wstring::npos;)
            text.replace(at, path.size(), L"<dest>");
        return text;
    }
    void clearWindow()
    {
        progress.calls.clear();
        progress.lines[0] = progress.lines[1] = L"";
        boxes.dialogs.clear();
    }

    // The partial copy a killed run left, as the run named it.
    static fs::path partialCopy(const fs::path& folder, pid_t writer, int n = 0)
    {
        const fs::path path = folder / (".orvanel-" + std::to_string(writer) + "-" + std::to_string(n) + ".tmp");
        textFile(path, std::string(4096, 'x'));
        return path;
    }
    // A process id that no running process has: a child that has ended.
    static pid_t deadProcess()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }
};

// Run twice and three times, with and without the day's folder: the photos
// are copied once, each image keeps its active file, no numbered folder is
// made, and the album holds each photo once.
TEST_F(RepeatedCopyImportTest, ARepeatedCopyImportCopiesNothingTwiceAndKeepsTheActiveFiles)
{
    card(src() / "Card", 6);
    for (const bool toDay : {true, false}) {
        SCOPED_TRACE(toDay ? "into the day's folder" : "into the base folder");
        fs::remove_all(dest());
        Import::ImportOptions options = toDay ? dayOptions({src() / "Card"}) : copyOptions({src() / "Card"});
        const int32_t album = theDataManager.createSection(toDay ? L"Day" : L"Base", theDataManager.getRootSectionID(),
                                                           Data::INVALID_ID)->getID();
        run(options, album);
        const auto firstFiles = filesOnDisk();
        ASSERT_EQ(firstFiles.size(), 6u);
        const auto firstActive = activeFiles();
        const int64_t images = imageCount();
        for (int again = 0; again < 2; ++again) {
            run(options, album);
            EXPECT_EQ(filesOnDisk(), firstFiles);
            EXPECT_EQ(activeFiles(), firstActive);
            EXPECT_EQ(imageCount(), images);
        }
        EXPECT_EQ(foldersOnDisk(), toDay ? (Strings{"2026-12-17", "2026-12-17/Card"}) : Strings{"Card"});
        const int32_t top = toDay ? subsection(album, "2026-12-17") : album;
        EXPECT_EQ(contents(subsection(top, "Card")).size(), 6u);
    }
}

// The end of a copying run that found copies of its own counts what it
// copied and what was there already; a run that found none ends as before.
TEST_F(RepeatedCopyImportTest, TheEndCountsWhatWasCopiedAndWhatWasThereAlready)
{
    card(src() / "Card", 3);
    const auto options = dayOptions({src() / "Card"});
    run(options);
    EXPECT_FALSE(progressWaitedForClose()) << "a first run selects what it made";

    const fs::path damaged = textFile(src() / "Card/IMG_9999.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
    const struct {
        const char* what;
        int newPhotos;
        bool withDamaged;
        std::wstring first;
        std::wstring second;
    } cases[] = {
        {"all there already", 0, false, L"Image files copied: 0",
         L"Image files already in \"<dest>/2026-12-17\", not copied again: 3"},
        {"two new among them", 2, false, L"Image files copied: 2",
         L"Image files already in \"<dest>/2026-12-17\", not copied again: 3\n2 images were added to the albums."},
        {"a damaged file among them", 0, true, L"", L""},
    };
    int next = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int held = next;
        card(src() / "Card", c.newPhotos, next);
        next += c.newPhotos;
        if (!c.withDamaged)
            fs::remove(damaged);
        else
            textFile(damaged, std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
        clearWindow();
        run(options);
        if (c.withDamaged) {
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            const std::wstring text = boxes.dialogs[0].text;
            EXPECT_EQ(text.find(L"Image files copied: 0\nImage files already in"), 0u) << Utils::toUtf8(text);
            EXPECT_NE(text.find(L"not copied again: " + std::to_wstring(held)), std::wstring::npos);
            EXPECT_NE(text.find(L"Files that could not be read: 1"), std::wstring::npos);
            continue;
        }
        EXPECT_TRUE(boxes.dialogs.empty());
        EXPECT_EQ(line(0), c.first);
        EXPECT_EQ(line(1), c.second);
        EXPECT_TRUE(progressWaitedForClose());
    }
    EXPECT_EQ(filesOnDisk().size(), 5u);
}

// A run killed part way left some copies catalogued, and partial copies
// in the day's folder (copies written ahead) and in the card's folder (the
// copy under way). The next run removes the partial copies also when it
// writes nothing, copies only what the destination does not hold, into the
// card's folder of the first run, and keeps the active files. Another
// process's partial copy that is still being written stays.
TEST_F(RepeatedCopyImportTest, AfterAKilledRunTheNextImportCopiesOnlyTheRestAndLeavesNoPartialCopy)
{
    card(src() / "Card", 3);
    const auto options = dayOptions({src() / "Card"});
    run(options);
    const auto activeBefore = activeFiles();
    const fs::path running = partialCopy(day(), ::getppid(), 9);
    int added = 0;
    for (const int newPhotos : {0, 4}) {
        SCOPED_TRACE(newPhotos == 0 ? "killed after its last copy" : "killed part way");
        card(src() / "Card", newPhotos, 3 + added);
        const pid_t killed = deadProcess();
        const fs::path inDay = partialCopy(day(), killed, 0);
        const fs::path inCard = partialCopy(day() / "Card", killed, 1);
        // Its notes, as the killed run made them.
        Import::UnfinishedCopies::note(day(), false, killed);
        Import::UnfinishedCopies::note(day() / "Card", true, killed);

        // While the run copies into the card's folder of the first run, that
        // folder is noted as its own, for a kill of this run.
        bool cardNoted = false;
        const Import::UnfinishedCopies::Writer self = Import::UnfinishedCopies::thisWriter();
        const std::string ours = std::to_string(self.pid) + '/' + self.host + '/' + self.boot + '/' +
                                 self.pidNamespace + '\0' + (day() / "Card").string() + '\0';
        progress.onCall = [&](const std::wstring&) {
            Utils::Buffer now;
            if (Preferences(L"/Import").getByteArray(L"Unfinished Copies", now))
                cardNoted |= std::string(reinterpret_cast<const char*>(now.data()), now.length()).find(ours) !=
                             std::string::npos;
        };
        clearWindow();
        run(options);
        progress.onCall = nullptr;
        EXPECT_TRUE(cardNoted || newPhotos == 0);
        added += newPhotos;
        EXPECT_FALSE(fs::exists(inDay));
        EXPECT_FALSE(fs::exists(inCard));
        EXPECT_TRUE(fs::exists(running)) << "its writer is still running";
        auto files = filesOnDisk();
        files.erase(fs::relative(running, dest()).string());
        EXPECT_EQ(files.size(), size_t(3 + added));
        for (const auto& [path, size] : files)
            EXPECT_EQ(path.rfind("2026-12-17/Card/IMG_", 0), 0u) << path;
        for (const auto& [id, path] : activeBefore)
            EXPECT_EQ(activeFiles()[id], path);
        EXPECT_EQ(imageCount(), 3 + added);
        EXPECT_EQ(line(0), L"Image files copied: " + std::to_wstring(newPhotos));
        EXPECT_EQ(contents(subsection(subsection(theDataManager.getRootSectionID(), "2026-12-17"), "Card")).size(),
                  size_t(3 + added));
        // The run's own notes went with it.
        Utils::Buffer left;
        ASSERT_TRUE(Preferences(L"/Import").getByteArray(L"Unfinished Copies", left));
        EXPECT_EQ(left.length(), 0u);
    }
}

// The start of the program removes what a killed copy left too, before any
// import: only our own partial copies whose writer is gone, in the folders
// noted, and a folder the run made for its copies that this leaves empty;
// a live writer's copy and its note stay.
TEST_F(RepeatedCopyImportTest, TheNextStartRemovesThePartialCopiesOfAKilledRun)
{
    fs::create_directories(day());
    const pid_t killed = deadProcess();
    const fs::path partial = partialCopy(day(), killed);
    const fs::path live = partialCopy(day() / "other", ::getppid());
    const fs::path notOurs = textFile(day() / ".other-123-0.tmp");
    const fs::path notNoted = partialCopy(dest() / "elsewhere", killed);
    const fs::path emptied = partialCopy(day() / "Card", killed);
    const fs::path holdsCopies = partialCopy(day() / "Card2", killed);
    photo(day() / "Card2/IMG_0001.jpg", 1);
    fs::create_directories(dest() / "empty-day");
    Import::UnfinishedCopies::note(day(), false, killed);
    Import::UnfinishedCopies::note(day() / "Card", true, killed);
    Import::UnfinishedCopies::note(day() / "Card2", true, killed);
    Import::UnfinishedCopies::note(dest() / "empty-day", false, killed);
    Import::UnfinishedCopies::note(day() / "other", true, ::getppid());

    EXPECT_EQ(Import::UnfinishedCopies::removeLeftovers(), 3);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(emptied));
    EXPECT_FALSE(fs::exists(holdsCopies));
    EXPECT_FALSE(fs::exists(day() / "Card")) << "made for copies, and left empty";
    EXPECT_TRUE(fs::exists(day() / "Card2/IMG_0001.jpg"));
    EXPECT_TRUE(fs::exists(dest() / "empty-day")) << "not made by the run";
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(notNoted));
    // The live writer's note stays, the others are forgotten.
    EXPECT_EQ(Import::UnfinishedCopies::removeLeftovers(), 0);
    fs::remove(live);
    partialCopy(day() / "other", killed, 5);
    EXPECT_EQ(Import::UnfinishedCopies::removeLeftovers(), 0) << "no note names that folder for the dead writer";
    Utils::Buffer left;
    ASSERT_TRUE(Preferences(L"/Import").getByteArray(L"Unfinished Copies", left));
    const std::string kept(reinterpret_cast<const char*>(left.data()), left.length());
    EXPECT_NE(kept.find((day() / "other").string()), std::string::npos);
    EXPECT_EQ(kept.find(std::to_string(killed) + '/'), std::string::npos);
}

// A folder shared with other machines or pid namespaces: a partial copy is
// removed only when its writer is known to be gone from this machine (its
// process ended in this boot and namespace, or the machine started since).
// One written elsewhere stays, with its note, whatever process has its
// number here; so does another writer's copy in a folder a dead writer of
// ours noted.
TEST_F(RepeatedCopyImportTest, APartialCopyGoesOnlyWhenItsWriterIsKnownGoneFromThisMachine)
{
    using Import::UnfinishedCopies::Writer;
    const Writer self = Import::UnfinishedCopies::thisWriter();
    ASSERT_FALSE(self.boot.empty()) << "no boot id";
    const pid_t dead = deadProcess();
    const pid_t running = ::getppid();
    const struct {
        const char* name;
        Writer writer;
        bool removed;
    } cases[] = {
        {"ended here", {dead, self.host, self.boot, self.pidNamespace}, true},
        {"running here", {running, self.host, self.boot, self.pidNamespace}, false},
        {"another machine", {dead, self.host + "-other", self.boot, self.pidNamespace}, false},
        {"another machine, another boot", {dead, self.host + "-other", "other-boot", self.pidNamespace}, false},
        {"another pid namespace", {dead, self.host, self.boot, "4026500000"}, false},
        {"an earlier boot of this machine", {running, self.host, "earlier-boot", self.pidNamespace}, true},
    };
    std::vector<fs::path> partials;
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = day() / ("shared" + std::to_string(n++));
        partials.push_back(partialCopy(folder, c.writer.pid));
        Import::UnfinishedCopies::note(folder, false, c.writer);
    }
    // In the folder of the writer that ended here, another machine's copy
    // under way, of a process number nothing here runs.
    const fs::path elsewhere = partialCopy(day() / "shared0", deadProcess(), 3);

    EXPECT_EQ(Import::UnfinishedCopies::removeLeftovers(), 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(fs::exists(partials[i]), !cases[i].removed);
    }
    EXPECT_TRUE(fs::exists(elsewhere)) << "another writer's copy went with a dead writer's note";
    // The notes of writers not known gone stay for a later start.
    EXPECT_EQ(Import::UnfinishedCopies::removeLeftovers(), 0);
    Utils::Buffer left;
    ASSERT_TRUE(Preferences(L"/Import").getByteArray(L"Unfinished Copies", left));
    const std::string kept(reinterpret_cast<const char*>(left.data()), left.length());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string folder = '\0' + (day() / ("shared" + std::to_string(i))).string() + '\0';
        EXPECT_EQ(kept.find(folder) != std::string::npos, !cases[i].removed);
    }
}

// With "Delete source files after copying" a source goes only when the copy
// found in the destination holds its very bytes; a copy changed since (same
// size and time) is copied anew, and a source that lies in the destination
// is never taken for its own copy.
TEST_F(RepeatedCopyImportTest, ASourceGoesOnlyWhenTheCopyFoundHoldsItsBytes)
{
    const auto photos = card(src() / "Card", 2);
    auto options = dayOptions({src() / "Card"});
    run(options);
    const fs::path intact = day() / "Card" / photos[0].filename();
    const fs::path changed = day() / "Card" / photos[1].filename();
    {
        // Four bytes changed, the size and the time kept.
        struct stat before {};
        ASSERT_EQ(::stat(changed.c_str(), &before), 0);
        std::fstream file(changed, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(200);
        file.write("\x01\x02\x03\x04", 4);
        file.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
    }
    const int32_t imageOfChanged = imageAt(changed);
    ASSERT_NE(imageOfChanged, Data::INVALID_ID);
    options.deleteSourceFilesAfterCopying = true;
    run(options);
    EXPECT_FALSE(fs::exists(photos[0])) << "its copy was there";
    EXPECT_FALSE(fs::exists(photos[1])) << "copied anew, then gone";
    EXPECT_TRUE(fs::exists(intact));
    EXPECT_TRUE(fs::exists(day() / "Card/IMG_0001-1.jpg"));
    EXPECT_FALSE(fs::exists(day() / "Card/IMG_0000-1.jpg"));
    // The changed copy is no file of its photo any more (it stays on the
    // disk); the new copy is the photo's file.
    EXPECT_TRUE(fs::exists(changed));
    EXPECT_EQ(theDataManager.getFileByPath(changed), Data::INVALID_ID) << "the damaged copy stays catalogued";
    EXPECT_EQ(imageAt(day() / "Card/IMG_0001-1.jpg"), imageOfChanged);
    EXPECT_EQ(image(imageOfChanged).getActiveFile().getFullPath(), day() / "Card/IMG_0001-1.jpg");

    // The day's own folder imported into the day: its files are the only
    // copies of their photos, so they are copied, and only then go.
    const int32_t imageOfIntact = imageAt(intact);
    ASSERT_NE(imageOfIntact, Data::INVALID_ID);
    Import::ImportOptions fromItself = dayOptions({day() / "Card"});
    fromItself.deleteSourceFilesAfterCopying = true;
    run(fromItself);
    const fs::path copied = day() / "Card-1" / photos[0].filename();
    EXPECT_TRUE(fs::exists(copied));
    EXPECT_EQ(imageAt(copied), imageOfIntact);
    EXPECT_TRUE(fs::exists(image(imageOfIntact).getActiveFile().getFullPath()));
}

// A card imported again with a new photo keeps its one folder of the day,
// whichever file the run meets first and whatever the run before left: the
// new photo goes where the card's others went, never into "Card-1".
TEST_F(RepeatedCopyImportTest, ACardImportedAgainKeepsItsOneFolder)
{
    const struct {
        const char* name;
        const char* newPhoto;
        // The run before: killed after the first photo (its partial copy
        // and notes left), and with "Delete source files after copying".
        bool killed;
        bool deleteSources;
    } cases[] = {
        {"the new photo sorted first", "A_new.jpg", false, false},
        {"the new photo sorted last", "Z_new.jpg", false, false},
        {"after a killed run", "A_new.jpg", true, false},
        {"after a killed run that deleted its sources", "A_new.jpg", true, true},
        {"after a run that deleted its sources", "A_new.jpg", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = "Card" + std::string(1, char('A' + n++));
        const fs::path folder = src() / card;
        const fs::path b = photo(folder / "B_photo.jpg", 300 + n * 10, 1);
        auto options = dayOptions({folder});
        options.deleteSourceFilesAfterCopying = c.deleteSources;
        if (c.killed) {
            // The run got as far as B_photo: C_photo was not there for it.
            run(options);
            const pid_t killed = deadProcess();
            partialCopy(day() / card, killed, 0);
            Import::UnfinishedCopies::note(day() / card, true, killed);
            photo(folder / "C_photo.jpg", 301 + n * 10, 2);
        } else {
            photo(folder / "C_photo.jpg", 301 + n * 10, 2);
            run(options);
        }
        ASSERT_TRUE(fs::exists(day() / card / "B_photo.jpg"));
        EXPECT_EQ(fs::exists(b), !c.deleteSources);

        photo(folder / c.newPhoto, 302 + n * 10, 3);
        clearWindow();
        run(options);
        EXPECT_TRUE(fs::exists(day() / card / c.newPhoto)) << "not in the card's folder";
        EXPECT_TRUE(fs::exists(day() / card / "C_photo.jpg"));
        EXPECT_FALSE(fs::exists(day() / (card + "-1"))) << "a second folder for the card";
        EXPECT_EQ(contents(subsection(subsection(theDataManager.getRootSectionID(), "2026-12-17"), card)).size(), 3u);
    }
}

} // namespace
