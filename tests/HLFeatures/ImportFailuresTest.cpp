// What a run does when files vanish, the disk fills, folders cannot be made,
// names cannot be catalogued, the user answers, or the catalogue fails.
#include "ImportEngineTestSupport.h"

#include "Data/MediasManager.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"
#include "Utils/RemovalsAside.h"
#include "Support/DiskThatLosesWrites.h"
#include "Support/FakeMessageBoxes.h"

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace Testing;
using Data::CATEG_USED;
using Data::theDataManager;
using Strings = std::vector<std::string>;

using namespace Testing::Answers;

// Runs an action once the catalogue announced the first new instance.
class AfterFirstInstance : public Data::DataManager::DataManagerObserver {
public:
    explicit AfterFirstInstance(std::function<void()> action) : action(std::move(action))
    {
        theDataManager.addObserver(this);
    }
    ~AfterFirstInstance() { theDataManager.removeObserver(this); }
    void onSectionItemChanged(int32_t, Data::SectionCategory, Data::SectionItemChange kind, int32_t,
                              int32_t) override
    {
        if (kind == Data::ITEM_INSERTED && action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
    }

private:
    std::function<void()> action;
};

// Every file below the folder, hidden ones included, by name.
Strings namesBelow(const fs::path& folder)
{
    Strings names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using ImportFailures = ImportEngineTest;

TEST_F(ImportFailures, ASourceThatVanishedAfterTheWalkIsReportedAndSkipped)
{
    int unique = 0;
    for (bool copying : {false, true}) {
        SCOPED_TRACE(copying ? "copying" : "linking");
        const fs::path folder = src() / (copying ? "copy" : "link");
        const fs::path first = photo(folder / "a.jpg", unique++);
        const fs::path second = photo(folder / "b.jpg", unique++);
        const fs::path third = photo(folder / "c.jpg", unique++);
        boxes.dialogs.clear();
        boxes.answers = {IGNORE};
        AfterFirstInstance vanish([&] { fs::remove(second); });
        run(copying ? copyOptions({first, second, third}) : catalogOptions({first, second, third}));
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, L"Invalid or missing file: '" + Utils::pathToText(second) + L"'");
        EXPECT_EQ(items.usedItems.size(), 2u);
    }
    EXPECT_EQ(namesBelow(dest()), (Strings{"a.jpg", "c.jpg"}));
}

TEST_F(ImportFailures, AnUnreadableSourceIsAskedAboutAsInACopy)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions say";
    int unique = 0;
    for (bool copying : {false, true}) {
        SCOPED_TRACE(copying ? "copying" : "linking");
        const fs::path folder = src() / (copying ? "copy" : "link");
        const fs::path first = photo(folder / "a.jpg", unique++);
        const fs::path locked = photo(folder / "b.jpg", unique++);
        fs::permissions(locked, fs::perms::none);
        boxes.dialogs.clear();
        boxes.answers = {IGNORE};
        run(copying ? copyOptions({first, locked}) : catalogOptions({first, locked}));
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, L"Invalid or missing file: '" + Utils::pathToText(locked) + L"'");
        EXPECT_EQ(items.usedItems.size(), 1u);
    }
}

TEST_F(ImportFailures, AFullDiskLeavesNoPartialFileUnderAnyName)
{
    const fs::path sample = sampleDataDir() / "photos" / "Canon_40D.jpg";
    if (!fs::exists(sample))
        GTEST_SKIP() << "the sample photos are missing";
    // Bigger than what the process may still write into one file.
    fs::create_directories(src());
    fs::copy_file(sample, src() / "big.jpg");
    std::ofstream(src() / "big.jpg", std::ios::app) << std::string(600000, 'x');
    const fs::path small = photo(src() / "small.jpg", 1);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    boxes.answers = {IGNORE};
    run(copyOptions({src() / "big.jpg", small}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't write file '" + Utils::pathToText(dest() / "big.jpg") + L"'.");
    EXPECT_EQ(namesBelow(dest()), Strings{"small.jpg"});
    EXPECT_EQ(items.usedItems.size(), 1u);
}

// A disk that could not store the copies, found once they are written: the
// run says so as it ends; the copies and their places in the album stay.
TEST_F(ImportFailures, ADiskThatCouldNotStoreTheCopiesIsReported)
{
    const fs::path first = photo(src() / "a.jpg", 1);
    const fs::path second = photo(src() / "b.jpg", 2);
    fs::create_directories(dest());
    const DiskThatLosesWrites failing(dest());
    boxes.answers = {OK};
    run(copyOptions({first, second}));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The disk could not store all the files written to '" +
                                         Utils::pathToText(dest()) +
                                         L"': it may be full, removed or failing. Check those files before you "
                                         L"rely on them.");
    EXPECT_EQ(namesBelow(dest()), (Strings{"a.jpg", "b.jpg"}));
    EXPECT_EQ(items.usedItems.size(), 2u);
    EXPECT_FALSE(progressWaitedForClose());
    EXPECT_EQ(progress.calls.back(), L"deleted");
}

TEST_F(ImportFailures, ADestinationThatCannotBeMadeEndsTheRun)
{
    photo(src() / "a.jpg", 1);
    textFile(disk() / "occupied");
    Import::ImportOptions options = copyOptions({src() / "a.jpg"});
    options.copyDestBaseFolder = Utils::pathToText(disk() / "occupied" / "below");
    const int32_t result = run(options);
    EXPECT_EQ(result, Data::INVALID_ID);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"Can't create folder \"" + Utils::pathToText(disk() / "occupied" / "below") + L"\".");
    EXPECT_EQ(boxes.dialogs[0].buttons.size(), 1u);
    EXPECT_EQ(imageCount(), 0);
    EXPECT_FALSE(progressWaitedForClose());
}

TEST_F(ImportFailures, AnswersIgnoreIgnoreAllAndAbort)
{
    // Names the catalogue cannot record, then one it can.
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(photo(src() / ("bad" + std::to_string(i) + "\xff.jpg"), i));
    files.push_back(photo(src() / "good.jpg", 9));
    struct Row {
        const char* name;
        std::deque<uint32_t> answers;
        size_t dialogs;
        bool goodImported;
    };
    const Row rows[] = {
        {"ignore each", {IGNORE, IGNORE, IGNORE}, 3, true},
        {"ignore all", {IGNORE_ALL}, 1, true},
        {"abort", {ABORT}, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.dialogs.clear();
        boxes.answers = row.answers;
        progress.calls.clear();
        Data::SavedItemsList saved;
        if (!contents(theDataManager.getRootSectionID()).empty()) {
            std::vector<int32_t> ids;
            for (auto* item : theDataManager.getSection(theDataManager.getRootSectionID())->getContents(CATEG_USED))
                ids.push_back(item->getContentItemID());
            theDataManager.deleteSectionItems(theDataManager.getRootSectionID(), CATEG_USED, ids, saved);
        }
        run(catalogOptions(files));
        EXPECT_EQ(boxes.dialogs.size(), row.dialogs);
        EXPECT_EQ(contents(theDataManager.getRootSectionID()),
                  row.goodImported ? Strings{"good.jpg"} : Strings{});
        EXPECT_FALSE(progressWaitedForClose());
    }
    EXPECT_EQ(imageCount(), 1);
}

TEST_F(ImportFailures, ADatabaseErrorLeavesNothingSuspendedOrOpen)
{
    photo(src() / "a.jpg", 1);
    photo(src() / "b.jpg", 2);
    const bool suspendedBefore = theDataManager.areBackgroundTasksSuspended();
    AfterFirstInstance breakCatalogue([this] { failNext("ImageInstances", "INSERT"); });
    EXPECT_THROW(run(catalogOptions({src() / "a.jpg", src() / "b.jpg"})),
                 Utils::Exceptions::SLException);
    EXPECT_EQ(theDataManager.areBackgroundTasksSuspended(), suspendedBefore);
    // Bulk mode ends on the cache's writer, after the stores before it.
    theDataManager.waitForThumbnailWrites();
    EXPECT_FALSE(theDataManager.getThumbnailsCache().isInBulkMode());
    EXPECT_FALSE(Data::theMediasManager.isRefreshingSuppressed());
    EXPECT_EQ(Utils::UI::ProgressThread::getInstance(), nullptr);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), L"deleted");
    // What was placed before the failure was written and announced.
    EXPECT_EQ(contents(theDataManager.getRootSectionID()), Strings{"a.jpg"});
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM ImageInstances"), 1);
}

TEST_F(ImportFailures, OddNamesAreLinkedAndCopiedUnderNamesThatOpen)
{
    struct Row {
        std::string name;
        bool linkable; // a valid UTF-8 name
    };
    const Row rows[] = {
        {"with space.jpg", true},   {"bar|in.jpg", true},      {"new\nline.jpg", true},
        {"quote\"s'.jpg", true},    {"-leading.jpg", true},    {"caf\xc3\xa9.jpg", true},
        {"cafe\xcc\x81.jpg", true}, {std::string(251, 'n') + ".jpg", true},
        {"bad\xff\xfe.jpg", false},
    };
    int unique = 0;
    std::vector<fs::path> files;
    for (const Row& row : rows)
        files.push_back(photo(src() / "odd" / row.name, unique++));
    boxes.answers = {IGNORE};
    run(catalogOptions(files));
    // Linked: every valid name under its own path; the other refused.
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(theDataManager.getFileByPath(files[i]) != Data::INVALID_ID, rows[i].linkable) << i;

    // Copied: each under a valid name that opens, none lost; the copies
    // join the images catalogued above, and the refused one is new.
    boxes.dialogs.clear();
    run(copyOptions({src() / "odd"}));
    EXPECT_TRUE(boxes.dialogs.empty());
    const Strings copies = namesBelow(dest() / "odd");
    EXPECT_EQ(copies.size(), files.size());
    for (const std::string& name : copies) {
        tstring text;
        EXPECT_TRUE(Utils::fromUtf8Strict(name, text)) << name;
        EXPECT_NE(theDataManager.getFileByPath(dest() / "odd" / name), Data::INVALID_ID) << name;
        EXPECT_FALSE(Utils::isTemporaryFileName(name));
    }
    EXPECT_EQ(imageCount(), int64_t(files.size()));
}

// Stops a copy at its second progress call and notes the copy's length
// then, the temporary file being the only file in the folder.
class StopAtSecondCall : public Images::ProgressObserver {
public:
    explicit StopAtSecondCall(fs::path folder) : folder(std::move(folder)) {}
    bool onProgress(int) override
    {
        if (++calls < 2)
            return true;
        for (const auto& entry : fs::directory_iterator(folder))
            lengthAtCancel = entry.file_size();
        return false;
    }
    fs::path folder;
    int calls = 0;
    uintmax_t lengthAtCancel = 0;
};

TEST_F(ImportFailures, ACancelDuringALargeCopyIsSeenBeforeItEndsAndLeavesNoFile)
{
    // 64 GB that take no room in the source: the copy writes them out, so
    // only a cancel seen while it runs ends it in time.
    fs::create_directories(src());
    fs::create_directories(dest());
    const fs::path large = src() / "large.bin";
    constexpr uintmax_t LENGTH = 64ull << 30;
    {
        std::ofstream(large, std::ios::binary).put('x');
    }
    fs::resize_file(large, LENGTH);
    StopAtSecondCall observer(dest());
    {
        Import::TemporaryCopy copy(dest());
        EXPECT_THROW(copy.streamFrom(large, &observer), Utils::Exceptions::ActivityException);
    }
    EXPECT_EQ(observer.calls, 2);
    EXPECT_LT(observer.lengthAtCancel, LENGTH);
    // The temporary file goes, at once or on a thread of its own.
    Utils::waitForRemovalsAside();
    EXPECT_EQ(namesBelow(dest()), Strings{});
}

TEST_F(ImportFailures, ALongCopyLeftUnnamedIsGoneOnceTheRemovalsAsideEnd)
{
    // Long enough to be removed on a thread of its own; copied whole, then
    // dropped unnamed, as a run cancelled before naming it drops it. The
    // program waits for such removals before it ends.
    fs::create_directories(src());
    fs::create_directories(dest());
    const fs::path video = src() / "video.mov";
    {
        std::ofstream(video, std::ios::binary).put('x');
    }
    fs::resize_file(video, 24ull << 20);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            Import::TemporaryCopy copy(dest());
            copy.streamFrom(video, nullptr);
        }
        Utils::waitForRemovalsAside();
        EXPECT_EQ(namesBelow(dest()), Strings{});
    }
}

} // namespace
