// A file's bytes and its signature, carried together so that a file read
// for one purpose (a thumbnail, a signature, a saved copy) is never read
// again for another.
//
// Each is computed at most once. A read failure (SystemException, or
// ActivityException when the progress observer cancels) leaves the object
// with neither bytes nor signature, so a later call reads again; nothing
// here turns an unreadable file into empty contents. The object belongs to
// one thread at a time; takeOver hands a file read on a worker thread to
// the data layer.
#pragma once

#include "Data/FileSig.h"
#include "Utils/Buffer.h"

#include <cstdint>
#include <filesystem>

namespace Images {
class ProgressObserver;
}

namespace Data {

class FileContents {
public:
    // Reads the file into fileContents unless it was read already.
    void ensureFileContentsValid(const std::filesystem::path& path);
    // The signature of the file's bytes, reading them when needed.
    const FileSig& getSignature(const std::filesystem::path& path);
    // Takes the other's bytes and thumbnail (leaving it without them) and
    // copies its signature state.
    void takeOver(FileContents& other);
    // Reads the bytes and their signature and makes the thumbnail the
    // catalogue would make of them. Touches no catalogue: for a worker
    // thread preparing a file before the catalogue takes it. The progress
    // observer may stop the read and the thumbnail (ActivityException).
    void prepareAhead(const std::filesystem::path& path);
    // True when the catalogue can record the file with no byte of it read:
    // its signature, the upright size of its picture and its thumbnail are
    // known (a copy of a catalogued file), and its bytes were not read.
    bool describedWithoutBytes() const
    {
        return !fileContentsIsValid && fileSigIsValid && dimensionsAreKnown && thumbnailIsValid;
    }

    bool fileContentsIsValid = false;
    Utils::Buffer fileContents;
    bool fileSigIsValid = false;
    FileSig fileSig;
    // A thumbnail made ahead from these bytes (thumbnailMade false: the
    // bytes make none); used instead of making it again.
    bool thumbnailIsValid = false;
    bool thumbnailMade = false;
    Utils::Buffer thumbnail;
    // The upright size of the picture, known without decoding (the
    // catalogued file these bytes copy). Reading the bytes forgets it, as
    // it does the signature and the thumbnail.
    bool dimensionsAreKnown = false;
    int32_t width = 0;
    int32_t height = 0;
    // Told of the read's progress; may cancel it. Not owned.
    Images::ProgressObserver* progressObserver = nullptr;
};

} // namespace Data
