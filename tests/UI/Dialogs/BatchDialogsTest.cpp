// The batch dialogs: the count and what will happen to the files follow the
// batch options at once, the options never accept a folder that is not
// there to write into nor a prefix that leads out of it, and the rename
// preview follows the base name over a real catalogue.
#include "Commands/CatalogueForBatches.h"
#include "DialogTestSupport.h"
#include "ImageCatalogueFixture.h"
#include "Images/BatchProcessor.h"
#include "Images/ImageCmds/CmdAdaptiveCrop.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "UI/Dialogs/BatchOptionsPanel.h"
#include "UI/Dialogs/CBatchAutoColorLevelsDlg.h"
#include "UI/Dialogs/CBatchCropDlg.h"
#include "UI/Dialogs/CBatchImageFormatDlg.h"
#include "UI/Dialogs/CBatchOptionsDlg.h"
#include "UI/Dialogs/CBatchRenameDlg.h"
#include "UI/Dialogs/CBatchResizeDlg.h"
#include "UI/Dialogs/CBatchRotateDlg.h"
#include "UI/Dialogs/CropDlgHelper.h"
#include "UI/Utils/ModalHelper.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

namespace {

using Testing::answerModal;
namespace fs = std::filesystem;

QString text(uint32_t id)
{
    return QString::fromWCharArray(Utils::StringTable::get(id));
}

class BatchDialogs : public testing::Test {
protected:
    Testing::TempDir dir;
    Testing::FakeMessageBoxes boxes;
};

} // namespace

TEST_F(BatchDialogs, EveryPanelShowsTheCountAndWhatWillHappen)
{
    // Factories rather than ready dialogs: a dialog is built inside its own round and destroyed at
    // the end of it, so two panels are not open together.
    const std::function<CBatchPanelDlg*()> makers[] = {
        [] { return new CBatchAutoColorLevelsDlg(12); },
        [] { return new CBatchCropDlg({5, 7}, 12); },
        [] { return new CBatchImageFormatDlg(FileFormatSpec(FMT_PNG, 80), 12); },
        [] { return new CBatchResizeDlg(ResizeOptions(), 12); },
        [] { return new CBatchRotateDlg(RotateOptions(), 12); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<CBatchPanelDlg> dialog(make());
        // The pointer has the base type; the meta object gives the real class, which names the
        // failing dialog here and the screenshot file below.
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        EXPECT_EQ(dialog->panel()->countLabel()->text(), "12");
        // 10160 is the outcome text while files are replaced, which is the choice when nothing
        // else is stored. CreatingNewFilesInOptionsChangesThePanelAtOnce sees 10161 after the
        // switch.
        EXPECT_EQ(dialog->panel()->outcomeLabel()->text(), text(10160));
        Testing::saveScreenshot(*dialog, dialog->metaObject()->className());
    }
}

// Every batch run empties the Undo and Redo history before it writes: each
// dialog says so before OK, whether the files are replaced or copied.
TEST_F(BatchDialogs, EveryPanelSaysBeforeOkThatTheUndoHistoryIsEmptied)
{
    // Looks for three words within one label instead of the whole sentence, so the wording may
    // change around them. isVisible() is false until the dialog has been shown, so show() must
    // come before this is called.
    auto saysSo = [](const QWidget& dialog) {
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            const QString shown = label->text();
            if (label->isVisible() && shown.contains("Undo") && shown.contains("history") && shown.contains("emptied"))
                return true;
        }
        return false;
    };
    for (const bool replace : {true, false}) {
        // The dialog constructors take no batch options; the choice reaches them through the
        // stored ones. Saving therefore has to come before the dialogs are built.
        Images::BatchOptions options;
        options.load();
        options.replaceFiles = replace;
        options.destFolder = Utils::pathToText(dir.path());
        options.save();
        std::unique_ptr<CBatchPanelDlg> dialogs[] = {
            std::unique_ptr<CBatchPanelDlg>(new CBatchAutoColorLevelsDlg(3)),
            std::unique_ptr<CBatchPanelDlg>(new CBatchCropDlg({5, 7}, 3)),
            std::unique_ptr<CBatchPanelDlg>(new CBatchImageFormatDlg(FileFormatSpec(FMT_PNG, 80), 3)),
            std::unique_ptr<CBatchPanelDlg>(new CBatchResizeDlg(ResizeOptions(), 3)),
            std::unique_ptr<CBatchPanelDlg>(new CBatchRotateDlg(RotateOptions(), 3)),
        };
        for (const auto& dialog : dialogs) {
            SCOPED_TRACE(std::string(dialog->metaObject()->className()) + (replace ? " replacing" : " copying"));
            dialog->show();
            EXPECT_TRUE(saysSo(*dialog));
        }
    }
}

TEST_F(BatchDialogs, CreatingNewFilesInOptionsChangesThePanelAtOnce)
{
    // Two levels are missing under the scratch folder, so accepting must make the parent as well
    // as the folder itself.
    const fs::path target = dir.path() / "edited" / "deeper";
    CBatchResizeDlg dialog(ResizeOptions(), 12);
    dialog.show();
    // The answer has to be set up before the click further down, because that click opens the
    // options as a modal dialog and returns once it is closed.
    answerModal<CBatchOptionsDlg>([&](CBatchOptionsDlg* options) {
        EXPECT_TRUE(options->replaceRadio()->isChecked());
        EXPECT_FALSE(options->folderBox()->isEnabled());
        options->createRadio()->click();
        // Two separate switches are at work: creating files enables the folder, while the prefix
        // box also needs its own check box.
        EXPECT_TRUE(options->folderBox()->isEnabled());
        EXPECT_FALSE(options->prefixBox()->isEnabled()) << "the prefix waits for its check box";
        options->prefixCheck()->click();
        EXPECT_TRUE(options->prefixBox()->isEnabled());
        options->folderBox()->setText(QString::fromStdString(target.string()));
        Testing::saveScreenshot(*options, "CBatchOptionsDlg");
        options->accept();
    });
    dialog.panel()->optionsButton()->click();
    // Read straight after the click returns, with no reopening of the panel: closing the options
    // is enough to change the label from 10160 to 10161.
    EXPECT_EQ(dialog.panel()->outcomeLabel()->text(), text(10161));
    EXPECT_TRUE(fs::is_directory(target)) << "the folder and its parent were made";
    // Loaded into a fresh object, so the values come from the preferences and not from the dialog.
    Images::BatchOptions stored;
    stored.load();
    EXPECT_FALSE(stored.replaceFiles);
    EXPECT_TRUE(stored.useFilenamePrefix);
    EXPECT_EQ(stored.destFolder, Utils::pathToText(target));
}

TEST_F(BatchDialogs, AFolderThatCannotBeMadeOrIsRelativeKeepsTheOptionsOpen)
{
    // An empty ordinary file. No folder can be made below a file, so "file/sub" fails even though
    // the path is absolute and the scratch folder is writable.
    Utils::writeFile(dir.path() / "file", Utils::Buffer());
    const QString folders[] = {
        QString::fromStdString((dir.path() / "file" / "sub").string()),
        QStringLiteral("relative/folder"),
        QString(),
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        // Earlier rounds also raise a box; without this the size check of 1 would fail from the
        // second folder on.
        boxes.dialogs.clear();
        Images::BatchOptions options;
        options.load();
        CBatchOptionsDlg dialog(options);
        dialog.show();
        dialog.createRadio()->click();
        dialog.folderBox()->setText(folder);
        dialog.accept();
        // A dialog that accepts hides itself, so still being visible means the answer was refused.
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        // The message repeats the folder as typed. For the empty folder the text is formatted with
        // an empty string.
        EXPECT_EQ(boxes.dialogs[0].text, Utils::formatted(Utils::StringTable::get(10036), folder.toStdWString()));
        // A relative folder could end up under the scratch folder or under the current one, so
        // both places are checked.
        EXPECT_FALSE(fs::exists(dir.path() / "relative")) << "nothing is made beside the program";
        EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
        dialog.close();
    }
    Images::BatchOptions stored;
    stored.load();
    // Each round clicked the create button, so a save in one of them would have left replaceFiles
    // false.
    EXPECT_TRUE(stored.replaceFiles) << "nothing was saved";
}

TEST_F(BatchDialogs, ASlashCannotBeTypedIntoThePrefix)
{
    Images::BatchOptions options;
    options.load();
    options.replaceFiles = false;
    options.useFilenamePrefix = true;
    CBatchOptionsDlg dialog(options);
    dialog.show();
    QLineEdit* prefix = dialog.prefixBox();
    prefix->clear();
    // Real key presses are needed, since a line edit filters typed text but takes setText() as it
    // is. Of "../up/x-" the two slashes are dropped and the dots stay, which gives "..upx-".
    QTest::keyClicks(prefix, "../up/x-");
    EXPECT_EQ(prefix->text(), "..upx-");
}

TEST_F(BatchDialogs, AStoredManualCropOpensOnFourBySix)
{
    // The stored ratio is manual in both parts, yet the batch dialog is expected to open with 4 by
    // 6 checked.
    CropDlgHelper::saveCropOptions({Utils::UI::AspectRatio::MANUAL, Utils::UI::AspectRatio::MANUAL});
    Images::CmdAdaptiveCrop crop;
    answerModal<CBatchCropDlg>([](CBatchCropDlg* dialog) {
        EXPECT_EQ(dialog->ratioButtons()->checkedId(), CropDlgHelper::IDC_RATIO_4X6);
        // A ratio other than the opening one is picked, so the checks on 8 by 10 cannot pass on a
        // value that was merely left over.
        dialog->ratioButtons()->button(CropDlgHelper::IDC_RATIO_8X10)->click();
        dialog->accept();
    });
    ASSERT_TRUE(showBatchCropDlg(crop, 3));
    // The accepted ratio goes two ways: into the command that will run and into the stored options
    // for the next time.
    EXPECT_EQ(crop.aspectRatio, (Utils::UI::AspectRatio{8, 10}));
    EXPECT_EQ(CropDlgHelper::loadCropOptions(), (Utils::UI::AspectRatio{8, 10}));
}

TEST_F(BatchDialogs, AnInitialRotationWinsOverTheStoredChoice)
{
    // A flip with flipHorizontal false is a vertical flip. It differs from both quarter turns, so
    // the checked button shows which source won.
    RotateOptions stored;
    stored.rotationType = RotateOptions::FLIP;
    stored.flipHorizontal = false;
    stored.save();
    struct Case {
        std::optional<int32_t> initial;
        int expectedButton;
    };
    // Angles count clockwise, so 270 is a left turn and 90 a right turn. Without an initial angle
    // the stored vertical flip decides.
    const Case cases[] = {
        {270, RotateDlgHelper::IDC_ROTATE_LEFT},
        {90, RotateDlgHelper::IDC_ROTATE_RIGHT},
        {std::nullopt, RotateDlgHelper::IDC_FLIP_VERTICAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial.value_or(0));
        std::unique_ptr<Images::CmdRotate> command;
        answerModal<CBatchRotateDlg>([&](CBatchRotateDlg* dialog) {
            EXPECT_EQ(dialog->helper().buttons()->checkedId(), c.expectedButton);
            // Rejecting keeps the stored flip as it was. The last case depends on that, as it runs
            // after two dialogs that opened on a turn.
            dialog->reject();
        });
        EXPECT_FALSE(showBatchRotateDlg(c.initial, 4, command));
        EXPECT_FALSE(command);
    }
    // No button is clicked this time: the initial 270 has to pass through the dialog unchanged and
    // become the command's angle.
    std::unique_ptr<Images::CmdRotate> command;
    answerModal<CBatchRotateDlg>([](CBatchRotateDlg* dialog) { dialog->accept(); });
    ASSERT_TRUE(showBatchRotateDlg(270, 4, command));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->getRotation(), 270);
}

TEST_F(BatchDialogs, FormatAndSizeGoToTheCommands)
{
    Images::CmdImageFormat format;
    answerModal<CBatchImageFormatDlg>([](CBatchImageFormatDlg* dialog) {
        // Button 1062 stands for PNG, as the format read back from the command shows.
        dialog->helper().formatButtons()->button(1062)->click();
        dialog->accept();
    });
    ASSERT_TRUE(showBatchImageFormatDlg(format, 2));
    EXPECT_EQ(format.getFileFormat().fileFormat, FMT_PNG);

    Images::CmdResize resize;
    answerModal<CBatchResizeDlg>([](CBatchResizeDlg* dialog) {
        dialog->helper().methodButtons()->button(ResizeDlgHelper::IDC_PERCENT)->click();
        // One box serves both directions: 25 comes back as 25 by 25 from the command, and as
        // percentWidth 25 from the stored options.
        dialog->helper().percentBox()->setValue(25);
        dialog->accept();
    });
    ASSERT_TRUE(showBatchResizeDlg(resize, 2));
    EXPECT_EQ(resize.getMethod(), Images::CmdResize::PERCENT);
    EXPECT_EQ(resize.getPercent(), QSize(25, 25));
    ResizeOptions stored;
    stored.load();
    EXPECT_EQ(stored.method, ResizeOptions::PERCENT);
    EXPECT_EQ(stored.percentWidth, 25);
}

class BatchRenameDialog : public Testing::ImageCatalogueTest {};

TEST_F(BatchRenameDialog, ThePreviewFollowsTheBaseName)
{
    const int32_t a = addImage({writePicture(disk() / "IMG_1.JPG")});
    const int32_t b = addImage({writePicture(disk() / "beach.png")});
    const int32_t c = addImage({writePicture(disk() / "IMG_2.jpg")});
    Commands::CatalogueForBatches catalogue;
    Images::RenameOptions options;
    options.load();
    // The ids go in as b, a, c although a was added first. The rows and their numbers follow the
    // order given here, so beach.png gets 0001.
    CBatchRenameDlg dialog(catalogue, options, {b, a, c});
    dialog.show();
    QTreeWidget* list = dialog.previewList();
    // Reads the rows anew at each call, so the same helper shows the preview before and after the
    // base name changes.
    auto column = [&](int index) {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(index);
        return texts;
    };
    EXPECT_EQ(column(0), (QStringList{"beach.png", "IMG_1.JPG", "IMG_2.jpg"}));
    // The number starts at 1 and is padded to four digits. The extension is kept but lowered, so
    // IMG_1.JPG becomes Photo-0002.jpg.
    EXPECT_EQ(column(1), (QStringList{"Photo-0001.png", "Photo-0002.jpg", "Photo-0003.jpg"}));
    Testing::saveScreenshot(dialog, "CBatchRenameDlg");

    // A colon is not allowed in a base name. The preview marks the three rows at once, before OK
    // is tried.
    dialog.baseNameBox()->setText("Trip:");
    EXPECT_EQ(column(1), (QStringList{"(Invalid)", "(Invalid)", "(Invalid)"}));
    dialog.accept();
    // The refusal keeps the dialog open with one message, and the same dialog must then accept a
    // corrected name.
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The base name 'Trip:' is invalid.");

    dialog.baseNameBox()->setText("Trip-");
    EXPECT_EQ(column(1), (QStringList{"Trip-0001.png", "Trip-0002.jpg", "Trip-0003.jpg"}));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getOptions().baseName, L"Trip-");
}
