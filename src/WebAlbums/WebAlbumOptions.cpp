/*
 * Moves the web album choices between the preferences and memory. load and save use the same keys,
 * spread over the main node and its "Thumbnails" and "Large Images" children, so a key or node
 * changed in one must change in the other. A newly constructed WebAlbumLayoutOptions supplies the
 * layout values for entries that are not stored.
 */
#include "WebAlbums/WebAlbumOptions.h"

#include "Utils/FileUtils.h"
#include "Utils/Exceptions.h"
#include "WebAlbums/WebAlbumsFolder.h"

namespace fs = std::filesystem;

namespace WebAlbums {

namespace {

constexpr int32_t DEFAULT_THUMBNAIL_SIZE = 240;
constexpr int32_t DEFAULT_LARGE_WIDTH = 800;
constexpr int32_t DEFAULT_LARGE_HEIGHT = 600;
constexpr int32_t DEFAULT_QUALITY = 80;

// The fallbacks come from defaults and not from options, which may still hold the values of an
// earlier load.
void loadImageOptions(const Preferences& node, ImageOutputOptions& options, const ImageOutputOptions& defaults)
{
    options.loadResizeTo(node, defaults.useBox, defaults.maxSize, defaults.boxWidth, defaults.boxHeight,
                         defaults.formatSpec.fileFormat, defaults.formatSpec.jpegQuality);
}

// An empty path is not absolute, so a base directory that was never stored gives false here. The
// error_code overload makes an unreadable or missing path give false instead of throwing.
bool isExistingFolder(const fs::path& path)
{
    std::error_code error;
    return path.is_absolute() && fs::is_directory(path, error);
}

} // namespace

WebAlbumLayoutOptions::WebAlbumLayoutOptions()
{
    // With useBox at 0 the single maxSize applies; the large images use 1, and their box width and
    // height apply instead.
    thumbnailOptions.useBox = 0;
    thumbnailOptions.maxSize = DEFAULT_THUMBNAIL_SIZE;
    thumbnailOptions.formatSpec = FileFormatSpec(FMT_UNCHANGED, DEFAULT_QUALITY);
    largeImageOptions.useBox = 1;
    largeImageOptions.maxSize = 0;
    largeImageOptions.boxWidth = DEFAULT_LARGE_WIDTH;
    largeImageOptions.boxHeight = DEFAULT_LARGE_HEIGHT;
    largeImageOptions.formatSpec = FileFormatSpec(FMT_UNCHANGED, DEFAULT_QUALITY);
}

Preferences WebAlbumOptions::preferences()
{
    return Preferences(L"/Web Albums");
}

void WebAlbumOptions::load()
{
    const Preferences node = preferences();
    const Preferences thumbnails = node.node(L"Thumbnails");
    const Preferences large = node.node(L"Large Images");
    const WebAlbumLayoutOptions defaults;

    baseDirectory = Utils::pathFromText(node.get(L"Base Directory", L""));
    if (!isExistingFolder(baseDirectory)) {
        baseDirectory = getDefaultWebAlbumsFolder();
        try {
            Utils::createDirectoryPath(baseDirectory);
        } catch (const Utils::Exceptions::SLException&) {
            // The options sheet shows the folder; creating it is tried again
            // when the album is written.
        }
    }
    layout.splitIntoPages = node.getBoolean(L"Split Into Pages", defaults.splitIntoPages);
    // The lower bound of 1 keeps a stored zero or negative count out of the page layout.
    layout.thumbnailsPerPage = node.getIntInRange(L"Thumbnails Per Page", defaults.thumbnailsPerPage, 1, 1000);
    layout.placeSubalbumsFirst = node.getBoolean(L"Place Subalbums First", defaults.placeSubalbumsFirst);
    loadImageOptions(thumbnails, layout.thumbnailOptions, defaults.thumbnailOptions);
    // Stored under the "Thumbnails" child, unlike the count per page, which lies in the main node.
    layout.thumbnailsPerRow = thumbnails.getIntInRange(L"Thumbnails Per Row", defaults.thumbnailsPerRow, 1, 20);
    layout.includeLargeImages = large.getBoolean(L"Include Large Images", defaults.includeLargeImages);
    loadImageOptions(large, layout.largeImageOptions, defaults.largeImageOptions);
    layout.homeURL = node.get(L"Home URL", defaults.homeURL);
    // The range follows the ColorScheme enumeration, so a further scheme needs a higher bound here
    // too.
    layout.colorScheme = node.getIntInRange(L"Color Scheme", defaults.colorScheme, 0, 3);
    openInBrowser = node.getBoolean(L"Open In Browser", true);
    uploadToFTP = node.getBoolean(L"Upload To FTP", false);
}

void WebAlbumOptions::save() const
{
    const Preferences node = preferences();
    const Preferences thumbnails = node.node(L"Thumbnails");
    const Preferences large = node.node(L"Large Images");
    // Created before the first write and alive until the function ends, so it spans all the writes
    // below.
    Preferences::Batch batch;
    node.put(L"Base Directory", Utils::pathToText(baseDirectory));
    node.putBoolean(L"Split Into Pages", layout.splitIntoPages);
    node.putInt(L"Thumbnails Per Page", layout.thumbnailsPerPage);
    node.putBoolean(L"Place Subalbums First", layout.placeSubalbumsFirst);
    layout.thumbnailOptions.saveResizeTo(thumbnails);
    thumbnails.putInt(L"Thumbnails Per Row", layout.thumbnailsPerRow);
    large.putBoolean(L"Include Large Images", layout.includeLargeImages);
    layout.largeImageOptions.saveResizeTo(large);
    node.put(L"Home URL", layout.homeURL);
    node.putInt(L"Color Scheme", layout.colorScheme);
    node.putBoolean(L"Open In Browser", openInBrowser);
    node.putBoolean(L"Upload To FTP", uploadToFTP);
}

} // namespace WebAlbums
