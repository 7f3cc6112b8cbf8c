// Builds JPEG files that carry a preview of themselves as a camera writes
// them: a multi-picture block (APP2 "MPF", big-endian) at the start naming
// the main picture and one preview, the preview after the main picture's end.
#pragma once

#include <string>

namespace Testing {

// `photo` (a whole JPEG file) followed by `preview` (another), announced as
// a preview of multi-picture type `type` (0x010001: VGA class); `gap` bytes
// of padding lie between the two.
inline std::string withMultiPicturePreview(const std::string& photo, const std::string& preview,
                                           unsigned type = 0x010001, int gap = 0)
{
    auto big16 = [](std::string& out, unsigned v) {
        out += char((v >> 8) & 0xFF);
        out += char(v & 0xFF);
    };
    auto big32 = [&](std::string& out, unsigned v) {
        big16(out, v >> 16);
        big16(out, v & 0xFFFF);
    };
    auto build = [&](unsigned previewOffset) {
        std::string block("MPF\0MM", 6);
        big16(block, 42);
        big32(block, 8);
        big16(block, 2);
        big16(block, 0xB001); // the number of pictures
        big16(block, 4);
        big32(block, 1);
        big32(block, 2);
        big16(block, 0xB002); // their entries, after the directory
        big16(block, 7);
        big32(block, 32);
        big32(block, 8 + 2 + 24 + 4);
        big32(block, 0);
        big32(block, 0x20030000); // the main picture
        big32(block, unsigned(photo.size()));
        big32(block, 0);
        big32(block, 0);
        big32(block, type);
        big32(block, unsigned(preview.size()));
        big32(block, previewOffset);
        big32(block, 0);
        std::string segment("\xff\xe2", 2);
        big16(segment, unsigned(block.size() + 2));
        return photo.substr(0, 2) + segment + block + photo.substr(2);
    };
    // Offsets count from the block's own header, 10 bytes into the file.
    const size_t firstLength = build(0).size();
    return build(unsigned(firstLength + size_t(gap) - 10)) + std::string(size_t(gap), '\0') + preview;
}

} // namespace Testing
