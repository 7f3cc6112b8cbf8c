/*
 * Keeps one file's bytes and what is derived from them, each behind its own validity flag.
 * getSignature reads through ensureFileContentsValid only when no signature is known, prepareAhead
 * adds the thumbnail, and takeOver moves the result into another object.
 */
#include "Data/FileContents.h"

#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/FileUtils.h"

namespace Data {

void FileContents::ensureFileContentsValid(const std::filesystem::path& path)
{
    if (fileContentsIsValid)
        return;
    // Cleared before the read, while the bytes are marked valid only after it, so an exception
    // from readFile leaves nothing marked as known.
    fileSigIsValid = false;
    thumbnailIsValid = false;
    dimensionsAreKnown = false;
    Utils::readFile(path, fileContents, progressObserver);
    fileContentsIsValid = true;
}

const FileSig& FileContents::getSignature(const std::filesystem::path& path)
{
    if (fileSigIsValid)
        return fileSig;
    ensureFileContentsValid(path);
    fileSig = FileSig::ofBytes(fileContents.data(), fileContents.length());
    fileSigIsValid = true;
    return fileSig;
}

void FileContents::takeOver(FileContents& other)
{
    fileContentsIsValid = other.fileContentsIsValid;
    if (other.fileContentsIsValid) {
        fileContents.takeOver(other.fileContents);
        other.fileContentsIsValid = false;
    }
    fileSigIsValid = other.fileSigIsValid;
    fileSig = other.fileSig;
    thumbnailIsValid = other.thumbnailIsValid;
    thumbnailMade = other.thumbnailMade;
    dimensionsAreKnown = other.dimensionsAreKnown;
    width = other.width;
    height = other.height;
    if (other.thumbnailIsValid) {
        thumbnail.takeOver(other.thumbnail);
        other.thumbnailIsValid = false;
    }
}

void FileContents::prepareAhead(const std::filesystem::path& path)
{
    // A signature known already skips the read here, so fileContentsIsValid can still be false
    // when it is passed on below.
    getSignature(path);
    thumbnailMade = Thumbnails::ThumbnailsReader::createThumbnail(path, fileContents, fileContentsIsValid,
                                                                   thumbnail, nullptr, progressObserver);
    thumbnailIsValid = true;
}

} // namespace Data
