// Text boxes: measuring, hover and the caret of a click.
#include "PanelTestItems.h"
#include "Images/MiscUIUtils.h"
#include "Utils/Utils.h"

#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

using Testing::TestItem;

namespace {

// Taken from the box's own font, so the expected sizes hold whatever font the platform supplies.
int lineHeight(const TextBox& box)
{
    return QFontMetrics(box.font.toFont()).height();
}

} // namespace

TEST(TextBox, MeasuringLimitsLinesAndAddsTheBitmap)
{
    TestItem owner(200, 200);
    TextBox box(&owner, 1);
    const int h = lineHeight(box);
    const tstring fiveLines = L"one\ntwo\nthree\nfour\nfive";
    QImage bitmap(16, 40, QImage::Format_ARGB32_Premultiplied);
    // maxHeight has three meanings: 0 sets no limit, a negative value counts lines, and a positive
    // one is a height in pixels, rounded down to whole lines but never below one. So 3 * h + 1
    // gives three lines, and h / 2 still gives one.
    struct Case {
        const char* name;
        tstring text;
        int maxHeight;
        bool withBitmap;
        QSize expected;
    } cases[] = {
        {"empty text is one line as wide as allowed", L"", 0, false, QSize(150, h)},
        {"-2 keeps two of five lines", fiveLines, -2, false, QSize(150, 2 * h)},
        {"all lines", fiveLines, 0, false, QSize(150, 5 * h)},
        {"a positive limit below one line still gives one", fiveLines, h / 2, false, QSize(150, h)},
        {"a positive limit of three lines", fiveLines, 3 * h + 1, false, QSize(150, 3 * h)},
        {"a bitmap adds its width and 6", L"", 0, true, QSize(150, 40)},
    };
    for (const Case& c : cases) {
        box.text = c.text;
        box.bitmap = c.withBitmap ? &bitmap : nullptr;
        box.editable = !c.withBitmap;
        EXPECT_EQ(box.computeSize(150, c.maxHeight), c.expected) << c.name;
    }
    // One short line measures as its own extent.
    box.bitmap = nullptr;
    // The last case left editable false, so these measurements are of a box that can't be edited.
    box.text = L"Hi";
    EXPECT_EQ(box.computeSize(150, 0),
              QSize(QFontMetrics(box.font.toFont()).horizontalAdvance(QStringLiteral("Hi")), h));
    box.bitmap = &bitmap;
    // The short text leaves room within 150, so the bitmap's 16 and the gap of 6 show in the
    // width; with empty text the box took the full 150 either way.
    EXPECT_EQ(box.computeSize(150, 0).width(),
              QFontMetrics(box.font.toFont()).horizontalAdvance(QStringLiteral("Hi")) + 16 + 6);
    // A width of zero breaks a precondition and is answered with an exception, not with an empty
    // size.
    EXPECT_THROW(box.computeSize(0, 0), Utils::Exceptions::AssertException);
}

TEST(TextBox, AOneLineMeasureMatchesTheFullBreaking)
{
    // A caption that fits is measured in one go; the size must be the one
    // the full breaking into lines gives, at the edge and past it too.
    TestItem owner(200, 200);
    TextBox box(&owner, 1);
    const QFontMetrics metrics(box.font.toFont());
    const int h = lineHeight(box);
    for (const tstring& text : {tstring(L"IMG_00001.JPG"), tstring(L"a name with blanks.jpg"),
                                tstring(L"trailing blank ")}) {
        const int advance = metrics.horizontalAdvance(QString::fromStdWString(text));
        // Ample room, an exact fit, one pixel too few and half the room: the two in the middle
        // catch a comparison that is off by one.
        for (int width : {advance + 10, advance, advance - 1, advance / 2}) {
            if (width < 20)
                continue; // narrower than a letter
            std::vector<Utils::UI::TextLine> lines;
            Utils::UI::splitTextByWidth(metrics, text, width, 0, lines);
            // A single line is as wide as its text, the last character position; a broken text
            // takes the whole width. Two lines are thus expected as width by 2 * h.
            const QSize expected(lines.size() == 1 ? lines[0].charPositions.back() : width,
                                 int(lines.size()) * h);
            box.text = text;
            EXPECT_EQ(box.computeSize(width, 0), expected) << Utils::toUtf8(text) << " in " << width;
        }
    }
}

TEST(TextBox, HoverRepaintsTheWidenedBoxOnlyWhenTheStateChanges)
{
    TestItem owner(200, 200);
    TextBox box(&owner, 1);
    box.setRect(QRect(10, 20, 100, 30), 0, 0);
    const QPoint origin(1000, 2000);
    // The box grows by 3 on the left and right and by 2 above and below, hence 100 + 6 and 30 + 4,
    // and is moved by the origin.
    const QRect widened(1000 + 10 - 3, 2000 + 20 - 2, 106, 34);
    QRect repaint;
    box.onMouseMove(origin, origin + QPoint(5, 5), repaint);
    EXPECT_TRUE(repaint.isEmpty());
    // The top left corner itself counts as inside.
    box.onMouseMove(origin + QPoint(0, 0), origin + QPoint(10, 20), repaint);
    EXPECT_EQ(repaint, widened);
    EXPECT_TRUE(box.isHot());
    // Still inside, so nothing is to be repainted; repaint holds the rectangle of the previous
    // call and has to be emptied.
    box.onMouseMove(origin, origin + QPoint(50, 30), repaint);
    EXPECT_TRUE(repaint.isEmpty());
    // Right and bottom edges lie outside.
    box.onMouseMove(origin, origin + QPoint(110, 30), repaint);
    EXPECT_EQ(repaint, widened);
    EXPECT_FALSE(box.isHot());
    // Makes the box hot again, so that the first leave has a state to end and the second has none.
    box.onMouseMove(origin, origin + QPoint(50, 30), repaint);
    box.onMouseLeave(origin, repaint);
    EXPECT_EQ(repaint, widened);
    box.onMouseLeave(origin, repaint);
    EXPECT_TRUE(repaint.isEmpty());
    // A box that cannot be edited never reacts.
    box.editable = false;
    box.onMouseMove(origin, origin + QPoint(50, 30), repaint);
    EXPECT_TRUE(repaint.isEmpty());
    EXPECT_FALSE(box.isHot());
}

TEST(TextBox, TheCaretOfAClick)
{
    TestItem owner(300, 300);
    TextBox box(&owner, 1);
    const int h = lineHeight(box);
    // Six lines high for two lines of text, which leaves room for a click inside the box but below
    // the text.
    box.setRect(QRect(10, 10, 200, 6 * h), 0, 0);
    box.text = L"first line\nsecond";
    const QFontMetrics metrics(box.font.toFont());
    const int afterSec = metrics.horizontalAdvance(QStringLiteral("sec"));
    const int afterFir = metrics.horizontalAdvance(QStringLiteral("fir"));
    // Carets count characters of the whole text, the line break included: "first line" has 10, so
    // the second line starts at 11 and "sec" ends at 14. Points outside the text go to the nearest
    // line and the nearest end of it, so right of the first line means 10, before the break.
    struct Case {
        const char* name;
        QPoint point; // relative to the box
        int caret;
    } cases[] = {
        {"left of the first line", {-3, 2}, 0},
        {"left of the second line", {-20, h + 2}, 11},
        {"after three characters of the second line", {afterSec, h + 2}, 14},
        {"right of a line's end", {190, 2}, 10},
        {"below the last line", {afterSec, 5 * h}, 14},
        {"above the box", {afterFir, -4}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.getCaretPosition(QPoint(0, 0), QPoint(10, 10) + c.point), c.caret) << c.name;
    box.text.clear();
    EXPECT_EQ(box.getCaretPosition(QPoint(0, 0), QPoint(50, 50)), 0) << "empty box";
    box.text = L"abc";
    // The click lies 20 pixels into the box, yet a box that can't be edited answers 0.
    box.editable = false;
    EXPECT_EQ(box.getCaretPosition(QPoint(0, 0), QPoint(30, 12)), 0) << "not editable";
}

TEST(TextBox, SelectedTextTakesTheSelectionColourOnlyWithTheFocus)
{
    // An item outside any panel needs colours of its own.
    class Owner : public TestItem {
    public:
        using TestItem::TestItem;
        void getTextBoxColors(int, TextBoxColors& colors) override
        {
            colors.text = Qt::black;
            colors.background = Qt::white;
            colors.frame = Qt::gray;
            // White against black for the two kinds of selected text lets plain brightness tell
            // which one was drawn.
            colors.selectedText = Qt::white;
            colors.inactiveSelectedText = Qt::black;
        }
    } owner(100, 40);
    TextBox box(&owner, 1);
    box.text = L"WWWW";
    box.setRect(QRect(0, 0, 100, 40), 0, 0);
    // Looks for the extreme over the whole image, so the test needs no knowledge of where the
    // letters fall.
    const auto darkest = [](const QImage& image) {
        int best = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::min(best, qGray(image.pixel(x, y)));
        return best;
    };
    const auto brightest = [](const QImage& image) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    QImage focused(100, 40, QImage::Format_RGB32);
    // Pure blue has a gray value of 39, so a pixel above 200 can only come from the drawing.
    focused.fill(Qt::blue);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&focused);
        box.draw(p, QPoint(0, 0), true, true, true, false);
    }
    EXPECT_GT(brightest(focused), 200);
    QImage unfocused(100, 40, QImage::Format_RGB32);
    // The fill is a gray of 200, so a value below 60 has to be drawn too.
    unfocused.fill(QColor(200, 200, 200));
    {
        QPainter p(&unfocused);
        // Differs from the first call in the third flag alone, the focus.
        box.draw(p, QPoint(0, 0), true, true, false, false);
    }
    EXPECT_LT(darkest(unfocused), 60);
}
