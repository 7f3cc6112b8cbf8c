// A request for the thumbnail of a catalogued image (by id) or of a plain
// file (by full path), answering one or more requesters.
//
// The queue owns the job while it waits, the reader while it runs, then the
// observer (or, for a creation job, the reader, which stores the result and
// deletes it). The reader fills in the result fields; requestIDs and
// creationPending are guarded by the queue's lock while the job waits.
#pragma once

#include "Data/DataBasic.h"
#include "Data/ThumbnailState.h"
#include "Thumbnails/Job.h"
#include "Utils/Buffer.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace Thumbnails {

class GetThumbnailJobObserver;
class ThumbnailJobsQueue;

class GetThumbnailJob : public Job {
public:
    static constexpr size_t SIGNATURE_SIZE = 20;

    // Exactly one of imageID and imagePath names the target: a valid image
    // id with an empty path, or INVALID_ID with the file's full path.
    GetThumbnailJob(GetThumbnailJobObserver* observer, int32_t imageID,
                    const std::filesystem::path& imagePath);
    // Tells the queue that a job it handed out has ended.
    ~GetThumbnailJob() override;

    void notifyCompleted() override;
    virtual bool isCreationJob() const { return false; }

    int32_t getRequestedImageID() const { return imageID; }
    const std::filesystem::path& getRequestedPath() const { return requestedPath; }

    void addRequestID(int32_t requestID);
    // Appends ids that the job does not hold yet.
    void addRequestIDs(const std::vector<int32_t>& ids);
    // The id must be held.
    void removeRequestID(int32_t requestID);

    // Frees the file's bytes; the signature stays.
    void releaseFileContents();

    GetThumbnailJobObserver* observer;
    std::vector<int32_t> requestIDs;
    bool creationPending = false;

    // The result.
    ThumbnailState thumbnailState = NO_THUMBNAIL_HERE;
    Utils::Buffer thumbnailFileData;          // the encoded thumbnail
    std::unique_ptr<QImage> thumbnailBitmap;  // decoded for the requesters
    std::filesystem::path filePath;           // the file actually read
    int64_t fileSize = 0;
    int64_t fileTime = 0;                     // its modified time, seconds
    // The file's bytes and their SHA-1 signature. The observer gets the
    // bytes only with a job whose file it may catalogue (a plain file, or an
    // image's changed active file); other jobs release them first.
    bool fileContentsIsValid = false;
    Utils::Buffer fileContents;
    bool fileSigIsValid = false;
    std::array<uint8_t, SIGNATURE_SIZE> fileSig{};
    int32_t foundImageID = Data::INVALID_ID;
    int32_t foundRevisionID = Data::INVALID_ID;
    // The image's active file differs from its record, or is missing on a
    // connected medium; such a job always goes to the observer.
    bool fileChanged = false;

private:
    friend class ThumbnailJobsQueue;

    int32_t imageID;
    std::filesystem::path requestedPath;
    ThumbnailJobsQueue* queue = nullptr; // set while a reader holds the job
};

// Creates and stores the thumbnail of an image that nobody waits for. Only
// the queue builds them.
class CreateThumbnailJob : public GetThumbnailJob {
public:
    CreateThumbnailJob(GetThumbnailJobObserver* observer, int32_t imageID);
    bool isCreationJob() const override { return true; }
};

} // namespace Thumbnails
