/*
 * Plans the standard layout of a web album. buildAlbum adds the "common" folder to the builder's
 * plan, then the shared images and scripts, then the style sheet, and last lets a container
 * director lay out the album's pages from the root section down. The order matters, because
 * getResource hands the pages the file pointers that the earlier steps stored in this object. The
 * style sheet is a template read from the data folder, whose fields are replaced by the cell width
 * and the colours of the chosen scheme. Nothing is written to the album folder here; the result is
 * the start page within the plan.
 */
#include "WebAlbums/StdWebAlbumDirector.h"

#include "Utils/Buffer.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdThumbsContainerDirector.h"
#include "WebAlbums/WebAlbumBuilder.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <algorithm>
#include <array>

namespace WebAlbums::StdDirector {

namespace {

namespace fs = std::filesystem;

// Empty until setDataFolder fills it, and getDataFilePath takes empty to mean the program's own
// folder. A static inside a function is made on first use, so the order in which the program's
// globals start up does not matter.
fs::path& dataFolder()
{
    static fs::path folder;
    return folder;
}

std::function<void()>& itemHook()
{
    static std::function<void()> hook;
    return hook;
}

// The colours of a scheme, in the order of FIELDS.
constexpr std::array<const wchar_t*, 11> FIELDS = {
    L"{#BG_COLOR}",          L"{#FG_COLOR}",        L"{#HEADING_COLOR}",      L"{#INOTE_BG_COLOR}",
    L"{#INOTE_FG_COLOR}",    L"{#INOTE_BORDER_COLOR}", L"{#THUMBS_NAV_FG_COLOR}", L"{#IMAGE_NAV_FG_COLOR}",
    L"{#NOTES_BG_COLOR}",    L"{#NOTES_BORDER_COLOR}", L"{#SECTION_HEADER_FG_COLOR}",
};

// The row is the scheme's number and the column is the index in FIELDS, so the two tables must be
// changed together. Scheme 0 thus puts #F0F0F0 in place of {#BG_COLOR} and #700000 in place of
// {#HEADING_COLOR}.
constexpr std::array<std::array<const wchar_t*, 11>, 4> SCHEMES = {{
    // Gray
    {L"#F0F0F0", L"black", L"#700000", L"#DDDDDD", L"black", L"#A0A0A0", L"black", L"black", L"#D3D3D3",
     L"#A0A0A0", L"#007D48"},
    // Black
    {L"black", L"white", L"#AAAAFF", L"#707070", L"white", L"white", L"#CCCCCC", L"#CCCCCC", L"#707070", L"white",
     L"#66FFFF"},
    // Green
    {L"#D3FF00", L"black", L"#9F004D", L"#F4FFBF", L"black", L"#748C00", L"black", L"black", L"#F4FFBF",
     L"#748C00", L"#E3006D"},
    // Orange
    {L"#FFCC00", L"black", L"#82006C", L"#FFF2BF", L"black", L"#B38F00", L"black", L"black", L"#FFF2BF",
     L"#B38F00", L"#0082A3"},
}};

Logging::Category fieldCategory()
{
    static const auto category = Logging::getCategory("StdWebAlbumDirector::replaceField");
    return category;
}

} // namespace

void StdWebAlbumDirector::setItemHook(std::function<void()> hook)
{
    itemHook() = std::move(hook);
}

void StdWebAlbumDirector::runItemHook()
{
    if (itemHook())
        itemHook()();
}

fs::path StdWebAlbumDirector::getDataFilePath(const fs::path& name)
{
    if (!dataFolder().empty())
        return dataFolder() / name;
    return Utils::getProgramDataPath(fs::path("WebAlbums") / name);
}

void StdWebAlbumDirector::setDataFolder(const fs::path& folder)
{
    dataFolder() = folder;
}

CopiedFile* StdWebAlbumDirector::addResourceCopy(const fs::path& source, Directory* folder, const tstring& name)
{
    // The "false" accepts another name when the one asked for is taken, so links must be made from
    // the returned file and not from the name passed in.
    return builder.addCopiedFile(source, folder, name, false);
}

ConstructedFile* StdWebAlbumDirector::buildAlbum()
{
    if (progress)
        progress->setLine(0, IDS_PREPARING_TO_CREATE_FILES);
    Directory* common = builder.addDirectory(builder.getRoot(), L"common");
    // The navigation images lie in "common" whatever the scheme, so that the
    // pages never change with it: the Black scheme takes the light set of
    // the data folder's "White" under the same names, and a change of scheme
    // rewrites only the style sheet and these images.
    Directory* imageFolder = common;
    // An empty path adds nothing when joined: the other schemes read "arrow_up.gif" and the Black
    // one "White/arrow_up.gif", both below the data folder.
    fs::path imageSource;
    if (layout.colorScheme == WebAlbumLayoutOptions::COLOR_BLACK)
        imageSource = "White";

    // Each shared file is planned once per director, so a second buildAlbum on the same object
    // trips these checks.
    SL_ASSERT(blankImage == NULL);
    blankImage = addResourceCopy(getDataFilePath("blank.gif"), common, L"blank.gif");
    SL_ASSERT(albumsNavSeparator == NULL);
    albumsNavSeparator = addResourceCopy(getDataFilePath(imageSource / "albums_nav_separator.gif"), imageFolder,
                                         L"albums_nav_separator.gif");
    SL_ASSERT(arrowUpImage == NULL);
    arrowUpImage = addResourceCopy(getDataFilePath(imageSource / "arrow_up.gif"), imageFolder, L"arrow_up.gif");
    SL_ASSERT(arrowLeftImage == NULL);
    arrowLeftImage = addResourceCopy(getDataFilePath(imageSource / "arrow_left.gif"), imageFolder, L"arrow_left.gif");
    SL_ASSERT(arrowRightImage == NULL);
    arrowRightImage =
        addResourceCopy(getDataFilePath(imageSource / "arrow_right.gif"), imageFolder, L"arrow_right.gif");
    SL_ASSERT(stdJavascriptFile == NULL);
    stdJavascriptFile = addResourceCopy(getDataFilePath("std.js"), common, L"std.js");
    SL_ASSERT(indexJavascriptFile == NULL);
    indexJavascriptFile = addResourceCopy(getDataFilePath("index_page.js"), common, L"index_page.js");

    createStyleSheet(common);

    ThumbsContainerDirector album(*this, builder.getSectionID(), builder.getRoot(), nullptr, tstring());
    return album.writePage();
}

GeneratedFile* StdWebAlbumDirector::getResource(int number) const
{
    // The pointers are null until buildAlbum and createStyleSheet have set them; asking for a
    // known number too early gives null without an assertion.
    switch (number) {
    case RES_STYLESHEET:
        return stylesheetFile;
    case RES_STD_JAVASCRIPT:
        return stdJavascriptFile;
    case RES_INDEX_JAVASCRIPT:
        return indexJavascriptFile;
    case RES_BLANK_IMAGE:
        return blankImage;
    case RES_ALBUMS_NAV_SEPARATOR:
        return albumsNavSeparator;
    case RES_ARROW_UP:
        return arrowUpImage;
    case RES_ARROW_LEFT:
        return arrowLeftImage;
    case RES_ARROW_RIGHT:
        return arrowRightImage;
    default:
        SL_ASSERT(false);
        return nullptr;
    }
}

void StdWebAlbumDirector::createStyleSheet(Directory* common)
{
    SL_ASSERT(stylesheetFile == NULL);
    const fs::path templatePath = getDataFilePath("template_style.css");
    Utils::Buffer bytes;
    try {
        Utils::readFile(templatePath, bytes);
    } catch (const Utils::Exceptions::SystemException& e) {
        // The dialog's only answer ends the album.
        ErrorHandler::reportException(e, IDS_CANT_READ_FILE, Utils::pathToText(templatePath));
        // Passes the read failure on in the form in which a cancel surfaces, so the callers
        // unwind. The style sheet comes before the pages, hence no page has been planned yet.
        throw Utils::Exceptions::ActivityException(tstring(), &e, Utils::Exceptions::REASON_OTHER_ERROR);
    }
    tstring text = Utils::fromUtf8(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length()));

    // At least one per row, so that the division cannot meet zero. It drops the remainder: three
    // per row give 33% and six give 16%, so the cells of a row never add up to more than the full
    // width.
    const int32_t perRow = std::max(layout.thumbnailsPerRow, 1);
    replaceField(L"{#CELL_WIDTH}", Utils::formatted(L"%d%%", 100 / perRow), text, templatePath);
    // A scheme number outside the table skips the colours and leaves their fields in the text as
    // they stand.
    if (layout.colorScheme >= 0 && layout.colorScheme < int32_t(SCHEMES.size())) {
        const auto& colours = SCHEMES[size_t(layout.colorScheme)];
        for (size_t i = 0; i < FIELDS.size(); ++i)
            replaceField(FIELDS[i], colours[i], text, templatePath);
    }

    stylesheetFile = builder.addConstructedFile(common, L"style.css", false);
    stylesheetFile->setText(text);
}

void StdWebAlbumDirector::replaceField(const tstring& field, const tstring& value, tstring& text,
                                       const fs::path& templatePath)
{
    // The search stops at the first occurrence, so a field that stands twice in the template keeps
    // its second copy.
    const size_t at = text.find(field);
    if (at == tstring::npos) {
        Logging::warn(fieldCategory(), L"Can't find %s in \"%s\"", field, Utils::pathToText(templatePath));
        return;
    }
    text.replace(at, field.size(), value);
}

} // namespace WebAlbums::StdDirector
