/*
 * Draws a small subset of HTML straight into a widget and follows the links in it. A paint
 * replaces the entities, then takes the text apart from the front: tags change the drawing state,
 * and the text between them is wrapped and drawn in that state. Painting also records the link
 * rectangles that the mouse handlers look up, so hits match what was last painted. A clicked link
 * runs a registered command when its target begins with "APP:" and is opened as an address
 * otherwise. Colours have to be set after setHtmlText, which restores the palette's.
 */
#include "UI/Utils/CXHTMLStatic.h"

#include "UI/Utils/CXNamedColors.h"
#include "UI/Utils/OpenURL.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace UI::Utils {

namespace {

// The character entities, each replaced by U+0001 and its placeholder code
// (the row's index + 2) before the text is parsed.
struct Entity {
    const char* name;
    char16_t character;
};
constexpr Entity ENTITIES[] = {
    {"&amp;", u'&'},     {"&bull;", 0x2022}, {"&copy;", 0x00A9},  {"&euro;", 0x20AC},
    {"&gt;", u'>'},      {"&iquest;", 0xBF}, {"&lt;", u'<'},      {"&nbsp;", 0x00A0},
    {"&para;", 0x00B6},  {"&pound;", 0xA3},  {"&quot;", u'"'},    {"&reg;", 0x00AE},
    {"&trade;", 0x2122},
};
constexpr int FIRST_ENTITY_CODE = 2;
constexpr QChar ENTITY_MARK(0x0001);

// The placeholder keeps an entity such as "&lt;" from being taken for the start of a tag. "&amp;"
// is replaced first and leaves no "&" behind, so "&amp;lt;" is shown as "&lt;" and not as "<".
QString replaceEntities(QString text)
{
    for (size_t i = 0; i < std::size(ENTITIES); ++i) {
        const QString placeholder =
            QString(ENTITY_MARK) + QChar(static_cast<char16_t>(FIRST_ENTITY_CODE + i));
        text.replace(QLatin1String(ENTITIES[i].name), placeholder, Qt::CaseSensitive);
    }
    return text;
}

// A code outside the table, which a U+0001 in the text itself can lead to, gives a blank.
QChar entityCharacter(char16_t code)
{
    const int index = code - FIRST_ENTITY_CODE;
    if (index < 0 || index >= static_cast<int>(std::size(ENTITIES)))
        return QLatin1Char(' ');
    return QChar(ENTITIES[index].character);
}

// The integer at the start of a text after blanks, with an optional sign.
int leadingInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    int end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('+') || trimmed[end] == QLatin1Char('-')))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    // "+2" gives 2 and "-3px" gives -3; without digits, or with a number too large for an int,
    // toInt fails and gives 0.
    return trimmed.left(end).toInt();
}

// The two ends are handled separately, so a target with a quote at one end loses that one too.
QString stripQuotes(QString target)
{
    if (target.startsWith(QLatin1Char('"')))
        target.remove(0, 1);
    if (target.endsWith(QLatin1Char('"')))
        target.chop(1);
    return target;
}

// A longer FACE value is cut to this many characters.
constexpr int MAX_FACE_NAME = 31;

} // namespace

// The state of one paint.
class CXHTMLStatic::Painter {
public:
    Painter(CXHTMLStatic& control, QPainter& painter) : _control(control), _painter(painter) {}

    void run()
    {
        QString text = replaceEntities(QString::fromStdWString(_control._text));
        const QRect client = _control.rect();
        _painter.fillRect(client, _control._background);
        _left = client.left() + _control.leftMargin;
        // QRect::right() and bottom() name the last pixel inside, so the added 1 makes _right and
        // _bottom exclusive limits.
        _right = client.right() + 1 - _control.rightMargin;
        _top = client.top();
        _bottom = client.bottom() + 1;
        _currentY = _top;
        // The base font supplies the face and the pixel size; weight, italics, underline and
        // strikeout come from the tags alone, so a bold base font is drawn in normal weight.
        const QFont base = _control.useCustomFont ? _control.customFont : _control.font();
        _baseFace = base.family();
        // QFontInfo gives a pixel size for a font set in points as well, which BIG, SMALL and SIZE
        // can then count up and down from.
        _baseHeight = std::max(1, QFontInfo(base).pixelSize());
        resetFont();
        _textColour = _control._foreground;
        _backColour = _control._background;
        _control._linkRects.clear();
        _control._linkTargets.clear();
        // consume takes at least one character each time, so the loop ends whatever the text
        // holds.
        while (!text.isEmpty())
            consume(text);
    }

private:
    // Leaves colours and the style counters alone. As the handler of "</CODE>" it also drops a
    // size or face set by other tags.
    void resetFont()
    {
        _face = _baseFace;
        _height = _baseHeight;
        _monospace = false;
    }

    // Takes one tag or one text segment off the front of the text.
    void consume(QString& text)
    {
        // A "<" that begins no known tag is drawn by itself as text. For "a < b" the segments are
        // "a ", "<" and " b".
        if (text.startsWith(QLatin1Char('<')) && takeTag(text))
            return;
        qsizetype end = text.indexOf(QLatin1Char('<'), 1);
        if (text.startsWith(QLatin1Char('<')))
            end = 1;
        if (end < 0)
            end = text.size();
        drawSegment(text.left(end), false);
        text.remove(0, end);
    }

    static bool startsWithTag(const QString& text, const char* tag)
    {
        return text.startsWith(QLatin1String(tag), Qt::CaseInsensitive);
    }

    // Returns true when something was taken off the text, and false with the text untouched, so
    // that consume can draw the "<".
    bool takeTag(QString& text)
    {
        struct Simple {
            const char* tag;
            void (Painter::*apply)();
        };
        // These names include the ">", so "<B>" cannot match the start of "<BR>" or "<BIG>", and
        // the order of the rows does not matter.
        static const Simple simple[] = {
            {"<B>", &Painter::boldOn},          {"</B>", &Painter::boldOff},
            {"<I>", &Painter::italicOn},        {"</I>", &Painter::italicOff},
            {"<U>", &Painter::underlineOn},     {"</U>", &Painter::underlineOff},
            {"<STRIKE>", &Painter::strikeOn},   {"</STRIKE>", &Painter::strikeOff},
            {"<BIG>", &Painter::bigger},        {"</SMALL>", &Painter::bigger},
            {"</BIG>", &Painter::smaller},      {"<SMALL>", &Painter::smaller},
            {"<SUB>", &Painter::subOn},         {"</SUB>", &Painter::subOff},
            {"<SUP>", &Painter::supOn},         {"</SUP>", &Painter::supOff},
            {"</FONT>", &Painter::fontOff},     {"<CODE>", &Painter::codeOn},
            {"</CODE>", &Painter::resetFont},   {"</A>", &Painter::linkOff},
        };
        for (const Simple& s : simple) {
            if (startsWithTag(text, s.tag)) {
                text.remove(0, static_cast<qsizetype>(strlen(s.tag)));
                (this->*s.apply)();
                return true;
            }
        }
        if (startsWithTag(text, "<BR>")) {
            text.remove(0, 4);
            drawSegment(QString(), true);
            return true;
        }
        // Tags with attributes; without their ">" the rest is text.
        const struct {
            const char* tag;
            void (Painter::*apply)(const QString& attributes);
        } open[] = {
            {"<FONT", &Painter::fontOn},
            {"<A HREF=", &Painter::linkOn},
            {"<HR", &Painter::rule},
        };
        for (const auto& o : open) {
            if (!startsWithTag(text, o.tag))
                continue;
            const qsizetype close = text.indexOf(QLatin1Char('>'));
            const qsizetype length = static_cast<qsizetype>(strlen(o.tag));
            if (close < 0) {
                drawSegment(text, false);
                text.clear();
                return true;
            }
            // For <FONT SIZE="+2"> this is the part from the blank after FONT up to, but without,
            // the ">".
            const QString attributes = text.mid(length, close - length);
            text.remove(0, close + 1);
            (this->*o.apply)(attributes);
            return true;
        }
        return false;
    }

    // The styles are counted, so after "<B><B>x</B>" the text is still bold. The limit of 0 keeps
    // a surplus closing tag from cancelling a later opening one.
    void boldOn() { ++_bold; }
    void boldOff() { _bold = std::max(0, _bold - 1); }
    void italicOn() { ++_italic; }
    void italicOff() { _italic = std::max(0, _italic - 1); }
    void underlineOn() { ++_underline; }
    void underlineOff() { _underline = std::max(0, _underline - 1); }
    void strikeOn() { ++_strike; }
    void strikeOff() { _strike = std::max(0, _strike - 1); }
    void bigger() { ++_height; }
    void smaller() { _height = std::max(1, _height - 1); }
    void subOn() { ++_sub; }
    void subOff() { _sub = std::max(0, _sub - 1); }
    void supOn() { ++_sup; }
    void supOff() { _sup = std::max(0, _sup - 1); }
    void codeOn()
    {
        _face = QStringLiteral("Courier New");
        _monospace = true;
    }
    void linkOff() { _inLink = false; }

    // Fonts are not stacked: the end of an inner FONT returns to the control's colours and base
    // font, not to those of the outer FONT.
    void fontOff()
    {
        _textColour = _control._foreground;
        _backColour = _control._background;
        resetFont();
        // After a FONT with SIZE the following text is moved down by the descent of the segment
        // drawn last.
        if (_sizeGiven)
            _currentY += _lastDescent;
        _sizeGiven = false;
    }

    // Reads name="value" pairs and applies each as it is found, so pairs before a malformed one
    // keep their effect. In COLOR="red" SIZE=3 the colour is set and the unquoted SIZE ends the
    // parsing.
    void fontOn(const QString& attributes)
    {
        qsizetype i = 0;
        while (i < attributes.size()) {
            while (i < attributes.size() && attributes[i].isSpace())
                ++i;
            qsizetype nameEnd = i;
            while (nameEnd < attributes.size() && attributes[nameEnd] != QLatin1Char('=') &&
                   !attributes[nameEnd].isSpace())
                ++nameEnd;
            const QString name = attributes.mid(i, nameEnd - i).toUpper();
            i = nameEnd;
            if (i >= attributes.size() || attributes[i] != QLatin1Char('='))
                continue; // a word without a value
            ++i;
            if (i >= attributes.size() || attributes[i] != QLatin1Char('"'))
                return;
            const qsizetype close = attributes.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                return;
            const QString value = attributes.mid(i + 1, close - i - 1);
            i = close + 1;
            if (name == QLatin1String("COLOR")) {
                _textColour = CXNamedColors(value).getColor();
            } else if (name == QLatin1String("BGCOLOR")) {
                _backColour = CXNamedColors(value).getColor();
            } else if (name == QLatin1String("FACE")) {
                _face = value.left(MAX_FACE_NAME);
                _monospace = false;
            } else if (name == QLatin1String("SIZE")) {
                // SIZE is added to the current height, with or without a sign: from 12, "+2" and
                // "2" both give 14. The limit of 1 is needed because QFont::setPixelSize wants a
                // size above 0.
                _height = std::max(1, _height + leadingInteger(value));
                _sizeGiven = true;
            }
        }
    }

    // The link stays open over later segments until "</A>"; another opening tag before that
    // replaces the target.
    void linkOn(const QString& target)
    {
        _linkTarget = stripQuotes(target.trimmed()).toStdWString();
        _inLink = true;
    }

    // A size given here stays in _ruleSize, so a later HR without SIZE has the same thickness. The
    // rule itself is drawn by drawSegment, after the line break has ended the current line.
    void rule(const QString& attributes)
    {
        const qsizetype size = attributes.indexOf(QLatin1String("SIZE"), 0, Qt::CaseInsensitive);
        if (size >= 0) {
            const qsizetype equals = attributes.indexOf(QLatin1Char('='), size);
            if (equals >= 0)
                _ruleSize = std::max(0, leadingInteger(attributes.mid(equals + 1)));
        }
        ++_pendingRules;
        drawSegment(QString(), true);
    }

    QFont segmentFont() const
    {
        QFont font(_face);
        if (_monospace)
            font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(_height);
        font.setWeight(_bold > 0 ? QFont::Bold : QFont::Normal);
        font.setItalic(_italic > 0);
        font.setUnderline(_underline > 0);
        font.setStrikeOut(_strike > 0);
        return font;
    }

    // Draws in the font that the tags have built up and keeps in _x where the next segment
    // continues. With lineBreak the segment is ignored and a LF is drawn in its place.
    void drawSegment(const QString& segment, bool lineBreak)
    {
        const QFont font = segmentFont();
        _painter.setFont(font);
        const QFontMetrics metrics(font);
        // The shift does not grow with nesting, and SUB and SUP together cancel out. With an
        // ascent of 10, SUB moves the text down by 5.
        int shift = 0;
        if (_sub > 0)
            shift += metrics.ascent() / 2;
        if (_sup > 0)
            shift -= metrics.ascent() / 2;
        _top += shift;
        _currentY += shift;
        if (lineBreak) {
            drawWrappedText(QStringLiteral("\n"), _x, metrics);
            _x = 0;
        } else {
            _x = drawWrappedText(segment, _x, metrics);
        }
        // The shift is taken back so that the following segment returns to the normal line height,
        // even if this one has wrapped.
        _top -= shift;
        _currentY -= shift;
        _lastDescent = metrics.descent();
        while (_pendingRules > 0) {
            --_pendingRules;
            const QRect client = _control.rect();
            // The rule spans the whole width, regardless of the margins, in the current text
            // colour. Both positions move below it, and _x = 0 starts the next text at the left
            // margin.
            _painter.fillRect(QRect(client.left(), _top, client.width(), _ruleSize), _textColour);
            _currentY += _ruleSize;
            _top += _ruleSize;
            _x = 0;
        }
    }

    struct Word {
        QString text;
        bool lineBreak = false;
    };

    // Characters up to and including the next blank; a CR is ignored; a LF
    // ends the word with a blank and breaks the line; an entity never ends
    // a word.
    static bool nextWord(const QString& segment, qsizetype& pos, Word& word)
    {
        word = Word();
        if (pos >= segment.size())
            return false;
        while (pos < segment.size()) {
            const QChar c = segment[pos++];
            if (c == QLatin1Char('\r'))
                continue;
            if (c == QLatin1Char('\n')) {
                word.text += QLatin1Char(' ');
                word.lineBreak = true;
                break;
            }
            // The code after the mark is taken here without being tested, since it can equal a
            // control character: "&para;" has code 10 (LF) and "&reg;" 13 (CR).
            if (c == ENTITY_MARK && pos < segment.size()) {
                word.text += entityCharacter(segment[pos++].unicode());
                continue;
            }
            word.text += c;
            if (c == QLatin1Char(' '))
                break;
        }
        return true;
    }

    // Strips plain blanks, not U+00A0, so "&nbsp;" can indent a line.
    static QString withoutLeadingBlanks(const QString& text)
    {
        qsizetype i = 0;
        while (i < text.size() && text[i] == QLatin1Char(' '))
            ++i;
        return text.mid(i);
    }

    // Draws one line at (lineStart, current y) when it fits above the
    // bottom; a link's line is remembered.
    void writeLine(const QString& line, int lineStart, int lineHeight, const QFontMetrics& metrics)
    {
        // A line must fit completely: with a bottom of 100 and a height of 16, the last possible y
        // is 84. A line left out here leaves no link rectangle either.
        if (_currentY > _bottom - lineHeight)
            return;
        const int width = metrics.horizontalAdvance(line);
        if (width > 0 && _backColour != _control._background)
            _painter.fillRect(QRect(lineStart, _currentY, width, lineHeight), _backColour);
        _painter.setPen(_textColour);
        _painter.drawText(QPoint(lineStart, _currentY + metrics.ascent()), line);
        if (_inLink && width > 0) {
            // A link that wraps gets a rectangle for each drawn line, with the target repeated,
            // because linkAt's index is used for both lists.
            _control._linkRects.emplace_back(lineStart, _currentY, width, lineHeight);
            _control._linkTargets.push_back(_linkTarget);
        }
    }

    // Wraps at blanks and returns the x at which the next segment continues the line. A startX of
    // 0 stands for a new line at the left margin.
    int drawWrappedText(const QString& segment, int startX, const QFontMetrics& metrics)
    {
        if (_top >= _bottom - 1)
            return 0;
        const int lineHeight = metrics.height();
        int lineStart = startX != 0 ? startX : _left;
        QString line;
        int endX = lineStart;
        qsizetype pos = 0;
        Word word;
        const auto newLine = [&] {
            writeLine(line, lineStart, lineHeight, metrics);
            _currentY += lineHeight;
            lineStart = _left;
            line.clear();
        };
        while (nextWord(segment, pos, word)) {
            // Blanks are dropped at the start of a new line but kept when the segment continues
            // one, so "a<B> b</B>" keeps its gap.
            QString piece = line.isEmpty() && lineStart == _left && startX == 0
                                ? withoutLeadingBlanks(word.text)
                                : word.text;
            const int room = _right - lineStart - 2;
            // With _right at 200 and the line starting at 50, the room is 148 and a line that
            // would reach it wraps. An empty line takes its word at any width, so an overlong word
            // is neither split nor preceded by an empty line.
            if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) >= room) {
                newLine();
                piece = withoutLeadingBlanks(word.text);
            }
            line += piece;
            if (word.lineBreak)
                newLine();
            startX = 0;
        }
        // The last line is drawn without moving _currentY, so that the next segment can go on
        // beside it.
        if (!line.isEmpty() || lineStart == _left) {
            writeLine(line, lineStart, lineHeight, metrics);
            endX = lineStart + metrics.horizontalAdvance(line);
        }
        // When no further line of this height fits, _top is set to the bottom, which marks the
        // area as full for the test at the start.
        _top = _currentY <= _bottom - lineHeight ? _currentY : _bottom;
        return endX;
    }

    CXHTMLStatic& _control;
    QPainter& _painter;
    int _left = 0;
    int _right = 0;
    int _top = 0;
    int _bottom = 0;
    // The top of the line being written; _top follows it after each segment and decides whether
    // there is room left.
    int _currentY = 0;
    // Where the next segment starts; 0 means at the left margin, not at pixel 0.
    int _x = 0;
    QString _baseFace;
    int _baseHeight = 12;
    QString _face;
    int _height = 12;
    bool _monospace = false;
    int _bold = 0;
    int _italic = 0;
    int _underline = 0;
    int _strike = 0;
    int _sub = 0;
    int _sup = 0;
    int _pendingRules = 0;
    int _ruleSize = 2;
    bool _sizeGiven = false;
    int _lastDescent = 0;
    bool _inLink = false;
    tstring _linkTarget;
    QColor _textColour;
    QColor _backColour;
};

CXHTMLStatic::CXHTMLStatic(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events would come only while a button is held, and the cursor would
    // not change over a link.
    setMouseTracking(true);
    clearState();
}

CXHTMLStatic::~CXHTMLStatic() = default;

// Leaves the text and the registered commands as they are. The old link rectangles must go, since
// they belong to the previous text.
void CXHTMLStatic::clearState()
{
    _background = palette().color(QPalette::Base);
    _foreground = palette().color(QPalette::Text);
    _linkRects.clear();
    _linkTargets.clear();
    unsetCursor();
}

void CXHTMLStatic::setHtmlText(const tstring& text)
{
    clearState();
    _text = text;
    // Paints at once when the widget is visible, which also fills the link lists for the new text.
    repaint();
}

// Returns the previous colour and does not repaint, so the change shows with the next paint.
QColor CXHTMLStatic::setBkColor(const QColor& colour)
{
    return std::exchange(_background, colour);
}

QColor CXHTMLStatic::setBkColor(const tstring& colour)
{
    return setBkColor(CXNamedColors(colour).getColor());
}

QColor CXHTMLStatic::setTextColor(const QColor& colour)
{
    return std::exchange(_foreground, colour);
}

QColor CXHTMLStatic::setTextColor(const tstring& colour)
{
    return setTextColor(CXNamedColors(colour).getColor());
}

// Names are not checked for duplicates; notifyApp runs the first match that has a function.
void CXHTMLStatic::addAppCommand(const tstring& name, std::function<void()> command)
{
    _appCommands.push_back({name, std::move(command)});
}

// Drawing uses the widget's own rectangle and replaces the link lists, whichever painter is
// passed.
void CXHTMLStatic::paintHtml(QPainter& painter)
{
    Painter(*this, painter).run();
}

void CXHTMLStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintHtml(painter);
}

// Returns an index into both _linkRects and _linkTargets, or -1 when no link is at the point.
int CXHTMLStatic::linkAt(const QPoint& point) const
{
    for (size_t i = 0; i < _linkRects.size(); ++i)
        if (_linkRects[i].contains(point))
            return static_cast<int>(i);
    return -1;
}

void CXHTMLStatic::mouseMoveEvent(QMouseEvent* event)
{
    if (linkAt(event->position().toPoint()) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void CXHTMLStatic::leaveEvent(QEvent* event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}

// A link is followed on release, wherever the button was pressed, and the event then goes no
// further; other releases go on to QWidget.
void CXHTMLStatic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const int link = linkAt(event->position().toPoint()); link >= 0) {
            gotoURL(_linkTargets[link]);
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

bool CXHTMLStatic::gotoURL(const tstring& target)
{
    // Works on a copy: a click passes an element of _linkTargets, and a command that calls
    // setHtmlText clears that list while it runs.
    const QString text = stripQuotes(QString::fromStdWString(target));
    // For "app:Refresh" the four characters of the prefix are cut off and notifyApp looks for
    // "Refresh".
    if (text.startsWith(QLatin1String("APP:"), Qt::CaseInsensitive))
        return notifyApp(text.mid(4).toStdWString());
    return ::Utils::UI::openWebOrMailAddress(text);
}

// Returns false when no registered name matches, ignoring case; an entry with an empty function is
// passed over, since calling it would throw.
bool CXHTMLStatic::notifyApp(const tstring& name)
{
    const QString wanted = stripQuotes(QString::fromStdWString(name));
    for (const AppCommand& command : _appCommands) {
        if (QString::fromStdWString(command.name).compare(wanted, Qt::CaseInsensitive) == 0 &&
            command.command) {
            command.command();
            return true;
        }
    }
    return false;
}

} // namespace UI::Utils
