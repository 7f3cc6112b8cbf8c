/*
 * Recognises a Windows metafile, works out its size in pixels and renders it through libwmf's gd
 * device. readInfo and decode both check the signature and then build a Player, which opens, scans
 * and sizes the metafile in its constructor. readInfo stops there, while decode also plays the
 * metafile and copies the image into a three-channel buffer. The constructor reports failure
 * through ok() and error(), so ok() has to be checked before play().
 */
#include "Platform/Codecs/WmfCodec.h"

#include <cmath>
#include <cstring>

#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace Codecs::WmfCodec {

namespace {

constexpr double RESOLUTION = 96.0;

// One libwmf player over the caller's bytes, scanned and sized.
class Player {
public:
    Player(const uint8_t* data, size_t size)
    {
        wmfAPI_Options options;
        std::memset(&options, 0, sizeof options);
        options.function = wmf_gd_function;
        // WMF_OPT_FUNCTION is what makes libwmf take the device from options.function.
        unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_api_create(&_api, flags, &options) != wmf_E_None) {
            _error = "WMF: the player cannot start";
            return;
        }
        // The bytes must stay valid while the player lives. The cast is there because libwmf's
        // parameter is not const.
        if (wmf_mem_open(_api, const_cast<unsigned char*>(data), long(size)) != wmf_E_None) {
            _error = "WMF: the file cannot be opened";
            return;
        }
        // Set before the scan, so that the destructor closes the stream even when a later step
        // fails.
        _open = true;
        // Fills _bbox with the drawn extent, and has to come before the metafile is played.
        if (wmf_scan(_api, 0, &_bbox) != wmf_E_None) {
            _error = "WMF: not a metafile, or a damaged one";
            return;
        }
        // A placeable file names its own frame; libwmf would otherwise fit
        // the drawn extent to the picture. Its box is in points.
        if (size >= 22 && data[0] == 0xD7 && data[1] == 0xCD && data[2] == 0xC6 && data[3] == 0x9A) {
            // Box coordinates are signed 16-bit little-endian numbers: the bytes F6 FF give -10.
            auto i16 = [&](size_t at) { return int(int16_t(data[at] | (data[at + 1] << 8))); };
            int left = i16(6), top = i16(8), right = i16(10), bottom = i16(12);
            int inch = data[14] | (data[15] << 8);
            // A zero inch cannot be divided by, and an empty or inverted box has no size. Such
            // headers fall through to libwmf's own measurement below.
            if (inch > 0 && right > left && bottom > top) {
                // A box 2000 units wide at 1000 units an inch is 2 inches: 144 points in _bbox and
                // 192 pixels in _width.
                _bbox.TL.x = float(left * 72.0 / inch);
                _bbox.TL.y = float(top * 72.0 / inch);
                _bbox.BR.x = float(right * 72.0 / inch);
                _bbox.BR.y = float(bottom * 72.0 / inch);
                _width = unsigned(std::lround((right - left) * RESOLUTION / inch));
                _height = unsigned(std::lround((bottom - top) * RESOLUTION / inch));
                // Checked after rounding, since a tiny box can vanish: 1 unit at 1440 an inch is
                // 0.07 pixels, which rounds to 0.
                _ok = isSizeAllowed(_width, _height);
                if (!_ok)
                    _error = "WMF: the metafile has no size or is too large";
                return;
            }
        }
        if (wmf_display_size(_api, &_width, &_height, RESOLUTION, RESOLUTION) != wmf_E_None) {
            _error = "WMF: the metafile has no size";
            return;
        }
        if (!isSizeAllowed(_width, _height)) {
            _error = "WMF: the metafile has no size or is too large";
            return;
        }
        _ok = true;
    }

    ~Player()
    {
        // The stream is closed before the player it belongs to is destroyed. Either step is
        // skipped if the constructor stopped before reaching it.
        if (_open)
            wmf_mem_close(_api);
        if (_api)
            wmf_api_destroy(_api);
    }

    bool ok() const { return _ok; }
    const std::string& error() const { return _error; }
    int width() const { return int(_width); }
    int height() const { return int(_height); }

    // The picture's true-colour pixels (0x7F alpha, then R, G, B), or null.
    const int* play()
    {
        // The device needs its type, frame and pixel size before wmf_play draws. It gets the same
        // _bbox as wmf_play, so the frame chosen in the constructor fills the picture.
        wmf_gd_t* device = WMF_GD_GetData(_api);
        device->type = wmf_gd_image;
        device->bbox = _bbox;
        device->width = _width;
        device->height = _height;
        if (wmf_play(_api, 0, &_bbox) != wmf_E_None || !device->gd_image)
            return nullptr;
        return wmf_gd_image_pixels(device->gd_image);
    }

private:
    wmfAPI* _api = nullptr;
    wmfD_Rect _bbox{};
    unsigned int _width = 0;
    unsigned int _height = 0;
    bool _open = false;
    // False until the size has been accepted; after a failure _error tells which step refused.
    bool _ok = false;
    std::string _error;
};

bool looksLikeWmf(const uint8_t* data, size_t size)
{
    // 18 bytes is the length of the standard header, and covers every byte read below.
    if (size < 18)
        return false;
    uint32_t key = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                   (uint32_t(data[3]) << 24);
    if (key == 0x9AC6CDD7u) // placeable header
        return true;
    // Without the placeable header a file begins with the standard one: type 1 (memory) or 2
    // (disk), then the header's own length, 9 words of 2 bytes.
    int type = data[0] | (data[1] << 8);
    int headerWords = data[2] | (data[3] << 8);
    return (type == 1 || type == 2) && headerWords == 9;
}

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    if (!looksLikeWmf(data, size))
        return Result::failure("WMF: not a Windows metafile");
    Player player(data, size);
    if (!player.ok())
        return Result::failure(player.error());
    info.width = player.width();
    info.height = player.height();
    // Matches the three 8-bit channels that decode allocates.
    info.bitsPerPixel = 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    if (!looksLikeWmf(data, size))
        return Result::failure("WMF: not a Windows metafile");
    // The callback is optional; returning false cancels, here before libwmf is started at all.
    if (options.progress && !options.progress(0))
        return Result::cancelled();
    Player player(data, size);
    if (!player.ok())
        return Result::failure(player.error());
    const int* pixels = player.play();
    if (!pixels)
        return Result::failure("WMF: the metafile cannot be played");
    if (!out.allocate(player.width(), player.height(), 3))
        return Result::noMemory("WMF: out of memory");
    for (int y = 0; y < out.height(); ++y) {
        // Rows lie one after another without gaps. The device was given the same width as the
        // buffer, so row y starts at y times that width.
        const int* src = pixels + size_t(y) * out.width();
        uint8_t* dst = out.row(y);
        for (int x = 0; x < out.width(); ++x, dst += 3) {
            unsigned p = unsigned(src[x]);
            // The lowest byte goes first and the top one is dropped: 0x7F112233 becomes 33 22 11.
            dst[0] = uint8_t(p & 0xFF);
            dst[1] = uint8_t((p >> 8) & 0xFF);
            dst[2] = uint8_t((p >> 16) & 0xFF);
        }
    }
    if (options.progress && !options.progress(100)) {
        // A cancelled call hands out no picture, even though this one is complete.
        out.reset();
        return Result::cancelled();
    }
    return Result::success();
}

} // namespace Codecs::WmfCodec
