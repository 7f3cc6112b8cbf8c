// The one way to obtain a usable file for a catalogued image.
//
// Given an image id (fetchImage) or a list of them (setImages, then
// fetchNextImage once per id), the gopher picks the best stored file of the
// image's current revision, makes sure its medium is connected (asking the
// user to connect it when it may show dialogs), rebuilds a current revision
// that has no file left from an older one through the image restorer (when
// it may show dialogs and change the catalogue), and answers with the image
// record, the file's full path and a status.
//
// A revision's file on a connected medium is always preferred: the user is
// asked to connect a medium only when no connected copy of the revision
// exists.
//
// A copy taken from a disc (or a disc saved as a folder) is handed out only
// when its size and bytes are its version's: it is read back first, and one
// that differs is passed over for the next copy, on the next disc that
// holds one (getFailedCopies names them). A caller that goes on to write or
// decode the copy takes the bytes that were checked (setKeepCheckedBytes,
// takeCheckedBytes) instead of reading the file again, which may hold other
// bytes by then.
//
// A fetch holds the data lock from start to end, prompts and rebuilds
// included. Reader threads use gophers with canShowUI, canModifyDatabase
// and reportErrors off: they never prompt, rebuild or write the catalogue.
// The static helpers take the data lock themselves.
#pragma once

#include "Data/CopyReadBack.h"
#include "Data/DataBasic.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Images/ImageFetchStatus.h"
#include "Utils/Buffer.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace Data {

class Image;
class ImageRestorerHelper;

class ImageGopher : public MediasManager::MediasObserver {
public:
    // IMAGE_READY: a file was chosen, the path is set. IMAGE_MISSING: not in
    // the catalogue, or no file of the current revision and nothing to
    // rebuild it from. IMAGE_NOT_RESTORED: only a rebuild could give a file,
    // and it was not allowed or failed. IMAGE_MEDIA_NOT_CONNECTED: the
    // file's medium is not connected and the user was not asked, or skipped
    // it.
    using FetchStatus = Images::ImageFetchStatus;
    using enum Images::ImageFetchStatus;

    // An image's availability for the views.
    enum FileStatus : int32_t {
        ACTIVE_FILE_CONNECTED = 0,
        OTHER_FILE_CONNECTED = 1,
        FILES_NOT_CONNECTED = 2,
        CAN_BE_REBUILT = 3,
        NOTHING_LEFT = 4,
    };

    ImageGopher();
    ImageGopher(const ImageGopher&) = default;
    ImageGopher& operator=(const ImageGopher&) = default;
    ~ImageGopher() = default;

    void setRequireActiveFile(bool require) { requireActiveFile = require; }
    void setCanModifyDatabase(bool can) { canModifyDatabase = can; }
    void setCanShowUI(bool can) { canShowUI = can; }
    void setReportErrors(bool report) { reportErrors = report; }
    void setCanCancel(bool can) { canCancel = can; }
    // Shows the name of the image being fetched on that line (0 or 1) of
    // the running progress window.
    void setProgressLine(int lineNum);
    void setRestorerHelper(ImageRestorerHelper* helper) { restorerHelper = helper; }
    // Every file chosen is read back and its bytes compared with the
    // catalogue's signature of its version before it is answered (see
    // getFailedCopies), wherever it lies. Without it only a copy on a disc
    // is, and a file that a rebuild starts from: what a rebuild writes
    // becomes the user's, and it is rebuilt from the bytes checked.
    void setReadBackCopies(bool readBack) { readBackCopies = readBack; }
    // The bytes of a copy read back are kept for takeCheckedBytes.
    void setKeepCheckedBytes(bool keep) { keepCheckedBytes = keep; }
    // For the next fetch: the bytes of a copy read back are written, as
    // they are read, into the file open at `descriptor` (-1: none), and not
    // kept (see wroteCheckedCopy).
    void setCopyDestination(int descriptor) { copyDestination = descriptor; }
    // The same, the file made only when a copy is to be written there: the
    // maker is called at most once a fetch and answers the descriptor (-1:
    // none; the bytes are then kept as without a destination).
    void setCopyDestinationMaker(std::function<int()> maker) { copyDestinationMaker = std::move(maker); }

    // Once per gopher, with at least one id.
    void setImages(const std::vector<int32_t>& imageIDs);
    void setImage(int32_t imageID);

    // Exactly once per id given. The answers come in the gopher's own order
    // (by medium, images without a file last), not in the order given:
    // getNextImageID names the image the next answer is for. The path is
    // set only for IMAGE_READY; an image that is not catalogued comes back
    // with imageID INVALID_ID.
    FetchStatus fetchNextImage(Image& image, std::filesystem::path& path);
    // One image without a list.
    FetchStatus fetchImage(int32_t imageID, Image& image, std::filesystem::path& path);
    int32_t getNextImageID();
    void skipNextImage();
    // The copies that failed their read-back during the last fetch, in the
    // order they were read. Each was passed over for the next best copy of
    // its version (asking for its medium when needed); a copy that could
    // not be read was tried once more first. When none was left the fetch
    // answered IMAGE_NOT_RESTORED: nothing unchecked is ever answered (with
    // reportErrors, a copy that could not be read is then told of, Abort or
    // Ignore).
    const std::vector<RevisionFile>& getFailedCopies() const { return failedCopies; }
    // The last fetch found copies of the image's version and every one of
    // them failed its read-back: the image is left out, and is damaged.
    bool foundNoIntactCopy() const { return noIntactCopy; }
    // With setKeepCheckedBytes: the bytes of the copy the last fetch
    // answered, when it was read back (they are its version's, byte for
    // byte); false when it was not, and the caller reads the path. Once.
    bool takeCheckedBytes(Utils::Buffer& bytes);
    // With setCopyDestination: the copy the last fetch answered was read
    // back and its bytes are in the destination, whole unless writing them
    // failed (writeError, an errno value; the destination is then empty).
    bool wroteCheckedCopy(int& writeError) const
    {
        writeError = copyWriteError;
        return copyWritten;
    }

    // MediasObserver: the connect prompt is about to show.
    void onMediaPrompt(bool shown) override;

    static FileStatus getImageFileStatus(int32_t imageID);
    static bool isOnline(FileStatus status) { return status == ACTIVE_FILE_CONNECTED; }
    static bool isFetchableStatus(FileStatus status)
    {
        return status >= OTHER_FILE_CONNECTED && status <= CAN_BE_REBUILT;
    }
    static bool isMissing(FileStatus status) { return status == NOTHING_LEFT; }
    static bool hasConnectedFile(FileStatus status)
    {
        return status == ACTIVE_FILE_CONNECTED || status == OTHER_FILE_CONNECTED;
    }

    // The file of the revision to read: the best of its own files, or of the
    // files of the revision to rebuild it from (still IMAGE_READY).
    // Files in `excluded` are never chosen; with every file of the revision
    // to read excluded the answer is IMAGE_NOT_RESTORED.
    static void chooseBestFile(int32_t revisionID, bool allowRestore, int32_t& fileID,
                               FetchStatus& status, const std::set<int32_t>& excluded = {});
    // The newest revision, not newer than the target, that has a file other
    // than `excludedFileID`; INVALID_ID when a heavy revision without such
    // a file comes first.
    static int32_t findBaseRevision(int32_t targetRevisionID, int32_t excludedFileID);
    // No other file can give back the image's current revision.
    static bool isActiveFileOnlySource(int32_t imageID);
    // An empty file beside the active file named "<name>-saved-<n><ext>";
    // its path.
    static std::filesystem::path createSavedCopyFile(int32_t imageID);

private:
    struct ImageInfo {
        int32_t imageID = INVALID_ID;
        int32_t chosenFileID = INVALID_ID;
        FetchStatus status = IMAGE_READY;
    };

    void chooseFile(ImageInfo& info) const;
    static void checkInvariant(const ImageInfo& info);
    void prepareList();
    FetchStatus connectFileMedia(int32_t fileID);
    FetchStatus fetch(ImageInfo& info, Image& image, std::filesystem::path& path);
    FetchStatus fetchLocked(ImageInfo& info, Image& image, std::filesystem::path& path);
    FetchStatus rebuild(ImageInfo& info, Image& image);
    // Reads the file back; a failure is logged and noted in failedCopies.
    // With `keepBytes` an intact copy's bytes stay in checkedBytes.
    // With `intoDestination` an intact copy's bytes are in copyDestination.
    CopyReadBack::Outcome readBack(const RevisionFile& file, bool keepBytes, bool intoDestination);
    // Whether the file must be read back before it is answered.
    bool mustReadBack(const RevisionFile& file) const;
    void report(FetchStatus status, const Image& image);
    void showProgressLine();
    bool allowAbort() const;
    bool allowIgnore() const;

    std::vector<ImageInfo> images;
    bool listNotPrepared = false;
    bool singleImage = false;
    size_t nextImage = 0;
    std::set<int32_t> skippedMedias;
    bool requireActiveFile = false;
    bool canModifyDatabase = true;
    bool canShowUI = true;
    bool reportErrors = true;
    bool canCancel = true;
    bool showsProgressLine = false;
    int lineNum = 0;
    tstring currentName;
    ImageRestorerHelper* restorerHelper = nullptr;
    bool readBackCopies = false;
    bool keepCheckedBytes = false;
    // Of the last fetch: the bytes of the copy answered, read back.
    bool hasCheckedBytes = false;
    Utils::Buffer checkedBytes;
    bool noIntactCopy = false;
    int copyDestination = -1;
    std::function<int()> copyDestinationMaker;
    bool copyWritten = false;
    int copyWriteError = 0;
    // Of the fetch under way: the files that failed their read-back, never
    // chosen again.
    std::set<int32_t> excludedFiles;
    std::vector<RevisionFile> failedCopies;
    // Of the fetch under way: the first copy that could not be read.
    std::filesystem::path firstUnreadable;
};

} // namespace Data
