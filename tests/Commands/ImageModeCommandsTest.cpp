// Image mode's steps over a stand-in for its big image panel that edits
// real bitmaps with the real edit commands, and the import command over a
// stand-in import engine that places catalogued images into a real album.
#include "CommandsTestSupport.h"

#include "Commands/EditedImageView.h"
#include "Commands/ImageModeImageFormatCmd.h"
#include "Commands/ImageModeUpdateImageCmd.h"
#include "Commands/ImageModeWrapperCmd.h"
#include "Commands/ImportFilesCmd.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Exceptions.h"

#include <QImage>


namespace {

using namespace Testing;
using namespace Commands;
using Data::CATEG_NOT_USED;
using Data::CATEG_USED;
using Data::theDataManager;
using Strings = std::vector<std::string>;

// Every pixel has its own colour: red is 0, 40 or 80 by column and green 0 or 100 by row. With
// unequal sides as well, any wrong rotation gives a different image.
QImage picture()
{
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(40 * x, 100 * y, 7));
    return image;
}

// Comparing two QImages also compares their formats, so both sides of a check are brought to the
// same one.
QImage rgb(const CNBitmap& bitmap)
{
    return bitmap.toQImage().convertToFormat(QImage::Format_RGB32);
}

// The panel of image mode: the image shown, its list of edits and the
// format that saving would apply.
class FakePanel : public EditedImageView {
public:
    FakePanel()
    {
        auto bitmap = std::make_unique<CNBitmap>();
        bitmap->convertFromGdipBitmap(picture());
        shown = std::move(bitmap);
    }

    // On a first run the result is computed from the image shown; otherwise the caller hands in a
    // finished bitmap, from a redo or a preview. The image shown before goes into the slot, where
    // the command keeps it for undo. A failed edit returns before the slot, the image or the edit
    // list is touched.
    bool applyEditCommand(bool firstTime, const std::shared_ptr<Images::ImageEditCmd>& editCmd,
                          SharedBitmap& slot, SharedBitmap resultBmp) override
    {
        if (firstTime) {
            EXPECT_TRUE(resultBmp == nullptr);
            // Counted before the edit is tried, so a failed attempt counts as well.
            ++computed;
            std::unique_ptr<CNBitmap> result;
            if (failEdits || !editCmd->apply(*shown, result, nullptr))
                return false;
            resultBmp = std::move(result);
        }
        slot = std::move(shown);
        shown = std::move(resultBmp);
        edits.push_back(editCmd);
        return true;
    }
    // The mirror of applying: the bitmap kept by the command is shown again, and the undone result
    // goes into the slot so that a redo needs no computing.
    void undoEditCommand(const std::shared_ptr<Images::ImageEditCmd>& editCmd, SharedBitmap bitmap,
                         SharedBitmap& slot) override
    {
        // Edits build on each other, so the one being undone has to be the latest.
        SL_ASSERT(!edits.empty() && editCmd == edits.back());
        edits.pop_back();
        slot = std::move(shown);
        shown = std::move(bitmap);
    }
    void setImageFormatCmd(const std::shared_ptr<Images::ImageEditCmd>& formatCmd,
                           std::shared_ptr<Images::ImageEditCmd>& previous) override
    {
        previous = format;
        format = formatCmd;
    }
    void applyImageUpdate(const Data::Image& image) override
    {
        current.timeCreated = image.timeCreated;
    }
    Data::Image getCurImage() override { return current; }

    SharedBitmap shown;
    std::vector<std::shared_ptr<Images::ImageEditCmd>> edits;
    std::shared_ptr<Images::ImageEditCmd> format;
    Data::Image current;
    int computed = 0;
    bool failEdits = false;
};

std::shared_ptr<Images::ImageEditCmd> rotateRight()
{
    auto cmd = std::make_shared<Images::CmdRotate>();
    cmd->setRotation(90);
    return cmd;
}

class ImageModeCommands : public CommandsTest {
protected:
    // The expected image is made by Qt's own transform, independently of the edit command being
    // tested.
    QImage rotated(const QImage& image, int degrees)
    {
        return image.transformed(QTransform().rotate(degrees)).convertToFormat(QImage::Format_RGB32);
    }
    FakePanel panel;
};

// Two quarter turns give a half turn. The counter must stay at 2 through both undos and redos,
// which shows that these only swap bitmaps between the commands and the panel.
TEST_F(ImageModeCommands, UndoAndRedoShowTheHeldBitmapsWithoutRecomputing)
{
    manager.saveStacks();
    ASSERT_TRUE(manager.execute(std::make_shared<ImageModeWrapperCmd>(panel, rotateRight(), nullptr)));
    ASSERT_TRUE(manager.execute(std::make_shared<ImageModeWrapperCmd>(panel, rotateRight(), nullptr)));
    EXPECT_EQ(panel.computed, 2);
    EXPECT_EQ(rgb(*panel.shown), rotated(picture(), 180));
    const auto& newest = dynamic_cast<const ImageModeWrapperCmd&>(*manager.getUndoCmds().front());
    // A command holds the image from before its own edit, so the second one keeps the picture
    // turned by 90 degrees while the panel shows it turned by 180.
    EXPECT_EQ(rgb(*newest.getHeldBitmap()), rotated(picture(), 90));
    // The manager's total has to include the bitmaps held by the commands, not just the commands
    // themselves.
    EXPECT_GE(manager.getTotalSize(), 2 * newest.getHeldBitmap()->getMemorySize());

    manager.undoImageModeCmd();
    manager.undoImageModeCmd();
    EXPECT_EQ(rgb(*panel.shown), picture());
    EXPECT_TRUE(panel.edits.empty());
    manager.redoImageModeCmd();
    EXPECT_EQ(rgb(*panel.shown), rotated(picture(), 90));
    manager.redoImageModeCmd();
    EXPECT_EQ(rgb(*panel.shown), rotated(picture(), 180));
    EXPECT_EQ(panel.computed, 2);
    EXPECT_EQ(panel.edits.size(), 2u);
    tstring text;
    manager.getUndoMenuText(text);
    EXPECT_EQ(text, L"&Undo " + rotateRight()->getName() + L"\tCtrl+Z");

    manager.clearCommands(true);
    manager.restoreStacks();
    EXPECT_TRUE(manager.getUndoCmds().empty());
}

TEST_F(ImageModeCommands, APreviewedResultIsShownAtOnceAndAFailedEditIsNotKept)
{
    auto preview = std::make_shared<CNBitmap>();
    // The preview's single dark colour cannot come from rotating the picture, so seeing it in the
    // panel proves that the preview was used and not a fresh computation.
    QImage dark(2, 3, QImage::Format_RGB32);
    dark.fill(qRgb(1, 2, 3));
    preview->convertFromGdipBitmap(dark);
    ASSERT_TRUE(manager.execute(
        std::make_shared<ImageModeWrapperCmd>(panel, rotateRight(), std::move(preview))));
    EXPECT_EQ(panel.computed, 0);
    EXPECT_EQ(rgb(*panel.shown), dark);

    // The failing edit must leave one command on the stack, the successful one, and the preview
    // still on show.
    panel.failEdits = true;
    EXPECT_FALSE(manager.execute(std::make_shared<ImageModeWrapperCmd>(panel, rotateRight(), nullptr)));
    EXPECT_EQ(manager.getUndoCmds().size(), 1u);
    EXPECT_EQ(rgb(*panel.shown), dark);
}

TEST_F(ImageModeCommands, UndoingAFormatChoiceBringsBackTheOneBefore)
{
    auto first = std::make_shared<Images::CmdImageFormat>();
    // The pointer serves only to compare identity. The local shared pointer keeps the object
    // alive, so its address cannot be reused by the second format.
    Images::ImageEditCmd* firstCmd = first.get();
    manager.execute(std::make_shared<ImageModeImageFormatCmd>(panel, first));
    manager.execute(std::make_shared<ImageModeImageFormatCmd>(
        panel, std::make_shared<Images::CmdImageFormat>()));
    EXPECT_NE(panel.format.get(), firstCmd);
    manager.undoImageModeCmd();
    EXPECT_EQ(panel.format.get(), firstCmd);
    manager.undoImageModeCmd();
    // No format was chosen before the first step, so undoing that step has to give back null.
    EXPECT_EQ(panel.format, nullptr);
    manager.redoImageModeCmd();
    EXPECT_EQ(panel.format.get(), firstCmd);
}

TEST_F(ImageModeCommands, APendingFormatOutlivesItsDroppedStep)
{
    manager.saveStacks();
    auto png = std::make_shared<Images::CmdImageFormat>();
    png->setFileFormat(FileFormatSpec(FMT_PNG, 80));
    manager.execute(std::make_shared<ImageModeImageFormatCmd>(panel, std::move(png)));
    // A weak pointer watches the format without keeping it alive. Once the stack is cleared, the
    // panel's own reference must be enough to hold it, since saving would still apply that format.
    const std::weak_ptr<Images::ImageEditCmd> pending = panel.format;
    manager.clearCommands(true);
    ASSERT_FALSE(pending.expired());
    EXPECT_EQ(dynamic_cast<const Images::CmdImageFormat&>(*panel.format).getFileFormat().fileFormat, FMT_PNG);
    manager.restoreStacks();
}

// The command changes the panel's image but reports that it does not belong to image mode, so it
// is undone with the general undo. The panel's former time of 100 must return, although the
// fixture's row has 0.
TEST_F(ImageModeCommands, TheDateFixOfImageModeIsAnAlbumStep)
{
    panel.current.imageID = 3;
    panel.current.timeCreated = 100;
    Data::Image fixed = panel.current;
    fixed.timeCreated = 200;
    auto fix = std::make_shared<ImageModeUpdateImageCmd>(panel, fixed, 1, 5002);
    ASSERT_TRUE(manager.execute(fix));
    EXPECT_FALSE(fix->isImageModeCmd());
    EXPECT_EQ(fix->getName(), L"Fix Date/Time");
    EXPECT_EQ(panel.current.timeCreated, 200);
    manager.undo();
    EXPECT_EQ(panel.current.timeCreated, 100);
    EXPECT_EQ(ImageModeUpdateImageCmd(panel, fixed, 1, 0).getName(), L"Image Details");
}

// Places catalogued images into the target as an import would, optionally
// into an album of its own that it creates under the root first.
class FakeImportEngine : public Import::ImportEngine {
public:
    // The images go to the page and the shoebox of the target, which is the requested section
    // unless an album is created.
    struct Script {
        std::vector<int32_t> pageImages;
        std::vector<int32_t> shoeboxImages;
        bool createsAlbum = false;
        // The new album's placeholder is among the items created in the target.
        bool reportsAlbum = false;
        bool throws = false;
    };
    explicit FakeImportEngine(const Script& script) : script(script) {}

    // Checks that the command passes its options and category through, and returns the id of the
    // album it created or INVALID_ID when there is none.
    int32_t importFiles(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                        const Import::ImportOptions& options, Import::ImportedItems& items) override
    {
        EXPECT_EQ(options.copyDestSubfolder, L"passed on");
        EXPECT_EQ(categ, CATEG_USED);
        int32_t created = Data::INVALID_ID;
        int32_t target = sectionID;
        if (script.createsAlbum) {
            created = theDataManager.createSection(L"Unused Files", 1, Data::INVALID_ID)->getID();
            target = created;
            if (script.reportsAlbum)
                items.usedItems.push_back(
                    theDataManager.getSection(1)->getSubsectionItem(CATEG_USED, created));
        }
        // The position is the id of the item to insert in front of. It applies to the page only;
        // shoebox images are added without a successor.
        const int32_t successor =
            position == Data::DataManager::POSITION_UNSPECIFIED ? Data::INVALID_ID : position;
        for (auto [images, into] : {std::pair(&script.pageImages, CATEG_USED),
                                    std::pair(&script.shoeboxImages, CATEG_NOT_USED)}) {
            for (int32_t imageID : *images) {
                Data::Image image;
                EXPECT_TRUE(theDataManager.getImage(imageID, image));
                const int32_t id = theDataManager.addImageToSection(
                    target, into, image, into == CATEG_USED ? successor : Data::INVALID_ID);
                // Images put into a new album are not reported, because the items describe what
                // was created in the requested section. There the album's placeholder is the one
                // thing that can be listed.
                if (target == sectionID)
                    (into == CATEG_USED ? items.usedItems : items.notUsedItems).push_back(id);
            }
        }
        // Thrown after the images are placed, so the command meets a failure in an import that has
        // already changed the album.
        if (script.throws)
            throw Utils::Exceptions::SLException(L"engine failure");
        return created;
    }

    Script script;
};

class ImportCommand : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        options->copyDestSubfolder = L"passed on";
        // The engine gets a copy of the script at the moment it is made, so a test has to fill in
        // the script before that. The recorded flags also show how many engines were asked for.
        ImportFilesCmd::setEngineFactory([this](bool findsUnusedFiles) {
            unusedFilesAsked.push_back(findsUnusedFiles);
            return std::make_unique<FakeImportEngine>(script);
        });
    }
    void TearDown() override
    {
        // The factory captures this fixture and is shared by all import commands, so it has to go
        // before the fixture does.
        ImportFilesCmd::setEngineFactory(nullptr);
        CommandsTest::TearDown();
    }
    std::shared_ptr<ImportFilesCmd> importInto(int32_t sectionID, bool findsUnusedFiles = false,
                                               int32_t position = Data::DataManager::POSITION_UNSPECIFIED)
    {
        return std::make_shared<ImportFilesCmd>(findsUnusedFiles, sectionID, CATEG_USED, position,
                                                options, false);
    }

    std::shared_ptr<Import::ImportOptions> options = std::make_shared<Import::ImportOptions>();
    FakeImportEngine::Script script;
    std::vector<bool> unusedFilesAsked;
};

TEST_F(ImportCommand, ImportedItemsAreTakenOutAndComeBackWithTheirIds)
{
    script.pageImages = {1, 2};
    script.shoeboxImages = {3};
    // Section 3 holds instances 15 and 16, so index 1 places the new images in front of 16.
    auto cmd = importInto(3, false, itemAt(3, CATEG_USED, 1));
    checkUndoRedo(cmd);
    EXPECT_EQ(contentsOf(3, CATEG_USED).size(), 4u);
    // Images 1, 2 and 3 are the imported ones. Image 6 belongs to instance 16, the item that marks
    // the position, so the command depends on it as well.
    EXPECT_EQ(cmd->dependentImageIDs, (Data::IDSet{{1, 2, 3, 6}}));
    EXPECT_EQ(cmd->getName(), L"Import");
    const auto& items = cmd->getImportedItems();
    ASSERT_EQ(items.usedItems.size(), 2u);
    // The last selection is the one in the shoebox, category 1, so the shoebox item is what the
    // final redo leaves selected.
    EXPECT_EQ(view.calls.back(), "select 1 [" + std::to_string(items.notUsedItems.front()) + "]");
    manager.undo();
    EXPECT_EQ(view.calls.back(), "show 3/0");
    // A single entry after two redos means that these put the items back without running an engine
    // again.
    EXPECT_EQ(unusedFilesAsked, (std::vector<bool>{false}));
}

// An import that creates neither items nor an album returns false and is dropped. A new album is a
// change in itself, so that command is kept and can be undone even though its item list is empty.
TEST_F(ImportCommand, AnImportOfNothingIsNotKeptButAnEmptyNewAlbumIs)
{
    const std::string before = snapshot();
    EXPECT_FALSE(manager.execute(importInto(3)));
    EXPECT_TRUE(manager.getUndoCmds().empty());

    script.createsAlbum = true;
    auto cmd = importInto(1, true);
    checkUndoRedo(cmd);
    EXPECT_EQ(cmd->getName(), L"Find Unused Files");
    EXPECT_TRUE(cmd->getImportedItems().isEmpty());
    EXPECT_EQ(view.calls.back(), "show " + std::to_string(cmd->getCreatedSectionID()) + "/0");
    manager.undo();
    EXPECT_EQ(snapshot(), before);
}

// Runs with and without the placeholder among the reported items; in both cases the new album must
// be the page shown after a redo.
TEST_F(ImportCommand, AFoundUnusedFilesAlbumIsShownAfterARedo)
{
    for (bool reportsAlbum : {false, true}) {
        script.createsAlbum = true;
        script.reportsAlbum = reportsAlbum;
        script.pageImages = {4, 5};
        auto cmd = importInto(1, true);
        checkUndoRedo(cmd);
        const int32_t album = cmd->getCreatedSectionID();
        EXPECT_EQ(contentsOf(album, CATEG_USED).size(), 2u);
        EXPECT_EQ(cmd->getImportedItems().usedItems.size(), reportsAlbum ? 1u : 0u);
        // The images inside the album become dependent through its reported placeholder. Without
        // it the command knows of no items and the set stays empty.
        EXPECT_EQ(cmd->dependentImageIDs, (reportsAlbum ? Data::IDSet{{4, 5}} : Data::IDSet{}));
        EXPECT_EQ(view.calls.back(), "show " + std::to_string(album) + "/0");
        // Removes the album again so that the second round starts from the same state.
        manager.undo();
    }
}

// An exception from the engine passes through the command and the manager unchanged, and the
// command is not kept. Without a factory the import ends in an assertion instead of returning
// false.
TEST_F(ImportCommand, EngineFailuresReachTheCallerAndAMissingEngineFailsTheCheck)
{
    script.pageImages = {1};
    script.throws = true;
    EXPECT_THROW(manager.execute(importInto(3)), Utils::Exceptions::SLException);
    EXPECT_TRUE(manager.getUndoCmds().empty());
    ImportFilesCmd::setEngineFactory(nullptr);
    EXPECT_THROW(manager.execute(importInto(3)), Utils::Exceptions::AssertException);
}

} // namespace
