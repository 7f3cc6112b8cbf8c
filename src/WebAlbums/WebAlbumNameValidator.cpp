/*
 * Applies the disk's naming rules first and then replaces the leading dots in their result.
 */
#include "WebAlbums/WebAlbumNameValidator.h"

namespace WebAlbums {

namespace {

// "..a.b" becomes "__a.b": the loop stops at the first other character, and the length stays the
// same, so the reserved length still holds.
tstring withoutLeadingDots(tstring name)
{
    for (wchar_t& c : name) {
        if (c != L'.')
            break;
        c = L'_';
    }
    return name;
}

} // namespace

tstring WebAlbumNameValidator::getValidFileName(const tstring& requested, int reservedLength)
{
    return withoutLeadingDots(DiskValidator::getValidFileName(requested, reservedLength));
}

tstring WebAlbumNameValidator::getValidDirectoryName(const tstring& requested, int reservedLength)
{
    return withoutLeadingDots(DiskValidator::getValidDirectoryName(requested, reservedLength));
}

} // namespace WebAlbums
