/*
 * Lays out and draws a block of wrapped text in page units, ending its last line with an ellipsis
 * when a line limit leaves text over. layout() must run before draw(): it sets the options, breaks
 * the text into lines and, on overflow, builds a second, one-line layout that stands in for the
 * last line. elide() finds that line's text by measuring prefixes with naturalWidth(), which
 * reuses the options layout() has just stored.
 */
#include "Print/PageText.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLine>

#include <algorithm>

namespace Print::PageText {

namespace {

const QChar ELLIPSIS(0x2026);

QTextOption pageTextOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

QFont makeFont(const QString& family, qreal points, const QPaintDevice& device, int weight, bool italic)
{
    QFont font(family);
    // The 100 is page units per inch: 12 points for a 96-dpi device become 12.5, which measure
    // about 16.7 units there, the 12/72 inch wanted.
    font.setPointSizeF(points * 100.0 / device.logicalDpiY());
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setKerning(true);
    return font;
}

TextBlock::TextBlock(const QString& text, const QFont& font, QPaintDevice* device)
    : _text(text), _font(font), _device(device)
{
    // QTextLayout breaks lines at QChar::LineSeparator, not at a line feed; dropping the carriage
    // returns first makes CR LF a single break.
    _text.replace(QLatin1Char('\r'), QString());
    _text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

TextBlock::~TextBlock() = default;

qreal TextBlock::naturalWidth(const QString& text) const
{
    QTextLayout layout(text, _font, _device);
    QTextOption option = _option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

QString TextBlock::elide(const QString& rest, qreal width, bool atWord) const
{
    QString flat = rest;
    flat.replace(QChar::LineSeparator, QLatin1Char(' '));
    // The longest prefix that fits with the ellipsis after it.
    int low = 0;
    int high = int(flat.size());
    while (low < high) {
        // Rounding up makes low advance when high is low + 1; rounding down would repeat the same
        // mid for ever. If no prefix fits, low stays 0 and the ellipsis stands alone.
        const int mid = (low + high + 1) / 2;
        if (naturalWidth(flat.left(mid).trimmed() + ELLIPSIS) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    int cut = low;
    // "Summer holiday" cut at 9, inside the second word, walks back to 7 and gives "Summer…". When
    // no space comes before the cut, the word stays cut inside.
    if (atWord && cut < flat.size() && !flat.at(cut).isSpace()) {
        int space = cut;
        while (space > 0 && !flat.at(space - 1).isSpace())
            --space;
        if (space > 0)
            cut = space;
    }
    return flat.left(cut).trimmed() + ELLIPSIS;
}

QSizeF TextBlock::layout(qreal width, int maxLines, bool elideAtWord, Qt::Alignment alignment)
{
    _option = pageTextOption(alignment);
    _elided.reset();
    _layout = std::make_unique<QTextLayout>(_text, _font, _device);
    _layout->setTextOption(_option);
    _lineCount = 0;
    qreal y = 0;
    qreal widest = 0;
    bool truncated = false;
    _layout->beginLayout();
    for (;;) {
        if (maxLines > 0 && _lineCount == maxLines) {
            // Text remains after the last line allowed: that line is elided.
            const QTextLine last = _layout->lineAt(_lineCount - 1);
            truncated = last.textStart() + last.textLength() < _text.size();
            break;
        }
        QTextLine line = _layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++_lineCount;
    }
    _layout->endLayout();
    if (truncated) {
        const QTextLine last = _layout->lineAt(_lineCount - 1);
        const QString rest = _text.mid(last.textStart());
        _elided = std::make_unique<QTextLayout>(elide(rest, width, elideAtWord), _font, _device);
        QTextOption option = _option;
        option.setWrapMode(QTextOption::NoWrap);
        _elided->setTextOption(option);
        _elided->beginLayout();
        QTextLine line = _elided->createLine();
        line.setLineWidth(width);
        // The elided line takes the position of the line it replaces, so draw() uses the same
        // top-left for both. The block's height stays as first measured.
        line.setPosition(last.position());
        _elided->endLayout();
        widest = 0;
        for (int i = 0; i + 1 < _lineCount; ++i)
            widest = std::max(widest, _layout->lineAt(i).naturalTextWidth());
        widest = std::max(widest, line.naturalTextWidth());
    }
    _size = QSizeF(widest, y);
    return _size;
}

void TextBlock::draw(QPainter& painter, const QPointF& topLeft) const
{
    if (!_layout)
        return;
    painter.save();
    painter.setFont(_font);
    const int whole = _elided ? _lineCount - 1 : _lineCount;
    for (int i = 0; i < whole; ++i)
        _layout->lineAt(i).draw(&painter, topLeft);
    if (_elided)
        _elided->lineAt(0).draw(&painter, topLeft);
    painter.restore();
}

} // namespace Print::PageText
