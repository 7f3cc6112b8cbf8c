/*
 * Splits a section's items into thumbnail pages and has them written in order. The split completes
 * before the first page is written, because navigation needs the page count and a photo links to
 * neighbours that may lie on another page. The photo pages are kept in one list for the whole
 * section, which the thumbnail pages index by image number.
 */
#include "WebAlbums/StdThumbsContainerDirector.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdThumbsPageDirector.h"
#include "WebAlbums/StdWebAlbumDirector.h"
#include "WebAlbums/WebAlbumBuilder.h"

namespace WebAlbums::StdDirector {

ThumbsContainerDirector::ThumbsContainerDirector(StdWebAlbumDirector& director, int32_t sectionID,
                                                 Directory* directory, ThumbsPageDirector* parentPage,
                                                 const tstring& titlePrefix)
    : PageDirector(director, sectionID, directory), parentPage(parentPage), titlePrefix(titlePrefix)
{
}

ThumbsContainerDirector::~ThumbsContainerDirector() = default;

ConstructedFile* ThumbsContainerDirector::writePage()
{
    // Planned before the pages are written, since they put their thumbnails into this folder.
    thumbnailsFolder = builder.addDirectory(directory, L"thumbnails");
    createPageDirectors();
    ConstructedFile* first = nullptr;
    for (const ThumbPage& page : thumbPages) {
        ConstructedFile* file = page.page->writePage();
        if (!first)
            first = file;
    }
    return first;
}

void ThumbsContainerDirector::createPageDirectors()
{
    SL_ASSERT(thumbPages.empty());
    Data::Section& section = getSection();
    Data::SectionLocker locker(section);
    const Data::Section::Contents& items = section.getContents(Data::CATEG_USED);
    showSectionName(section);

    // Counted beforehand so that the loop knows whether any image follows the one that fills a
    // page.
    int32_t numImages = 0;
    for (const Data::SectionContentItem* item : items)
        if (item->getItemType() == Data::SectionContentItem::IMAGE_INSTANCE && !isLeftOut(*item))
            ++numImages;

    const int32_t perPage = std::max(layout.thumbnailsPerPage, 1);
    auto page = std::make_shared<ThumbsPageDirector>(director, sectionID, directory, parentPage, titlePrefix);
    page->setContainer(this, 0);
    int32_t firstItem = 0;
    int32_t imageCounter = 0;
    int32_t index = 0;
    for (const Data::SectionContentItem* item : items) {
        if (item->getItemType() == Data::SectionContentItem::IMAGE_INSTANCE && !isLeftOut(*item)) {
            const auto* imgInst = dynamic_cast<const Data::ImageInstance*>(item);
            SL_ASSERT(imgInst != NULL);
            if (layout.includeLargeImages)
                imagePages.push_back(std::make_unique<ImagePageDirector>(*page, *imgInst));
            // With 12 per page, 30 images are cut after the 12th and 24th, while 24 images are cut
            // only after the 12th, so no page without images follows. Notes and sub-albums behind
            // the cut go to the next page.
            if (layout.splitIntoPages && (imageCounter + 1) % perPage == 0 && imageCounter + 1 < numImages) {
                thumbPages.push_back({page, firstItem, index});
                page = std::make_shared<ThumbsPageDirector>(director, sectionID, directory, parentPage, titlePrefix);
                page->setContainer(this, int32_t(thumbPages.size()));
                firstItem = index + 1;
            }
            ++imageCounter;
        }
        // Left-out images are counted here too, so the ranges match the item numbers of
        // ThumbsPageDirector::writePage.
        ++index;
    }
    // Added even when the section is empty, so an album has at least one page to link to.
    thumbPages.push_back({page, firstItem, int32_t(items.size())});
    SL_ASSERT(!thumbPages.empty());
}

} // namespace WebAlbums::StdDirector
