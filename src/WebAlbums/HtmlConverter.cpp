#include "WebAlbums/HtmlConverter.h"

#include "Utils/Exceptions.h"

#include <string_view>

namespace WebAlbums {

namespace {

constexpr std::wstring_view OPEN_MARKER = L"<html>";
constexpr std::wstring_view CLOSE_MARKER = L"</html>";

// The characters that plain text may not carry into a page as they are.
struct NamedEntity {
    wchar_t character;
    const wchar_t* name;
};
constexpr NamedEntity NAMED_ENTITIES[] = {
    {L'<', L"lt"},
    {L'>', L"gt"},
    {L'&', L"amp"},
    {L'"', L"quot"},
};

const wchar_t* entityName(wchar_t c)
{
    for (const NamedEntity& entity : NAMED_ENTITIES)
        if (entity.character == c)
            return entity.name;
    return nullptr;
}

wchar_t foldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
}

// The first place at or after `from` where the marker stands, in any letter
// case; npos when there is none. The markers are ASCII, so folding ASCII
// letters is enough.
size_t findMarker(const std::wstring& text, std::wstring_view marker, size_t from)
{
    if (text.size() < marker.size())
        return std::wstring::npos;
    for (size_t i = from; i + marker.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < marker.size() && foldAscii(text[i + k]) == marker[k])
            ++k;
        if (k == marker.size())
            return i;
    }
    return std::wstring::npos;
}

// The first tag (a "<", then no "<" or ">", then ">") at or after `from`:
// its start and length. False when there is none.
bool findTag(const std::wstring& text, size_t from, size_t& tagStart, size_t& tagLength)
{
    size_t open = text.find(L'<', from);
    while (open != std::wstring::npos) {
        const size_t next = text.find_first_of(L"<>", open + 1);
        if (next == std::wstring::npos)
            return false;
        if (text[next] == L'>') {
            tagStart = open;
            tagLength = next - open + 1;
            return true;
        }
        open = next; // a second "<" starts the next candidate
    }
    return false;
}

} // namespace

HtmlConverter::HtmlConverter(OutputType defaultOutputType)
    : defaultOutputType(defaultOutputType), outputType(defaultOutputType)
{
    SL_ASSERT(defaultOutputType != OUTPUT_DEFAULT);
}

void HtmlConverter::convert(std::wstring& text, OutputType type)
{
    outputType = type == OUTPUT_DEFAULT ? defaultOutputType : type;
    size_t position = 0;
    while (position < text.size()) {
        const size_t open = findMarker(text, OPEN_MARKER, position);
        if (open == std::wstring::npos)
            break;
        const size_t close = findMarker(text, CLOSE_MARKER, open + OPEN_MARKER.size());
        if (close == std::wstring::npos)
            break;
        // The HTML stretch's extent is taken before the plain stretch in
        // front of it changes length.
        const size_t htmlLength = close - open - OPEN_MARKER.size();
        size_t plainLength = open - position;
        convertPlainText(text, position, plainLength);
        position += plainLength;
        text.erase(position + OPEN_MARKER.size() + htmlLength, CLOSE_MARKER.size());
        text.erase(position, OPEN_MARKER.size());
        size_t length = htmlLength;
        convertHtmlText(text, position, length);
        position += length;
    }
    size_t rest = text.size() - position;
    convertPlainText(text, position, rest);
}

void HtmlConverter::convertPlainText(std::wstring& text, size_t start, size_t& length) const
{
    if (outputType != OUTPUT_HTML)
        return;
    std::wstring out;
    out.reserve(length);
    for (size_t i = start; i < start + length; ++i) {
        const wchar_t c = text[i];
        if (const wchar_t* name = entityName(c)) {
            out += L'&';
            out += name;
            out += L';';
        } else if (c == L'\n') {
            out += L"<br>";
        } else {
            out += c;
        }
    }
    text.replace(start, length, out);
    length = out.size();
}

void HtmlConverter::convertHtmlText(std::wstring& text, size_t start, size_t& length) const
{
    if (outputType == OUTPUT_TEXT)
        removeTags(text, start, length);
    else
        escapeHtmlText(text, start, length);
}

// Removes every tag that ends inside the stretch; a tag reaching past the
// stretch's end ends the search.
void HtmlConverter::removeTags(std::wstring& text, size_t start, size_t& length)
{
    size_t from = start;
    size_t tagStart = 0;
    size_t tagLength = 0;
    while (findTag(text, from, tagStart, tagLength) && tagStart + tagLength <= start + length) {
        text.erase(tagStart, tagLength);
        length -= tagLength;
        from = tagStart;
    }
}

// Raw HTML reaches the page as written.
void HtmlConverter::escapeHtmlText(std::wstring&, size_t, size_t&)
{
}

} // namespace WebAlbums
