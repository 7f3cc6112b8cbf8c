/*
 * Builds one fixed 64 x 48 picture through libtiff and answers the bytes of the finished file. The
 * tags go in first, the scanlines follow from top to bottom, and the file is read back from disk
 * only after it has been closed.
 */
#include "DngFixture.h"

#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace Testing {

std::string writeLinearDng(const std::filesystem::path& path, int orientation)
{
    const int w = 64, h = 48;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    static const uint8_t version[4] = {1, 4, 0, 0};
    static const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892); // linear raw
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "Orvanel");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Orvanel Test Camera");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    // All 48 rows form a single strip, so the file holds one uncompressed block of pixel data.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    // One buffer of 64 * 3 = 192 interleaved samples, refilled for each row.
    std::vector<uint16_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3 + 0] = x < w / 2 ? 50000 : 3000;
            row[size_t(x) * 3 + 1] = x < w / 2 ? 3000 : 50000;
            row[size_t(x) * 3 + 2] = 3000;
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    // Closing writes out the directory and buffered data; reading before this could give an
    // incomplete file.
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace Testing
