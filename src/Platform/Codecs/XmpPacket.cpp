/*
 * Edits an XMP packet as plain text, without building an XML tree. fitToPicture passes each
 * property to setProperty or removeProperty; both ask prefixesOf which prefixes the packet binds
 * to the namespace, then search for prefix:Name as attributes and after that as elements. The
 * searches return positions in the current text, so these hold only until the next replace or
 * erase. Properties the packet lacks are not added. withinSize works on its own, trimming padding
 * from a packet that is too long.
 */
#include "Platform/Codecs/XmpPacket.h"

#include <vector>

namespace Codecs::XmpPacket {

namespace {

constexpr std::string_view NS_TIFF = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view NS_EXIF = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view NS_XMP = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view NS_XMP_NOTE = "http://ns.adobe.com/xmp/note/";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The colon is included so that a qualified name counts as one name; prefixesOf, which needs the
// part before it, excludes it by hand.
bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// Where the quote opening an attribute's value lies, for a name that ends
// at `pos` (="value" or ='value', white space allowed around the "=");
// npos when none follows.
size_t openingQuote(const std::string& text, size_t pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    if (pos >= text.size() || text[pos] != '=')
        return std::string::npos;
    ++pos;
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
        return std::string::npos;
    return pos;
}

// The prefixes bound to a namespace (xmlns:p="uri", either quote).
std::vector<std::string> prefixesOf(const std::string& text, std::string_view uri)
{
    std::vector<std::string> prefixes;
    constexpr std::string_view XMLNS = "xmlns:";
    // A namespace may be bound to several prefixes, so the whole packet is searched. A prefix
    // declared twice is listed twice, which merely repeats the same edit.
    for (size_t at = text.find(XMLNS); at != std::string::npos; at = text.find(XMLNS, at + 1)) {
        size_t end = at + XMLNS.size();
        while (end < text.size() && isNameChar(text[end]) && text[end] != ':')
            ++end;
        const std::string prefix = text.substr(at + XMLNS.size(), end - at - XMLNS.size());
        const size_t quote = openingQuote(text, end);
        if (prefix.empty() || quote == std::string::npos)
            continue;
        // The quote right after the URI makes the match exact; without that test xap/1.0/ would
        // also match the longer xap/1.0/mm/.
        if (text.compare(quote + 1, uri.size(), uri) == 0 && quote + 1 + uri.size() < text.size() &&
            text[quote + 1 + uri.size()] == text[quote])
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// A property written as an attribute: prefix:Name="value" after white space.
struct Attribute {
    size_t start; // of the white space before it
    size_t valueStart;
    size_t valueEnd; // the closing quote
};

bool findAttribute(const std::string& text, const std::string& name, size_t from, Attribute& out)
{
    for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1)) {
        // White space before the name rules out a match at the end of a longer one, such as b:Name
        // in ab:Name. openingQuote rules out longer endings, such as b:NameX.
        if (at == 0 || !isSpace(text[at - 1]))
            continue;
        const size_t pos = openingQuote(text, at + name.size());
        if (pos == std::string::npos)
            continue;
        const size_t close = text.find(text[pos], pos + 1);
        // An unclosed quote leaves no value to edit and ends the search.
        if (close == std::string::npos)
            return false;
        // Taking the white space along lets a removal leave no gap: a x:T="1" b="2" becomes a
        // b="2".
        size_t start = at;
        while (start > 0 && isSpace(text[start - 1]))
            --start;
        out = {start, pos + 1, close};
        return true;
    }
    return false;
}

// A property written as an element: <prefix:Name ...>content</prefix:Name>
// or <prefix:Name .../>.
struct Element {
    size_t start;
    size_t contentStart; // npos for an empty element
    size_t contentEnd;
    size_t end; // after its last '>'
};

bool findElement(const std::string& text, const std::string& name, size_t from, Element& out)
{
    const std::string open = "<" + name;
    for (size_t at = text.find(open, from); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t after = at + open.size();
        // The name must end here, or a search for ImageWidth would stop at an element whose name
        // merely begins that way.
        if (after >= text.size() || isNameChar(text[after]))
            continue;
        const size_t tagEnd = text.find('>', after);
        if (tagEnd == std::string::npos)
            return false;
        // A slash just before the '>' closes the element at once. Its npos positions tell
        // setProperty to pass over it.
        if (text[tagEnd - 1] == '/') {
            out = {at, std::string::npos, std::string::npos, tagEnd + 1};
            return true;
        }
        const std::string close = "</" + name;
        const size_t closeAt = text.find(close, tagEnd + 1);
        if (closeAt == std::string::npos)
            return false;
        const size_t closeEnd = text.find('>', closeAt + close.size());
        if (closeEnd == std::string::npos)
            return false;
        out = {at, tagEnd + 1, closeAt, closeEnd + 1};
        return true;
    }
    return false;
}

void setProperty(std::string& text, std::string_view uri, std::string_view local, const std::string& value)
{
    // The prefixes are copies gathered before the first edit, so changing the text does not
    // disturb this loop.
    for (const std::string& prefix : prefixesOf(text, uri)) {
        const std::string name = prefix + ":" + std::string(local);
        Attribute a{};
        // The search resumes at the closing quote of the new value. If "4000" starting at 100
        // becomes "800", that quote moves from 104 to 103.
        for (size_t from = 0; findAttribute(text, name, from, a); from = a.valueStart + value.size())
            text.replace(a.valueStart, a.valueEnd - a.valueStart, value);
        Element e{};
        for (size_t from = 0; findElement(text, name, from, e);) {
            // Moves past the element first, so that one skipped below is not found again.
            from = e.end;
            // Only plain text is replaced; a structured value is left as is.
            if (e.contentStart == std::string::npos ||
                text.find('<', e.contentStart) < e.contentEnd)
                continue;
            text.replace(e.contentStart, e.contentEnd - e.contentStart, value);
            // Once the content has changed length e.end is out of date, so the search resumes at
            // the shifted closing tag.
            from = e.contentStart + value.size();
        }
    }
}

void removeProperty(std::string& text, std::string_view uri, std::string_view local)
{
    for (const std::string& prefix : prefixesOf(text, uri)) {
        const std::string name = prefix + ":" + std::string(local);
        Attribute a{};
        // Each erase shifts the text behind it, so the search starts over. The loop ends because
        // every pass shortens the text.
        while (findAttribute(text, name, 0, a))
            text.erase(a.start, a.valueEnd + 1 - a.start);
        Element e{};
        // The whole element goes, structured content included, unlike in setProperty.
        while (findElement(text, name, 0, e))
            text.erase(e.start, e.end - e.start);
    }
}

} // namespace

std::string fitToPicture(std::string_view packet, int width, int height)
{
    // The edits work on a copy, which can end up longer than the packet, for instance when a width
    // of 800 becomes 12000.
    std::string text(packet);
    setProperty(text, NS_TIFF, "Orientation", "1");
    setProperty(text, NS_TIFF, "ImageWidth", std::to_string(width));
    setProperty(text, NS_TIFF, "ImageLength", std::to_string(height));
    setProperty(text, NS_EXIF, "PixelXDimension", std::to_string(width));
    setProperty(text, NS_EXIF, "PixelYDimension", std::to_string(height));
    removeProperty(text, NS_XMP, "Thumbnails");
    removeProperty(text, NS_XMP_NOTE, "HasExtendedXMP");
    return text;
}

std::string withinSize(std::string packet, size_t maxSize)
{
    if (packet.size() <= maxSize)
        return packet;
    // The last marker is taken, in case the same text occurs earlier. Without one the padding
    // cannot be located and the packet is returned at its full size.
    const size_t trailer = packet.rfind("<?xpacket end");
    if (trailer == std::string::npos)
        return packet;
    size_t padding = trailer;
    while (padding > 0 && isSpace(packet[padding - 1]))
        --padding;
    const size_t excess = packet.size() - maxSize;
    // With 1000 bytes and a limit of 990 the excess is 10. Padding of 8 is too little and nothing
    // is cut, so the caller still has to compare the returned size with its limit.
    if (trailer - padding < excess)
        return packet;
    // Cuts the bytes just before the trailer, which leaves the trailer whole and the packet at
    // exactly maxSize.
    packet.erase(trailer - excess, excess);
    return packet;
}

} // namespace Codecs::XmpPacket
