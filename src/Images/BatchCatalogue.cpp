/*
 * Supplies the default metadata source: the file alone, whatever the image id.
 */
#include "Images/BatchCatalogue.h"

#include "Images/CNBitmap.h"

namespace Images {

Codecs::JpegMetadata::Blocks BatchCatalogue::metadataBlocksFor(int32_t, const std::filesystem::path& path)
{
    return CNBitmap::readMetadataBlocks(path);
}

} // namespace Images
