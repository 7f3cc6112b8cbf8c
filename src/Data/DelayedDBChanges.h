// Catalogue changes of one disc-burning run, held back until the disc is
// written and its medium known: new images (an export catalogues its copies
// as images of their own) and new files of existing revisions (a backup
// records its copies as further files of the images).
//
// Paths are relative to the root of the disc; apply() catalogues every
// entry on the disc's medium and empties the queue. The burner may give the
// files other times, which updateImageTime and updateFileTime correct
// meanwhile. Images and files share one counter of keys, never reset.
//
// User-interface thread; the catalogue calls take the data lock themselves.
#pragma once

#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Utils/Buffer.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Data {

class FileContents;

class DelayedDBChanges {
public:
    struct PendingImage {
        Utils::Buffer imageOrigin;
        Image image;
        Revision revision;
        RevisionFile file;
        bool createThumbnail = false;
        // Made from the bytes when queued: a burned disc need not be
        // mounted to be read back.
        bool thumbnailMade = false;
        Utils::Buffer thumbnail;
    };

    bool empty() const { return images.empty() && files.empty(); }

    // Queues a new image filled from the contents of its file (size,
    // signature, dimensions, EXIF metadata); the contents must hold the
    // file's bytes. With createThumbnail the image's thumbnail is the one
    // the contents carry (taken from them) or is made from the bytes now,
    // and is stored with the image. Returns the entry's key.
    int32_t addImage(const Utils::Buffer& imageOrigin, FileContents& contents,
                     const tstring& relativePath, int64_t timeModified, int64_t fixedTimestamp,
                     bool createThumbnail);
    // The same for an unchanged copy of `source`'s current version described
    // without its bytes (FileContents::describedWithoutBytes): signature,
    // size of the picture and thumbnail are the contents', the file's size
    // is `fileSize` and the EXIF details are the source's. No byte is read.
    int32_t addCopiedImage(const Utils::Buffer& imageOrigin, FileContents& contents, uint64_t fileSize,
                           const Image& source, const tstring& relativePath, int64_t timeModified,
                           int64_t fixedTimestamp);
    // Queues a new file of an existing revision; returns the entry's key.
    int32_t addFile(int32_t revisionID, const tstring& relativePath, int64_t timeModified,
                    int64_t fixedTimestamp);

    // The key must be queued; times already equal to the given ones are
    // left alone, a correction is logged.
    void updateImageTime(int32_t key, int64_t timeModified, int64_t fixedTimestamp);
    void updateFileTime(int32_t key, int64_t timeModified, int64_t fixedTimestamp);

    // Catalogues every entry on the medium, images first, each on its own
    // and in key order. An entry leaves the queue once it is stored, so
    // after a failure of the catalogue (passed on) what was stored stays
    // and the rest stays queued for another call. Files may only go to a
    // disc, a medium that cannot be written again: that is checked before
    // anything is stored. The new images' ids are added to `newImages`
    // when given, in key order. `stored`, when given, is called after each
    // entry is stored (a progress window's step).
    void apply(int32_t mediaID, std::vector<int32_t>* newImages = nullptr,
               const std::function<void()>& stored = {});

private:
    int32_t nextKey = 1;
    std::map<int32_t, std::shared_ptr<PendingImage>> images;
    std::map<int32_t, std::shared_ptr<RevisionFile>> files;
};

} // namespace Data
