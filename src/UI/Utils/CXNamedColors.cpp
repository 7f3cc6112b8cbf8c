/*
 * Parses the text once, at construction, and keeps only the resulting number. A comma anywhere
 * selects the list form, otherwise a "#" the hexadecimal form, and only a text with neither is
 * looked up as a name. The first form that fits is final: a malformed "#" text is not tried as a
 * name. A caller cannot tell a text that was not understood from a black that was asked for.
 */
#include "UI/Utils/CXNamedColors.h"

#include <QStringList>

namespace UI::Utils {

namespace {

// The integer at the start of a text, as C's atoi reads it (blanks, a sign,
// digits); 0 when there is none.
int leadingComponent(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    long long value = 0;
    // Limiting the value at each digit keeps the multiplication within long long, however many
    // digits follow.
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = std::min<long long>(value * 10 + (text[i].unicode() - '0'), 0x7FFFFFFF);
    return static_cast<int>(negative ? -value : value);
}

// Of the colour names of CSS, these are not known here.
bool isLeftOutName(const QString& lower)
{
    static const QStringList leftOut = {
        QStringLiteral("darkgrey"),       QStringLiteral("darkslategrey"),
        QStringLiteral("dimgrey"),        QStringLiteral("grey"),
        QStringLiteral("lightslategrey"), QStringLiteral("slategrey"),
        QStringLiteral("lightgray"),      QStringLiteral("transparent"),
    };
    // The comparison is case-sensitive, so the caller passes the name in lower case.
    return leftOut.contains(lower);
}

bool isPlainName(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return false;
    return true;
}

} // namespace

CXNamedColors::CXNamedColors(const QString& text) : _rgb(parse(text)) {}

CXNamedColors::CXNamedColors(const tstring& text) : _rgb(parse(QString::fromStdWString(text))) {}

QRgb CXNamedColors::parse(const QString& text)
{
    if (const qsizetype comma = text.indexOf(QLatin1Char(',')); comma >= 0) {
        // The whole text will do here, as reading stops at the first comma.
        const int red = leadingComponent(text);
        const int green = leadingComponent(text.mid(comma + 1));
        const qsizetype second = text.indexOf(QLatin1Char(','), comma + 1);
        const int blue = second >= 0 ? leadingComponent(text.mid(second + 1)) : 0;
        // Only the low eight bits count: 300 becomes 44 and -1 becomes 255.
        return qRgb(red & 0xFF, green & 0xFF, blue & 0xFF);
    }
    if (const qsizetype hash = text.indexOf(QLatin1Char('#')); hash >= 0) {
        if (text.size() != 7 || hash != 0)
            return 0;
        bool ok = false;
        // "#FF8000" gives 0xFF8000, split into 255, 128 and 0.
        const uint value = text.mid(1).toUInt(&ok, 16);
        return ok ? qRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF) : 0;
    }
    const QString lower = text.trimmed().toLower();
    // Only the letters a to z get through, so "light blue" with its blank ends here and never
    // reaches Qt's own parser.
    if (!isPlainName(lower) || isLeftOutName(lower))
        return 0;
    // Qt knows the colour names of CSS (those of SVG, the same list).
    const QColor named = QColor::fromString(lower);
    return named.isValid() ? (named.rgb() & 0xFFFFFF) : 0;
}

} // namespace UI::Utils
