// The previewing dialogs with their real executers: the "After" picture
// follows the sliders, OK takes the full-size result already computed and
// waits for one still running, failures are shown once, and nothing
// outlives the dialog. A test command that waits on a latch holds the
// full-size stage where a test needs it, so no timing is involved.
#include "../../Images/PictureFixtures.h"
#include "DialogTestSupport.h"
#include "LiveBuffers.h"
#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdBrightness.h"
#include "Images/ImageCmds/CmdUnsharpMask.h"
#include "Support/FakeMessageBoxes.h"
#include "UI/Dialogs/CBrightnessDlg.h"
#include "UI/Dialogs/CSaturationDlg.h"
#include "UI/Dialogs/CSharpnessDlg.h"
#include "UI/Dialogs/CUnsharpMaskDlg.h"
#include "UI/Dialogs/SliderEditPair.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"
#include "Utils/StringTable.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Testing::pumpUntil;

// Holds every apply on a picture at least `heldWidth` wide until opened.
struct Latch {
    // Guards open, which the test thread changes while an apply waits on another thread. heldWidth
    // and burst are read without the lock, so a test sets both before its dialog starts an edit.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Compared with the width of the picture being edited: 0 holds both stages, while 1200 lets a
    // reduced preview picture pass and holds only the full-size one.
    int heldWidth = 0;
    // A held apply first reports every percent at once, as a fast edit
    // does, then holds at 99, and reports 99 again as it ends.
    bool burst = false;

    // Works in both directions, so a test can close the latch again for a second round. An apply
    // that is already past its wait is not called back by closing.
    void setOpen(bool value)
    {
        std::lock_guard lock(mutex);
        open = value;
        cv.notify_all();
    }
};

// Paints the picture one grey of its value; fails when asked to.
class LatchCmd : public Images::CmdBrightness {
public:
    // Both references point at members of the fixture, so the fixture has to outlive the command
    // and its clones.
    LatchCmd(Latch& latch, std::atomic<bool>& fail) : _latch(latch), _fail(fail) {}
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               Images::ProgressObserver* progress) override
    {
        if (source.getSize().width() >= _latch.heldWidth) {
            // Reports 1 to 98 without looking at the answers; 99 is left to the loop below.
            // Without burst the condition is false at once and nothing is sent here.
            for (int percent = 1; _latch.burst && percent < 99; ++percent)
                progress->onProgress(percent);
            const int held = _latch.burst ? 99 : 10;
            while (true) {
                // A false answer means the edit is no longer wanted. Leaving by an exception lets
                // a cancelled apply end while the latch is still closed, and keeps it apart from
                // the plain failure that returns false.
                if (!progress->onProgress(held))
                    throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
                std::unique_lock lock(_latch.mutex);
                // With a predicate, wait_for gives the value of open even after a timeout. False
                // goes round again, so a held apply asks about cancelling roughly every 2 ms. If
                // the latch is open already, the apply leaves after a single report.
                if (_latch.cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return _latch.open; }))
                    break;
            }
        }
        // Read after the wait, so the flag that counts is the one at the moment the latch lets go.
        // It is atomic because the test writes it from its own thread. result stays untouched on
        // failure.
        if (_fail)
            return false;
        const QSize size = source.getSize();
        // The slider runs from 0 to 200, which fits a byte, so a pixel tells which slider value
        // made the picture: 40 gives 40 in blue, green and red alike.
        const auto grey = uint8_t(brightness);
        result.reset(Testing::makeBitmap(size.width(), size.height(),
                                         [grey](int, int) { return Testing::Bgra{grey, grey, grey, 255}; }));
        // Twice right before the result: the second waits for its frame.
        for (int i = 0; i < 2 && _latch.burst && source.getSize().width() >= _latch.heldWidth; ++i)
            progress->onProgress(99);
        return true;
    }
    // The copy keeps the brightness it had when cloned but shares the latch and the fail flag, so
    // one setOpen frees the original and its clones together.
    std::unique_ptr<Images::ImageEditCmd> clone() const override { return std::make_unique<LatchCmd>(*this); }

private:
    Latch& _latch;
    std::atomic<bool>& _fail;
};

class LatchDlg : public CBaseImageCmdDlg {
public:
    // The base is built first, which is what allows addPair in the initialiser list. pair is a
    // plain pointer that this class does not delete.
    LatchDlg(Latch& latch, std::atomic<bool>& fail)
        : CBaseImageCmdDlg(999, QStringLiteral("Latched"), nullptr), command(latch, fail),
          pair(addPair(QStringLiteral("&Value:"), 0, 200, "value"))
    {
    }
    Images::ImageEditCmd& getEditCmd() override { return command; }
    // Carries the slider value into the command, and exchangeToControls carries it back. An edit
    // only sees a new position once this has run.
    void exchangeToCommand() override { command.brightness = pair->getPos(); }
    void exchangeToControls() override { pair->setPos(command.brightness); }

    LatchCmd command;
    SliderEditPair* pair;
};

std::shared_ptr<const CNBitmap> picture(int width, int height)
{
    // The shared pointer takes over the bitmap, which makeBitmap returns as a bare pointer. The
    // gradient cannot be mistaken for the flat grey of an edited picture.
    return std::shared_ptr<const CNBitmap>(Testing::makeBitmap(width, height, Testing::gradient));
}

QString previewText(uint32_t id)
{
    return QString::fromWCharArray(Utils::StringTable::get(id));
}

// A picture larger than the preview area, so both stages run.
constexpr int BIG_WIDTH = 1200;
constexpr int BIG_HEIGHT = 900;

class PreviewDialogs : public testing::Test {
protected:
    void SetUp() override { latch.heldWidth = BIG_WIDTH; }
    // Lets go of any apply still waiting before the latch is destroyed along with the fixture.
    void TearDown() override { latch.setOpen(true); }

    Latch latch;
    std::atomic<bool> fail{false};
    Testing::FakeMessageBoxes boxes;
};

} // namespace

TEST_F(PreviewDialogs, OpeningShowsAfterPreparingTheImage)
{
    latch.heldWidth = 0; // both stages held
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(BIG_WIDTH, BIG_HEIGHT));
    dialog.show();
    // No stage can finish while the latch is closed, so the state of a just opened dialog can be
    // checked without a race.
    EXPECT_EQ(dialog.selectedTab(), CBaseImageCmdDlg::TAB_AFTER);
    EXPECT_EQ(dialog.afterTabMessage(), previewText(10168));
    EXPECT_TRUE(dialog.isPreviewRunning());
    EXPECT_TRUE(dialog.progressBar()->isEnabled());
    Testing::saveScreenshot(dialog, "CBaseImageCmdDlg");
    latch.setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    EXPECT_EQ(dialog.afterTabMessage(), QString());
    EXPECT_FALSE(dialog.progressBar()->isEnabled());
}

TEST_F(PreviewDialogs, OkWhileTheFullSizeEditRunsWaitsAndClosesWithItsResult)
{
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(BIG_WIDTH, BIG_HEIGHT));
    dialog.show();
    // The message goes away with the first picture. The reduced source is narrower than 1200 and
    // passes the latch, so the tab fills although the full-size edit has not ended.
    ASSERT_TRUE(pumpUntil([&] { return dialog.afterTabMessage().isEmpty(); }))
        << "the preview-size stage shows a picture while the full size is held";
    EXPECT_TRUE(dialog.isPreviewRunning());
    // Moved while the edit for the starting value is still held. The red value of 40 at the end
    // shows that the dialog did not hand over a result made before this move.
    dialog.pair->slider()->setValue(40);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    // OK was accepted but there is no result yet: the dialog stays, and its button changes text
    // and is disabled so that it cannot be pressed twice.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.okButton()->text(), previewText(10170));
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    latch.setOpen(true);
    // No second click follows; the arriving result closes the dialog by itself.
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::unique_ptr<CNBitmap> edited = dialog.takeEditedBitmap();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->getSize(), QSize(BIG_WIDTH, BIG_HEIGHT));
    EXPECT_EQ(Testing::pixelAt(*edited, 5, 5).r, 40);
}

TEST_F(PreviewDialogs, MovingASliderWhileWaitingKeepsTheDialogOpen)
{
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(BIG_WIDTH, BIG_HEIGHT));
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog.isWaitingForResult());
    // A move during the wait withdraws the earlier OK. The button gets its usual text back and can
    // be pressed again, and the result that arrives later must leave the dialog open.
    dialog.pair->slider()->setValue(7);
    EXPECT_FALSE(dialog.isWaitingForResult());
    EXPECT_EQ(dialog.okButton()->text(), previewText(10171));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    latch.setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    EXPECT_TRUE(dialog.isVisible());
    // With the result there, OK closes at once.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Green is 7, the value set after the first OK, so the second OK handed over the newer edit.
    EXPECT_EQ(Testing::pixelAt(*dialog.takeEditedBitmap(), 0, 0).g, 7);
}

TEST_F(PreviewDialogs, AFailedEditIsReportedOnceAndBlocksOkUntilTheNextPreview)
{
    // Set before the dialog exists, so its very first edit fails.
    fail = true;
    latch.setOpen(true);
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(BIG_WIDTH, BIG_HEIGHT));
    dialog.show();
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    // The picture is big enough for two stages, yet the user gets one message box and not one for
    // each stage.
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, Utils::StringTable::load(10165));
    EXPECT_EQ(boxes.dialogs[0].caption, L"Error");
    EXPECT_EQ(dialog.afterTabMessage(), previewText(10169));
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // A click on the disabled button must change nothing, as there is no result to hand over.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());

    // The order matters: the failure is switched off and the latch closed before the slider moves.
    // The new preview is then certain to be still running when the OK button is checked.
    fail = false;
    latch.setOpen(false);
    dialog.pair->slider()->setValue(3);
    EXPECT_TRUE(dialog.okButton()->isEnabled()) << "a new preview runs";
    latch.setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    EXPECT_EQ(dialog.afterTabMessage(), QString());
    EXPECT_EQ(boxes.dialogs.size(), 1u);
}

TEST_F(PreviewDialogs, ABurstOfProgressIsShownOnceAFrameUpToItsNewestPercent)
{
    // The bar repaints itself at each new value: one repaint a percent
    // would hold the window for the whole burst.
    latch.burst = true;
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(BIG_WIDTH, BIG_HEIGHT));
    std::vector<int> shown;
    // Notes each value the bar really takes, which is fewer than the percents reported when
    // reports are merged.
    QObject::connect(dialog.progressBar(), &QProgressBar::valueChanged, [&](int value) { shown.push_back(value); });
    dialog.show();
    // The held apply repeats 99 until the latch opens, so this value is sure to be reached while
    // the stage is still running.
    ASSERT_TRUE(pumpUntil([&] { return dialog.progressBar()->value() == 99; }));
    // The burst covers 1 to 99; one repaint a percent would leave about a hundred entries here.
    EXPECT_LT(shown.size(), 20u) << "percents shown one by one";
    latch.setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    EXPECT_EQ(dialog.progressBar()->value(), 0);
    EXPECT_FALSE(dialog.progressBar()->isEnabled());
    // A percent left from the ended stage does not come back later.
    QTest::qWait(50);
    EXPECT_EQ(dialog.progressBar()->value(), 0);
}

TEST_F(PreviewDialogs, OneAndTwoSwitchTabsExceptInANumberBox)
{
    latch.setOpen(true);
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(300, 200));
    dialog.show();
    // The slider and then the OK button get the keys, so switching tabs does not depend on one
    // particular control having the focus.
    QTest::keyClick(dialog.pair->slider(), Qt::Key_1);
    EXPECT_EQ(dialog.selectedTab(), CBaseImageCmdDlg::TAB_BEFORE);
    QTest::keyClick(dialog.okButton(), Qt::Key_2);
    EXPECT_EQ(dialog.selectedTab(), CBaseImageCmdDlg::TAB_AFTER);
    QLineEdit* box = dialog.pair->edit();
    // Emptied first so that the typed 1 is the whole text. The digit goes to the box and the
    // slider follows it to 1, while the tab stays as it was.
    box->clear();
    QTest::keyClick(box, Qt::Key_1);
    EXPECT_EQ(dialog.selectedTab(), CBaseImageCmdDlg::TAB_AFTER);
    EXPECT_EQ(box->text(), "1");
    EXPECT_EQ(dialog.pair->getPos(), 1);
}

TEST_F(PreviewDialogs, CancelHandsNothingOver)
{
    LatchDlg dialog(latch, fail);
    dialog.setOriginalBitmap(picture(BIG_WIDTH, BIG_HEIGHT));
    dialog.show();
    // OK comes first on purpose: the dialog is then waiting for a result when it is rejected,
    // which is the one state where a late result could still accept it.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    latch.setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "the late result does not end the dialog with OK";
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PreviewDialogs, TheEditedBitmapIsTheFullSizeEditEvenWhenTheCallerDroppedItsPicture)
{
    auto source = picture(BIG_WIDTH, BIG_HEIGHT);
    // The same edit is made directly, without a dialog, while the test still has its picture. It
    // is the yardstick for the result handed over below.
    Images::CmdBrightness expectedCmd;
    expectedCmd.brightness = 40;
    expectedCmd.contrast = -20;
    std::unique_ptr<CNBitmap> expected;
    ASSERT_TRUE(expectedCmd.apply(*source, expected, nullptr));

    CBrightnessDlg dialog;
    dialog.setOriginalBitmap(source);
    source.reset(); // the big image panel replaced its picture meanwhile
    dialog.show();
    dialog.findChild<QSlider*>("brightnessSlider")->setValue(40);
    dialog.findChild<QSlider*>("contrastSlider")->setValue(-20);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
    Testing::saveScreenshot(dialog, "CBrightnessDlg");
    // Shows the unedited picture for a second screenshot. OK is then pressed from the Before tab
    // and still hands over the edited one.
    QTest::keyClick(&dialog, Qt::Key_1);
    Testing::saveScreenshot(dialog, "CBrightnessDlg-Before");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const std::unique_ptr<CNBitmap> edited = dialog.takeEditedBitmap();
    ASSERT_TRUE(edited);
    ASSERT_EQ(edited->getSize(), QSize(BIG_WIDTH, BIG_HEIGHT));
    // Exactly zero, with no tolerance: the result must come from the full-size picture, not from
    // an enlarged preview.
    EXPECT_EQ(Testing::meanDifference(edited->pixels(), expected->pixels()), 0.0);
    // The settings stay readable in the command after the dialog has closed.
    auto& command = static_cast<Images::CmdBrightness&>(dialog.getEditCmd());
    EXPECT_EQ(command.brightness, 40);
    EXPECT_EQ(command.contrast, -20);
}

TEST_F(PreviewDialogs, EachDialogOpensOnItsCommandsStartingValues)
{
    struct Case {
        // A function and not a ready dialog, so each one is built inside the loop, under its own
        // trace, and is gone before the next.
        std::function<CBaseImageCmdDlg*()> make;
        const char* name;
        std::vector<std::pair<const char*, int>> boxes;
    };
    const Case cases[] = {
        {[] { return new CSaturationDlg; }, "CSaturationDlg", {{"saturationBox", 0}}},
        {[] { return new CSharpnessDlg; }, "CSharpnessDlg", {{"sharpnessBox", 0}}},
        {[] { return new CUnsharpMaskDlg; },
         "CUnsharpMaskDlg",
         {{"amountBox", 100}, {"radiusBox", 1}, {"thresholdBox", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBaseImageCmdDlg> dialog(c.make());
        dialog->setOriginalBitmap(picture(640, 480));
        dialog->show();
        // Read straight after show, before the test pumps any events, so these are the values the
        // dialog opened with.
        for (const auto& [name, value] : c.boxes)
            EXPECT_EQ(dialog->findChild<QLineEdit*>(name)->text(), QString::number(value)) << name;
        ASSERT_TRUE(pumpUntil([&] { return !dialog->isPreviewRunning(); }));
        EXPECT_EQ(dialog->afterTabMessage(), QString());
        Testing::saveScreenshot(*dialog, c.name);
    }
}

TEST_F(PreviewDialogs, StaleResultsAreFreed)
{
    latch.setOpen(true);
    constexpr int WIDTH = 211; // fits the preview area: one stage, no copies
    constexpr int HEIGHT = 97;
    // Counts buffers of one exact size: 211 x 97 pixels at 3 bytes each are 61,401 bytes.
    Testing::LiveBuffers::watch(size_t(WIDTH) * HEIGHT * 3);
    {
        LatchDlg dialog(latch, fail);
        dialog.setOriginalBitmap(picture(WIDTH, HEIGHT));
        dialog.show();
        // Each step asks for another edit, and processEvents lets finished ones arrive in between.
        // That leaves a trail of results that newer ones have replaced.
        for (int value = 1; value <= 40; ++value) {
            dialog.pair->slider()->setValue(value);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(pumpUntil([&] { return !dialog.isPreviewRunning(); }));
        // Old results are freed on a worker of the dialog, soon after.
        EXPECT_TRUE(pumpUntil([] { return Testing::LiveBuffers::count() == 2; }))
            << Testing::LiveBuffers::count() << " pictures alive, not the source and the newest result";
    }
    // The block above has destroyed the dialog. Events still queued are handled first, and then
    // neither the source nor a result may be left.
    QCoreApplication::processEvents();
    EXPECT_EQ(Testing::LiveBuffers::count(), 0u);
    // The watched size is shared by the whole program, so it is put back for the tests that
    // follow.
    Testing::LiveBuffers::watch(0);
}
