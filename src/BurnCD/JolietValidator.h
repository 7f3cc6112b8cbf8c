// The names of a disc image (Joliet): file names of at most 64 characters,
// folder names of at most 40 and volume labels of at most 16. Control
// characters and * : ; ? < > | " are dropped, "/" and "\" become "_", and
// characters beyond U+FFFF are dropped, since Joliet names are UCS-2.
#pragma once

#include "Utils/FilenameValidator.h"

namespace BurnCD {

class JolietValidator : public Utils::FilenameValidator {
public:
    static constexpr int MAX_VOLUME_IDENTIFIER_LEN = 16;

    int getMaxFileNameLength() override { return 64; }
    int getMaxDirectoryNameLength() override { return 40; }
    tstring translateCharacters(const tstring& name) override;

    // The label made valid: at most 16 characters, "Label" when nothing
    // is left.
    tstring getValidVolumeLabel(const tstring& requested);
};

// The same rules for burners whose discs take only characters up to U+00FF.
class AsciiJolietValidator : public JolietValidator {
public:
    tstring translateCharacters(const tstring& name) override;
};

} // namespace BurnCD
