// One thumbnail page of an album: the albums navigation, the pages
// navigation, a table of thumbnails with their captions, the album's notes
// and its sub-albums, each linking to its own first page.
#pragma once

#include "WebAlbums/StdPageDirector.h"

#include <vector>

namespace WebAlbums::StdDirector {

class ThumbsContainerDirector;

class ThumbsPageDirector : public PageDirector {
public:
    ThumbsPageDirector(StdWebAlbumDirector& director, int32_t sectionID, Directory* directory,
                       ThumbsPageDirector* parentPage, const tstring& titlePrefix);

    void setContainer(ThumbsContainerDirector* container, int32_t pageIndex);
    ConstructedFile* writePage() override;

    // The relative URL of this page from the folder; the page's file is
    // planned on first use ("index.html", "index2.html", ...).
    tstring getPageURL(const Directory* from);
    ConstructedFile* getPageFile();
    // The section's name as page-safe plain text.
    tstring getSectionTitle() const;
    int32_t getPageIndex() const { return pageIndex; }

private:
    void writeItems();
    void writeImage(const Data::ImageInstance& instance, int32_t imageIndex, int32_t imageNumber);
    void writeInlineNote(const tstring& note);
    void writeSubalbum(int32_t subsectionID);
    void writeAlbumsNavigation();
    void writePagesNavigation();
    void writePageLink(int32_t page);
    void closeImagesRow();
    void addSeparatorRow();
    void startFullWidthRow();
    void endFullWidthRow();
    void writeFooter();

    ConstructedFile* pageFile = nullptr;
    ThumbsPageDirector* parentPage;
    tstring title;
    ThumbsContainerDirector* container = nullptr;
    int32_t pageIndex = 0;
    int32_t numImagesInRow = 0;
    std::vector<tstring> captions;
    bool atTableStart = true;
    bool separatorWritten = false;
};

} // namespace WebAlbums::StdDirector
