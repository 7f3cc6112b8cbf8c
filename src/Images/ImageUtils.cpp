/*
 * Maps file names to image formats and works out the size, format and estimated bytes of converted
 * output. Everything rests on FileFormatTable, indexed by ImageFileFormat: names are turned into a
 * key such as "/jpg/" and searched for in its extension lists. getOutputSizeAndFormat combines
 * fitSize, outputFormat and the estimates, while adjustPathExtension uses the same outputFormat,
 * so a renamed path agrees with the format encoded. The lookups leave the caller's format
 * untouched when they fail, and callers here rely on that.
 */
#include "Images/ImageUtils.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <cwctype>
#include <iterator>

// Row order must follow the ImageFileFormat values. The slashes around each extension let a search
// match whole words only, and the first extension of a list is the one given to new files. The
// last row's null list ends the search in formatOfKey.
const FileFormatRow FileFormatTable[NUM_IMAGE_FILE_FORMATS + 1] = {
    {0, -1, nullptr, 0, nullptr, nullptr},
    {10, -1, L"JPEG", 8440, L"/jpg/jpeg/jpe/thm/", L"OrvanelPhotoAlbum.jpeg.1"},
    {2, 290, L"GIF", 8441, L"/gif/", L"OrvanelPhotoAlbum.gif.1"},
    {75, 1161, L"PNG", 8442, L"/png/", L"OrvanelPhotoAlbum.png.1"},
    {6, 3000, L"BMP", 8443, L"/bmp/", L"OrvanelPhotoAlbum.bmp.1"},
    {17, 1919, L"TIFF", 8444, L"/tif/tiff/", L"OrvanelPhotoAlbum.tiff.1"},
    {15, -1, L"WMF", 8445, L"/wmf/", L"OrvanelPhotoAlbum.wmf.1"},
    {116, -1, L"EMF", 8446, L"/emf/", L"OrvanelPhotoAlbum.emf.1"},
    {1, 3000, L"PCX", 8447, L"/pcx/", L"OrvanelPhotoAlbum.pcx.1"},
    {4, 3000, L"TGA", 8448, L"/tga/", L"OrvanelPhotoAlbum.tga.1"},
    {107, 3000, L"PPM", 8449, L"/ppm/", L"OrvanelPhotoAlbum.ppm.1"},
    {76, -1, L"PSD", 8450, L"/psd/", L"OrvanelPhotoAlbum.psd.1"},
    {0, -1, L"CRW", 8470, L"/crw/", L"OrvanelPhotoAlbum.crw.1"},
    {0, -1, L"CR2", 8471, L"/cr2/", L"OrvanelPhotoAlbum.cr2.1"},
    {0, -1, L"NEF", 8472, L"/nef/", L"OrvanelPhotoAlbum.nef.1"},
    {0, -1, L"SRF", 8473, L"/srf/", L"OrvanelPhotoAlbum.srf.1"},
    {0, -1, L"ORF", 8474, L"/orf/", L"OrvanelPhotoAlbum.orf.1"},
    {0, -1, L"MRW", 8475, L"/mrw/", L"OrvanelPhotoAlbum.mrw.1"},
    {0, -1, L"RAF", 8476, L"/raf/", L"OrvanelPhotoAlbum.raf.1"},
    {0, -1, L"PEF", 8477, L"/pef/", L"OrvanelPhotoAlbum.pef.1"},
    {0, -1, L"DCR", 8478, L"/dcr/", L"OrvanelPhotoAlbum.dcr.1"},
    {0, -1, L"RAW", 8479, L"/raw/", L"OrvanelPhotoAlbum.raw.1"},
    {0, -1, L"DNG", 8481, L"/dng/", L"OrvanelPhotoAlbum.dng.1"},
    {0, -1, nullptr, 0, nullptr, nullptr},
};

bool isFileFormatWriteable(ImageFileFormat fileFormat)
{
    // Relies on the order of the enumeration: the formats from JPEG to PPM can be written, except
    // the two metafile formats in between. PSD and the camera formats lie beyond the range.
    return fileFormat >= FMT_JPEG && fileFormat <= FMT_PPM && fileFormat != FMT_WMF && fileFormat != FMT_EMF;
}

bool isRawFormat(ImageFileFormat fileFormat)
{
    return fileFormat == FMT_CRW || (fileFormat >= FMT_NEF && fileFormat <= FMT_DNG);
}

namespace ImageUtils {

const JpegQualityPreset JpegQualityPresets[4] = {
    {30, 10047, 83},
    {50, 10048, 114},
    {80, 10049, 201},
    {95, 10050, 445},
};

namespace {

// The format whose list holds the key ("/jpg/", lower case).
bool formatOfKey(const wchar_t* key, ImageFileFormat& fileFormat)
{
    // Starts at 1 because row 0 has a null list too and would end the loop at once. The key
    // "/jpe/" finds its own entry and not the start of "jpeg", and "/jp/" finds nothing.
    for (int i = 1; FileFormatTable[i].extensions; ++i) {
        if (std::wcsstr(FileFormatTable[i].extensions, key)) {
            fileFormat = ImageFileFormat(i);
            return true;
        }
    }
    return false;
}

} // namespace

bool getFileFormat(const std::filesystem::path& path, ImageFileFormat& fileFormat)
{
    tstring ext = Utils::pathToText(path.extension());
    // Covers both a name without an extension and one that ends in a dot, whose extension is just
    // ".".
    if (ext.size() < 2)
        return false;
    // A slash inside the extension could make one key span two neighbouring entries of a list.
    SL_ASSERT(ext.find(L'/', 1) == tstring::npos);
    tstring key = L"/";
    for (size_t i = 1; i < ext.size(); ++i)
        key += wchar_t(std::towlower(wint_t(ext[i])));
    key += L"/";
    return formatOfKey(key.c_str(), fileFormat);
}

// Gives the answer of getFileFormat for a bare file name without building a path in the usual
// case. Names that the small buffer or the ASCII lowering can't handle go to the path version.
bool getFileFormatOfName(const std::string& name, ImageFileFormat& fileFormat)
{
    // The extension as path::extension finds it: after the last dot, but
    // not the leading dot of a hidden file, nor in "." and "..".
    const size_t dot = name.rfind('.');
    // The last dot of ".." is at position 1, so the test for a leading dot does not catch it.
    if (dot == std::string::npos || dot == 0 || name == "..")
        return false;
    const size_t length = name.size() - dot - 1;
    if (length == 0)
        return false;
    // The table's extensions are short ASCII words; any other is looked
    // up as a path's.
    wchar_t key[16];
    // Two slashes and the terminator take 3 of the 16 places, which leaves room for 13 characters.
    if (length + 3 > std::size(key))
        return getFileFormat(std::filesystem::path(name), fileFormat);
    key[0] = L'/';
    for (size_t i = 0; i < length; ++i) {
        // The cast makes bytes from 0x80 up compare as such even where char is signed.
        const auto c = uint8_t(name[dot + 1 + i]);
        if (c >= 0x80)
            return getFileFormat(std::filesystem::path(name), fileFormat);
        key[i + 1] = wchar_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    key[length + 1] = L'/';
    key[length + 2] = L'\0';
    return formatOfKey(key, fileFormat);
}

tstring getFileFormatExtension(ImageFileFormat fileFormat)
{
    SL_ASSERT(fileFormat != FMT_UNCHANGED);
    SL_ASSERT(isValidFileFormat(fileFormat));
    // Skips the leading slash and stops at the next one: "/tif/tiff/" gives "tif".
    const wchar_t* list = FileFormatTable[fileFormat].extensions + 1;
    return tstring(list, std::wcschr(list, L'/'));
}

tstring getFileFormatName(ImageFileFormat fileFormat)
{
    SL_ASSERT(fileFormat != FMT_UNCHANGED);
    SL_ASSERT(isValidFileFormat(fileFormat));
    return FileFormatTable[fileFormat].name;
}

bool isImageFileEntry(const std::filesystem::directory_entry& entry)
{
    std::error_code ec;
    // The error_code overloads do not throw on file system errors, so an entry that vanished or
    // can't be queried simply counts as no image.
    if (!entry.is_regular_file(ec) || ec)
        return false;
    uintmax_t size = entry.file_size(ec);
    // Empty files are refused, and so are those above 0x7FFF0000 bytes, 64 KiB short of 2 GiB. The
    // content is not looked at; the extension decides.
    if (ec || size == 0 || size > 0x7FFF0000u)
        return false;
    ImageFileFormat format;
    return getFileFormat(entry.path(), format);
}

QSize fitSize(QSize itemSize, QSize containerSize, bool canShrink, bool canEnlarge)
{
    SL_ASSERT(itemSize.width() >= 0 && itemSize.height() >= 0);
    SL_ASSERT(containerSize.width() > 0 && containerSize.height() > 0);
    QSize newSize = itemSize;
    // One side too long is enough to be larger, but both must be short to be smaller. An item that
    // touches the container on one side and fits on the other is therefore left alone.
    bool larger = itemSize.width() > containerSize.width() || itemSize.height() > containerSize.height();
    bool smaller = itemSize.width() < containerSize.width() && itemSize.height() < containerSize.height();
    if ((canShrink && larger) || (canEnlarge && smaller)) {
        // An empty item has no aspect: it takes the container's.
        float itemRatio = itemSize.height() > 0 ? float(itemSize.width()) / float(itemSize.height())
                                                : float(containerSize.width()) / float(containerSize.height());
        float containerRatio = float(containerSize.width()) / float(containerSize.height());
        if (itemSize.width() == 0 || itemSize.height() == 0) {
            // Also keeps a zero side from being used as a divisor in the branches below.
            newSize = containerSize;
        } else if (itemRatio >= containerRatio) {
            newSize.setWidth(containerSize.width());
            // The relatively wider item fills the width: 4000 x 3000 in 800 x 800 gives 800 and
            // 3000 * 800 / 4000 = 600. The product is 64-bit because it can exceed an int.
            newSize.setHeight(int(int64_t(itemSize.height()) * containerSize.width() / itemSize.width()));
        } else {
            newSize.setHeight(containerSize.height());
            newSize.setWidth(int(int64_t(itemSize.width()) * containerSize.height() / itemSize.height()));
        }
        // Rounding down can lose a thin side altogether: 10000 x 3 in 100 x 100 gives a height of
        // 0, which is raised to 1.
        if (newSize.width() == 0)
            newSize.setWidth(1);
        if (newSize.height() == 0)
            newSize.setHeight(1);
    }
    // An item larger than the container stays so only when shrinking is off.
    SL_ASSERT(((newSize.width() <= containerSize.width()) && (newSize.height() <= containerSize.height())) ||
              !canShrink);
    return newSize;
}

namespace {

ImageFileFormat outputFormat(const std::filesystem::path& sourcePath, const FileFormatSpec& spec)
{
    ImageFileFormat format = spec.fileFormat;
    // The lookup in the condition also fills the format on success. An unknown extension gives
    // JPEG here; a known but unwriteable one, such as "nef", becomes JPEG in the next step.
    if (format == FMT_UNCHANGED && !getFileFormat(sourcePath, format))
        format = FMT_JPEG;
    if (!isFileFormatWriteable(format))
        format = FMT_JPEG;
    return format;
}

} // namespace

int nearestJpegQualityPreset(int quality)
{
    int best = 0;
    int bestDistance = 999;
    for (int i = 0; i < 4; ++i) {
        int d = std::abs(JpegQualityPresets[i].quality - quality);
        // Strictly less, so a tie goes to the lower preset: 65 is 15 away from both 50 and 80 and
        // takes 50.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int64_t getOutputSizeAndFormat(int sourceWidth, int sourceHeight, const std::filesystem::path& sourcePath,
                               const ImageOutputOptions& options, QSize& outSize, ImageFileFormat& outFormat,
                               int64_t& estimatedBytes)
{
    QSize source(sourceWidth, sourceHeight);
    // Output is shrunk but never enlarged. Box sides and maxSize must be above 0 here, -1 aside,
    // or the assertion in fitSize fails.
    if (options.useBox)
        outSize = fitSize(source, QSize(options.boxWidth, options.boxHeight), true, false);
    else if (options.maxSize == -1)
        outSize = source;
    else
        outSize = fitSize(source, QSize(options.maxSize, options.maxSize), true, false);

    outFormat = outputFormat(sourcePath, options.formatSpec);

    int64_t perThousand = 0;
    if (outFormat == FMT_JPEG)
        perThousand = JpegQualityPresets[nearestJpegQualityPreset(options.formatSpec.jpegQuality)].estimate;
    else if (isFileFormatWriteable(outFormat))
        perThousand = FileFormatTable[outFormat].estimate;
    else
        SL_ASSERT(false);

    int64_t pixels = int64_t(outSize.width()) * outSize.height();
    if (pixels < 2)
        pixels = 1;
    // The estimates are bytes per 1000 pixels, and only whole thousands count. A JPEG of 1024 x
    // 768 at quality 80 has 786432 pixels, hence 786 * 201 = 157986 bytes.
    estimatedBytes = perThousand * (pixels / 1000);
    return estimatedBytes;
}

void adjustPathExtension(std::filesystem::path& path, ImageFileFormat fileFormat)
{
    ImageFileFormat pathFormat = FMT_UNCHANGED;
    // The result may be ignored: for an unknown extension pathFormat stays FMT_UNCHANGED, which
    // differs from the target, so "scan.xyz" becomes "scan.jpg". A path "a.jpeg" with FMT_JPEG
    // already matches and keeps its spelling.
    getFileFormat(path, pathFormat);
    FileFormatSpec spec;
    spec.fileFormat = fileFormat;
    ImageFileFormat target = outputFormat(path, spec);
    if (target != pathFormat)
        path.replace_extension(Utils::pathFromText(L"." + getFileFormatExtension(target)));
}

} // namespace ImageUtils
