/*
 * Reads and writes the user's print choices under the preferences node "/Print", with a child node
 * for each layout, and turns photo sizes into stored and displayed text. load and save use the
 * same node and key names, so a key changed in one must change in the other, and the fallbacks
 * load passes equal the initial values in the header. FULL_PAGE, with its negative sides, is
 * stored and read along the same path as a real size. The orientation helpers at the end stand
 * apart and hold no state.
 */
#include "Print/PrintOptions.h"

#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <charconv>
#include <cmath>
#include <string>

namespace Print {

// The array holds PHOTO_SIZES_COUNT sizes plus the closing 0 x 0, so adding a size means raising
// the count too. The inch sizes are written longer side first.
const PhotoSize PHOTO_SIZES[PHOTO_SIZES_COUNT + 1] = {
    PrintOptions::FULL_PAGE, {10, 8}, {7, 5}, {6, 4}, {5, 3.5f}, {3, 2}, {0, 0},
};

namespace {

constexpr PhotoSize DEFAULT_PHOTOS_SIZE{6, 4};

void loadFooter(const Preferences& node, FooterOptions& footer)
{
    footer.showPageNumbers = node.getBoolean(L"Show Page Numbers", false);
    footer.showCurrentDate = node.getBoolean(L"Show Current Date", false);
}

void saveFooter(const Preferences& node, const FooterOptions& footer)
{
    node.putBoolean(L"Show Page Numbers", footer.showPageNumbers);
    node.putBoolean(L"Show Current Date", footer.showCurrentDate);
}

// One number of a stored size, as "%f" reads it: leading blanks and a sign
// allowed.
const char* parseNumber(const char* first, const char* last, float& value)
{
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    if (first != last && *first == '+')
        ++first;
    // from_chars takes no leading blank or plus, so both are skipped before it, and it ignores the
    // locale. It also reads "inf" and "nan", which isUsableSize turns away later. The result
    // points just past the number, or is null when none was read or it does not fit a float.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() ? end : nullptr;
}

bool isUsableSize(const PhotoSize& size)
{
    // FULL_PAGE is -1 x -1 and would fail the test for positive sides, so it has to be let through
    // first.
    if (size == PrintOptions::FULL_PAGE)
        return true;
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
           size.height > 0;
}

tstring inchesText(float value)
{
    // Whole inches lose their decimal: 10 gives 10" while 3.5 gives 3.5".
    if (value == std::floor(value))
        return Utils::formatted(L"%d\"", int(value));
    return Utils::formatted(L"%0.1f\"", double(value));
}

} // namespace

void PrintOptions::load()
{
    const Preferences print(L"/Print");
    // The limits 0 and 2 are the first and last Layout values; a new layout needs a higher limit
    // here and a case in getFooter.
    layout = print.getIntInRange(L"Layout", LAYOUT_INDIVIDUAL_PHOTOS, 0, 2);

    const Preferences sheet = print.node(L"Contact Sheet");
    contactSheet.photosPerRow = sheet.getIntInRange(L"Photos Per Row", 4, 1, 9);
    contactSheet.showAlbumTitles = sheet.getBoolean(L"Show Album Titles", false);
    contactSheet.showDescription = sheet.getBoolean(L"Show Description", true);
    contactSheet.showDate = sheet.getBoolean(L"Show Date", false);
    contactSheet.showFilename = sheet.getBoolean(L"Show Filename", true);
    loadFooter(sheet, contactSheet.footer);

    const Preferences photos = print.node(L"Individual Photos");
    individualPhotos.photosSize = parsePhotosSize(photos.get(L"Photos Size", L""));
    individualPhotos.allowRotatingPhotos = photos.getBoolean(L"Allow Rotating Photos", true);
    individualPhotos.cropPhotosToFit = photos.getBoolean(L"Crop Photos To Fit", true);
    individualPhotos.copiesPerPhoto = photos.getIntInRange(L"Copies Per Photo", 1, 1, 9);
    loadFooter(photos, individualPhotos.footer);

    const Preferences album = print.node(L"Printed Album");
    printedAlbum.showAlbumTitles = album.getBoolean(L"Show Album Titles", true);
    printedAlbum.showAlbumNotes = album.getBoolean(L"Show Album Notes", true);
    printedAlbum.showDescription = album.getBoolean(L"Show Description", true);
    printedAlbum.showDate = album.getBoolean(L"Show Date", false);
    printedAlbum.showFilename = album.getBoolean(L"Show Filename", false);
    printedAlbum.showNotes = album.getBoolean(L"Show Notes", true);
    loadFooter(album, printedAlbum.footer);
}

void PrintOptions::save() const
{
    Preferences::Batch batch;
    const Preferences print(L"/Print");
    print.putInt(L"Layout", layout);

    const Preferences sheet = print.node(L"Contact Sheet");
    sheet.putInt(L"Photos Per Row", contactSheet.photosPerRow);
    sheet.putBoolean(L"Show Album Titles", contactSheet.showAlbumTitles);
    sheet.putBoolean(L"Show Description", contactSheet.showDescription);
    sheet.putBoolean(L"Show Date", contactSheet.showDate);
    sheet.putBoolean(L"Show Filename", contactSheet.showFilename);
    saveFooter(sheet, contactSheet.footer);

    const Preferences photos = print.node(L"Individual Photos");
    photos.put(L"Photos Size", formatPhotosSize(individualPhotos.photosSize));
    photos.putBoolean(L"Allow Rotating Photos", individualPhotos.allowRotatingPhotos);
    photos.putBoolean(L"Crop Photos To Fit", individualPhotos.cropPhotosToFit);
    photos.putInt(L"Copies Per Photo", individualPhotos.copiesPerPhoto);
    saveFooter(photos, individualPhotos.footer);

    const Preferences album = print.node(L"Printed Album");
    album.putBoolean(L"Show Album Titles", printedAlbum.showAlbumTitles);
    album.putBoolean(L"Show Album Notes", printedAlbum.showAlbumNotes);
    album.putBoolean(L"Show Description", printedAlbum.showDescription);
    album.putBoolean(L"Show Date", printedAlbum.showDate);
    album.putBoolean(L"Show Filename", printedAlbum.showFilename);
    album.putBoolean(L"Show Notes", printedAlbum.showNotes);
    saveFooter(album, printedAlbum.footer);
}

FooterOptions& PrintOptions::getFooter()
{
    // Casting const away is allowed because this overload runs on an object that is not const.
    return const_cast<FooterOptions&>(static_cast<const PrintOptions*>(this)->getFooter());
}

const FooterOptions& PrintOptions::getFooter() const
{
    switch (layout) {
    case LAYOUT_CONTACT_SHEET:
        return contactSheet.footer;
    case LAYOUT_INDIVIDUAL_PHOTOS:
        return individualPhotos.footer;
    case LAYOUT_PRINTED_ALBUM:
        return printedAlbum.footer;
    }
    SL_ASSERT(false);
    return contactSheet.footer;
}

tstring PrintOptions::formatPhotosSize(const PhotoSize& size)
{
    char buffer[64];
    char* p = buffer;
    char* const end = buffer + sizeof buffer;
    // One place is held back from the first number for the comma. One decimal is enough for the
    // offered sizes: 5 x 3.5 becomes "5.0,3.5" and FULL_PAGE "-1.0,-1.0", and both read back
    // exactly.
    p = std::to_chars(p, end - 1, size.width, std::chars_format::fixed, 1).ptr;
    *p++ = ',';
    p = std::to_chars(p, end, size.height, std::chars_format::fixed, 1).ptr;
    return tstring(buffer, p);
}

PhotoSize PrintOptions::parsePhotosSize(const tstring& text)
{
    std::string narrow;
    for (wchar_t c : text) {
        // Refused before narrowing, because cutting a wide character down to a char could turn it
        // into a digit or a comma.
        if (c > 0x7f)
            return DEFAULT_PHOTOS_SIZE;
        narrow += char(c);
    }
    const char* const last = narrow.data() + narrow.size();
    PhotoSize size;
    const char* p = parseNumber(narrow.data(), last, size.width);
    // The comma must follow the first number directly: "6 ,4" gives the default, while "6, 4" is
    // read, as parseNumber skips blanks.
    if (!p || p == last || *p != ',')
        return DEFAULT_PHOTOS_SIZE;
    if (!parseNumber(p + 1, last, size.height))
        return DEFAULT_PHOTOS_SIZE;
    return isUsableSize(size) ? size : DEFAULT_PHOTOS_SIZE;
}

tstring getPhotoSizeText(const PhotoSize& size)
{
    if (size == PrintOptions::FULL_PAGE)
        return Utils::StringTable::load(415);
    return inchesText(size.width) + L" x " + inchesText(size.height);
}

bool orientationsDiffer(const QSizeF& a, const QSizeF& b)
{
    return orientationsDiffer(a, b.width(), b.height());
}

bool orientationsDiffer(const QSizeF& a, double width, double height)
{
    if (a.width() == a.height() || width == height)
        return false;
    // A 6 x 4 photo against an 8.5 x 11 page compares true with false, so they differ.
    return (a.height() < a.width()) != (height < width);
}

} // namespace Print
