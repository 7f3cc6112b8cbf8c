// The naming rules of a hard disk or network volume.
//
// With unicodeNames (a volume that stores any Unicode name) every character
// stays except control characters, the
// characters * / : ? \ < > | and the double quote, which Windows and FAT
// volumes refuse too, so the names also survive a copy onto those. Without
// it names are folded to plain ASCII letters, digits, ".", "_" and "-".
// Blanks stay only with allowSpaces. File names are at most 255 characters
// and folder names at most 40, and no name takes more than 255 bytes of
// UTF-8 (the limit of Linux file systems), a suffix reserved for numbering
// included; names are cut between characters.
#pragma once

#include "Utils/FilenameValidator.h"

#include <filesystem>

namespace Utils {

class DiskValidator : public FilenameValidator {
public:
    DiskValidator(bool unicodeNames, bool allowSpaces) : _unicodeNames(unicodeNames), _allowSpaces(allowSpaces) {}
    // The rules for the volume that holds the path: blanks allowed, and
    // Unicode names for an absolute path (every volume Linux mounts stores
    // them); a relative path gets the ASCII rules.
    explicit DiskValidator(const std::filesystem::path& path);

    static constexpr int MAX_NAME_BYTES = 255;

    int getMaxFileNameLength() override { return 255; }
    int getMaxDirectoryNameLength() override { return 40; }
    tstring translateCharacters(const tstring& name) override;

protected:
    bool fits(const tstring& name, int maxLen, int reserved) override;

private:
    bool _unicodeNames;
    bool _allowSpaces;
};

} // namespace Utils
