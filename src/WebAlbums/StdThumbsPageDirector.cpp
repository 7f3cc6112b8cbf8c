/*
 * Builds one thumbnail page: head, navigation, a table of image rows, notes and sub-albums, then
 * navigation again and a footer. Writing it also drives the rest of the album: images write their
 * photo pages when large images are included, and a sub-album gets a container that writes its own
 * pages in turn. The container and page index must be set before the page's file is asked for,
 * because the index decides the file name. The row methods share the number of images in the open
 * row, their captions and two separator flags.
 */
#include "WebAlbums/StdThumbsPageDirector.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Data/SubsectionPlaceholder.h"
#include "Images/ImageUtils.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdThumbsContainerDirector.h"
#include "WebAlbums/StdWebAlbumDirector.h"
#include "WebAlbums/WebAlbumBuilder.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <algorithm>

namespace WebAlbums::StdDirector {

using Utils::StringTable::load;

namespace {

constexpr const wchar_t* PRODUCT_NAME = L"Orvanel Photo Album";

} // namespace

ThumbsPageDirector::ThumbsPageDirector(StdWebAlbumDirector& director, int32_t sectionID, Directory* directory,
                                       ThumbsPageDirector* parentPage, const tstring& titlePrefix)
    : PageDirector(director, sectionID, directory), parentPage(parentPage), title(titlePrefix)
{
}

void ThumbsPageDirector::setContainer(ThumbsContainerDirector* container, int32_t pageIndex)
{
    this->container = container;
    this->pageIndex = pageIndex;
}

ConstructedFile* ThumbsPageDirector::getPageFile()
{
    if (!pageFile) {
        // The first page is "index.html"; page index 1 gives "index2.html", the number a reader
        // sees in the navigation.
        const tstring name = pageIndex == 0 ? tstring(L"index.html") : Utils::formatted(L"index%d.html", pageIndex + 1);
        pageFile = builder.addConstructedFile(directory, name, true);
    }
    return pageFile;
}

tstring ThumbsPageDirector::getPageURL(const Directory* from)
{
    return WebAlbumBuilder::getRelativeURL(from, getPageFile());
}

// Gives HTML that can go straight into a page: the name is reduced to plain text and then escaped.
// A missing section gives an empty title here instead of an assertion failure.
tstring ThumbsPageDirector::getSectionTitle() const
{
    Data::Section* section = Data::theDataManager.getSection(sectionID);
    tstring name = section ? section->getName() : tstring();
    HtmlConverter plain(HtmlConverter::OUTPUT_TEXT);
    plain.convert(name, HtmlConverter::OUTPUT_TEXT);
    plain.convert(name, HtmlConverter::OUTPUT_HTML);
    return name;
}

ConstructedFile* ThumbsPageDirector::writePage()
{
    SL_ASSERT(container != NULL);
    Data::Section& section = getSection();
    Data::SectionLocker locker(section);
    const Data::Section::Contents& items = section.getContents(Data::CATEG_USED);
    showSectionName(section);
    // Makes sure pageFile is set for setText below; a link from another page may have planned it
    // already.
    getPageFile();

    text.clear();
    writeHead();
    text += L"<script type=\"text/javascript\" src=\"" +
            getResourceURL(StdWebAlbumDirector::RES_INDEX_JAVASCRIPT) + L"\"></script>\n";
    text += L"<meta http-equiv=\"imagetoolbar\" content=\"no\">\n";

    const tstring sectionTitle = getSectionTitle();
    // The title starts as the parents' titles and gains this section's name, as in "Trips |
    // Italy". This must come before the items, because writeSubalbum passes the result on as the
    // prefix of the sub-album.
    if (!title.empty())
        title += L" | ";
    title += sectionTitle;
    tstring documentTitle = title;
    const size_t pages = container->getThumbPages().size();
    // Goes only into the document title, so the page number does not get into the titles of
    // sub-albums.
    if (pages > 1)
        documentTitle += L" " + Utils::formatted(load(IDS_PAGE_OF).c_str(), int(pageIndex + 1), int(pages));
    text += L"<title>" + documentTitle + L"</title>\n</head>\n<body>\n";
    text += L"<h1>" + sectionTitle + L"</h1>\n";

    writeAlbumsNavigation();
    writePagesNavigation();
    if (!items.empty())
        text += L"<table width=\"100%\">\n";

    const ThumbsContainerDirector::ThumbPage& range = container->getThumbPages()[size_t(pageIndex)];
    // With sub-albums first, the first page lists them all and later pages none; otherwise each
    // appears on the page whose range holds it.
    const bool subalbumsHere = !layout.placeSubalbumsFirst || pageIndex == 0;
    // itemIndex counts all items and is compared with the page's range. imageIndex counts the
    // images that are not left out, from the start of the section, and so fits the container's
    // list of photo pages.
    int32_t itemIndex = 0;
    int32_t imageIndex = 0;
    for (const Data::SectionContentItem* item : items) {
        const auto type = item->getItemType();
        const bool isImage = type == Data::SectionContentItem::IMAGE_INSTANCE;
        // Advances the item number but not the image number, just as the container does when it
        // splits the section.
        if (isLeftOut(*item)) {
            ++itemIndex;
            continue;
        }
        // Images of earlier pages are still counted, so that with 12 per page the second page
        // starts at image index 12.
        if (itemIndex < range.firstItem) {
            if (isImage)
                ++imageIndex;
            ++itemIndex;
            continue;
        }
        const bool pastPage = itemIndex > range.lastItem;
        // Past its range a page is finished, except a first page that collects the sub-albums: it
        // goes on to the end of the section, and the pastPage tests below keep out later images
        // and notes.
        if (pastPage && !(pageIndex == 0 && layout.placeSubalbumsFirst))
            break;
        StdWebAlbumDirector::runItemHook();
        switch (type) {
        case Data::SectionContentItem::IMAGE_INSTANCE: {
            const auto* imgInst = dynamic_cast<const Data::ImageInstance*>(item);
            SL_ASSERT(imgInst != NULL);
            if (!pastPage)
                writeImage(*imgInst, imageIndex, imageIndex + 1);
            ++imageIndex;
            break;
        }
        case Data::SectionContentItem::INLINE_NOTE: {
            const auto* noteInst = dynamic_cast<const Data::InlineNoteInstance*>(item);
            SL_ASSERT(noteInst != NULL);
            if (!pastPage)
                writeInlineNote(noteInst->note.getText());
            break;
        }
        case Data::SectionContentItem::SUBSECTION: {
            const auto* subsectionPlaceholder = dynamic_cast<const Data::SubsectionPlaceholder*>(item);
            SL_ASSERT(subsectionPlaceholder != NULL);
            if (subalbumsHere)
                writeSubalbum(subsectionPlaceholder->sectionID);
            break;
        }
        default:
            SL_ASSERT(false);
        }
        ++itemIndex;
        // A cancellation leaves by an exception here, before the page's text reaches its file.
        ErrorHandler::throwIfCancelled(progress);
    }

    // The last row may hold fewer images than fit and is then still open.
    if (numImagesInRow > 0)
        closeImagesRow();
    if (!items.empty())
        text += L"</table>\n";
    text += L"<p>&nbsp;</p>\n";
    writePagesNavigation();
    writeFooter();
    text += L"</body>\n</html>\n";
    pageFile->setText(text);
    return pageFile;
}

// imageIndex is the position among all images shown in the section, not on this page; imageNumber
// is one higher and names the anchor. When large images are included, the photo page is written
// from here, into its own text buffer.
void ThumbsPageDirector::writeImage(const Data::ImageInstance& instance, int32_t imageIndex, int32_t imageNumber)
{
    if (numImagesInRow == 0)
        text += L"<tr class=\"images\">";
    const tstring& description = instance.getImage().description;
    // Stored even when empty, so that the captions row has a cell for every image of the row.
    captions.push_back(description);
    text += L"<td>";
    const int32_t imageID = instance.getImageID();
    if (layout.includeLargeImages) {
        const auto& imagePages = container->getAllImagePages();
        SL_ASSERT(imageIndex < (int)imagePages.size());
        ImagePageDirector& page = *imagePages[size_t(imageIndex)];
        // The neighbours come from the whole section, so the last photo of one thumbnail page
        // leads to the first of the next. Asking for their files plans them before they are
        // written.
        ConstructedFile* previous = imageIndex > 0 ? imagePages[size_t(imageIndex - 1)]->getPageFile() : nullptr;
        ConstructedFile* next =
            imageIndex + 1 < int32_t(imagePages.size()) ? imagePages[size_t(imageIndex + 1)]->getPageFile() : nullptr;
        const tstring anchor = Utils::formatted(L"img%d", int(imageNumber));
        page.setNeighbours(previous, next, anchor);
        page.writePage();
        text += L"<a href=\"" + WebAlbumBuilder::getRelativeURL(directory, page.getPageFile()) + L"\" name=\"" +
                anchor + L"\">";
    }
    text += getImageTag(container->getThumbnailsFolder(), imageID, layout.thumbnailOptions, description);
    if (layout.includeLargeImages)
        text += L"</a>";
    text += L"</td>\n";
    // Taken as at least one, so a row closes after an image even if the option is zero.
    if (++numImagesInRow >= std::max(layout.thumbnailsPerRow, 1))
        closeImagesRow();
}

void ThumbsPageDirector::writeInlineNote(const tstring& note)
{
    // An empty note serves as a divider: it ends the image row and adds a separator, but no cell.
    if (note.empty()) {
        if (numImagesInRow > 0)
            closeImagesRow();
        addSeparatorRow();
        return;
    }
    startFullWidthRow();
    tstring html = note;
    converter.convert(html);
    text += Utils::formatted(L"<td colspan=\"%d\">", int(layout.thumbnailsPerRow));
    text += L"<div class=\"InlineNote\">" + html + L"</div></td>";
    endFullWidthRow();
}

// Plans the sub-album's folder, writes all its pages and then adds a row that links to the first
// of them. The pages come first because the link needs that file.
void ThumbsPageDirector::writeSubalbum(int32_t subsectionID)
{
    Data::Section* subsection = Data::theDataManager.getSection(subsectionID);
    SL_ASSERT(subsection != NULL);
    tstring plainName = subsection->getName();
    converter.convert(plainName, HtmlConverter::OUTPUT_TEXT);
    Directory* folder = builder.addDirectory(directory, plainName);

    ConstructedFile* firstPage = nullptr;
    {
        // Passing this page as parent makes the sub-album's navigation lead back to the very page
        // that lists it. The container goes away with this block; only the file is needed
        // afterwards.
        ThumbsContainerDirector album(director, subsectionID, folder, this, title);
        firstPage = album.writePage();
    }

    tstring htmlName = plainName;
    converter.convert(htmlName, HtmlConverter::OUTPUT_HTML);
    tstring note = subsection->getNote();
    converter.convert(note);

    startFullWidthRow();
    text += Utils::formatted(L"<td colspan=\"%d\">", int(layout.thumbnailsPerRow));
    text += L"<table class=\"AlbumLink\"><tr>\n<td class=\"AlbumLinkImage\">";
    const tstring linkOpening = L"<a href=\"" + WebAlbumBuilder::getRelativeURL(directory, firstPage) + L"\">";
    text += linkOpening;
    if (subsection->hasTitleImage() && !builder.isImageLeftOut(subsection->getTitleImage().getImageID())) {
        // Gets the plain name, because getImageTag does the escaping itself; htmlName would be
        // escaped twice.
        text += getImageTag(container->getThumbnailsFolder(), subsection->getTitleImage().getImageID(),
                            layout.thumbnailOptions, plainName);
    } else {
        // The blank image at the size a common photo's thumbnail has.
        QSize size;
        ImageFileFormat format;
        int64_t estimatedBytes = 0;
        // Only the size is used; the format and the estimated bytes are merely further results of
        // the call.
        ImageUtils::getOutputSizeAndFormat(1024, 768, "dummy.jpg", layout.thumbnailOptions, size, format,
                                           estimatedBytes);
        text += L"<img src=\"" + getResourceURL(StdWebAlbumDirector::RES_BLANK_IMAGE) +
                Utils::formatted(L"\" width=\"%d\" height=\"%d\"", size.width(), size.height());
        text += L" alt=\"" + htmlName + L"\">";
    }
    text += L"</a></td>\n<td class=\"AlbumLinkText\">";
    text += L"<h3>" + linkOpening + htmlName + L"</a></h3>";
    if (!note.empty())
        text += note;
    text += L"</td>\n</tr></table></td>";
    endFullWidthRow();
}

// Must run before anything other than an image cell is added while a row is open. It also clears
// the separator mark, since a separator may follow the images again.
void ThumbsPageDirector::closeImagesRow()
{
    text += L"</tr>\n";
    numImagesInRow = 0;
    atTableStart = false;
    separatorWritten = false;
    const bool anyCaption =
        std::any_of(captions.begin(), captions.end(), [](const tstring& caption) { return !caption.empty(); });
    // One caption is enough for a full captions row: with captions "", "Lake" and "" it has three
    // cells, which keeps "Lake" under the second image.
    if (anyCaption) {
        text += L"<tr class=\"captions\">";
        for (tstring caption : captions) {
            converter.convert(caption);
            text += L"<td>" + caption + L"</td>";
        }
        text += L"</tr>\n";
    }
    captions.clear();
}

// Adds at most one separator between two rows of content, however often it is called. At the start
// of the table it writes nothing but still sets the mark.
void ThumbsPageDirector::addSeparatorRow()
{
    if (separatorWritten)
        return;
    if (!atTableStart)
        text += L"<tr class=\"separator\"><td></td></tr>\n";
    separatorWritten = true;
}

void ThumbsPageDirector::startFullWidthRow()
{
    if (numImagesInRow > 0)
        closeImagesRow();
    addSeparatorRow();
    text += L"<tr>";
}

// Adds the separator at once. When another full-width row follows, startFullWidthRow finds the
// mark set and adds no second one.
void ThumbsPageDirector::endFullWidthRow()
{
    text += L"</tr>\n";
    atTableStart = false;
    separatorWritten = false;
    addSeparatorRow();
}

void ThumbsPageDirector::writeAlbumsNavigation()
{
    text += L"<div class=\"thumbs_nav\">";
    if (!layout.homeURL.empty() || parentPage) {
        const tstring separator =
            L"&nbsp;<img src=\"" + getResourceURL(StdWebAlbumDirector::RES_ALBUMS_NAV_SEPARATOR) + L"\" alt=\"\">&nbsp;";
        // Built from right to left: it starts with this album's unlinked title, and each turn puts
        // the next ancestor in front. For Italy inside Trips that gives "Italy", then "Trips"
        // before it, and finally the home link if there is one.
        tstring navigation = getSectionTitle();
        for (ThumbsPageDirector* ancestor = parentPage; ancestor; ancestor = ancestor->parentPage)
            navigation = L"<a href=\"" + ancestor->getPageURL(directory) + L"\">" + ancestor->getSectionTitle() +
                         L"</a>" + separator + navigation;
        if (!layout.homeURL.empty())
            navigation = L"<a href=\"" + escapeAttribute(layout.homeURL) + L"\">" + load(IDS_HOME) + L"</a>" +
                         separator + navigation;
        text += navigation;
    } else {
        text += L"&nbsp;";
    }
    text += L"</div>\n";
}

// Opens the link only; the caller adds the label and the closing tag. A page that is not written
// yet has its file planned by this call.
void ThumbsPageDirector::writePageLink(int32_t page)
{
    text += L"<a href=\"" + container->getThumbPages()[size_t(page)].page->getPageURL(directory) + L"\">";
}

// Written above and below the table; an album with a single page gets none. Page numbers are
// counted from 0 here and shown from 1.
void ThumbsPageDirector::writePagesNavigation()
{
    const int32_t count = int32_t(container->getThumbPages().size());
    if (count <= 1)
        return;
    const int32_t current = pageIndex;
    const int32_t last = count - 1;
    text += L"<div class=\"image_nav\"><div style=\"font-size: 80%; margin-bottom: 1em;\">";
    text += load(IDS_PAGES) + L"&nbsp;&nbsp;";

    const tstring previous = load(IDS_PREVIOUS);
    if (current > 0)
        writePageLink(current - 1);
    text += L"<img class=\"arrow_left\" src=\"" + getResourceURL(StdWebAlbumDirector::RES_ARROW_LEFT) + L"\" alt=\"" +
            previous + L"\">" + previous;
    if (current > 0)
        text += L"</a>";
    text += L"&nbsp;&nbsp;";

    // The window of page numbers around the current one.
    int32_t first = std::max(current - 2, 0);
    int32_t end = std::min(current + 2, last);
    // Near an edge the window of two pages on either side is cut off; it is filled up to five on
    // the other side, as far as there are pages.
    if (end - first + 1 < 5) {
        if (first == 0)
            end = std::min(last, 4);
        else
            first = std::max(end - 4, 0);
    }
    // An ellipsis should stand for at least two pages. From index 3, pages 2 and 3 are hidden; a
    // lower start would hide one or none, so the window begins at page 1 instead. The end is
    // treated alike.
    if (first < 3)
        first = 0;
    if (end + 3 >= count)
        end = last;
    // A window touching an edge grows to seven numbers. Of 20 pages, the first shows 1 to 7, an
    // ellipsis and 20; the last shows 1, an ellipsis and 14 to 20; the sixth, touching neither
    // edge, shows 4 to 8 between two ellipses.
    if (first == 0)
        end = std::min(std::max(end, 6), last);
    if (end == last)
        first = std::max(std::min(first, end - 6), 0);
    // Repeated because the widening may have come close to the other edge: with 9 pages, the first
    // page's window ends at index 6, which would hide only page 8, so all nine are shown.
    if (first < 3)
        first = 0;
    if (end + 3 >= count)
        end = last;

    if (first > 0) {
        writePageLink(0);
        text += L"1</a>&nbsp;&nbsp;...&nbsp;&nbsp;";
    }
    for (int32_t page = first; page <= end; ++page) {
        if (page > first)
            text += L"&nbsp;&nbsp;";
        if (page == current) {
            text += Utils::formatted(L"<b>%d</b>", int(page + 1));
        } else {
            writePageLink(page);
            text += Utils::formatted(L"%d</a>", int(page + 1));
        }
    }
    if (end < last) {
        text += L"&nbsp;&nbsp;...&nbsp;&nbsp;";
        writePageLink(last);
        text += Utils::formatted(L"%d</a>", int(count));
    }

    const tstring next = load(IDS_NEXT);
    text += L"&nbsp;&nbsp;";
    if (current < last)
        writePageLink(current + 1);
    text += next + L"<img class=\"arrow_right\" src=\"" + getResourceURL(StdWebAlbumDirector::RES_ARROW_RIGHT) +
            L"\" alt=\"" + next + L"\">";
    if (current < last)
        text += L"</a>";
    text += L"</div></div>\n";
}

// The product name becomes a link only when a web site address is set; otherwise it stands as
// plain text.
void ThumbsPageDirector::writeFooter()
{
    const tstring site = Utils::ServiceAddresses::get(Utils::ServiceAddresses::Service::WebSite);
    tstring product = PRODUCT_NAME;
    if (!site.empty())
        product = L"<a href=\"" + escapeAttribute(site) + L"\">" + product + L"</a>";
    text += L"<p class=\"App\">" + Utils::formatted(load(IDS_CREATED_WITH).c_str(), product) + L"</p>\n";
}

} // namespace WebAlbums::StdDirector
