/*
 * Checks which questions are asked before image files are replaced, modified or opened for
 * editing, and what each answer leads to. A test scripts the answers of fake message boxes, calls
 * the validator, then compares both the verdict and the recorded dialogs. Real files in a
 * temporary folder supply the states that matter: missing, existing and read-only. An answer for
 * all files is remembered by the validator object, so a test creates a new one to start without
 * it.
 */
#include "Images/ImageFilesValidator.h"

#include "Support/TempDir.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"

#include <gtest/gtest.h>

using Images::ImageFilesValidator;
using Testing::FakeMessageBoxes;

namespace {

using namespace Testing::Answers;

// Carries only a name, since the editable format check needs nothing else of an image.
struct Image {
    tstring name;
    const tstring& getFileName() const { return name; }
};

void makeReadOnly(const std::filesystem::path& p)
{
    // Takes away the owner's write bit alone; the remove option leaves the other permission bits
    // as they are.
    std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
}

} // namespace

TEST(ImageFilesValidator, ReplaceAllAndSkipAllHoldAcrossKinds)
{
    Testing::TempDir dir;
    const auto src = dir.writeFile("src.jpg", "x");
    const auto plain1 = dir.writeFile("a.jpg", "x"), plain2 = dir.writeFile("b.jpg", "x");
    const auto ro1 = dir.writeFile("c.jpg", "x"), ro2 = dir.writeFile("d.jpg", "x");
    makeReadOnly(ro1);
    makeReadOnly(ro2);
    {
        FakeMessageBoxes boxes;
        ImageFilesValidator v(false, false);
        // This one answer has to settle three targets: the read-only file that is asked about,
        // then a plain file and another read-only one without a dialog.
        boxes.answers = {REPLACE_ALL};
        EXPECT_EQ(v.checkTarget(src, ro1), ImageFilesValidator::FC_REPLACE);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text,
                  L"The file 'c.jpg' already exists, and it's a read-only file. Are you sure you want to replace it?");
        EXPECT_EQ(boxes.dialogs[0].caption, L"Warning");
        EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{REPLACE, REPLACE_ALL, SKIP, SKIP_ALL, CANCEL}));
        EXPECT_EQ(v.checkTarget(src, plain1), ImageFilesValidator::FC_REPLACE);
        EXPECT_EQ(v.checkTarget(src, ro2), ImageFilesValidator::FC_REPLACE);
        EXPECT_EQ(boxes.dialogs.size(), 1u) << "replace all covers plain existing targets too";
    }
    {
        FakeMessageBoxes boxes;
        // A new validator, because the previous one would still replace everything. The first
        // question now concerns a plain file, which tests the opposite direction.
        ImageFilesValidator v(false, false);
        boxes.answers = {SKIP_ALL};
        EXPECT_EQ(v.checkTarget(src, plain1), ImageFilesValidator::FC_SKIP);
        EXPECT_EQ(v.checkTarget(src, ro1), ImageFilesValidator::FC_SKIP);
        EXPECT_EQ(v.checkTarget(src, plain2), ImageFilesValidator::FC_SKIP);
        EXPECT_EQ(boxes.dialogs.size(), 1u) << "skip all covers read-only targets too";
        // Skip all applies only where there is something to ask about; a free name is still
        // written.
        EXPECT_EQ(v.checkTarget(src, dir / "new.jpg"), ImageFilesValidator::FC_REPLACE);
    }
}

TEST(ImageFilesValidator, ReplacingInPlaceAsksOnlyAboutReadOnlySources)
{
    Testing::TempDir dir;
    const auto src = dir.writeFile("src.jpg", "x");
    const auto png = dir.writeFile("src.png", "x");
    FakeMessageBoxes boxes;
    // The first flag says whether a single image is handled, the second whether images are
    // replaced in place.
    ImageFilesValidator v(false, true);
    // The target exists, being the source itself, but replacing it is what was requested, so a
    // writable file raises no question.
    EXPECT_EQ(v.checkTarget(src, src), ImageFilesValidator::FC_REPLACE);
    EXPECT_TRUE(boxes.dialogs.empty());
    boxes.answers = {SKIP};
    EXPECT_EQ(v.checkTarget(src, png), ImageFilesValidator::FC_SKIP) << "a format change meets another file";
    // The earlier SKIP answered one question only, so the same validator asks again now that the
    // source is read-only.
    makeReadOnly(src);
    boxes.answers = {REPLACE};
    EXPECT_EQ(v.checkTarget(src, src), ImageFilesValidator::FC_REPLACE);
    EXPECT_EQ(boxes.dialogs.back().text, L"The file 'src.jpg' is a read-only file. Are you sure you want to replace it?");
    boxes.answers = {CANCEL};
    EXPECT_EQ(v.checkTarget(src, src), ImageFilesValidator::FC_STOP);
}

TEST(ImageFilesValidator, InvalidPathsAndSingleImageButtons)
{
    Testing::TempDir dir;
    const auto src = dir.writeFile("src.jpg", "x");
    // A name of 300 characters exceeds the 255 that common file systems allow.
    const std::filesystem::path tooLong = dir.path() / std::string(300, 'n');
    struct Case {
        bool single;
        std::filesystem::path target;
        uint32_t answer;
        std::vector<uint32_t> buttons;
        ImageFilesValidator::Answer result;
    };
    // With several images an unusable path can be skipped and the rest go on. A single image
    // leaves nothing to go on with, so its box offers OK alone and the result is a stop.
    const Case cases[] = {
        {false, tooLong, SKIP, {SKIP, SKIP_ALL, CANCEL}, ImageFilesValidator::FC_SKIP},
        {true, tooLong, OK, {OK}, ImageFilesValidator::FC_STOP},
        {false, "relative/x.jpg", 0, {SKIP, SKIP_ALL, CANCEL}, ImageFilesValidator::FC_STOP},
        {true, dir.path() / "folder/", OK, {OK}, ImageFilesValidator::FC_STOP},
    };
    for (const Case& c : cases) {
        // New boxes for each case, so that exactly one recorded dialog can be expected.
        FakeMessageBoxes boxes;
        ImageFilesValidator v(c.single, false);
        boxes.answers = {c.answer};
        EXPECT_EQ(v.checkTarget(src, c.target), c.result) << c.target;
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].buttons, c.buttons) << c.target;
        EXPECT_EQ(boxes.dialogs[0].caption, L"Error");
    }
    FakeMessageBoxes boxes;
    ImageFilesValidator single(true, false);
    const auto existing = dir.writeFile("e.jpg", "x");
    boxes.answers = {CANCEL};
    EXPECT_EQ(single.checkTarget(src, existing), ImageFilesValidator::FC_STOP);
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{REPLACE, CANCEL}));
    // The one scripted skip all has to settle both bitmap failures.
    boxes.answers = {SKIP_ALL};
    ImageFilesValidator batch(false, false);
    EXPECT_EQ(batch.askBitmapFailure(src), ImageFilesValidator::FC_SKIP);
    EXPECT_EQ(batch.askBitmapFailure(src), ImageFilesValidator::FC_SKIP);
    EXPECT_EQ(boxes.dialogs.back().text, L"Failed to generate the new bitmap for 'src.jpg'.  Perhaps out of memory.");
}

TEST(ImageFilesValidator, EditableFormats)
{
    FakeMessageBoxes boxes;
    std::vector<Image> images{{L"a.psd"}, {L"b.jpg"}, {L"c.psd"}};
    boxes.answers = {CANCEL};
    // The list is edited even when the user cancels: the two psd entries are gone and b.jpg
    // remains, so a caller gets a shortened list along with the false.
    EXPECT_FALSE(ImageFilesValidator::checkEditableFormats(images));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, L"b.jpg");
    EXPECT_EQ(boxes.dialogs.back().buttons, (std::vector<uint32_t>{EDIT, CANCEL}));

    // Filled afresh, because the previous call removed entries.
    images = {{L"a.psd"}, {L"b.png"}};
    boxes.answers = {EDIT};
    EXPECT_TRUE(ImageFilesValidator::checkEditableFormats(images));

    images = {{L"a.psd"}};
    // No editable image is left, so there is nothing to offer and the result is false.
    EXPECT_FALSE(ImageFilesValidator::checkEditableFormats(images));
    // The compared opening is 36 characters long; the rest of the message is left open.
    EXPECT_EQ(boxes.dialogs.back().text.substr(0, 36), L"This image is in a format that can't");

    // Earlier dialogs are still recorded, so the absence of a new one shows as an unchanged count.
    const size_t shown = boxes.dialogs.size();
    images = {{L"a.jpg"}, {L"b.tif"}};
    EXPECT_TRUE(ImageFilesValidator::checkEditableFormats(images));
    EXPECT_EQ(boxes.dialogs.size(), shown);
}

TEST(ImageFilesValidator, SingleFileQuestions)
{
    Testing::TempDir dir;
    FakeMessageBoxes boxes;
    // A missing file has nothing to lose, hence a yes without a dialog.
    EXPECT_TRUE(ImageFilesValidator::confirmReplaceFile(dir / "missing.jpg"));
    EXPECT_TRUE(boxes.dialogs.empty());
    const auto file = dir.writeFile("f.jpg", "x");
    boxes.answers = {REPLACE};
    EXPECT_TRUE(ImageFilesValidator::confirmReplaceFile(file));
    boxes.answers = {CANCEL};
    EXPECT_FALSE(ImageFilesValidator::confirmReplaceFile(file));
    EXPECT_FALSE(ImageFilesValidator::confirmReplaceFile("relative.jpg"));
    // No MODIFY answer has been scripted yet, so this yes for a writable file does not come from a
    // dialog.
    EXPECT_TRUE(ImageFilesValidator::confirmModifyFile(file));
    makeReadOnly(file);
    boxes.answers = {MODIFY};
    EXPECT_TRUE(ImageFilesValidator::confirmModifyFile(file));
    EXPECT_EQ(boxes.dialogs.back().buttons, (std::vector<uint32_t>{MODIFY, CANCEL}));
    // The extension alone decides here, in upper or lower case.
    EXPECT_FALSE(ImageFilesValidator::checkEditableFormat("/x/a.psd"));
    EXPECT_TRUE(ImageFilesValidator::checkEditableFormat("/x/a.JPG"));
}
