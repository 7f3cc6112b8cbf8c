// The smaller pictures a JPEG file carries beside its own: the EXIF
// thumbnail (the JPEG of the second image directory of the APP1 block) and
// the preview images of a multi-picture (APP2 "MPF") file that cameras put
// after the main picture.
//
// Nothing here decodes: it finds where such a JPEG stream lies in the file,
// reading the EXIF and multi-picture blocks through the one EXIF walker.
// Every offset is checked against the file before it is used; a stream is
// reported only when it starts with a JPEG start-of-image marker, and a
// multi-picture preview only when it follows the end of the picture before
// it (so offsets left stale by a program that rewrote the main picture lead
// nowhere). Whether a preview shows the picture well enough is for the
// caller to judge from the decoded stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Codecs::JpegPreview {

struct Preview {
    const uint8_t* data = nullptr; // inside the file's bytes
    size_t size = 0;
};

// The previews of a JPEG file's bytes: the multi-picture ones in the order
// the file lists them, then the EXIF thumbnail. Empty for bytes that are no
// JPEG or carry none.
std::vector<Preview> find(const uint8_t* data, size_t size);

} // namespace Codecs::JpegPreview
