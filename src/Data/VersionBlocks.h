// What a file written from a version of an image carries beside its
// picture when the version's own file holds less: a TIFF version keeps no
// EXIF block, and a PNG version made by an older build of the program none
// either, yet a JPEG written from them (a save, a change of format, an
// export's modified copy) is still the photo and keeps its date, camera and
// place. Those come from the newest older version whose file has them.
#pragma once

#include "Platform/Codecs/JpegMetadata.h"

#include <cstdint>
#include <filesystem>

namespace Data::VersionBlocks {

// The blocks of the newest version of the image older than the one whose
// file `source` is (every version when no version has that file) whose
// connected file holds an EXIF block; empty when none does. Reads heads of
// files: the user-interface thread, outside a change of the image's
// versions.
Codecs::JpegMetadata::Blocks ofOlderVersions(int32_t imageID, const std::filesystem::path& source);

// The same for the image whose version's file lies at `source` in the
// catalogue; empty for a file it does not hold.
Codecs::JpegMetadata::Blocks ofOlderVersionsOfFile(const std::filesystem::path& source);

// The file's own blocks (CNBitmap::readMetadataBlocks) completed from the
// older versions when it holds no EXIF block.
Codecs::JpegMetadata::Blocks carriedBy(int32_t imageID, const std::filesystem::path& source);

} // namespace Data::VersionBlocks
