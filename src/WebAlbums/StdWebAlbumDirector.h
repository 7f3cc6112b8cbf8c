// The planner of a web album's pages. A director walks the album section
// and lays the whole album out in the builder's plan: folders, pages with
// their complete HTML text, copies of the program's scripts and images, and
// the photos still to be converted. It writes nothing to disk; the builder
// then writes only what changed.
//
// The standard layout (StdWebAlbumDirector): a folder "common" with the
// style sheet, the scripts and the navigation images; in the album folder
// the thumbnail pages "index.html", "index2.html", ... with a "thumbnails"
// folder, one page per photo ("img0001.html", ...) beside the large images
// when these are included, and a folder per sub-album laid out the same
// way. Every link is relative and percent-encoded, so it works whatever the
// album and photo names hold.
//
// User-interface thread only, inside the creator's progress session; a
// cancel surfaces as ActivityException at the next item.
#pragma once

#include "Utils/Utils.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <filesystem>
#include <functional>

class WebAlbumBuilder;

namespace Utils::UI {
class ProgressThread;
}

namespace WebAlbums {

class ConstructedFile;
class CopiedFile;
class Directory;
class GeneratedFile;

class WebAlbumDirector {
public:
    WebAlbumDirector(WebAlbumBuilder& builder, const WebAlbumLayoutOptions& layout,
                     Utils::UI::ProgressThread* progress)
        : builder(builder), layout(layout), progress(progress)
    {
    }
    virtual ~WebAlbumDirector() = default;
    WebAlbumDirector(const WebAlbumDirector&) = delete;
    WebAlbumDirector& operator=(const WebAlbumDirector&) = delete;

    // Lays the album out in the builder's plan (examineOutputFolder has
    // run); returns the album's start page.
    virtual ConstructedFile* buildAlbum() = 0;

    WebAlbumBuilder& getBuilder() const { return builder; }
    const WebAlbumLayoutOptions& getLayout() const { return layout; }
    Utils::UI::ProgressThread* getProgress() const { return progress; }

protected:
    WebAlbumBuilder& builder;
    WebAlbumLayoutOptions layout;
    Utils::UI::ProgressThread* progress;
};

namespace StdDirector {

class StdWebAlbumDirector : public WebAlbumDirector {
public:
    // The shared files of the album, as the pages link to them.
    enum Resource {
        RES_STYLESHEET = 0,
        RES_STD_JAVASCRIPT = 1,
        RES_INDEX_JAVASCRIPT = 2,
        RES_BLANK_IMAGE = 3,
        RES_ALBUMS_NAV_SEPARATOR = 4,
        RES_ARROW_UP = 5,
        RES_ARROW_LEFT = 6,
        RES_ARROW_RIGHT = 7,
    };

    using WebAlbumDirector::WebAlbumDirector;

    ConstructedFile* buildAlbum() override;

    // The file of a resource (assertion check "false" for another number).
    GeneratedFile* getResource(int number) const;

    // Makes "style.css" in the folder from the program's template, with the
    // colour scheme's colours and the width of a thumbnail cell.
    void createStyleSheet(Directory* common);
    // The field's first occurrence in the text becomes the value; a missing
    // field is logged with the template's path.
    static void replaceField(const tstring& field, const tstring& value, tstring& text,
                             const std::filesystem::path& templatePath);

    // The program's data file of the web albums (under "WebAlbums").
    static std::filesystem::path getDataFilePath(const std::filesystem::path& name);
    // Tests: a folder of their own in place of the program's "WebAlbums"
    // (empty: the program's again).
    static void setDataFolder(const std::filesystem::path& folder);

    // Tests: called before each item of a thumbnail page is written.
    static void setItemHook(std::function<void()> hook);
    static void runItemHook();

private:
    CopiedFile* addResourceCopy(const std::filesystem::path& source, Directory* folder, const tstring& name);

    ConstructedFile* stylesheetFile = nullptr;
    CopiedFile* stdJavascriptFile = nullptr;
    CopiedFile* indexJavascriptFile = nullptr;
    CopiedFile* blankImage = nullptr;
    CopiedFile* albumsNavSeparator = nullptr;
    CopiedFile* arrowUpImage = nullptr;
    CopiedFile* arrowLeftImage = nullptr;
    CopiedFile* arrowRightImage = nullptr;
};

} // namespace StdDirector
} // namespace WebAlbums
