/*
 * Builds a file's description by formatting each known part on its own and filling one
 * string-table template with the results.
 */
#include "UI/Utils/FileDescription.h"

#include "Utils/DateTime.h"
#include "Utils/StringTable.h"

namespace Utils::UI {

namespace {

constexpr uint32_t STR_FILE_DESCRIPTION = 109;

} // namespace

tstring formatFileDescription(const tstring& fileName, uint64_t size, int width, int height,
                              int64_t modifiedTime)
{
    const tstring sizeText = size != 0 ? formatByteSize(size) : tstring();
    // One side other than 0 is enough: 640 by 0 is still formatted.
    const tstring dimensions =
        width != 0 || height != 0 ? formatImageDimensions(width, height) : tstring();
    const tstring time =
        modifiedTime != 0 ? formatDateTime(modifiedTime, true, true, false) : tstring();
    return formatted(StringTable::get(STR_FILE_DESCRIPTION), fileName, sizeText, dimensions, time);
}

} // namespace Utils::UI
