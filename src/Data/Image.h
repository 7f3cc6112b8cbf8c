// The record of one catalogued image: a row of the Images table with the
// image's tags, passed by value.
//
// The EXIF metadata is the one large column of the row: a record read from
// the database leaves it out (not initialised) until ensureExtendedMetadata
// reads it; copies carry it and its flag. The tables of the image store keep
// the reference copies of these records.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"
#include "Images/ImageMetadata.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace Data {

class FileContents;
class Revision;
class RevisionFile;

class Image {
public:
    int32_t imageID = INVALID_ID;
    // Beside the id: two 32-bit fields fill one 64-bit word of the record,
    // which the catalogue keeps for each image.
    int32_t activeFileID = INVALID_ID;
    // When the picture was taken: seconds since 1970, local wall clock; 0
    // when not known yet.
    int64_t timeCreated = 0;
    tstring description;
    tstring note;
    IDSet tags;
    // The active file's name when it was last set; shown while the image has
    // no active file.
    tstring lastFilename;
    Images::ImageMetadata extendedMetadata;

    // Equal records: every field but the metadata.
    bool operator==(const Image& other) const;

    // An estimate of the record's memory, for the undo size limit.
    int32_t getMemorySize() const;

    // Reads the metadata from the catalogue unless it was read already; the
    // image must be catalogued.
    void ensureExtendedMetadata();
    const Images::ImageMetadata& getExtendedMetadata();
    bool hasExtendedMetadata() const { return extendedMetadata.isInitialized(); }
    // Forgets the metadata (it is read again from the catalogue when asked
    // for). The catalogue's memory keeps its records without it: a photo's
    // EXIF data runs to tens of kilobytes, and few are ever looked at.
    void dropExtendedMetadata()
    {
        if (extendedMetadata.isInitialized())
            extendedMetadata = Images::ImageMetadata();
    }

    // A file id sets the last file name too; INVALID_ID keeps it.
    void setActiveFile(int32_t fileID);
    // The same for a file record at hand (one whose row was just written).
    void setActiveFile(const RevisionFile& file);
    // The record of the active file, or RevisionFile::NO_FILE.
    RevisionFile getActiveFile() const;
    // The active file's name, or the last file name when there is none.
    tstring getFileName() const;
    // The newest revision of the image.
    Revision getCurrentRevision() const;

    // New records from an image file: the image's name, EXIF metadata and
    // date taken, the revision's size, dimensions and signature, and the
    // file record's medium, relative path and times. The image's metadata
    // must be initialised. What cannot be read is logged and left empty
    // (size 0, no dimensions); the result is then false. Ids, the edit
    // record and the file's revision are the caller's. Contents described
    // without their bytes give the signature and dimensions unread; the
    // image's metadata is then the caller's to set.
    static bool fillFromFile(const std::filesystem::path& fullPath, Image& image,
                             Revision& revision, RevisionFile& file, FileContents& contents);
    static bool fillFromMemory(int32_t mediaID, const tstring& relativePath, Image& image,
                               Revision& revision, RevisionFile& file, FileContents& contents);
};

} // namespace Data
