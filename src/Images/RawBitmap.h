// The one entry to the raw decoder (LibRaw behind src/Platform/Raw):
// identification of camera raw files and their decoding to an 8-bit PPM
// picture in memory.
#pragma once

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace Utils {
class Buffer;
}
namespace Images {
class ExifTagsObserver;
class ProgressObserver;
} // namespace Images

// Runs the decoder over file bytes. With `decode` false it only identifies
// the file: `size` gets the picture's width and height and the tag observer
// (when given) the tags of its TIFF and EXIF directories. With `decode` true
// it also writes the decoded picture, a binary 8-bit PPM file, into
// `outBuffer`. The updater is only asked now and then whether to go on (at
// 0 percent). Throws AppErrorException on failure and ActivityException
// when the updater said stop; the path serves only the messages.
void parseRAWBitmap(const uint8_t* data, size_t length, const std::filesystem::path& path, bool decode,
                    QSize& size, Utils::Buffer& outBuffer, Images::ProgressObserver* updater,
                    Images::ExifTagsObserver* tagObserver);
