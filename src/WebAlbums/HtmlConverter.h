// Note texts to plain text or HTML.
//
// The texts a user types into an album (descriptions, notes, section names)
// are plain text that may hold stretches of raw HTML between the markers
// "<html>" and "</html>" (any letter case). A converter renders such a text
// as plain text (e-mail, printing, the slideshow, the views: the markers go
// and the tags of the HTML stretches are removed) or as HTML for web pages
// (plain stretches are escaped, HTML stretches are kept as written).
//
// To make a page-safe text of a note whose raw HTML must not reach the page,
// convert twice: OUTPUT_TEXT, then OUTPUT_HTML.
//
// Converting never fails. A converter is a small value; keep one per task.
#pragma once

#include <cstddef>
#include <string>

namespace WebAlbums {

class HtmlConverter {
public:
    enum OutputType {
        OUTPUT_DEFAULT = 0, // the converter's own default (an argument of convert only)
        OUTPUT_TEXT = 1,
        OUTPUT_HTML = 2,
    };

    // The default must be OUTPUT_TEXT or OUTPUT_HTML.
    explicit HtmlConverter(OutputType defaultOutputType);

    // Converts the text in place.
    void convert(std::wstring& text, OutputType type = OUTPUT_DEFAULT);

private:
    // Each converts the stretch [start, start + length) of the text in place
    // and leaves its new length in `length`.
    void convertPlainText(std::wstring& text, size_t start, size_t& length) const;
    void convertHtmlText(std::wstring& text, size_t start, size_t& length) const;
    static void removeTags(std::wstring& text, size_t start, size_t& length);
    static void escapeHtmlText(std::wstring& text, size_t start, size_t& length);

    OutputType defaultOutputType;
    OutputType outputType;
};

} // namespace WebAlbums
