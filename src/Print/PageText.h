// Text on printed pages, measured the same on every device: fonts are made
// for the page-unit coordinate system (hundredths of an inch) and text is
// laid out with the font's design metrics and no hinting. A document thus
// breaks its pages at the same places on the 96-dpi preview and in the
// 1200-dpi PDF.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;
class QPointF;

namespace Print::PageText {

// A font that measures `points` points on paper when drawn by a painter
// whose transform scales page units to `device`'s pixels: its point size is
// points x 100 / the device's logical dpi.
QFont makeFont(const QString& family, qreal points, const QPaintDevice& device, int weight = QFont::Normal,
               bool italic = false);

// A block of text laid out in page units: wrapped at words (inside a word
// only when a word alone is too wide), at most a number of lines, the last
// one elided with "…" when text remains.
class TextBlock {
public:
    TextBlock(const QString& text, const QFont& font, QPaintDevice* device);
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    // Lays the text out in `width`; maxLines 0 takes every line. With
    // elideAtWord the elided line ends after a whole word. Returns the
    // block's size (the width of its widest line).
    QSizeF layout(qreal width, int maxLines = 0, bool elideAtWord = false,
                  Qt::Alignment alignment = Qt::AlignLeft);
    QSizeF size() const { return _size; }
    int lineCount() const { return _lineCount; }
    bool isElided() const { return _elided != nullptr; }
    // Draws the laid-out block with its top-left corner at the point.
    void draw(QPainter& painter, const QPointF& topLeft) const;

private:
    QString elide(const QString& rest, qreal width, bool atWord) const;
    qreal naturalWidth(const QString& text) const;

    QString _text;
    QFont _font;
    QPaintDevice* _device;
    QTextOption _option;
    std::unique_ptr<QTextLayout> _layout;
    // The last line, when it was elided.
    std::unique_ptr<QTextLayout> _elided;
    int _lineCount = 0;
    QSizeF _size;
};

} // namespace Print::PageText
