// One album or sub-album of the standard web album layout: its items split
// into thumbnail pages, its "thumbnails" folder, and the photo pages of its
// images when large images are included.
#pragma once

#include "WebAlbums/StdPageDirector.h"

#include <memory>
#include <vector>

namespace WebAlbums::StdDirector {

class ThumbsPageDirector;

class ThumbsContainerDirector : public PageDirector {
public:
    struct ThumbPage {
        std::shared_ptr<ThumbsPageDirector> page;
        // The page's items, by index among the section's items: from the
        // first through the last (the image that completes the page, or
        // the number of items for the album's last page).
        int32_t firstItem = 0;
        int32_t lastItem = 0;
    };

    ThumbsContainerDirector(StdWebAlbumDirector& director, int32_t sectionID, Directory* directory,
                            ThumbsPageDirector* parentPage, const tstring& titlePrefix);
    ~ThumbsContainerDirector() override;

    // Writes every thumbnail page (and through them the photo pages and the
    // sub-albums); returns the first page's file.
    ConstructedFile* writePage() override;
    // Splits the section's items into pages.
    void createPageDirectors();

    const std::vector<ThumbPage>& getThumbPages() const { return thumbPages; }
    const std::vector<std::unique_ptr<ImagePageDirector>>& getAllImagePages() const { return imagePages; }
    Directory* getThumbnailsFolder() const { return thumbnailsFolder; }

private:
    ThumbsPageDirector* parentPage;
    tstring titlePrefix;
    std::vector<ThumbPage> thumbPages;
    std::vector<std::unique_ptr<ImagePageDirector>> imagePages;
    Directory* thumbnailsFolder = nullptr;
};

} // namespace WebAlbums::StdDirector
