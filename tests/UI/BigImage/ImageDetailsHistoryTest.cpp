// Image mode's history and details panes over a real catalogue of real
// JPEG files, with the real controller, edit stack and commands manager.
#include "../../Data/ImageCatalogueFixture.h"
#include "Support/Screenshot.h"

#include "Commands/CommandsManager.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Images/BitmapsReader.h"
#include "Options/FileOptions.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/CRevertDlg.h"
#include "UI/BigImage/FilmstripPanel.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageDetailsView.h"
#include "UI/BigImage/ImageHistoryPanel.h"
#include "UI/BigImage/ImageHistoryView.h"
#include "UI/BigImage/ImageInfoPanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/BigImage/ImageModeHost.h"
#include "UI/Utils/CDlgEditCtl.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>

namespace {

namespace fs = std::filesystem;
using Commands::theCommandsManager;
using Images::BitmapsReader;

// Queued by TearDown as the answer to the question about unsaved edits.
constexpr uint32_t DONT_SAVE_CHANGES = 842;

// Stands in for the frame around image mode. It remembers whether image mode was shown and which
// files were to be shown, and returns the section a test has set; the other calls do nothing.
class FakeHost : public ImageModeHost {
public:
    QWidget* getMainWindow() override { return nullptr; }
    void showImageMode() override { shown = true; }
    bool isImageModeShown() override { return shown; }
    void showImageModePane(bool) override {}
    void setWindowTitle(const tstring&) override {}
    void showItemInPanel(int32_t, intptr_t) override {}
    bool showFile(const fs::path& path, bool) override
    {
        // Only recorded, so a test can check that no file was to be shown; nothing is opened.
        shownFiles.push_back(path);
        return true;
    }
    int32_t getCurSection() override { return curSection; }
    void showMediaLibrary(int32_t) override {}
    bool shown = false;
    // No section is current until a test sets one.
    int32_t curSection = Data::INVALID_ID;
    std::vector<fs::path> shownFiles;
};

// Counts the catalogue's notices of changed image records.
class UpdateCounter : public Data::DataManager::DataManagerObserver {
public:
    // Counting lasts exactly as long as the object lives: the constructor registers it with the
    // global data manager and the destructor removes it, so no notice can reach a destroyed
    // counter.
    UpdateCounter() { Data::theDataManager.addObserver(this); }
    ~UpdateCounter() { Data::theDataManager.removeObserver(this); }
    void onImageChanged(const Data::Image&, const std::vector<Data::DataManager::ImgInstInfo>&, ThumbnailState,
                        const QImage*, const std::vector<int32_t>*) override
    {
    }
    // The one notice that counts. A single write of a record should give one, however many of its
    // fields changed.
    void onImageUpdated(const Data::Image&) override { ++updates; }
    void onImageDeleted(int32_t) override {}
    int updates = 0;
};

// A command whose work runs what the test gives it (a window of its own,
// whose events reach image mode's panes meanwhile).
class CommandWithWork : public Commands::Command {
public:
    // The work usually captures a test's locals by reference, so these must still exist when the
    // command is executed.
    explicit CommandWithWork(std::function<void()> work) : work(std::move(work)) {}
    // The work runs inside the manager's own execute call, so whatever it asks or does happens
    // while this command counts as running.
    bool execute(bool) override
    {
        work();
        return true;
    }
    bool undo() override { return true; }
    tstring getName() const override { return L"Work"; }

private:
    std::function<void()> work;
};

// Builds image mode in a plain window from the real views, with a fake host in place of the frame.
// Tests open catalogued photos, send command IDs to the views as the frame would, and check the
// rows, the boxes, the catalogue and the files on disk.
class ImagePanesTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        catalogue = std::make_unique<Data::CatalogueForBitmaps>(Data::theDataManager);
        reader = std::make_unique<BitmapsReader>(*catalogue);
        reader->setScreenSize(QSize(1920, 1080));
        // The commands manager is global, so steps left by an earlier test would otherwise count
        // as undoable here.
        theCommandsManager.clearCommands(true);
        Options::theFileOptions.confirmSaveChanges = false;
        window = std::make_unique<QWidget>();
        window->resize(1100, 600);
        // The window is the parent of the four views and deletes them with itself; the raw
        // pointers in the fixture own nothing.
        filmstripView = new FilmstripView(window.get());
        filmstripView->setGeometry(0, 0, 150, 600);
        bigImageView = new BigImageView(window.get(), reader.get());
        bigImageView->setGeometry(150, 0, 500, 600);
        historyView = new ImageHistoryView(window.get());
        historyView->setGeometry(650, 0, 200, 600);
        detailsView = new ImageDetailsView(window.get());
        detailsView->setGeometry(850, 0, 250, 600);
        // Created after the filmstrip and the big picture, which it is given at once; the history
        // and details panes are attached right after.
        controller = std::make_unique<ImageModeController>(&host, filmstripView, bigImageView);
        controller->watchImageFile = nullptr;
        controller->setHistoryPanel(historyView->getPanel());
        controller->setDetailsView(detailsView);
        // In place of a modal reading dialog, the panel runs the polling loop below and gets its
        // result, so a test never stops at a window waiting for a user.
        bigImageView->getPanel()->runReadingDialog = [this] { return waitUntilFinal(); };
        window->show();
    }
    void TearDown() override
    {
        // The controller may be missing if SetUp did not get that far, and a test may have left
        // image mode itself.
        if (controller && controller->isActive()) {
            // Queued before the exit, because a test may end with an unsaved turn, and the
            // question about it comes up during exitImageMode.
            boxes.answers.push_back(DONT_SAVE_CHANGES);
            controller->exitImageMode();
        }
        // The frame's order: the controller goes before the views.
        controller.reset();
        window.reset();
        reader.reset();
        catalogue.reset();
        // Cleared only once the controller and the views are gone, so none of them sees its steps
        // vanish.
        theCommandsManager.clearCommands(true);
        // Stacks that are still put aside are brought back, so the next test starts from the
        // manager's ordinary ones.
        if (theCommandsManager.hasSavedStacks())
            theCommandsManager.restoreStacks();
        ImageCatalogueTest::TearDown();
    }

    BigImagePanel* big() const { return bigImageView->getPanel(); }
    ImageHistoryPanel* history() const { return historyView->getPanel(); }
    FilmstripPanel* strip() const { return filmstripView->getPanel(); }
    // The cast gives null if the first tab is some other panel. The tests use the result
    // unchecked, so the info panel has to stay at index 0.
    ImageInfoPanel* info() const { return dynamic_cast<ImageInfoPanel*>(detailsView->getPanel(0)); }

    // Polls until the picture reaches a final state, whether that is a picture or a failure, and
    // gives up with false after ten seconds. Tests that need the picture itself must check for it
    // afterwards.
    bool waitUntilFinal()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            // The helper is told to fetch its result on each round, so the loop does not depend on
            // a notice from the reader arriving in time.
            big()->getHelper().OnBitmapReady();
            if (BitmapsReader::isFinalState(big()->getHelper().getPicture().state))
                return true;
            // Waits with events running, so that painting and queued calls go on between two looks
            // at the state.
            QTest::qWait(5);
        }
        return false;
    }

    // The sides differ on purpose: a quarter turn makes 64 x 48 into 48 x 64, so the size alone
    // tells whether a turn is in effect.
    int32_t jpeg(const std::string& name) { return addImage({writePicture(disk() / name, 64, 48)}); }

    // Reads the records afresh from the catalogue, so changes must be stored before this call. The
    // first ID becomes the current image. A failed assertion in here leaves only this helper, and
    // the test goes on.
    void open(const std::vector<int32_t>& ids)
    {
        std::vector<Data::Image> images;
        for (int32_t id : ids)
            images.push_back(image(id));
        controller->showImages(images, 0, 0);
        ASSERT_TRUE(waitUntilFinal());
    }

    void navigate(uint32_t id)
    {
        // The big picture is asked first; only a command it does not take goes to the filmstrip,
        // which then must take it.
        if (!bigImageView->onCommand(id)) {
            ASSERT_TRUE(strip()->onCommand(id));
        }
    }
    void bigCommand(uint32_t id) { ASSERT_TRUE(bigImageView->onCommand(id)); }
    void historyCommand(uint32_t id) { ASSERT_TRUE(historyView->onCommand(id)); }
    bool historyEnabled(uint32_t id)
    {
        // Asks the view in the way a menu or button would, so the tests see the enabled state a
        // user sees.
        Utils::UI::CommandState state;
        EXPECT_TRUE(historyView->onUpdateCommand(id, state));
        return state.enabled;
    }

    // The rows as "kind:text".
    std::vector<std::string> rows() const
    {
        // A row of kind 1 with the text "No changes" becomes "1:No changes", so kind and text are
        // compared in one go.
        std::vector<std::string> all;
        for (int i = 0; i < history()->count(); ++i)
            all.push_back(std::to_string(history()->rowKind(i)) + ":" + history()->rowText(i).toStdString());
        return all;
    }

    // Members are destroyed from the last to the first, so the controller goes before the window,
    // and the reader before the catalogue, as in TearDown.
    std::unique_ptr<Data::CatalogueForBitmaps> catalogue;
    std::unique_ptr<BitmapsReader> reader;
    FakeHost host;
    std::unique_ptr<QWidget> window;
    FilmstripView* filmstripView = nullptr;
    BigImageView* bigImageView = nullptr;
    ImageHistoryView* historyView = nullptr;
    ImageDetailsView* detailsView = nullptr;
    std::unique_ptr<ImageModeController> controller;
};

TEST_F(ImagePanesTest, HistoryListsSavedAndPendingEditsWithUndoAndRedo)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    // Rows 0 to 2 are the saved edits, row 3 is an empty divider and rows 4 to 6 are the pending
    // ones. Rows 2 and 6 hold the placeholders that the first edit of each part replaces.
    const std::vector<std::string> fresh = {"2:  Previous Changes", "3:", "1:No changes", "0:",
                                            "2:  Current Changes",  "3:", "1:No changes"};
    EXPECT_EQ(rows(), fresh);
    EXPECT_FALSE(historyEnabled(ImageHistoryPanel::ID_UNDO));
    EXPECT_FALSE(historyEnabled(ImageHistoryPanel::ID_UNDO_ALL));
    EXPECT_FALSE(historyEnabled(ImageHistoryPanel::ID_REVERT)) << "never edited";
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*historyView, QStringLiteral("ImageHistoryView"))));

    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    // Still seven rows: the edit takes the place of the placeholder in row 6.
    ASSERT_EQ(history()->count(), 7);
    const std::string editName = rows()[6];
    // Kind 0 is an edit. The prefix alone is two characters long, so a longer string means that
    // the edit has a name.
    EXPECT_EQ(editName.substr(0, 2), "0:");
    EXPECT_GT(editName.size(), 2u);
    EXPECT_TRUE(historyEnabled(ImageHistoryPanel::ID_UNDO_ALL));

    historyCommand(ImageHistoryPanel::ID_UNDO);
    // Undoing the only edit must bring the placeholder back, not leave an empty section.
    EXPECT_EQ(rows(), fresh);
    EXPECT_FALSE(big()->wasBitmapChanged());
    EXPECT_TRUE(historyEnabled(ImageHistoryPanel::ID_REDO));
    historyCommand(ImageHistoryPanel::ID_REDO);
    EXPECT_EQ(rows()[6], editName);

    // Saved: the edit becomes a revision under "Previous Changes".
    bigCommand(BigImagePanel::ID_SAVE);
    // The same text has moved from row 6 to row 2, and the pending part shows its placeholder
    // again.
    const std::vector<std::string> saved = {"2:  Previous Changes", "3:", editName, "0:",
                                            "2:  Current Changes",  "3:", "1:No changes"};
    EXPECT_EQ(rows(), saved);
}

TEST_F(ImagePanesTest, UndoAllAndUndoLeaveTagAssignmentsAlone)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    controller->onTagChecked(101, true);
    // The tag is in the catalogue at once, without a save.
    ASSERT_TRUE(image(a).tags.contains(101));
    EXPECT_FALSE(historyEnabled(ImageHistoryPanel::ID_UNDO_ALL)) << "only a tag assignment";
    EXPECT_FALSE(historyEnabled(ImageHistoryPanel::ID_UNDO));

    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    // The first turn replaces the placeholder and the second adds a row: seven rows, then eight.
    EXPECT_EQ(history()->count(), 8);
    historyCommand(ImageHistoryPanel::ID_UNDO_ALL);
    EXPECT_FALSE(big()->wasBitmapChanged());
    EXPECT_EQ(rows().back(), "1:No changes");
    EXPECT_TRUE(image(a).tags.contains(101)) << "the tag assignment was undone";
    // The undo stack must still hold a command, so Undo All may take off only the picture edits
    // and not simply empty the stack.
    EXPECT_NE(theCommandsManager.getLastUndoCmd(), nullptr) << "the tag assignment left the stack";
}

// While another command runs, Undo, Redo and Undo All are greyed, and an
// Undo All asked for anyway undoes nothing under it: image mode reads the
// saved image again and its steps go once the command has ended.
TEST_F(ImagePanesTest, WhileAnotherCommandRunsTheHistoryIsGreyedAndUndoAllReadsTheSavedImage)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    // Leaves one turn to undo and one to redo, so the commands have something to act on and are
    // greyed only because of the running command.
    historyCommand(ImageHistoryPanel::ID_UNDO);
    ASSERT_TRUE(historyEnabled(ImageHistoryPanel::ID_REDO));
    std::vector<bool> enabled;
    // Runs within the execute call below. The states are collected first, since the Undo All after
    // them removes the steps they depend on.
    auto running = std::make_shared<CommandWithWork>([&] {
        for (uint32_t id : {ImageHistoryPanel::ID_UNDO, ImageHistoryPanel::ID_REDO, ImageHistoryPanel::ID_UNDO_ALL})
            enabled.push_back(historyEnabled(id));
        historyCommand(ImageHistoryPanel::ID_UNDO_ALL);
    });
    ASSERT_TRUE(theCommandsManager.execute(running));
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(big()->wasBitmapChanged());
    EXPECT_EQ(rows().back(), "1:No changes");
    // Asked with both values, because one turn was still in effect and the other already undone,
    // and neither may remain.
    EXPECT_FALSE(theCommandsManager.containsImageModeCmd(true));
    EXPECT_FALSE(theCommandsManager.containsImageModeCmd(false));
    ASSERT_TRUE(waitUntilFinal());
    ASSERT_TRUE(big()->hasFullBitmap());
    // 64 x 48 is the size of the saved file; with the remaining turn it would be 48 x 64.
    EXPECT_EQ(big()->getFullBitmap()->getSize(), QSize(64, 48)) << "the turned picture is still shown";
}

TEST_F(ImagePanesTest, RevertIsRefusedWhileEditsArePending)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    bigCommand(BigImagePanel::ID_SAVE);
    int reverted = 0;
    // Returns false like a cancelled dialog, so nothing is reverted; the counter only shows
    // whether the dialog was reached.
    controller->runRevertDialog = [&](RevertOptions& options) {
        EXPECT_EQ(options.imageID, a);
        ++reverted;
        return false;
    };
    EXPECT_TRUE(historyEnabled(ImageHistoryPanel::ID_REVERT));
    historyCommand(ImageHistoryPanel::ID_REVERT);
    EXPECT_EQ(reverted, 1);

    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    // Emptied so that the one box counted below can only be the refusal.
    boxes.dialogs.clear();
    historyCommand(ImageHistoryPanel::ID_REVERT);
    // Unchanged, so the refusal came before the dialog was opened.
    EXPECT_EQ(reverted, 1);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Can't revert"), tstring::npos);
}

TEST_F(ImagePanesTest, TypedDetailsFollowEveryKeystrokeAndAreWrittenOnceWhenLeaving)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg");
    open({a, b});
    Utils::UI::CDlgEditCtl* box = info()->descriptionBox();
    EXPECT_TRUE(box->isEnabled());
    box->setFocus();
    // Created after the images are opened, so only updates caused by the typing and by leaving are
    // counted.
    UpdateCounter counter;
    QTest::keyClicks(box, "Sunset");
    EXPECT_EQ(controller->getCurImage().description, L"Sunset");
    EXPECT_EQ(box->textCursor().position(), 6) << "the caret moved";
    QTest::keyClick(box, Qt::Key_Home);
    // Typed at the start of the text, where the caret must end at 2. If each keystroke filled the
    // box anew, the caret would be thrown to another place and the letters would end up in the
    // wrong order.
    QTest::keyClicks(box, "A ");
    EXPECT_EQ(controller->getCurImage().description, L"A Sunset");
    EXPECT_EQ(box->textCursor().position(), 2) << "the caret moved";
    EXPECT_EQ(counter.updates, 0) << "written per keystroke";
    // The controller's copy has the new text while the catalogue still has the old, empty one.
    EXPECT_EQ(image(a).description, L"");

    // A note with a line break typed, then one pasted with CR LF and a lone CR.
    info()->noteBox()->setFocus();
    QTest::keyClicks(info()->noteBox(), "one");
    QTest::keyClick(info()->noteBox(), Qt::Key_Return);
    QTest::keyClicks(info()->noteBox(), "two");
    // The clipboard takes ownership of the object in setMimeData, so it is not deleted here.
    auto* mime = new QMimeData();
    // Pasted behind "two". CR LF must become one line break, not two, and the lone CR one as well,
    // which gives four lines in all.
    mime->setText(QStringLiteral("\r\nthree\rfour"));
    QApplication::clipboard()->setMimeData(mime);
    info()->noteBox()->paste();
    EXPECT_EQ(controller->getCurImage().note, L"one\ntwo\nthree\nfour");

    navigate(813); // next image
    EXPECT_EQ(controller->getCurImage().imageID, b);
    // One write covers both the description and the note.
    EXPECT_EQ(counter.updates, 1);
    EXPECT_EQ(image(a).description, L"A Sunset");
    EXPECT_EQ(image(a).note, L"one\ntwo\nthree\nfour");
    EXPECT_EQ(box->getText(), L"") << "the next image's description";
}

TEST_F(ImagePanesTest, LimitsCutPastedTextWithoutSplittingACharacter)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    // Both boxes go through the same steps, each with its own limit.
    const struct {
        const char* name;
        Utils::UI::CDlgEditCtl* box;
        int limit;
    } cases[] = {{"description", info()->descriptionBox(), ImageInfoPanel::DESCRIPTION_LIMIT},
                 {"note", info()->noteBox(), ImageInfoPanel::NOTE_LIMIT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.box->setFocus();
        // The paste replaces whatever the box holds, so the full limit is available to it.
        c.box->selectAll();
        // limit - 1 letters, then a character outside the BMP at the cut.
        const QString pasted = QString(c.limit - 1, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + "tail";
        auto* mime = new QMimeData();
        mime->setText(pasted);
        QApplication::clipboard()->setMimeData(mime);
        c.box->paste();
        // The name is compared as a std::string, since comparing two char pointers would compare
        // addresses.
        const tstring stored = c.name == std::string("note") ? controller->getCurImage().note
                                                             : controller->getCurImage().description;
        EXPECT_LE(stored.size(), size_t(c.limit));
        // The limit counts whole characters. QString holds the emoji as two UTF-16 units, so with
        // a limit of 100 the 99 letters and the emoji take 101 units but only 100 characters. It
        // must be kept whole, and "tail" must be cut off.
        EXPECT_EQ(stored.size(), size_t(c.limit)) << "the emoji fits as one character";
        EXPECT_EQ(stored.back(), wchar_t(0x1F600));
    }
}

TEST_F(ImagePanesTest, SavingEmptiesTheUndoOfBothBoxes)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    info()->descriptionBox()->setFocus();
    QTest::keyClicks(info()->descriptionBox(), "abc");
    info()->noteBox()->setFocus();
    QTest::keyClicks(info()->noteBox(), "def");
    // Makes sure there is something to undo first, or the checks after the save would pass without
    // showing anything.
    ASSERT_TRUE(info()->noteBox()->document()->isUndoAvailable());
    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    bigCommand(BigImagePanel::ID_SAVE);
    // Saving the picture also writes the typed text to the catalogue.
    EXPECT_EQ(image(a).description, L"abc");
    EXPECT_FALSE(info()->descriptionBox()->document()->isUndoAvailable());
    EXPECT_FALSE(info()->noteBox()->document()->isUndoAvailable());
}

TEST_F(ImagePanesTest, WithoutAnImageTheInfoFieldsAreEmptyAndDisabled)
{
    // No image yet.
    for (QWidget* w : std::initializer_list<QWidget*>{info()->descriptionBox(), info()->noteBox(), info()->dateText(),
                                                      info()->tagsText()})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    const int32_t a = jpeg("a.jpg");
    // A copy of the record: the changes count only after updateImage, which has to come before
    // open, because open reads the record again.
    Data::Image tagged = image(a);
    tagged.description = L"Old pier";
    tagged.timeCreated = 1600000000;
    tagged.tags.insert(101);
    Data::theDataManager.updateImage(tagged);
    open({a});
    EXPECT_EQ(info()->descriptionBox()->getText(), L"Old pier");
    EXPECT_FALSE(info()->dateText()->text().isEmpty());
    EXPECT_FALSE(info()->tagsText()->text().isEmpty());
    // Filling the box from the record must not count as an edit, or Undo would empty the
    // description of a photo just opened.
    EXPECT_FALSE(info()->descriptionBox()->document()->isUndoAvailable());
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*detailsView, QStringLiteral("ImageDetailsView"))));

    ASSERT_TRUE(controller->exitImageMode());
    // Leaving image mode must clear the fields as well as disable them, so no text of the last
    // photo stays on view.
    EXPECT_TRUE(info()->descriptionBox()->getText().empty());
    EXPECT_TRUE(info()->dateText()->text().isEmpty());
    EXPECT_FALSE(info()->descriptionBox()->isEnabled());
    EXPECT_FALSE(info()->noteBox()->isEnabled());
}

TEST_F(ImagePanesTest, TheDetailsTabIsKeptWithinRange)
{
    const Preferences node = Preferences::root().node(L"Image Mode");
    // An index with no tab behind it, as a stored preference may hold.
    node.putInt(L"Details Tab", 7);
    {
        ImageDetailsView view;
        EXPECT_EQ(view.getSelectedIndex(), 0);
        // The corrected index is also written back to the preferences.
        EXPECT_EQ(node.getInt(L"Details Tab", -1), 0);
        // The last tab is the highest index that must still be accepted.
        view.selectTab(view.getPanelCount() - 1);
        // The selected tab has to be stored by now, since this view is gone before the next one
        // reads the preference.
        view.prepareClose();
    }
    ImageDetailsView again;
    EXPECT_EQ(again.getSelectedIndex(), again.getPanelCount() - 1);
}

TEST_F(ImagePanesTest, RevertDialogMarksTheVersionsThatCannotBeUsed)
{
    // One revision: the current one, grey.
    {
        const int32_t a = jpeg("single.jpg");
        RevertOptions options;
        options.imageID = a;
        CRevertDlg dialog(options, L"Trips & Tours");
        EXPECT_EQ(dialog.getUsable(), std::vector<bool>{false});
        // The list identifies its rows by revision ID, not by position.
        EXPECT_TRUE(dialog.versionList()->isItemGrayed(uint32_t(revisionIDs(a).front())));
        dialog.selectRow(0);
        EXPECT_EQ(dialog.messageText()->text().toStdWString(),
                  Utils::StringTable::get(CRevertDlg::IDS_CURRENT_VERSION));
        EXPECT_FALSE(dialog.replaceButton()->isEnabled());
        EXPECT_FALSE(dialog.saveAsNewButton()->isEnabled());
        // Qt takes a single & in a label as the mark of a shortcut letter, so an album name has to
        // have it doubled to show one.
        EXPECT_TRUE(dialog.albumCheck()->text().contains(QStringLiteral("Trips && Tours")));
    }
    // The first version's file is gone; light versions follow usable ones.
    const Images::CmdRotate rotate;
    const fs::path second = writePicture(disk() / "second.jpg", 64, 48);
    const fs::path last = writePicture(disk() / "last.jpg", 64, 48);
    // The image starts with a revision that has no file, which becomes row 0.
    const int32_t b = addImage({}, -1);
    addRevision(b, &rotate, {});        // light after an unusable one
    addRevision(b, nullptr, {second});  // heavy with its file
    addRevision(b, &rotate, {});        // light after a usable one
    addRevision(b, nullptr, {});        // heavy without files
    const int32_t current = addRevision(b, nullptr, {last});
    // Makes the last revision the current one. It has its file, yet it cannot be chosen, because a
    // revert to it would change nothing.
    setActiveFile(b, fileAt(current, 0));
    RevertOptions options;
    options.imageID = b;
    CRevertDlg dialog(options, L"");
    // Row by row: 0 has no file; 1 is a turn of row 0, so it cannot be built either; 2 has its
    // file; 3 is a turn of row 2 and can be built; 4 has no file; 5 is the current version.
    EXPECT_EQ(dialog.getUsable(), (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_TRUE(dialog.replaceButton()->isEnabled()) << "the first usable row is selected";
    // Row 0 and row 5 are both unusable, but for different reasons, and the message must tell them
    // apart.
    dialog.selectRow(0);
    EXPECT_EQ(dialog.messageText()->text().toStdWString(), Utils::StringTable::get(CRevertDlg::IDS_FILE_GONE));
    EXPECT_FALSE(dialog.replaceButton()->isEnabled());
    dialog.selectRow(5);
    EXPECT_EQ(dialog.messageText()->text().toStdWString(),
              Utils::StringTable::get(CRevertDlg::IDS_CURRENT_VERSION));
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
}

TEST_F(ImagePanesTest, RevertReplacesOrSavesAsNew)
{
    const int32_t a = jpeg("a.jpg");
    Data::Section* page =
        Data::theDataManager.createSection(L"Page", Data::theDataManager.getRootSectionID(), Data::INVALID_ID);
    ASSERT_NE(page, nullptr);
    const int32_t pageID = page->getID();
    Data::theDataManager.addImageToSection(pageID, Data::CATEG_USED, image(a), Data::INVALID_ID);
    // The album page is current in the host before image mode opens, so the copy can later be
    // added to the page the photo came from.
    host.curSection = pageID;
    open({a});
    bigCommand(BigImagePanel::ID_ROTATE_RIGHT);
    bigCommand(BigImagePanel::ID_SAVE);
    ASSERT_EQ(revisionIDs(a).size(), 2u);
    // The saved turn is in effect: 64 x 48 has become 48 x 64.
    EXPECT_EQ(controller->getCurBitmapSize(), QSize(48, 64));

    // Save as New: cancelling the file dialog keeps the revert dialog open.
    const fs::path target = disk() / "copy.jpg";
    int asked = 0;
    // The real dialog is built but never run; its handlers are called directly, and its result is
    // passed on as if a user had closed it.
    controller->runRevertDialog = [&](RevertOptions& options) {
        CRevertDlg dialog(options, L"");
        dialog.askSavePath = [&](const fs::path& proposed, fs::path& chosen) {
            EXPECT_NE(proposed.filename().string().find("-Reverted"), std::string::npos);
            chosen = target;
            // False the first time, as if the file dialog was cancelled, and true from the second
            // time on.
            return ++asked > 1;
        };
        dialog.onSaveAsNew();
        EXPECT_EQ(dialog.result(), 0) << "closed after a cancelled file dialog";
        // The cancelled attempt must not have created an image.
        EXPECT_EQ(options.newImageID, Data::INVALID_ID);
        dialog.albumCheck()->setChecked(true);
        dialog.onSaveAsNew();
        return dialog.result() == QDialog::Accepted;
    };
    historyCommand(ImageHistoryPanel::ID_REVERT);
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(strip()->getImagesCount(), 2) << "the new image joins the filmstrip";
    EXPECT_EQ(revisionIDs(a).size(), 2u) << "the source image is unaffected";
    // "Add To Album": the new image follows the source on the album page.
    std::vector<int32_t> items;
    Data::theDataManager.getSection(pageID)->getItemIDs(Data::CATEG_USED, items);
    // The source and its copy, so the photo is neither replaced on the page nor added twice.
    EXPECT_EQ(items.size(), 2u);
    EXPECT_TRUE(host.shownFiles.empty()) << "Show File is off";

    // Replace: back to the first version, with the real reverter.
    controller->runRevertDialog = [&](RevertOptions& options) {
        CRevertDlg dialog(options, L"");
        dialog.selectRow(0);
        dialog.onReplace();
        return dialog.result() == QDialog::Accepted;
    };
    // The copy became the current image when it was saved, so the source has to be chosen again
    // before its own revert.
    navigate(812); // back to the source
    ASSERT_EQ(controller->getCurImage().imageID, a);
    historyCommand(ImageHistoryPanel::ID_REVERT);
    EXPECT_EQ(revisionIDs(a).size(), 1u);
    // The saved turn has left the "Previous Changes" part, which shows its placeholder again.
    EXPECT_EQ(rows()[2], "1:No changes");
    ASSERT_TRUE(waitUntilFinal());
    // The picture is read again after the revert and has its first size.
    EXPECT_EQ(controller->getCurBitmapSize(), QSize(64, 48));
}

// A revert back across a change of format removes the newer version's file
// while the dialog is still up; the idle refresh that runs then (the frame
// asks the active pane for its status text) must ask for no file that is
// gone, and neither must image mode once the dialog closes.
TEST_F(ImagePanesTest, RevertAcrossFormatsAsksForNoRemovedFile)
{
    struct Case {
        const char* name;
        ImageFileFormat format;
    } cases[] = {{"to PNG and back", FMT_PNG}, {"to TIFF and back", FMT_TIFF}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index gives each case a file of its own, photo1.jpg and photo2.jpg, so the second
        // case does not start from the first one's revisions.
        const int32_t a = jpeg("photo" + std::to_string(++index) + ".jpg");
        open({a});
        // Takes the place of the format dialog: it hands over a finished command and returns true,
        // as if the user had confirmed it.
        bigImageView->getPanel()->runEditDialog = [&](std::unique_ptr<Images::ImageEditCmd>& cmd, SharedBitmap&,
                                                      uint32_t) {
            auto format = std::make_unique<Images::CmdImageFormat>();
            format->setFileFormat(FileFormatSpec(c.format, 80));
            cmd = std::move(format);
            return true;
        };
        bigCommand(BigImagePanel::ID_IMAGE_FORMAT);
        bigCommand(BigImagePanel::ID_SAVE);
        ASSERT_EQ(revisionIDs(a).size(), 2u);
        // Noted now, because after the revert the record names the older file and this path could
        // no longer be found from it.
        const fs::path newer = Data::theFilesManager.fileExists(image(a).activeFileID)
                                   ? image(a).getActiveFile().getFullPath()
                                   : fs::path();
        ASSERT_NE(newer.extension(), ".jpg");
        tstring shownDuringRevert;
        controller->runRevertDialog = [&](RevertOptions& options) {
            CRevertDlg dialog(options, L"");
            dialog.selectRow(0);
            dialog.onReplace();
            int items = 0, selected = 0;
            // Called after the replace but while the dialog object still exists, the moment at
            // which the frame's idle refresh would ask. The file removed by then must not lead to
            // an exception.
            EXPECT_NO_THROW(bigImageView->getPanel()->getStatusInfo(items, selected, shownDuringRevert));
            return dialog.result() == QDialog::Accepted;
        };
        historyCommand(ImageHistoryPanel::ID_REVERT);
        EXPECT_EQ(revisionIDs(a).size(), 1u);
        // The newer version's file is really gone, so the status calls did run without it.
        EXPECT_FALSE(fs::exists(newer));
        EXPECT_NE(shownDuringRevert.find(L".jpg"), tstring::npos) << "the status names the file now active";
        int items = 0, selected = 0;
        // Hides the fixture's info() for the rest of this loop body.
        tstring info;
        EXPECT_NO_THROW(bigImageView->getPanel()->getStatusInfo(items, selected, info));
        EXPECT_NE(info.find(L".jpg"), tstring::npos);
        // The read has to end before the next case opens another photo in the same panel.
        ASSERT_TRUE(waitUntilFinal());
    }
}

} // namespace
