/*
 * Checks how batches of images get their new names and how files and catalogue entries change
 * together. Options travel through the preferences: a test stores them, then renameImages picks
 * them up. Fakes stand in for the catalogue, the message boxes and the progress display, while the
 * files are real ones in a temporary directory. Answers to dialogs are queued before the rename
 * starts, and the recorded dialogs are examined afterwards. The single-image functions are also
 * called directly, and those need the background tasks suspended first.
 */
#include "Images/Renamer.h"

#include "FakeCatalogue.h"
#include "Support/TempDir.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

using namespace Images;
using Testing::FakeCatalogue;
using Testing::FakeMessageBoxes;
using Testing::FakeProgress;

namespace {

using namespace Testing::Answers;

// Bare names in a sorted set make the comparison independent of directory order, and a leftover
// file shows up as an extra element.
std::set<std::string> filesIn(const std::filesystem::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// renameImages takes only image ids, so the batch tests hand over base name and suffix through the
// stored options. Suffix 0 gives counters and 1 gives date and time.
void saveOptions(const tstring& base, int32_t suffix)
{
    RenameOptions options;
    options.baseName = base;
    options.suffix = suffix;
    options.save();
}

} // namespace

TEST(RenameOptions, DefaultsAndStoredValues)
{
    RenameOptions options;
    options.load();
    EXPECT_EQ(options.baseName, L"Photo-");
    EXPECT_EQ(options.suffix, RenameOptions::SUFFIX_COUNTER);
    saveOptions(L"Trip-", 1);
    options.load();
    EXPECT_EQ(options.baseName, L"Trip-");
    EXPECT_EQ(options.suffix, RenameOptions::SUFFIX_DATE_TIME);
    // 7 is not a known suffix. The options object still holds date and time from the previous
    // load, so getting the counter proves that load falls back to the default and doesn't just
    // leave the field alone.
    Preferences::root().node(L"Dialogs/Rename").putInt(L"Suffix", 7);
    options.load();
    EXPECT_EQ(options.suffix, RenameOptions::SUFFIX_COUNTER);
}

TEST(Renamer, NamesWithCountersAndDates)
{
    Testing::TempDir dir;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(dir / "IMG_1.JPG", 1212162961); // 2008-05-30 15:56:01
    const int32_t b = catalogue.addImage(dir / "b.jpeg", 1212162961);
    const int32_t c = catalogue.addImage(dir / "c.png", 0);
    Renamer renamer(catalogue);
    std::map<int32_t, tstring> names;
    RenameOptions counter{L"Photo-", RenameOptions::SUFFIX_COUNTER};
    // The counter follows the order of the ids and is padded to four digits. Extensions are
    // lowered in case but not unified: JPG becomes jpg, while jpeg stays jpeg.
    renamer.computeNewNames({a, b, c}, counter, names);
    EXPECT_EQ(names[a], L"Photo-0001.jpg");
    EXPECT_EQ(names[b], L"Photo-0002.jpeg");
    EXPECT_EQ(names[c], L"Photo-0003.png");
    renamer.computeNewNames({c}, counter, names);
    EXPECT_EQ(names[c], L"Photo-0001.png") << "a new batch starts at 1 again";

    RenameOptions dates{L"P", RenameOptions::SUFFIX_DATE_TIME};
    const int32_t d = catalogue.addImage(dir / "d.JPG", 1212162961);
    // Both images were taken in the same second and would get the same name, so the second one
    // receives -1 before its extension.
    renamer.computeNewNames({a, d}, dates, names);
    EXPECT_EQ(names[a], L"P20080530-155601.jpg");
    EXPECT_EQ(names[d], L"P20080530-155601-1.jpg");
}

TEST(Renamer, BatchRenamesFilesAndTheCatalogueFollows)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(dir.writeFile("IMG_1.JPG", "a"));
    const int32_t same = catalogue.addImage(dir.writeFile("Photo-0002.jpg", "same"));
    const int32_t offline = catalogue.addImage(dir / "gone.jpg");
    catalogue.entries[offline].offline = true;
    const int32_t lower = catalogue.addImage(dir.writeFile("photo-0004.jpg", "lower"));
    saveOptions(L"Photo-", 0);

    // The four images take the numbers 1 to 4 in order. The second already bears its target name,
    // and the offline one uses up number 3 without being renamed, so no Photo-0003.jpg appears and
    // the last image still gets 0004.
    Renamer(catalogue).renameImages({a, same, offline, lower});

    EXPECT_EQ(filesIn(dir.path()),
              (std::set<std::string>{"Photo-0001.jpg", "Photo-0002.jpg", "Photo-0004.jpg"}));
    EXPECT_EQ(catalogue.entries[a].image.activeFilePath, dir / "Photo-0001.jpg");
    EXPECT_EQ(catalogue.entries[lower].image.activeFilePath, dir / "Photo-0004.jpg")
        << "a name that differs in letter case only is another name";
    EXPECT_EQ(catalogue.entries[offline].image.activeFilePath, dir / "gone.jpg");
    EXPECT_TRUE(boxes.dialogs.empty());
    // Skipped and offline images count as progress too, so the position reaches the full batch
    // size.
    EXPECT_EQ(progress.position, 4);
    EXPECT_TRUE((progress.calls.back() == L"deleted"));
    // Suspending must be balanced: nothing stays suspended, and one resume serves the whole batch,
    // not one per image.
    EXPECT_EQ(catalogue.suspended, 0);
    EXPECT_EQ(catalogue.resumes, 1);
    EXPECT_FALSE(catalogue.mediaSuppressed);
}

TEST(Renamer, AnExistingReadOnlyTargetIsReplacedAfterAsking)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(dir.writeFile("a.jpg", "new"));
    const auto old = dir.writeFile("Photo-0001.jpg", "old");
    // Without the owner's write permission the target counts as read-only, which selects the
    // special wording of the question below.
    std::filesystem::permissions(old, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    saveOptions(L"Photo-", 0);
    boxes.answers = {REPLACE};

    Renamer(catalogue).renameImages({a});

    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The file 'Photo-0001.jpg' already exists, and it's a read-only file. Are you "
                                     L"sure you want to replace it?");
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"Photo-0001.jpg"});
    EXPECT_EQ(Testing::readWholeFile(old), "new");
    // The path of the replaced file must be reported to the catalogue as forgotten, even though no
    // image was registered for it here.
    EXPECT_EQ(catalogue.forgotten, std::vector<std::filesystem::path>{old});
}

TEST(Renamer, AnotherImagesOnlyFileIsNeverReplaced)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(dir.writeFile("a.jpg", "mine"));
    const auto theirs = dir.writeFile("Photo-0001.jpg", "theirs");
    // Registering the target as another image's file is what separates this case from the previous
    // one: agreeing to replace is no longer enough.
    catalogue.addImage(theirs);
    saveOptions(L"Photo-", 0);
    // One answer per dialog: the replace question is accepted, the rename fails and is retried,
    // and the dialog that follows is ignored, which ends the attempt with both files untouched.
    boxes.answers = {REPLACE, RETRY, IGNORE};

    Renamer(catalogue).renameImages({a});

    ASSERT_EQ(boxes.dialogs.size(), 3u);
    EXPECT_EQ(boxes.dialogs[1].text, Utils::formatted(L"Can't rename image from '%s' to '%s'.",
                                                      Utils::pathToText(dir / "a.jpg"), Utils::pathToText(theirs)));
    EXPECT_EQ(boxes.dialogs[1].buttons, (std::vector<uint32_t>{ABORT, RETRY, IGNORE}));
    EXPECT_EQ(boxes.dialogs[1].defaultButton, IGNORE);
    EXPECT_EQ(Testing::readWholeFile(theirs), "theirs");
    EXPECT_EQ(Testing::readWholeFile(dir / "a.jpg"), "mine");
    EXPECT_EQ(catalogue.entries[a].image.activeFilePath, dir / "a.jpg");
}

TEST(Renamer, SingleRenameErrorsOfferCancelWithoutAbort)
{
    Testing::TempDir dir;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(dir / "missing.jpg");
    // renameImages does its own suspending, but renameImageWithErrorHandling is called directly
    // here, so the test has to do it. The source file was never written, which makes the rename
    // fail.
    catalogue.suspendBackgroundTasks(false, true);
    boxes.answers = {CANCEL};
    EXPECT_EQ(renameImageWithErrorHandling(catalogue, a, dir / "b.jpg", false, false), RENAME_STOP);
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{RETRY, CANCEL}));
    EXPECT_EQ(boxes.dialogs[0].defaultButton, CANCEL);

    FakeCatalogue idle;
    // The file exists this time, so the exception can't be put down to a missing source; only the
    // suspension is lacking.
    const int32_t b = idle.addImage(dir.writeFile("x.jpg", "x"));
    EXPECT_THROW(renameImageFile(idle, b, dir / "y.jpg"), Utils::Exceptions::AssertException)
        << "the background tasks must be suspended";
}
