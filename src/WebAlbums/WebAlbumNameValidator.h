// The naming rules of a web album's folders and files: those of the disk
// (Utils::DiskValidator, any Unicode name, blanks allowed), and no name
// begins with "." — a title such as "../../etc" or ".private" must not give
// a hidden folder or file, which file managers do not show and web and FTP
// servers often refuse to serve. Each leading dot becomes "_".
#pragma once

#include "Utils/DiskValidator.h"

namespace WebAlbums {

class WebAlbumNameValidator : public Utils::DiskValidator {
public:
    WebAlbumNameValidator() : DiskValidator(true, true) {}

    tstring getValidFileName(const tstring& requested, int reservedLength) override;
    tstring getValidDirectoryName(const tstring& requested, int reservedLength) override;
};

} // namespace WebAlbums
