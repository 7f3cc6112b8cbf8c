// The page writers of the standard web album layout: the common base of
// every page (PageDirector) and the page that shows one photo large
// (ImagePageDirector). The thumbnail pages and the albums that hold them
// are in StdThumbsPageDirector.h and StdThumbsContainerDirector.h.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Utils/Utils.h"
#include "WebAlbums/HtmlConverter.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <cstdint>

class WebAlbumBuilder;

namespace Data {
class ImageInstance;
class Section;
class SectionContentItem;
}

namespace Utils::UI {
class ProgressThread;
}

namespace WebAlbums {

class ConstructedFile;
class Directory;

namespace StdDirector {

class StdWebAlbumDirector;
class ThumbsPageDirector;

class PageDirector {
public:
    PageDirector(StdWebAlbumDirector& director, int32_t sectionID, Directory* directory);
    // Takes over the other page's director, section and folder.
    explicit PageDirector(const PageDirector& source);
    virtual ~PageDirector() = default;
    PageDirector& operator=(const PageDirector&) = delete;

    // Writes the page into its planned file and returns the file.
    virtual ConstructedFile* writePage() = 0;

    int32_t getSectionID() const { return sectionID; }
    Directory* getDirectory() const { return directory; }
    StdWebAlbumDirector& getDirector() const { return director; }

    // Attribute values: "&", quotes, "<" and ">" escaped.
    static tstring escapeAttribute(const tstring& value);

protected:
    // The page's section (assertion check: it exists).
    Data::Section& getSection() const;
    // Progress line 1: the section's name as plain text.
    void showSectionName(const Data::Section& section);
    // The document type, the character set, the style sheet and the
    // standard script.
    void writeHead();
    // The relative URL from this page's folder to a resource of the album.
    tstring getResourceURL(int number) const;
    // An image that could not be had in this creation: it is not shown.
    bool isLeftOut(const Data::SectionContentItem& item) const;
    // Plans a converted copy of the image in the folder and returns its
    // <img> tag (with the size it will have) as seen from this page.
    tstring getImageTag(Directory* folder, int32_t imageID, const ImageOutputOptions& options,
                        const tstring& altText);

    StdWebAlbumDirector& director;
    int32_t sectionID;
    Directory* directory;
    WebAlbumBuilder& builder;
    Utils::UI::ProgressThread* progress;
    WebAlbumLayoutOptions layout;
    tstring text;
    HtmlConverter converter{HtmlConverter::OUTPUT_HTML};
};

class ImagePageDirector : public PageDirector {
public:
    ImagePageDirector(ThumbsPageDirector& thumbsPage, const Data::ImageInstance& instance);

    // The page's file, planned on first use as "img%04d.html" with the
    // image id (made unique in the folder when the photo is shown twice).
    ConstructedFile* getPageFile();
    void setNeighbours(ConstructedFile* previous, ConstructedFile* next, const tstring& anchorName);
    ConstructedFile* writePage() override;

    int32_t getImageID() const { return imageID; }
    ThumbsPageDirector& getThumbsPage() const { return thumbsPage; }

private:
    ConstructedFile* pageFile = nullptr;
    ThumbsPageDirector& thumbsPage;
    int32_t imageID;
    ConstructedFile* previousPage = nullptr;
    ConstructedFile* nextPage = nullptr;
    tstring anchorName;
};

// Whether the text holds anything but spaces, tabs and line ends.
bool hasVisibleText(const tstring& text);

} // namespace StdDirector
} // namespace WebAlbums
