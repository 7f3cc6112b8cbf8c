// Deleting one physical file: the trash, the questions before a file is
// gone for good, read-only files and files that stay.
#include "Data/FilesDeleter.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Data::FilesDeleter;
using Platform::Trash::TrashResult;

using namespace Testing::Answers;
// Serves both as an answer and as an expected button, so it must equal the id that the dialog
// about the missing trash uses for its second button.
constexpr uint32_t DELETE_ALL = 10238;

// A trash that records what it was given and answers as told; a trashed
// file is moved into a folder of the test.
class FakeTrash {
public:
    // Installs a function for the whole process that holds this object's address. The object must
    // therefore stay where it was built, and only one can be in use at a time. Each path is noted
    // before the answer is looked at, so refused files are listed in given too.
    explicit FakeTrash(const fs::path& folder) : folder(folder)
    {
        fs::create_directories(folder);
        Platform::Trash::setTrashFunction([this](const fs::path& path, std::string& text) {
            given.push_back(path);
            if (answer == TrashResult::Trashed)
                fs::rename(path, this->folder / path.filename());
            else
                text = "fake trash refuses";
            return answer;
        });
    }
    // Takes the function away before the object it points to is gone.
    ~FakeTrash() { Platform::Trash::setTrashFunction({}); }

    fs::path folder;
    TrashResult answer = TrashResult::Trashed;
    std::vector<fs::path> given;
};

class FilesDeleterTest : public testing::Test {
protected:
    Preferences deletions() { return Preferences(L"/Deletions"); }
    fs::path file(const std::string& name) { return dir.writeFile("pictures/" + name, name); }
    // Replaces all permission bits, so nobody keeps the right to write, the owner included.
    void makeReadOnly(const fs::path& path) { fs::permissions(path, fs::perms::owner_read); }

    // dir must be declared before trash, whose folder is made from it. In the reverse order of
    // destruction the trash function is then removed before the folder.
    Testing::TempDir dir;
    Testing::FakeMessageBoxes boxes;
    FakeTrash trash{dir / "trash"};
};

TEST_F(FilesDeleterTest, FileGoesToTheTrashByDefault)
{
    const fs::path path = file("a.jpg");
    bool ignoreAll = false;
    EXPECT_TRUE(FilesDeleter::deletePhysicalFile(path, ignoreAll));
    EXPECT_EQ(trash.given, std::vector<fs::path>{path});
    EXPECT_TRUE(fs::exists(trash.folder / "a.jpg"));
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(FilesDeleterTest, WithoutTheTrashTheFileIsDeleted)
{
    deletions().putBoolean(L"Delete To Recycle Bin", false);
    const fs::path path = file("a.jpg");
    bool ignoreAll = false;
    EXPECT_TRUE(FilesDeleter::deletePhysicalFile(path, ignoreAll));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(trash.given.empty());
}

TEST_F(FilesDeleterTest, MissingFileCountsAsDeleted)
{
    bool ignoreAll = false;
    EXPECT_TRUE(FilesDeleter::deletePhysicalFile(dir / "none.jpg", ignoreAll));
    EXPECT_TRUE(trash.given.empty());
    EXPECT_TRUE(boxes.dialogs.empty());
}

// A mount without a trash: nothing is deleted for good without a Yes.
TEST_F(FilesDeleterTest, NoTrashOnTheMountAsksFirst)
{
    // An answer of 0, which is none of the buttons, counts like ABORT: the call throws and the
    // file stays.
    struct Case {
        uint32_t answer;
        bool deleted;
        bool throws;
    } cases[] = {{DELETE, true, false}, {SKIP, false, false}, {ABORT, false, true}, {0, false, true}};
    trash.answer = TrashResult::NotSupported;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Written again in each pass, since the DELETE case removes it.
        const fs::path path = file("a.jpg");
        boxes.dialogs.clear();
        boxes.answers = {c.answer};
        // New choices for each case, so that an answer can't carry over into the next.
        FilesDeleter::RunChoices choices;
        if (c.throws) {
            EXPECT_THROW(FilesDeleter::deletePhysicalFile(path, choices),
                         Utils::Exceptions::ActivityException);
        } else {
            EXPECT_EQ(FilesDeleter::deletePhysicalFile(path, choices), c.deleted);
        }
        EXPECT_EQ(fs::exists(path), !c.deleted);
        ASSERT_EQ(boxes.dialogs.size(), 1u) << "one question, no error report after it";
        EXPECT_NE(boxes.dialogs[0].text.find(L"has no trash"), tstring::npos);
        EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{DELETE, DELETE_ALL, SKIP, ABORT}));
        EXPECT_EQ(boxes.dialogs[0].defaultButton, SKIP);
    }
}

// Only one answer is supplied for two files. The second deletion shows no dialog because both
// calls share the same choices, which remember the first answer.
TEST_F(FilesDeleterTest, DeleteAllAnswersTheRestOfTheRun)
{
    trash.answer = TrashResult::NotSupported;
    boxes.answers = {DELETE_ALL};
    FilesDeleter::RunChoices choices;
    EXPECT_TRUE(FilesDeleter::deletePhysicalFile(file("a.jpg"), choices));
    EXPECT_TRUE(FilesDeleter::deletePhysicalFile(file("b.jpg"), choices));
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "pictures/b.jpg"));
}

// The trash accepts files here, so a deleted file ends up in the trash folder. In the last case
// the confirmation is switched off: the file goes without a dialog, and the answer 0 is never
// asked for.
TEST_F(FilesDeleterTest, ReadOnlyFileIsDeletedOnlyAfterTheWarning)
{
    struct Case {
        bool confirm;
        uint32_t answer;
        bool deleted;
        bool throws;
    } cases[] = {{true, DELETE, true, false},
                 {true, SKIP, false, false},
                 {true, ABORT, false, true},
                 {false, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.confirm << " " << c.answer);
        deletions().putBoolean(L"Confirm Deleting Read-Only Files", c.confirm);
        const fs::path path = file("ro.jpg");
        makeReadOnly(path);
        boxes.dialogs.clear();
        boxes.answers = {c.answer};
        bool ignoreAll = false;
        if (c.throws) {
            EXPECT_THROW(FilesDeleter::deletePhysicalFile(path, ignoreAll),
                         Utils::Exceptions::ActivityException);
        } else {
            EXPECT_EQ(FilesDeleter::deletePhysicalFile(path, ignoreAll), c.deleted);
        }
        EXPECT_EQ(fs::exists(path), !c.deleted);
        ASSERT_EQ(boxes.dialogs.size(), c.confirm ? 1u : 0u);
        if (c.confirm) {
            EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{DELETE, SKIP, ABORT}));
            EXPECT_EQ(boxes.dialogs[0].defaultButton, DELETE);
            EXPECT_EQ(boxes.dialogs[0].caption, L"Warning");
        }
        // After SKIP or ABORT the read-only file is still there, and the next pass could not write
        // over it.
        if (fs::exists(path))
            fs::remove(path);
    }
}

TEST_F(FilesDeleterTest, FileThatStaysIsReportedUntilIgnoreAll)
{
    trash.answer = TrashResult::Failed;
    boxes.answers = {IGNORE, IGNORE_ALL};
    bool ignoreAll = false;
    EXPECT_FALSE(FilesDeleter::deletePhysicalFile(file("a.jpg"), ignoreAll));
    EXPECT_FALSE(ignoreAll);
    EXPECT_FALSE(FilesDeleter::deletePhysicalFile(file("b.jpg"), ignoreAll));
    EXPECT_TRUE(ignoreAll);
    EXPECT_FALSE(FilesDeleter::deletePhysicalFile(file("c.jpg"), ignoreAll));
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't delete file: " + Utils::pathToText(dir / "pictures/a.jpg"));
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{ABORT, IGNORE, IGNORE_ALL}));
    EXPECT_EQ(boxes.dialogs[0].defaultButton, IGNORE);

    boxes.answers = {ABORT};
    // A flag that is still false is needed here: with ignoreAll, now true, no dialog would appear
    // and ABORT could not be given.
    bool fresh = false;
    EXPECT_THROW(FilesDeleter::deletePhysicalFile(file("d.jpg"), fresh),
                 Utils::Exceptions::ActivityException);
}

// The message boxes of FakeMessageBoxes with the "Don't ask me again" box
// ticked.
class TickingBoxes : public Testing::FakeMessageBoxes {
public:
    // The box is ticked before the base class records the request and gives the answer, so the
    // caller finds both together on return.
    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
    {
        seenCheckBox = request.hasCheckBox();
        request.setChecked(tick);
        return FakeMessageBoxes::runErrorDialog(request);
    }
    bool tick = false;
    bool seenCheckBox = false;
};

// A tick switches later questions off only together with YES: YES with a tick leaves the setting
// false, while NO or 0 with a tick leaves it true. Otherwise a refusal could turn into silent
// deletion the next time.
TEST(FilesDeleterConfirm, DontAskAgainCountsOnlyWithYes)
{
    struct Case {
        uint32_t answer;
        bool tick;
        bool result;
        bool confirmAfter;
    } cases[] = {{YES, true, true, false},
                 {NO, true, false, true},
                 {0, true, false, true},
                 {YES, false, true, true},
                 {NO, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " " << c.tick);
        // Set again for each case, because the first one turns the question off and the next would
        // then show no dialog.
        FilesDeleter::setConfirmDelete(true);
        TickingBoxes boxes;
        boxes.tick = c.tick;
        boxes.answers = {c.answer};
        // The last argument is the number of images, which appears in the expected text as "these
        // 3 images".
        EXPECT_EQ(FilesDeleter::confirmDeletion(10184, 10185, 10186, 3), c.result);
        EXPECT_EQ(FilesDeleter::getConfirmDelete(), c.confirmAfter);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_TRUE(boxes.seenCheckBox);
        EXPECT_EQ(boxes.dialogs[0].text, L"Are you sure you want to delete these 3 images?");
        EXPECT_EQ(boxes.dialogs[0].caption, L"Confirm Image Delete");
    }
}

} // namespace
