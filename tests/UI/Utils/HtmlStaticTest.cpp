/*
 * Draws CXHTMLStatic into off-screen images and judges it by the pixels, then by the link
 * rectangles, clicks and cursor shapes that follow from a painted text. A test sets the control up
 * with prepare(), and paint() hands it a text and returns the picture; linkRects() is read after
 * that paint. The helpers treat white as paper and everything else as ink, so the expectations are
 * about where ink lies, how much of a colour there is, or equality with a picture made by QPainter
 * alone. The colour parser CXNamedColors is checked apart from the control, through a table of
 * texts.
 */
#include "UI/Utils/CXHTMLStatic.h"
#include "UI/Utils/CXNamedColors.h"

#include "LogReader.h"
#include "UrlCatcher.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using UI::Utils::CXHTMLStatic;
using UI::Utils::CXNamedColors;

namespace {

// The size is given in pixels, not points, so the metrics the tests compute do not change with the
// screen's resolution.
QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    return font;
}

// The control's paint into an image. A new text takes the palette's
// colours: the colours are set after it.
QImage paint(CXHTMLStatic& control, const std::wstring& html, QColor text = Qt::black)
{
    control.setHtmlText(html);
    control.setBkColor(QColor(Qt::white));
    control.setTextColor(text);
    QImage image(control.size(), QImage::Format_RGB32);
    // Grey is neither the paper nor a text colour here: an area the control leaves unpainted stays
    // grey and counts as ink, so a missing background shows up as a failure.
    image.fill(Qt::gray);
    QPainter painter(&image);
    control.paintHtml(painter);
    return image;
}

// A control on a white background with black text in the test font.
void prepare(CXHTMLStatic& control, int width = 400, int height = 120)
{
    control.resize(width, height);
    control.customFont = testFont();
    control.useCustomFont = true;
    control.setBkColor(QColor(Qt::white));
    control.setTextColor(QColor(Qt::black));
}

// The same text drawn by the painter in one piece, as a reference.
QImage reference(const QSize& size, const QString& text, const QFont& font)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Built from the family and the resolved pixel size alone, so weight, slant and other
    // attributes of the given font are not carried over.
    QFont drawn(font.family());
    drawn.setPixelSize(QFontInfo(font).pixelSize());
    painter.setFont(drawn);
    painter.setPen(Qt::black);
    // drawText() takes the baseline, not the top; the ascent as y puts the top of the line at row
    // 0.
    painter.drawText(QPoint(0, QFontMetrics(drawn).ascent()), text);
    return image;
}

// Ink is a pixel that differs from pure white at all, so the faint edges of smoothed glyphs count
// too.
bool rowHasInk(const QImage& image, int y, int fromX = 0)
{
    for (int x = fromX; x < image.width(); ++x)
        if (image.pixelColor(x, y) != QColor(Qt::white))
            return true;
    return false;
}

// The band is half open: top is included, bottom is not, and rows below the image are skipped. An
// empty band has no ink.
bool bandHasInk(const QImage& image, int top, int bottom, int fromX = 0)
{
    for (int y = top; y < bottom && y < image.height(); ++y)
        if (rowHasInk(image, y, fromX))
            return true;
    return false;
}

// Counts in the columns from fromX up to, but not including, toX; a negative toX stands for the
// image's width. A toX beyond the width is not clipped.
int countPixels(const QImage& image, const std::function<bool(QColor)>& test, int fromX = 0,
                int toX = -1)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < (toX < 0 ? image.width() : toX); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// The limits accept nearly solid colour and leave out smoothed edges. Red mixed half with white is
// about (255, 128, 128) and fails the green limit of 90, so the counts come from the body of the
// strokes.
bool reddish(QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }
bool greenish(QColor c) { return c.green() > 180 && c.red() < 90 && c.blue() < 90; }
bool bluish(QColor c) { return c.blue() > 180 && c.red() < 90 && c.green() < 90; }

} // namespace

TEST(CXNamedColors, ColourTexts)
{
    struct Case {
        const char* text;
        QRgb expected;
    };
    // Numbers keep their low eight bits: 300 becomes 44 (0x2C) and -1 becomes 255. A missing third
    // number is 0, as in "10,20". The hexadecimal form needs exactly six digits, so three or seven
    // give black. Names ignore case but not spelling: "lightgrey" and "gray" are known,
    // "lightgray" and "grey" are not, and an unknown name is black.
    const Case cases[] = {
        {"255,0,0", 0xFF0000},    {"0, 128 ,255", 0x0080FF}, {"300,-1,2", 0x2CFF02},
        {"10,20", 0x0A1400},      {"#00FF00", 0x00FF00},     {"#0f0", 0x000000},
        {"#00FF001", 0x000000},   {"lightgrey", 0xD3D3D3},   {"LightGrey", 0xD3D3D3},
        {"lightgray", 0x000000},  {"grey", 0x000000},        {"gray", 0x808080},
        {"DarkSlateGray", 0x2F4F4F}, {"rebeccapurple", 0x000000}, {"notacolour", 0x000000},
        {"navy", 0x000080},
    };
    // The mask drops the top byte of a QRgb, which holds alpha, so the table can list plain RGB
    // values.
    for (const Case& c : cases)
        EXPECT_EQ(CXNamedColors(QString::fromLatin1(c.text)).getRGB() & 0xFFFFFF, c.expected)
            << c.text;
}

// If the decoded brackets were read as a tag, they would vanish from the picture and "two" would
// turn bold. The whole images are compared, so the position of the text and the empty rest must
// match as well.
TEST(CXHTMLStatic, EntitiesAreTextNotTags)
{
    CXHTMLStatic control;
    prepare(control);
    const QImage drawn = paint(control, L"one &lt;b&gt; two");
    EXPECT_EQ(drawn, reference(control.size(), QStringLiteral("one <b> two"), testFont()));
}

TEST(CXHTMLStatic, NoBreakSpaceKeepsWordsTogether)
{
    CXHTMLStatic control;
    prepare(control);
    const QFontMetrics metrics(testFont());
    // Room for "aaaa bb" but not for "aaaa bbbb": a breakable blank must send the second word to
    // the next line, while the joined words have to stay on the first line although they do not
    // fit.
    control.resize(metrics.horizontalAdvance(QStringLiteral("aaaa bb")), 100);
    const int secondLine = metrics.height();
    EXPECT_TRUE(bandHasInk(paint(control, L"aaaa bbbb"), secondLine, 2 * secondLine))
        << "a plain blank wraps";
    EXPECT_FALSE(bandHasInk(paint(control, L"aaaa&nbsp;bbbb"), secondLine, 2 * secondLine));
}

TEST(CXHTMLStatic, FontColoursAndTheirEnd)
{
    CXHTMLStatic control;
    prepare(control);
    const QColor blue(Qt::blue);
    const int split = QFontMetrics(testFont()).horizontalAdvance(QStringLiteral("MMMM"));
    const QImage red = paint(control, L"<font color=\"255,0,0\">MMMM</font>MMMM", blue);
    EXPECT_GT(countPixels(red, reddish, 0, split), 20);
    // One column is left out after the split, so a smoothed edge at the border between the two
    // runs is not counted for the wrong side.
    EXPECT_EQ(countPixels(red, reddish, split + 1), 0);
    EXPECT_GT(countPixels(red, bluish, split + 1), 20) << "the control's colour after </FONT>";
    const QImage green = paint(control, L"<FONT COLOR=\"#00FF00\">MMMM</FONT>", blue);
    EXPECT_GT(countPixels(green, greenish), 20);
    // Nested: the first </FONT> goes back to the control's colour.
    const QImage nested =
        paint(control, L"<font color=\"255,0,0\"><font color=\"0,255,0\">M</font>MMMM</font>", blue);
    // Width of the single M inside both tags. To its right the text must be blue with no red,
    // which shows that the outer font colour is not restored.
    const int one = QFontMetrics(testFont()).horizontalAdvance(QStringLiteral("M"));
    EXPECT_EQ(countPixels(nested, reddish, one + 1), 0);
    EXPECT_GT(countPixels(nested, bluish, one + 1), 20);
}

// Bold nests, unlike the font colour: in the first text the first end tag takes the depth from 2
// to 1, so CD is still bold. All three texts break into the runs AB and CD, which lets whole
// images be compared.
TEST(CXHTMLStatic, BoldCountsItsTags)
{
    CXHTMLStatic control;
    prepare(control);
    // The same segments drawn bold, and drawn plain after the first.
    const QImage twice = paint(control, L"<b><b>AB</b>CD</b>");
    const QImage bold = paint(control, L"<b>AB</b><b>CD</b>");
    const QImage halfPlain = paint(control, L"<b>AB</b>CD");
    EXPECT_TRUE(twice == bold);
    EXPECT_FALSE(twice == halfPlain);
}

TEST(CXHTMLStatic, RuleAcrossTheWholeWidth)
{
    CXHTMLStatic control;
    prepare(control);
    // The margins apply to the text but not to the rule, whose rows must be black from the first
    // column to the last.
    control.leftMargin = 10;
    control.rightMargin = 10;
    const QImage drawn = paint(control, L"above<HR SIZE=5>below");
    int fullRows = 0;
    int firstFull = -1;
    // A row counts when all its pixels are black. Rows of text cannot qualify, as their margins
    // stay white. firstFull remains -1 if there is no rule, and the last check then fails.
    for (int y = 0; y < drawn.height(); ++y) {
        bool full = true;
        for (int x = 0; x < drawn.width() && full; ++x)
            full = drawn.pixelColor(x, y) == QColor(Qt::black);
        if (full) {
            fullRows += 1;
            if (firstFull < 0)
                firstFull = y;
        }
    }
    EXPECT_EQ(fullRows, 5);
    EXPECT_TRUE(bandHasInk(drawn, firstFull + 5, drawn.height())) << "the text after it";
    EXPECT_GE(firstFull, QFontMetrics(testFont()).height()) << "on a new line";
}

TEST(CXHTMLStatic, UnknownAndUnterminatedTagsAreText)
{
    CXHTMLStatic control;
    prepare(control);
    const QFontMetrics metrics(testFont());
    // Returns the rightmost column with ink, or -1 for a blank image.
    const auto inkRight = [](const QImage& image) {
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    right = std::max(right, x);
        return right;
    };
    // The first tag is complete but not supported; the others lack their closing bracket. The
    // markup itself must then appear as text.
    const std::wstring texts[] = {L"a<p>b", L"x<font color=\"255,0,0\" yz",
                                  L"x<hr size=3 yz", L"x<a href=\"http://example.org\" yz"};
    for (const std::wstring& text : texts) {
        const QImage drawn = paint(control, text);
        // The expected width is that of the raw source text. The tolerance of 4 pixels allows for
        // the gap between a glyph's ink and its advance.
        const int width = metrics.horizontalAdvance(QString::fromStdWString(text));
        EXPECT_NEAR(inkRight(drawn), width, 4) << std::string(text.begin(), text.end());
        EXPECT_TRUE(control.linkRects().empty());
        EXPECT_FALSE(bandHasInk(drawn, metrics.height() + 2, drawn.height()))
            << "one line, no rule";
    }
}

TEST(CXHTMLStatic, LinksOpenWebAndMailAddressesOnly)
{
    struct Case {
        const wchar_t* href;
        bool opened;
        const char* url;
    };
    // The https case has no quotes around its address, so both ways of writing href are covered.
    // url is read only for the cases that open.
    const Case cases[] = {
        {L"\"http://example.org/a\"", true, "http://example.org/a"},
        {L"https://example.org/b", true, "https://example.org/b"},
        {L"\"mailto:ann@example.org\"", true, "mailto:ann@example.org"},
        {L"\"/etc/passwd\"", false, nullptr},
        {L"\"xterm -e sh\"", false, nullptr},
        {L"\"file:///etc/passwd\"", false, nullptr},
        {L"\"javascript:alert(1)\"", false, nullptr},
    };
    for (const Case& c : cases) {
        Logging::Logger::destroyInstance();
        Testing::UrlCatcher catcher;
        CXHTMLStatic control;
        prepare(control);
        control.show();
        paint(control, std::wstring(L"go <a href=") + c.href + L">there</a> now");
        // A refused address still gets its link rectangle: the refusal comes with the click, not
        // with the layout.
        ASSERT_EQ(control.linkRects().size(), 1u);
        QTest::mouseClick(&control, Qt::LeftButton, {}, control.linkRects()[0].center());
        EXPECT_EQ(catcher.opened.size(), c.opened ? 1u : 0u) << c.href;
        // A failed EXPECT does not stop the test, so the list is checked again before its first
        // element is read.
        if (c.opened && !catcher.opened.empty()) {
            EXPECT_EQ(catcher.opened[0].toString().toStdString(), c.url);
        }
        if (!c.opened) {
            EXPECT_NE(Testing::readTestLog().find("Refused to open"), std::string::npos);
        }
    }
}

TEST(CXHTMLStatic, WrappedLinkIsClickableOnEachLineInsideTheMargins)
{
    Testing::UrlCatcher catcher;
    CXHTMLStatic control;
    // 120 pixels less margins of 15 and 5 leave 100 for the text, too little for the link's words,
    // so the link is split into one rectangle per line.
    prepare(control, 120, 200);
    control.leftMargin = 15;
    control.rightMargin = 5;
    control.show();
    paint(control, L"Visit <a href=\"https://example.org/\">our web site for news and more</a>.");
    ASSERT_GE(control.linkRects().size(), 2u);
    for (const QRect& rect : control.linkRects()) {
        EXPECT_GE(rect.left(), 15);
        EXPECT_LE(rect.right(), 120 - 5);
        QTest::mouseClick(&control, Qt::LeftButton, {}, rect.center());
    }
    EXPECT_EQ(catcher.opened.size(), control.linkRects().size());
}

TEST(CXHTMLStatic, HandCursorOverALinkOnly)
{
    CXHTMLStatic control;
    prepare(control);
    control.show();
    paint(control, L"plain text <a href=\"https://example.org/\">link</a>");
    ASSERT_EQ(control.linkRects().size(), 1u);
    QTest::mouseMove(&control, control.linkRects()[0].center());
    // sendEvent() delivers the move before it returns, so the cursor can be read on the next line
    // without waiting for the event loop.
    QMouseEvent over(QEvent::MouseMove, QPointF(control.linkRects()[0].center()),
                     QPointF(control.mapToGlobal(control.linkRects()[0].center())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &over);
    EXPECT_EQ(control.cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent away(QEvent::MouseMove, QPointF(5, 5), QPointF(control.mapToGlobal(QPoint(5, 5))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &away);
    EXPECT_EQ(control.cursor().shape(), Qt::ArrowCursor);
}

// gotoURL() is called directly, so nothing needs to be painted. The quotes around the address are
// dropped and the command's name is matched without regard to case; an unknown name returns false
// and calls nothing.
TEST(CXHTMLStatic, AppLinksCallTheirCommand)
{
    CXHTMLStatic control;
    int called = 0;
    control.addAppCommand(L"ShowOptions", [&] { ++called; });
    EXPECT_TRUE(control.gotoURL(L"\"APP:showoptions\""));
    EXPECT_FALSE(control.gotoURL(L"APP:Unknown"));
    EXPECT_EQ(called, 1);
}
