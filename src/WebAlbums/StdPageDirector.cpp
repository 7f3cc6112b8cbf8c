/*
 * Builds the HTML text of album pages: the parts that pages share, and the whole page of one
 * photo. A page collects its markup in its text buffer and hands it to its planned file at the
 * end. URLs are made relative to the page's own folder, and asking for an image tag also plans the
 * converted image file it points to. A photo page takes its folder and section from its thumbnail
 * page and needs its neighbours and anchor set before it is written.
 */
#include "WebAlbums/StdPageDirector.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Utils/ProgressThread.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdThumbsPageDirector.h"
#include "WebAlbums/StdWebAlbumDirector.h"
#include "WebAlbums/WebAlbumBuilder.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <QLocale>

namespace WebAlbums::StdDirector {

using Utils::StringTable::load;

// Tests characters only, so an empty text or " \r\n" gives false, while "&nbsp;" counts as visible
// because its letters do.
bool hasVisibleText(const tstring& text)
{
    return text.find_first_not_of(L" \t\r\n") != tstring::npos;
}

// The layout options are copied, so later changes to the director's options do not reach a page
// that already exists.
PageDirector::PageDirector(StdWebAlbumDirector& director, int32_t sectionID, Directory* directory)
    : director(director), sectionID(sectionID), directory(directory), builder(director.getBuilder()),
      progress(director.getProgress()), layout(director.getLayout())
{
}

// The text buffer and the converter are deliberately not copied: a photo page made from a
// thumbnail page starts with an empty buffer of its own.
PageDirector::PageDirector(const PageDirector& source)
    : director(source.director), sectionID(source.sectionID), directory(source.directory), builder(source.builder),
      progress(source.progress), layout(source.layout)
{
}

// Works character by character, so its own output is not escaped again: "?a=1&b=2" becomes
// "?a=1&amp;b=2". Input that already holds entities would be escaped twice, so pass plain text.
// Apostrophes stay as they are, so the attribute must stand in double quotes.
tstring PageDirector::escapeAttribute(const tstring& value)
{
    tstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

Data::Section& PageDirector::getSection() const
{
    Data::Section* section = Data::theDataManager.getSection(sectionID);
    SL_ASSERT(section != NULL);
    return *section;
}

void PageDirector::showSectionName(const Data::Section& section)
{
    if (!progress)
        return;
    tstring name = section.getName();
    converter.convert(name, HtmlConverter::OUTPUT_TEXT);
    progress->setLine(1, name);
}

// Leaves the head element open: the caller adds its own scripts and title and then closes it.
void PageDirector::writeHead()
{
    text += L"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";
    // Internet Explorer reads this mark and runs a page opened from disk under Internet zone
    // rules, rather than blocking its scripts as local content. The 0014 is the length of
    // "about:internet".
    text += L"<!-- saved from url=(0014)about:internet -->\n";
    text += L"<html>\n<head>\n";
    // Must agree with ConstructedFile::setText, which stores the text as UTF-8 without a
    // byte-order mark that could tell the browser.
    text += L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
    text += L"<link rel=\"stylesheet\" href=\"" + getResourceURL(StdWebAlbumDirector::RES_STYLESHEET) +
            L"\" type=\"text/css\">\n";
    text += L"<script type=\"text/javascript\" src=\"" + getResourceURL(StdWebAlbumDirector::RES_STD_JAVASCRIPT) +
            L"\"></script>\n";
}

tstring PageDirector::getResourceURL(int number) const
{
    return WebAlbumBuilder::getRelativeURL(directory, director.getResource(number));
}

// Notes and sub-albums are never left out. The container and the thumbnail pages both ask here,
// which keeps their image counts in step.
bool PageDirector::isLeftOut(const Data::SectionContentItem& item) const
{
    if (item.getItemType() != Data::SectionContentItem::IMAGE_INSTANCE)
        return false;
    const auto* instance = dynamic_cast<const Data::ImageInstance*>(&item);
    SL_ASSERT(instance != NULL);
    return builder.isImageLeftOut(instance->getImageID());
}

tstring PageDirector::getImageTag(Directory* folder, int32_t imageID, const ImageOutputOptions& options,
                                  const tstring& altText)
{
    Data::Image image;
    // Used when the image has no record or no file name: image 57 asks for "img57.jpg".
    tstring name = Utils::formatted(L"img%d.jpg", int(imageID));
    if (Data::theDataManager.getImage(imageID, image) && !image.getFileName().empty())
        name = image.getFileName();
    ImageFile* file = builder.addImageFile(imageID, options, folder, name, false);
    const QSize size = file->getOutputSize();
    // First reduced to plain text, then turned into HTML, so that formatting in a description does
    // not end up as tags inside the attribute.
    tstring alt = altText;
    converter.convert(alt, HtmlConverter::OUTPUT_TEXT);
    converter.convert(alt, HtmlConverter::OUTPUT_HTML);
    return L"<img src=\"" + WebAlbumBuilder::getRelativeURL(directory, file) +
           Utils::formatted(L"\" width=\"%d\" height=\"%d\" alt=\"", size.width(), size.height()) + alt + L"\">";
}

// ---- the page of one photo ----

ImagePageDirector::ImagePageDirector(ThumbsPageDirector& thumbsPage, const Data::ImageInstance& instance)
    : PageDirector(thumbsPage), thumbsPage(thumbsPage), imageID(instance.getImageID())
{
}

// Image 57 asks for "img0057.html". Neighbouring photo pages may need the file for their links
// before this page is written; keeping the pointer gives them all the same file.
ConstructedFile* ImagePageDirector::getPageFile()
{
    if (!pageFile)
        pageFile = builder.addConstructedFile(directory, Utils::formatted(L"img%04d.html", int(imageID)), false);
    return pageFile;
}

// Call before writePage, which puts these into the links. Null means there is no such neighbour;
// the anchor name is given without the "#".
void ImagePageDirector::setNeighbours(ConstructedFile* previous, ConstructedFile* next, const tstring& anchor)
{
    previousPage = previous;
    nextPage = next;
    anchorName = anchor;
}

ConstructedFile* ImagePageDirector::writePage()
{
    Data::Image image;
    // A photo without a record still gets its page, since its neighbours and the thumbnail page
    // link to it.
    if (!Data::theDataManager.getImage(imageID, image))
        image.imageID = imageID;
    getPageFile();
    text.clear();
    writeHead();

    tstring title = image.getFileName();
    converter.convert(title, HtmlConverter::OUTPUT_HTML);
    text += L"<title>" + title + L"</title>\n</head>\n<body class=\"details\">\n<div class=\"image_nav\">\n";

    const tstring up = load(IDS_UP);
    // Leads back to the thumbnail page that shows this photo and scrolls to it: the anchor is the
    // name ThumbsPageDirector::writeImage gives the thumbnail's link.
    text += L"<a href=\"" + thumbsPage.getPageURL(directory) + L"#" + anchorName + L"\"><img class=\"arrow_up\" src=\"" +
            getResourceURL(StdWebAlbumDirector::RES_ARROW_UP) + L"\" alt=\"" + up + L"\">" +
            thumbsPage.getSectionTitle() + L"</a>";

    const tstring previous = load(IDS_PREVIOUS);
    text += L"&nbsp;&nbsp;";
    // The first photo keeps the arrow and the word but has no link; the closing tag below depends
    // on the same test.
    if (previousPage)
        text += L"<a href=\"" + WebAlbumBuilder::getRelativeURL(directory, previousPage) + L"\">";
    text += L"<img class=\"arrow_left\" src=\"" + getResourceURL(StdWebAlbumDirector::RES_ARROW_LEFT) + L"\" alt=\"" +
            previous + L"\">" + previous;
    if (previousPage)
        text += L"</a>";

    const tstring next = load(IDS_NEXT);
    text += L"&nbsp;&nbsp;";
    if (nextPage)
        text += L"<a href=\"" + WebAlbumBuilder::getRelativeURL(directory, nextPage) + L"\">";
    text += next + L"<img class=\"arrow_right\" src=\"" + getResourceURL(StdWebAlbumDirector::RES_ARROW_RIGHT) +
            L"\" alt=\"" + next + L"\">";
    if (nextPage)
        text += L"</a>";
    text += L"</div>\n";

    // Blank is judged on the text as typed too: a line end alone would
    // otherwise become a visible "<br>".
    tstring description = image.description;
    converter.convert(description);
    if (!hasVisibleText(description) || !hasVisibleText(image.description))
        description = L"&nbsp;";
    text += L"<div class=\"description\">" + description + L"</div>\n";

    text += L"<div class=\"image\">" + getImageTag(directory, imageID, layout.largeImageOptions, image.description) +
            L"</div>\n";

    // The time as recorded (the camera's wall clock); an image whose time is
    // not known shows none.
    tstring date = L"&nbsp;";
    if (image.timeCreated != 0) {
        // The locale is fixed, so the date does not follow the language settings of the computer
        // that makes the album.
        date = Utils::formatDateTime(image.timeCreated, false, false, false,
                                     QLocale(QLocale::English, QLocale::UnitedStates));
        converter.convert(date);
    }
    text += L"<div class=\"date\">" + date + L"</div>\n";

    tstring note = image.note;
    converter.convert(note);
    if (hasVisibleText(note) && hasVisibleText(image.note)) {
        text += L"<div class=\"notes\">\n<div class=\"sectionHeader\">" + load(IDS_NOTES) + L"</div>\n";
        text += note + L"\n</div>\n";
    }
    text += L"</body>\n</html>\n";
    pageFile->setText(text);
    return pageFile;
}

} // namespace WebAlbums::StdDirector
