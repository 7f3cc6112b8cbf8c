// Puts new bytes of an image file in place without ever overwriting a file:
// the bytes go to a new file named "TMP" (or "TMP-<n>") in the target's
// folder, created exclusively and written through the descriptor of that
// creation; the old file at the target is moved aside; the new file takes
// the target's name. Until keep() is called the swap can be taken back: the
// destructor of a swap that was put but not kept removes the new file and
// puts the old one back at its name, so that a caller whose catalogue
// update failed leaves the disk as it found it.
//
// What keep() does with the old bytes:
// - the target was the image's active file and `preserve` is set: the old
//   bytes stay under the name with "-saved" and the first free number
//   ("photo-saved-1.jpg"), which the caller records as a file of the
//   image's previous revision;
// - otherwise the moved-aside copy is deleted, and so is the old active
//   file when the new bytes went to another path (a change of format)
//   unless `preserve` is set.
// The new file keeps the permissions of the file it replaces (a read-only
// active file stays read-only).
//
// User-interface thread; the caller has suspended the background tasks so
// that no reader holds the file.
#pragma once

#include <filesystem>

namespace Utils {
class Buffer;
}

namespace Data {

class ImageFileSwap {
public:
    // `activePath` is the image's active file when its medium is connected,
    // else empty. With `pickFreeName`, an existing file at the target that
    // is not the active file is left alone and the bytes go to the first
    // free "<name>-<n><extension>" instead (see getTargetPath).
    ImageFileSwap(const std::filesystem::path& target, const std::filesystem::path& activePath,
                  bool preserve, bool pickFreeName = false);
    ~ImageFileSwap();
    ImageFileSwap(const ImageFileSwap&) = delete;
    ImageFileSwap& operator=(const ImageFileSwap&) = delete;

    // Writes the bytes and swaps them in. A failure throws SystemException
    // and leaves the disk as it was. Once only.
    void put(const Utils::Buffer& bytes);
    // Makes the swap final (see above). Never throws: what cannot be
    // cleaned up is logged.
    void keep();
    // Takes a put swap back now (the destructor does it otherwise).
    void rollBack();

    // Where the new bytes are (or go).
    const std::filesystem::path& getTargetPath() const { return target; }
    bool isTargetActiveFile() const { return targetIsActive; }
    // The old active file's bytes, kept under the "-saved" name; empty when
    // none were kept.
    const std::filesystem::path& getSavedCopyPath() const { return savedCopy; }

    // The name a saved copy of `path` is made under: "-saved" before the
    // extension; the first free number is added on creation.
    static std::filesystem::path savedCopyRequest(const std::filesystem::path& path);

private:
    enum class State { Ready, Put, Kept, RolledBack };

    std::filesystem::path writeTemporaryFile(const Utils::Buffer& bytes);
    void moveTargetAside();

    std::filesystem::path target;
    std::filesystem::path activePath;
    bool preserve;
    bool pickFreeName;
    bool targetIsActive = false;
    bool targetReserved = false; // the free name is ours: an empty file made by us
    bool targetHadMode = false;
    unsigned targetMode = 0;
    std::filesystem::path aside;
    std::filesystem::path savedCopy;
    State state = State::Ready;
};

} // namespace Data
