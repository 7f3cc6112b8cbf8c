// The option dialogs remember their last answers, start from sensible
// values on a first run, and never store a wrong date.
#include "DialogTestSupport.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "Support/TimeZone.h"
#include "UI/Dialogs/CBatchRotateDlg.h"
#include "UI/Dialogs/CFixDateTimeDlg.h"
#include "UI/Dialogs/CImageFormatDlg.h"
#include "UI/Dialogs/CRenameDlg.h"
#include "UI/Dialogs/CResizeDlg.h"
#include "UI/Dialogs/CRotateDlg.h"
#include "UI/Dialogs/CropDlgHelper.h"
#include "UI/Dialogs/HoursSpinBox.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/ModalHelper.h"
#include "Utils/DateTime.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <cstdlib>
#include <ctime>
#include <set>

namespace {

using Testing::answerModal;

} // namespace

// Expects to start without stored answers. Each dialog is accepted unchanged, so what the caller
// receives is the set of defaults.
TEST(OptionDialogs, AFirstRunOffersTheDefaults)
{
    Images::CmdImageFormat format;
    answerModal<CImageFormatDlg>([](CImageFormatDlg* dialog) {
        // Button 1060 stands for JPEG, and the quality "High" becomes 80 in the format the command
        // receives.
        EXPECT_EQ(dialog->helper().formatButtons()->checkedId(), 1060);
        EXPECT_EQ(dialog->helper().qualityList()->currentText(), "High");
        EXPECT_TRUE(dialog->helper().qualityList()->isEnabled());
        Testing::saveScreenshot(*dialog, "CImageFormatDlg");
        dialog->accept();
    });
    ASSERT_TRUE(showImageFormatDlg(format));
    EXPECT_EQ(format.getFileFormat(), FileFormatSpec(FMT_JPEG, 80));

    Images::CmdResize resize;
    answerModal<CResizeDlg>([](CResizeDlg* dialog) {
        EXPECT_EQ(dialog->helper().methodButtons()->checkedId(), ResizeDlgHelper::IDC_PIXELS);
        EXPECT_TRUE(dialog->helper().preserveBox()->isChecked());
        // The percent box is out of use as long as the size is given in pixels.
        EXPECT_FALSE(dialog->helper().percentBox()->isEnabled());
        Testing::saveScreenshot(*dialog, "CResizeDlg");
        dialog->accept();
    });
    ASSERT_TRUE(showResizeDlg(resize));
    EXPECT_EQ(resize.getMethod(), Images::CmdResize::PIXELS);
    EXPECT_EQ(resize.getPixels(), QSize(640, 480));
    EXPECT_TRUE(resize.preserveAspectRatio);

    std::unique_ptr<Images::CmdRotate> rotate;
    answerModal<CRotateDlg>([](CRotateDlg* dialog) {
        // The fallback "none" tells a missing key from a stored one: once the dialog is open, the
        // angle is already in the preferences as "0". The dialog still opens on Rotate Left, and
        // accepting it gives 270.
        EXPECT_EQ(Preferences(L"/Dialogs/Rotate").get(L"Rotation Angle", L"none"), L"0");
        EXPECT_EQ(dialog->helper().buttons()->checkedId(), RotateDlgHelper::IDC_ROTATE_LEFT);
        Testing::saveScreenshot(*dialog, "CRotateDlg");
        dialog->accept();
    });
    ASSERT_TRUE(showRotateDlg(rotate));
    ASSERT_TRUE(rotate);
    EXPECT_EQ(rotate->getRotationType(), Images::CmdRotate::ROTATE);
    EXPECT_EQ(rotate->getRotation(), 270);

    // The default date is the current time, so the clock is read before and after the dialog and
    // the result must lie between. Both readings are converted to local time, as the stored date
    // is. One second of slack is allowed at the lower end.
    const int64_t before = Utils::utcToLocalTime(std::time(nullptr));
    FixDateTimeOptions dates;
    answerModal<CFixDateTimeDlg>([](CFixDateTimeDlg* dialog) {
        EXPECT_TRUE(dialog->setDateRadio()->isChecked());
        EXPECT_FALSE(dialog->hoursBox()->isEnabled());
        EXPECT_EQ(dialog->hoursBox()->text(), "+1");
        // The number is the image count handed to showFixDateTimeDlg() below.
        EXPECT_EQ(dialog->findChild<QLabel*>("imageCount")->text(), "3");
        Testing::saveScreenshot(*dialog, "CFixDateTimeDlg");
        dialog->accept();
    });
    ASSERT_TRUE(showFixDateTimeDlg(dates, 3));
    EXPECT_EQ(dates.mode, FixDateTimeOptions::SET_DATE);
    EXPECT_GE(dates.dateToSet, before - 1);
    EXPECT_LE(dates.dateToSet, Utils::utcToLocalTime(std::time(nullptr)));
    // The shift keeps its default of one hour although the mode is to set a date and the hours box
    // was disabled.
    EXPECT_EQ(dates.hoursAdjustment, 1);

    EXPECT_EQ(CropDlgHelper::loadCropOptions(), (Utils::UI::AspectRatio{4, 6}));
}

// A turn has one name wherever it is offered: the menus that carry it (the
// album page's and image mode's right-click menu), its toolbar tooltip, the
// Rotate and Flip dialogs (single and batch) and the edit it makes.
TEST(OptionDialogs, TheTurnsReadTheSameEverywhere)
{
    // Ties together a command id, its dialog button and its clockwise angle; the name is what the
    // different places are compared with. A left turn is 270 degrees.
    const struct {
        uint32_t command;
        int dialogButton;
        int angle;
        QString name;
    } turns[] = {
        {814, RotateDlgHelper::IDC_ROTATE_LEFT, 270, QStringLiteral("Rotate Left 90°")},
        {815, RotateDlgHelper::IDC_ROTATE_RIGHT, 90, QStringLiteral("Rotate Right 90°")},
    };
    // An ampersand in a menu or button text marks the access key and is not part of the name. The
    // text is taken by value because remove() changes it in place.
    const auto withoutMnemonic = [](QString text) { return text.remove(QLatin1Char('&')); };
    size_t count = 0;
    const Utils::UI::MenuTable::Row* rows = Utils::UI::MenuTable::rows(count);
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.name.toStdString());
        // A set, so a command listed twice in one menu counts once. The comparison is exact: the
        // turn must be in menus 143 and 801, and one more or one fewer menu fails.
        std::set<uint32_t> menus;
        for (size_t i = 0; i < count; ++i) {
            if (rows[i].commandId != turn.command)
                continue;
            menus.insert(rows[i].menuId);
            EXPECT_EQ(withoutMnemonic(QString::fromWCharArray(rows[i].text)), turn.name) << "menu " << rows[i].menuId;
        }
        EXPECT_EQ(menus, (std::set<uint32_t>{143, 801}));
        const QString prompt = QString::fromStdWString(Utils::StringTable::load(turn.command));
        // The string of a command holds two parts split by a line break, and section 1 is the part
        // after it, used as the tooltip.
        EXPECT_EQ(prompt.section(QLatin1Char('\n'), 1, 1), turn.name) << "the tooltip";
        Images::CmdRotate edit;
        edit.setRotation(turn.angle);
        EXPECT_EQ(QString::fromStdWString(edit.getName()), turn.name);
    }
    // Generic because the two dialogs are unrelated types here that both offer helper(). It
    // rejects at the end, so reading the names leaves the stored rotation alone.
    const auto dialogSays = [&](auto* dialog) {
        for (const auto& turn : turns)
            EXPECT_EQ(withoutMnemonic(dialog->helper().buttons()->button(turn.dialogButton)->text()), turn.name);
        dialog->reject();
    };
    answerModal<CRotateDlg>([&](CRotateDlg* dialog) { dialogSays(dialog); });
    std::unique_ptr<Images::CmdRotate> rotate;
    EXPECT_FALSE(showRotateDlg(rotate));
    answerModal<CBatchRotateDlg>([&](CBatchRotateDlg* dialog) { dialogSays(dialog); });
    // The same pointer serves again, since a rejected dialog gives no command.
    EXPECT_FALSE(showBatchRotateDlg(std::nullopt, 2, rotate));
}

TEST(OptionDialogs, CancelKeepsTheStoredAnswer)
{
    // Starts with a command in place, so the check after the cancel shows that the pointer is
    // emptied and not merely left null.
    std::unique_ptr<Images::CmdRotate> rotate = std::make_unique<Images::CmdRotate>();
    answerModal<CRotateDlg>([](CRotateDlg* dialog) {
        dialog->helper().buttons()->button(RotateDlgHelper::IDC_FLIP_VERTICAL)->click();
        dialog->reject();
    });
    EXPECT_FALSE(showRotateDlg(rotate));
    EXPECT_FALSE(rotate);
    RotateOptions stored;
    stored.load();
    // The flip was clicked before the cancel, so finding a rotation here means the click was not
    // stored.
    EXPECT_EQ(stored.rotationType, RotateOptions::ROTATE);

    answerModal<CRotateDlg>([](CRotateDlg* dialog) {
        dialog->helper().buttons()->button(RotateDlgHelper::IDC_FLIP_VERTICAL)->click();
        dialog->accept();
    });
    ASSERT_TRUE(showRotateDlg(rotate));
    EXPECT_EQ(rotate->getRotationType(), Images::CmdRotate::FLIP);
    // False means a vertical flip, matching the button clicked.
    EXPECT_FALSE(rotate->getFlip());
    // A new dialog must open on the flip, which it can know only from what the accepted one
    // stored.
    answerModal<CRotateDlg>([](CRotateDlg* dialog) {
        EXPECT_EQ(dialog->helper().buttons()->checkedId(), RotateDlgHelper::IDC_FLIP_VERTICAL);
        dialog->reject();
    });
    EXPECT_FALSE(showRotateDlg(rotate));
}

TEST(OptionDialogs, StoredSizesAreClampedAndMalformedOnesGiveTheDefaults)
{
    struct Case {
        tstring pixels;
        QSize expected;
    };
    // A pair of numbers is clamped side by side to 1 to 30000: "0,99999" gives 1 by 30000, and
    // "-5,12" gives 1 by 12. Text that is not a pair of numbers gives the default for both sides,
    // so "800" does not keep its width.
    const Case cases[] = {
        {L"0,99999", {1, 30000}},
        {L"800,600", {800, 600}},
        {L"-5,12", {1, 12}},
        {L"800", {640, 480}},
        {L"wide,tall", {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.pixels));
        // Written as raw text, past the dialog, because the dialog itself would not store such
        // values.
        Preferences(L"/Dialogs/Resize Image").put(L"Pixels", c.pixels);
        ResizeOptions options;
        options.load();
        EXPECT_EQ(QSize(options.pixelWidth, options.pixelHeight), c.expected);
    }
}

TEST(OptionDialogs, TheHoursBoxReadsInItsNormalForm)
{
    struct Case {
        QString typed;
        QString shown;
        int hours;
    };
    // Typed hours are held to -24 to 24 and positive ones gain a plus sign: "30" becomes "+24" and
    // "007" becomes "+7". Letters and an empty box count as 0, which has no sign.
    const Case cases[] = {
        {"12", "+12", 12}, {"30", "+24", 24}, {"-30", "-24", -24}, {"a", "0", 0},
        {"-3", "-3", -3},  {"", "0", 0},      {"007", "+7", 7},
    };
    HoursSpinBox box;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        box.editor()->clear();
        QTest::keyClicks(&box, c.typed);
        // Leaving the box is what tidies the text. The event is sent by hand, so the box needs no
        // window and no real keyboard focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&box, &out);
        EXPECT_EQ(box.text(), c.shown);
        EXPECT_EQ(box.value(), c.hours);
    }
    // A step puts the text right first, and stops at the bounds.
    box.editor()->setText("23");
    // The typed "23" is read first and then raised to 24. The second step finds the upper bound
    // and changes nothing.
    box.stepBy(1);
    EXPECT_EQ(box.text(), "+24");
    box.stepBy(1);
    EXPECT_EQ(box.text(), "+24");
    box.editor()->setText("x");
    // "x" is read as 0 before the step, so one step down gives -1.
    box.stepBy(-1);
    EXPECT_EQ(box.text(), "-1");
}

TEST(OptionDialogs, APickedDateIsStoredAsTheWallClockWhateverTheSummerTime)
{
    // A zone with summer time, in force for the length of this test, so that a conversion through
    // local time would show up as a wrong result.
    const Testing::TimeZone berlin("Europe/Berlin");
    struct Case {
        QDate date;
        QTime time;
        int64_t recorded; // the wall clock read as UTC, worked out apart
    };
    // Noon on 15 July 2026 read as UTC is 1784116800. Berlin is two hours ahead then, so treating
    // it as local time would give 1784109600, 7200 less. In January the difference would be 3600.
    // The 2040 date lies above 2147483647, the largest signed 32-bit value.
    const Case cases[] = {
        {{2026, 7, 15}, {12, 0, 0}, 1784116800},
        {{2026, 1, 15}, {12, 0, 0}, 1768478400},
        {{2040, 3, 1}, {8, 30, 15}, 2214203415},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString().toStdString());
        FixDateTimeOptions options;
        options.load();
        CFixDateTimeDlg dialog(options, 1);
        dialog.dateEdit()->setDate(c.date);
        dialog.timeEdit()->setTime(c.time);
        dialog.accept();
        options = dialog.getOptions();
        EXPECT_EQ(options.dateToSet, c.recorded);
        options.save();

        // A second object loads what the first saved, so the value has made the trip through the
        // preferences.
        FixDateTimeOptions loaded;
        loaded.load();
        EXPECT_EQ(loaded.dateToSet, c.recorded) << "the date survives the preferences";
        // An arbitrary earlier time. Setting a date replaces it outright, so nothing of the 1000
        // may remain in the result.
        int64_t imageTime = 1000;
        loaded.apply(imageTime);
        EXPECT_EQ(imageTime, c.recorded);

        // The dialog opens on the stored date.
        CFixDateTimeDlg again(loaded, 1);
        // A dialog built from the stored value must turn it back into the same day and time, the
        // reverse of what accepting did.
        EXPECT_EQ(again.dateEdit()->date(), c.date);
        EXPECT_EQ(again.timeEdit()->time(), c.time);
    }
}

// The date to set reads as the user's short date does, with the whole year.
TEST(OptionDialogs, TheDateToSetReadsAsTheUsersShortDate)
{
    // A default-made QLocale is a copy of the current default. It is put back at the end, because
    // the default is shared by the whole program and later tests would otherwise run in German.
    const QLocale saved;
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* text;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, "12/16/2026"},
        {QLocale::English, QLocale::UnitedKingdom, "16/12/2026"},
        {QLocale::German, QLocale::Germany, "16.12.2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Has to happen before the dialog is built, since a widget without a parent takes its
        // locale from the default.
        QLocale::setDefault(QLocale(c.language, c.territory));
        FixDateTimeOptions options;
        options.load();
        CFixDateTimeDlg dialog(options, 1);
        // Day 16 cannot be a month, so a swapped day and month would be seen. The expected texts
        // also require the four-digit year.
        dialog.dateEdit()->setDate(QDate(2026, 12, 16));
        EXPECT_EQ(dialog.dateEdit()->text().toStdString(), c.text);
    }
    QLocale::setDefault(saved);
}

TEST(OptionDialogs, AShiftMovesTheTimeByWholeHours)
{
    struct Case {
        int hours;
        int64_t expected;
    };
    // The shift is counted in seconds: 3 hours are 10800, so -3 turns 100000 into 89200, while 24
    // adds 86400. Zero leaves the time alone.
    const Case cases[] = {{-3, 100000 - 10800}, {0, 100000}, {24, 100000 + 86400}};
    for (const Case& c : cases) {
        FixDateTimeOptions options;
        options.mode = FixDateTimeOptions::SHIFT;
        options.hoursAdjustment = c.hours;
        int64_t time = 100000;
        options.apply(time);
        EXPECT_EQ(time, c.expected) << c.hours;
    }
    // The dialog's answer.
    FixDateTimeOptions options;
    options.load();
    CFixDateTimeDlg dialog(options, 2);
    // Choosing the shift swaps the two groups: the hours become usable and the date is disabled.
    dialog.shiftRadio()->click();
    EXPECT_TRUE(dialog.hoursBox()->isEnabled());
    EXPECT_FALSE(dialog.dateEdit()->isEnabled());
    // The text is set without the box losing focus, so accepting has to read the hours from the
    // text as it stands.
    dialog.hoursBox()->editor()->setText("-3");
    dialog.accept();
    EXPECT_EQ(dialog.getOptions().mode, FixDateTimeOptions::SHIFT);
    EXPECT_EQ(dialog.getOptions().hoursAdjustment, -3);
}

TEST(OptionDialogs, RenameKeepsTheExtensionOfANameWithoutADot)
{
    struct Case {
        tstring current;
        tstring typed;
        bool accepted;
        tstring newName;
    };
    // A name without a dot takes the current extension in lower case: "holiday" for IMG.JPG
    // becomes "holiday.jpg". One with a dot inside stays as typed, and README has no extension to
    // pass on. A leading dot, a colon or a slash makes the name refused.
    const Case cases[] = {
        {L"IMG.JPG", L"holiday", true, L"holiday.jpg"},
        {L"IMG.JPG", L"a.b", true, L"a.b"},
        {L"README", L"notes", true, L"notes"},
        {L"IMG.JPG", L".x", false, L""},
        {L"IMG.JPG", L"a:b", false, L""},
        {L"IMG.JPG", L"../up", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.typed));
        // Made anew for each case, so the number of boxes counted below belongs to this name.
        Testing::FakeMessageBoxes boxes;
        CRenameDlg dialog;
        dialog.setNames(c.current, c.current);
        dialog.show();
        dialog.newNameBox()->setText(QString::fromStdWString(c.typed));
        dialog.accept();
        // An accepted dialog hides itself; a refused one stays open for another try.
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            EXPECT_EQ(boxes.dialogs[0].text,
                      Utils::formatted(Utils::StringTable::get(10006), c.typed));
            dialog.close();
            // A refused name produces no new name, so the checks below do not apply to it.
            continue;
        }
        EXPECT_TRUE(boxes.dialogs.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.getNewName(), c.newName);
        // The box shows the completed name too, so what the user last sees agrees with what the
        // caller gets.
        EXPECT_EQ(dialog.newNameBox()->text().toStdWString(), c.newName);
        if (c.current == L"IMG.JPG" && c.typed == L"holiday")
            Testing::saveScreenshot(dialog, "CRenameDlg");
    }
}

TEST(OptionDialogs, TiffGreysTheQualityWhichStillPersists)
{
    Images::CmdImageFormat format;
    answerModal<CImageFormatDlg>([](CImageFormatDlg* dialog) {
        QComboBox* quality = dialog->helper().qualityList();
        // The quality has to be picked while JPEG is still chosen, because the TIFF button, 1061,
        // disables the list.
        quality->setCurrentIndex(quality->findText("Very High"));
        dialog->helper().formatButtons()->button(1061)->click();
        EXPECT_FALSE(quality->isEnabled());
        dialog->accept();
    });
    ASSERT_TRUE(showImageFormatDlg(format));
    EXPECT_EQ(format.getFileFormat().fileFormat, FMT_TIFF);
    answerModal<CImageFormatDlg>([](CImageFormatDlg* dialog) {
        EXPECT_EQ(dialog->helper().formatButtons()->checkedId(), 1061);
        EXPECT_FALSE(dialog->helper().qualityList()->isEnabled());
        // TIFF does not use the quality, yet the disabled list still shows the one picked in the
        // first dialog.
        EXPECT_EQ(dialog->helper().qualityList()->currentText(), "Very High");
        // Going back to JPEG enables the list again with its old choice, so "Very High" arrives in
        // the command as 95 without being picked anew.
        dialog->helper().formatButtons()->button(1060)->click();
        EXPECT_TRUE(dialog->helper().qualityList()->isEnabled());
        dialog->accept();
    });
    ASSERT_TRUE(showImageFormatDlg(format));
    EXPECT_EQ(format.getFileFormat(), FileFormatSpec(FMT_JPEG, 95));
}

TEST(OptionDialogs, AStoredFormatWithoutAButtonOpensOnJpegAndStaysUntilOk)
{
    const Preferences node(L"/Dialogs/Change Image Format");
    // Stored directly, because the dialog has no button for this format.
    node.putInt(L"File Format", FMT_PCX);
    Images::CmdImageFormat format;
    answerModal<CImageFormatDlg>([](CImageFormatDlg* dialog) {
        // The dialog falls back to the JPEG button for display.
        EXPECT_EQ(dialog->helper().formatButtons()->checkedId(), 1060);
        dialog->reject();
    });
    EXPECT_FALSE(showImageFormatDlg(format));
    // The fallback is not written back: after a cancel the stored format is still the one put
    // there above.
    EXPECT_EQ(node.getInt(L"File Format", 0), FMT_PCX);
}

TEST(OptionDialogs, HelpOpensTheDialogsOwnPageAndTheBatchDialogsTheirSiblings)
{
    Testing::TempDir help;
    std::vector<QUrl> opened;
    HelpManager::getInstance().setHelpFolder(help.path());
    // Records the address and reports success, so no browser is started. It holds a reference to
    // the local list.
    HelpManager::getInstance().setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    help.writeFile("index.html", "<html>index</html>");
    // The page is named after the sum in decimal: 131072 + 216 = 131288. The index page exists as
    // well, so opening it by mistake would be caught by the name check.
    help.writeFile(std::to_string(0x20000 + 216) + ".html", "<html>rotate</html>");
    // The batch dialog has no page of its own here and must open the one of the single rotate
    // dialog.
    const std::function<QDialog*()> makers[] = {
        [] { return new CRotateDlg(RotateOptions()); },
        [] { return new CBatchRotateDlg(RotateOptions(), 2); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<QDialog> dialog(make());
        // Forgets the page opened by the dialog before, so the count of 1 belongs to this click.
        opened.clear();
        dialog->findChild<QPushButton*>("helpButton")->click();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0].path().endsWith("/131288.html")) << opened[0].toString().toStdString();
    }
    // The opener refers to a list local to this test, so the shared manager must not outlive it
    // with that opener set.
    HelpManager::releaseInstance();
}
