#include "Data/Image.h"

#include "Data/FilesManager.h"
#include "Data/ImagesTable.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

namespace Data {

bool Image::operator==(const Image& other) const
{
    return imageID == other.imageID && timeCreated == other.timeCreated
        && description == other.description && note == other.note
        && activeFileID == other.activeFileID && lastFilename == other.lastFilename
        && tags == other.tags;
}

int32_t Image::getMemorySize() const
{
    return int32_t(124 + description.capacity() + note.capacity() + lastFilename.capacity()
                   + extendedMetadata.getSerializedSize());
}

void Image::ensureExtendedMetadata()
{
    if (extendedMetadata.isInitialized())
        return;
    theImagesTable.readExtendedMetadata(imageID, extendedMetadata);
    SL_ASSERT(extendedMetadata.isInitialized());
}

const Images::ImageMetadata& Image::getExtendedMetadata()
{
    ensureExtendedMetadata();
    return extendedMetadata;
}

void Image::setActiveFile(int32_t fileID)
{
    activeFileID = fileID;
    if (fileID == INVALID_ID)
        return;
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    lastFilename = Utils::getFileName(Utils::pathFromText(file.path));
}

RevisionFile Image::getActiveFile() const
{
    RevisionFile file;
    theFilesManager.getFile(activeFileID, file);
    return file;
}

tstring Image::getFileName() const
{
    if (activeFileID == INVALID_ID)
        return lastFilename;
    return Utils::getFileName(Utils::pathFromText(getActiveFile().path));
}

Revision Image::getCurrentRevision() const
{
    Revision revision;
    theRevisionsManager.getRevision(theRevisionsManager.getCurrentRevisionID(imageID), revision);
    return revision;
}

} // namespace Data
