/*
 * Checks how the tip dialog reads its file, moves between tips and hands back its results. Each
 * test writes the file as raw bytes through `tips` and gives the dialog a start index. The first
 * line that is not skipped is the welcome text at index 0, and the lines after it are tips 1 to
 * tipCount. Most tests call the button handlers directly on a dialog that is not shown; the last
 * one runs it with exec.
 */
#include "UI/Utils/CXHTMLStatic.h"
#include "UI/Utils/CXHTMLTipOfTheDayDlg.h"

#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "Utils/FileUtils.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using UI::Utils::CXHTMLTipOfTheDayDlg;

namespace {

class TipOfTheDayTest : public ::testing::Test {
protected:
    std::filesystem::path tips(const std::string& bytes) { return dir.writeFile("Tips.tip", bytes); }
    Testing::TempDir dir;
};

} // namespace

TEST_F(TipOfTheDayTest, NextAndPreviousGoRound)
{
    // Four lines give three tips, as the welcome line is not counted. Next from 3 goes to 1 and
    // not to 0, and Previous from 1 goes back to 3, so the welcome text stays out of the round.
    const auto file = tips("Welcome to the album\nTip one\nTip two\nTip three\n");
    CXHTMLTipOfTheDayDlg dialog(file, 3);
    EXPECT_EQ(dialog.tipCount(), 3);
    EXPECT_EQ(dialog.tipText(), L"Tip three");
    dialog.onNextTip();
    EXPECT_EQ(dialog.tipIndex, 1);
    EXPECT_EQ(dialog.tipControl()->htmlText(), L"Tip one");
    dialog.onPreviousTip();
    EXPECT_EQ(dialog.tipIndex, 3);
    EXPECT_EQ(dialog.tipControl()->htmlText(), L"Tip three");

    // Starting at 0 shows the welcome text; Next goes on to tip 1 and the
    // header says "Did you know...".
    CXHTMLTipOfTheDayDlg welcome(file, 0);
    EXPECT_EQ(welcome.tipControl()->htmlText(), L"Welcome to the album");
    EXPECT_NE(welcome.headerControl()->htmlText().find(L">Welcome<"), std::wstring::npos);
    welcome.onNextTip();
    EXPECT_EQ(welcome.tipControl()->htmlText(), L"Tip one");
    EXPECT_NE(welcome.headerControl()->htmlText().find(L"Did you know..."), std::wstring::npos);
}

TEST_F(TipOfTheDayTest, SkippedLinesAndAFileWithoutTips)
{
    CXHTMLTipOfTheDayDlg dialog(tips("; comment\n\tindented\n  blank start\n\n\r\nWelcome\r\nTip A\r\n"), 1);
    EXPECT_EQ(dialog.tipCount(), 1);
    EXPECT_EQ(dialog.tipText(), L"Tip A");

    CXHTMLTipOfTheDayDlg only(tips("; tips\nWelcome only\n"), 1);
    EXPECT_EQ(only.tipCount(), 0);
    // With no tips there is no range to go round in, so both calls must cope with a count of 0.
    // The button stays enabled because the file itself was found.
    only.onNextTip();
    only.onPreviousTip();
    EXPECT_TRUE(only.nextButton()->isEnabled());
}

TEST_F(TipOfTheDayTest, MissingFileIsSaidAndDisablesTheTipButtons)
{
    const auto missing = dir / "nowhere" / "Tips.tip";
    CXHTMLTipOfTheDayDlg dialog(missing, 2);
    EXPECT_FALSE(dialog.tipsFileFound());
    EXPECT_EQ(dialog.tipText(), L"Tips file missing:\r\n\r\n" + Utils::pathToText(missing));
    EXPECT_FALSE(dialog.previousButton()->isEnabled());
    EXPECT_FALSE(dialog.nextButton()->isEnabled());
    EXPECT_TRUE(dialog.startupCheckBox()->isEnabled());
}

TEST_F(TipOfTheDayTest, Utf8AndWindows1252LinesAndLongLines)
{
    const std::string longLine(20000, 'x');
    // The encoding is chosen line by line. C3 A9 is a valid UTF-8 pair, while E9 followed by a
    // space is not, so the third line is read as Windows-1252, where E9 is é and 80 is €.
    CXHTMLTipOfTheDayDlg dialog(
        tips("Welcome\nCaf\xC3\xA9 cr\xC3\xA8me\nCaf\xE9 \x80 old\n" + longLine + "\n"), 1);
    EXPECT_EQ(dialog.tipText(), L"Café crème");
    dialog.onNextTip();
    EXPECT_EQ(dialog.tipText(), L"Café € old");
    // The long line is read in pieces of 9,997 characters, its line feed
    // counted in the last one.
    EXPECT_EQ(dialog.tipCount(), 5);
    dialog.onNextTip();
    EXPECT_EQ(dialog.tipText(), std::wstring(9997, L'x'));
    dialog.onNextTip();
    EXPECT_EQ(dialog.tipText(), std::wstring(9997, L'x'));
    dialog.onNextTip();
    // 20,000 characters and the line feed make 20,001; two pieces take 19,994, and the last 7 are
    // six letters and the line feed. With the two short tips that makes the count of 5.
    EXPECT_EQ(dialog.tipText(), std::wstring(6, L'x'));
}

TEST_F(TipOfTheDayTest, TipIndexAndStartupChoiceComeBack)
{
    CXHTMLTipOfTheDayDlg dialog(tips("Welcome\n<b>Bold</b> tip with a <a href=\"https://example.org\">link</a>\nTip two\n"), 1);
    EXPECT_TRUE(dialog.showAtStartup);
    EXPECT_TRUE(dialog.startupCheckBox()->isChecked());
    dialog.resize(480, 300);
    dialog.show();
    const QImage shot = Testing::saveScreenshot(dialog);
    EXPECT_FALSE(Testing::isBlank(shot));
    dialog.onNextTip();
    dialog.startupCheckBox()->setChecked(false);
    // exec blocks until the dialog closes, so the click and the accept are queued beforehand and
    // run once its event loop starts.
    QTimer::singleShot(0, &dialog, [&] { dialog.nextButton()->click(); dialog.accept(); });
    dialog.exec();
    EXPECT_EQ(dialog.tipIndex, 1) << "Next from tip 2 goes round to tip 1";
    EXPECT_FALSE(dialog.showAtStartup);
}
