/*
 * Checks how HtmlConverter rewrites a note in place for a plain-text and an HTML output. A note
 * mixes ordinary text with stretches wrapped in an html tag pair. Text output drops the tags
 * inside such a stretch, while HTML output keeps the stretch as it is and escapes what lies
 * outside it. The table test covers both outputs for each note, and the later tests cover passing
 * a type per call.
 */
#include "WebAlbums/HtmlConverter.h"

#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

using WebAlbums::HtmlConverter;

namespace {

// Takes the text by value because convert() changes its argument in place; the caller's literal
// stays as it was.
std::wstring converted(std::wstring text, HtmlConverter::OutputType type)
{
    HtmlConverter(type).convert(text);
    return text;
}

TEST(HtmlConverter, RendersEachStretchByItsRule)
{
    struct Case {
        const wchar_t* note;
        const wchar_t* asText;
        const wchar_t* asHtml;
    };
    // An opening tag without its end counts as ordinary text, and so does an end without an
    // opening. Inside a stretch, a '<' that begins no tag survives in the text output, as in "a <
    // b".
    const Case cases[] = {
        {L"", L"", L""},
        {L"a<b & c>d", L"a<b & c>d", L"a&lt;b &amp; c&gt;d"},
        {L"say \"hi\" it's", L"say \"hi\" it's", L"say &quot;hi&quot; it's"},
        {L"line1\nline2", L"line1\nline2", L"line1<br>line2"},
        {L"line1\r\nline2", L"line1\r\nline2", L"line1\r<br>line2"},
        {L"x <HTML><b>bold</b></Html> y", L"x bold y", L"x <b>bold</b> y"},
        {L"<html>a</html>b<html>c</html>", L"abc", L"abc"},
        {L"<html><i>1</i></html>&<html><u>2</u></html>", L"1&2", L"<i>1</i>&amp;<u>2</u>"},
        {L"see </html> and <html><i>it</i></html>", L"see </html> and it",
         L"see &lt;/html&gt; and <i>it</i>"},
        {L"<html>no end", L"<html>no end", L"&lt;html&gt;no end"},
        {L"<html>a < b</html>", L"a < b", L"a < b"},
        {L"<html>1 &amp; 2<br>3</html>", L"1 &amp; 23", L"1 &amp; 2<br>3"},
        {L"<html><<b>>x</html>", L"<>x", L"<<b>>x"},
        {L"caf\u00E9 \u00FCber", L"caf\u00E9 \u00FCber", L"caf\u00E9 \u00FCber"},
        {L"<html>\u00E9t\u00E9 <em>chaud</em></html>", L"\u00E9t\u00E9 chaud", L"\u00E9t\u00E9 <em>chaud</em>"},
        {L"<html></html>", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note: " << testing::PrintToString(std::wstring(c.note)));
        EXPECT_EQ(converted(c.note, HtmlConverter::OUTPUT_TEXT), c.asText);
        EXPECT_EQ(converted(c.note, HtmlConverter::OUTPUT_HTML), c.asHtml);
    }
}

TEST(HtmlConverter, TextThenHtmlGivesAPageSafeText)
{
    HtmlConverter converter(HtmlConverter::OUTPUT_HTML);
    std::wstring note = L"<html><p>Tom & Jerry</p></html> <script>";
    // The first pass leaves "Tom & Jerry <script>" without any html stretch, so the second pass
    // escapes all of it.
    converter.convert(note, HtmlConverter::OUTPUT_TEXT);
    converter.convert(note);
    EXPECT_EQ(note, L"Tom &amp; Jerry &lt;script&gt;");
}

TEST(HtmlConverter, TheDefaultTypeIsAChoiceNotOutputDefault)
{
    EXPECT_THROW(HtmlConverter{HtmlConverter::OUTPUT_DEFAULT}, Utils::Exceptions::AssertException);
    // An explicit type wins over the default, for that call only.
    HtmlConverter converter(HtmlConverter::OUTPUT_TEXT);
    std::wstring a = L"1<2", b = L"1<2";
    converter.convert(a, HtmlConverter::OUTPUT_HTML);
    // Converted after the HTML call on purpose: if that type had stuck, b would come out escaped
    // like a.
    converter.convert(b);
    EXPECT_EQ(a, L"1&lt;2");
    EXPECT_EQ(b, L"1<2");
}

} // namespace
