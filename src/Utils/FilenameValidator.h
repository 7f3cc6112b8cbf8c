// The naming rules of one kind of target (a disk, a CD file system) and the
// fix-up that turns any requested name into a valid one.
//
// getValidFileName and getValidDirectoryName work the same for every
// target; a target supplies its two maximum lengths, how it measures a
// name's length and which characters it drops or replaces. The result is
// never empty, never longer than the maximum, never "." or "..", and never
// holds a "/", so a name from the user cannot lead a path out of its folder.
#pragma once

#include "Utils/Utils.h"

namespace Utils {

class FilenameValidator {
public:
    virtual ~FilenameValidator() = default;

    virtual int getMaxFileNameLength() = 0;
    virtual int getMaxDirectoryNameLength() = 0;
    // The requested name made valid, with room for `reservedLength` more;
    // the extension (from the last ".") is kept as far as possible.
    virtual tstring getValidFileName(const tstring& requested, int reservedLength);
    virtual tstring getValidDirectoryName(const tstring& requested, int reservedLength);
    // The target's character rules.
    virtual tstring translateCharacters(const tstring& name) = 0;

    // The fix-up shared by every target; `reserved` is the room (in
    // characters, and in bytes where the target limits bytes) kept for a
    // suffix added later.
    tstring makeValidName(const tstring& requested, int maxLen, bool splitExt,
                          const tstring& fallbackName, int reserved = 0);
    // Every element of a relative path ("/" separators) made valid as a folder
    // name. With keepSlashes a leading and a trailing "/" stay.
    tstring makeValidPath(const tstring& requestedPath, bool keepSlashes);

protected:
    // The length of a name as the target counts it; characters by default.
    virtual int measure(const tstring& name) { return static_cast<int>(name.size()); }
    // The name is short enough: at most maxLen as measure() counts, and any
    // other limit of the target met with `reserved` to spare.
    virtual bool fits(const tstring& name, int maxLen, int reserved)
    {
        (void)reserved;
        return measure(name) <= maxLen;
    }
};

} // namespace Utils
