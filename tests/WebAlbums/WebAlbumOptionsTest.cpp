/*
 * Checks how the web album options pass between the preferences and a WebAlbumOptions object. The
 * table test stores raw values in the preferences nodes, loads a fresh object and checks its
 * fields, then saves defaults again so that one row's values do not reach the next. The other test
 * goes the opposite way: it saves changed fields, reads them through a second object and looks at
 * two of the stored texts. Both tests work on the same preferences nodes, so the order of storing,
 * loading and saving decides what each check sees.
 */
#include "WebAlbums/WebAlbumOptions.h"

#include "Utils/FileUtils.h"
#include "WebAlbums/WebAlbumsFolder.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using WebAlbums::WebAlbumOptions;

namespace {

// With no name this is the options' own node; with one, the node of that name below it, which
// holds the texts for one kind of image.
Preferences node(const tstring& child = L"")
{
    return child.empty() ? WebAlbumOptions::preferences() : WebAlbumOptions::preferences().node(child);
}

TEST(WebAlbumOptions, StoredValuesReadAsTheTablesSay)
{
    Testing::TempDir folder;
    // store runs before the load and check after it, on the loaded object; what names the row in a
    // failure.
    struct Case {
        const char* what;
        std::function<void()> store;
        std::function<void(const WebAlbumOptions&)> check;
    };
    // The rows' lambdas hold this path and the temporary folder by reference, so both are declared
    // before the table and outlive it.
    const fs::path defaultFolder = WebAlbums::getDefaultWebAlbumsFolder();
    const Case cases[] = {
        {"first start: the defaults", [] {},
         [&](const WebAlbumOptions& o) {
             EXPECT_EQ(o.baseDirectory, defaultFolder);
             // The folder has to exist on disk after the load, not just be named by the option.
             EXPECT_TRUE(fs::is_directory(defaultFolder));
             EXPECT_TRUE(o.layout.splitIntoPages);
             EXPECT_EQ(o.layout.thumbnailsPerPage, 30);
             EXPECT_TRUE(o.layout.placeSubalbumsFirst);
             EXPECT_EQ(o.layout.thumbnailOptions.useBox, 0);
             EXPECT_EQ(o.layout.thumbnailOptions.maxSize, 240);
             EXPECT_EQ(o.layout.thumbnailOptions.formatSpec, FileFormatSpec(FMT_UNCHANGED, 80));
             EXPECT_EQ(o.layout.thumbnailsPerRow, 3);
             EXPECT_TRUE(o.layout.includeLargeImages);
             EXPECT_EQ(o.layout.largeImageOptions, ImageOutputOptions(800, 600));
             EXPECT_EQ(o.layout.largeImageOptions.formatSpec.jpegQuality, 80);
             EXPECT_EQ(o.layout.homeURL, L"");
             EXPECT_EQ(o.layout.colorScheme, 0);
             EXPECT_TRUE(o.openInBrowser);
             EXPECT_FALSE(o.uploadToFTP);
         }},
        {"out-of-range numbers read as their defaults, written back",
         [] {
             // Each number lies outside its range: 0 pictures to a page, colour scheme 4 and 25
             // pictures to a row.
             node().putInt(L"Thumbnails Per Page", 0);
             node().putInt(L"Color Scheme", 4);
             node(L"Thumbnails").putInt(L"Thumbnails Per Row", 25);
         },
         [](const WebAlbumOptions& o) {
             EXPECT_EQ(o.layout.thumbnailsPerPage, 30);
             EXPECT_EQ(o.layout.colorScheme, 0);
             EXPECT_EQ(o.layout.thumbnailsPerRow, 3);
             // No save has run since the row stored its numbers, so the corrected text can only
             // come from the load itself. The empty fallback makes a missing entry fail too.
             EXPECT_EQ(node().get(L"Thumbnails Per Page", L""), L"30");
             EXPECT_EQ(node().get(L"Color Scheme", L""), L"0");
             EXPECT_EQ(node(L"Thumbnails").get(L"Thumbnails Per Row", L""), L"3");
         }},
        {"1001 thumbnails per page", [] { node().putInt(L"Thumbnails Per Page", 1001); },
         [](const WebAlbumOptions& o) { EXPECT_EQ(o.layout.thumbnailsPerPage, 30); }},
        {"a deleted base folder gives the default, which is created",
         [&] { node().put(L"Base Directory", Utils::pathToText(folder / "deleted")); },
         [&](const WebAlbumOptions& o) {
             EXPECT_EQ(o.baseDirectory, defaultFolder);
             EXPECT_TRUE(fs::is_directory(defaultFolder));
         }},
        {"a relative base folder gives the default", [] { node().put(L"Base Directory", L"."); },
         [&](const WebAlbumOptions& o) { EXPECT_EQ(o.baseDirectory, defaultFolder); }},
        {"a file as the base folder gives the default",
         [&] { node().put(L"Base Directory", Utils::pathToText(folder.writeFile("file", "x"))); },
         [&](const WebAlbumOptions& o) { EXPECT_EQ(o.baseDirectory, defaultFolder); }},
        {"an existing base folder is kept", [&] { node().put(L"Base Directory", Utils::pathToText(folder.path())); },
         [&](const WebAlbumOptions& o) { EXPECT_EQ(o.baseDirectory, folder.path()); }},
        {"resize texts that are not valid give the defaults",
         [] {
             node(L"Thumbnails").put(L"Resize To", L"0");
             node(L"Large Images").put(L"Resize To", L"0,600");
         },
         [](const WebAlbumOptions& o) {
             EXPECT_EQ(o.layout.thumbnailOptions.maxSize, 240);
             // One bad number rejects the whole text: from "0,600" the height 600 is not kept, and
             // both sides return to 800 by 600.
             EXPECT_EQ(o.layout.largeImageOptions, ImageOutputOptions(800, 600));
         }},
        {"valid resize texts", [] {
             // A single number sets maxSize, and -1 is accepted where 0 was not; two numbers are
             // the width and height of a box.
             node(L"Thumbnails").put(L"Resize To", L"-1");
             node(L"Large Images").put(L"Resize To", L"1024,768");
         },
         [](const WebAlbumOptions& o) {
             EXPECT_EQ(o.layout.thumbnailOptions.maxSize, -1);
             EXPECT_EQ(o.layout.largeImageOptions, ImageOutputOptions(1024, 768));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        WebAlbumOptions options;
        options.load();
        c.check(options);
        // Clean for the next case.
        WebAlbumOptions defaults;
        // Loading first keeps the two fields not reset below, openInBrowser and uploadToFTP, as
        // they are stored.
        defaults.load();
        defaults.baseDirectory = defaultFolder;
        defaults.layout = WebAlbums::WebAlbumLayoutOptions();
        defaults.save();
    }
}

// Each value set here differs from the default the table test expects, so a field that the save or
// the load left out would show up as a mismatch.
TEST(WebAlbumOptions, SavedOptionsReadBack)
{
    Testing::TempDir folder;
    WebAlbumOptions options;
    options.load();
    options.baseDirectory = folder.path();
    options.layout.splitIntoPages = false;
    options.layout.thumbnailsPerPage = 12;
    options.layout.placeSubalbumsFirst = false;
    options.layout.thumbnailOptions = ImageOutputOptions(160, 120);
    // Set after the line above, which replaces the whole structure, format included.
    options.layout.thumbnailOptions.formatSpec = FileFormatSpec(FMT_PNG, 55);
    options.layout.thumbnailsPerRow = 5;
    options.layout.includeLargeImages = false;
    options.layout.largeImageOptions.useBox = 0;
    options.layout.largeImageOptions.maxSize = 1200;
    options.layout.homeURL = L"https://example.org/";
    options.layout.colorScheme = 3;
    options.openInBrowser = false;
    options.uploadToFTP = true;
    options.save();
    // A second object, so the values can come only from the preferences and not from the one that
    // saved them.
    WebAlbumOptions read;
    read.load();
    EXPECT_EQ(read.baseDirectory, folder.path());
    EXPECT_FALSE(read.layout.splitIntoPages);
    EXPECT_EQ(read.layout.thumbnailsPerPage, 12);
    EXPECT_FALSE(read.layout.placeSubalbumsFirst);
    EXPECT_EQ(read.layout.thumbnailOptions, options.layout.thumbnailOptions);
    EXPECT_EQ(read.layout.thumbnailsPerRow, 5);
    EXPECT_FALSE(read.layout.includeLargeImages);
    EXPECT_EQ(read.layout.largeImageOptions, options.layout.largeImageOptions);
    EXPECT_EQ(read.layout.homeURL, L"https://example.org/");
    EXPECT_EQ(read.layout.colorScheme, 3);
    EXPECT_FALSE(read.openInBrowser);
    EXPECT_TRUE(read.uploadToFTP);
    EXPECT_EQ(node().get(L"Split Into Pages", L""), L"false");
    EXPECT_EQ(node(L"Thumbnails").get(L"Resize To", L""), L"160,120");
}

} // namespace
