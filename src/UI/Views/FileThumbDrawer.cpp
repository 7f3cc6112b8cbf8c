/*
 * Implements the cell of one disk file, which starts from a path and climbs to a catalogued image
 * and then to a final thumbnail state. scheduleThumbnail registers the cell with the
 * pending-images registry, which calls back through loadThumbnail into requestThumbnail. There the
 * data manager either answers at once or leaves a request ID to wait for. The file ID, the image
 * and the thumbnail state must agree, and getKnowledgeLevel derives the level from them and
 * asserts that they do. Changes to the file's facts end in updateFileCaptions, which builds the
 * text boxes again from the file options.
 */
#include "UI/Views/FileThumbDrawer.h"

#include "Data/FilesManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Options/FileOptions.h"
#include "UI/Views/FileThumbDispatcher.h"
#include "UI/Views/ThumbnailRequests.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

using Data::INVALID_ID;

FileThumbDrawer::FileThumbDrawer()
{
    layoutMode = LAYOUT_BELOW;
    createCaptionBox();
    rebuildTextBoxList();
}

FileThumbDrawer::~FileThumbDrawer()
{
    // The registry and the dispatcher were both handed a pointer to this cell, so both have to let
    // go of it before the object is gone. Otherwise a late callback would reach a destroyed cell.
    removePendingRequest();
    if (dispatched)
        dispatcher().removeWaiter(thumbnailRequestID, this);
    dispatched = false;
}

void FileThumbDrawer::setTextScale(double scale)
{
    BaseImageDrawer::setTextScale(scale);
    // The box carries a font of its own, so it is given captionFont again. It is null while the
    // options hide the file name, and then there is nothing to lay out here.
    if (captionBox) {
        captionBox->font = captionFont;
        resetLayout();
        notifyChanged();
    }
}

void FileThumbDrawer::createCaptionBox()
{
    // One line: Enter ends editing.
    makeCaptionBox(false);
}

UI::Views::FileThumbDispatcher& FileThumbDrawer::dispatcher() const
{
    return fileDispatcher ? *fileDispatcher : UI::Views::FileThumbDispatcher::shared();
}

void FileThumbDrawer::setDispatcher(UI::Views::FileThumbDispatcher* newDispatcher)
{
    // A waiting cell is later taken out of whatever dispatcher() returns at that moment.
    // Exchanging the dispatcher in between would leave the cell's pointer behind in the old one.
    SL_ASSERT(!dispatched);
    fileDispatcher = newDispatcher;
}

tstring FileThumbDrawer::getFileName() const
{
    return Utils::getFileName(filePath);
}

// Works the level out from the fields instead of storing it. For example, a cell with a file ID
// and THUMBNAIL_PENDING gives KNOW_IMAGE, and the same cell with THUMBNAIL_OK gives
// KNOW_THUMBNAIL. Without a file ID the level stays KNOW_PATH, even after a final failure.
FileThumbDrawer::KnowledgeLevel FileThumbDrawer::getKnowledgeLevel() const
{
    SL_ASSERT_MSG(!filePath.empty(), L"!filePath.empty()");
    const bool early = thumbnailState == NO_THUMBNAIL_HERE || thumbnailState == THUMBNAIL_PENDING;
    if (fileID == INVALID_ID) {
        SL_ASSERT_MSG(image.imageID == INVALID_ID, L"image.imageID == INVALID_ID");
        // A file that could not be catalogued keeps its final state.
        SL_ASSERT_MSG(early || thumbnailState == THUMBNAIL_FAILED_INVALID_FILE
                          || thumbnailState == THUMBNAIL_FAILED_NOT_PERMITTED,
                      L"(thumbnailState == NO_THUMBNAIL_HERE) || (thumbnailState == THUMBNAIL_PENDING)");
        return KNOW_PATH;
    }
    SL_ASSERT_MSG(image.imageID != INVALID_ID, L"image.imageID != INVALID_ID");
    if (early)
        return KNOW_IMAGE;
    // A final state must have cleared needThumbnail, or the cell would still count as wanting a
    // request.
    SL_ASSERT_MSG(!needThumbnail, L"!needToRequestThumbnail");
    return KNOW_THUMBNAIL;
}

// Meant for a cell that has no file ID yet: the ID is not reset here, and the assertion fails on a
// cell that already has one.
void FileThumbDrawer::setFile(const std::filesystem::path& path, uint64_t size, int64_t modified)
{
    SL_ASSERT_MSG(!path.empty(), L"!filePath.empty()");
    // The file's facts are stored before the image is set, because the caption lines are built
    // from them.
    filePath = path;
    fileSize = size;
    timeModified = modified;
    SL_ASSERT_MSG(getKnowledgeLevel() == KNOW_PATH, L"getKnowledgeLevel() == KNOW_PATH");
    setImage(Data::Image());
}

void FileThumbDrawer::lookUpFileID()
{
    if (image.imageID != INVALID_ID && fileID == INVALID_ID)
        fileID = Data::theDataManager.getFileByPath(filePath);
}

void FileThumbDrawer::setImage(const Data::Image& newImage)
{
    BaseImageDrawer::setImage(newImage);
    // A caller that knows the file ID assigns it before calling, as requestThumbnail does, and so
    // spares this lookup by path.
    if (image.imageID != INVALID_ID && fileID == INVALID_ID) {
        lookUpFileID();
        SL_ASSERT_MSG(getKnowledgeLevel() != KNOW_PATH, L"getKnowledgeLevel() != KNOW_PATH");
    }
    // The level is not used: the call is made for the assertions inside it.
    getKnowledgeLevel();
}

// Takes a final state only. With NO_THUMBNAIL_HERE or THUMBNAIL_PENDING the level would stop at
// KNOW_IMAGE and the last assertion would fail.
void FileThumbDrawer::setThumbnail(const Data::Image& newImage, const QImage& bitmap, ThumbnailState state)
{
    SL_ASSERT_MSG(newImage.imageID != INVALID_ID, L"_image.imageID != INVALID_ID");
    BaseImageDrawer::setThumbnail(newImage, bitmap, state);
    SL_ASSERT_MSG(image.imageID != INVALID_ID, L"image.imageID != INVALID_ID");
    lookUpFileID();
    // The captions come last because the dimensions line depends on both the image and the
    // thumbnail state set above.
    updateFileCaptions(image);
    SL_ASSERT_MSG(getKnowledgeLevel() == KNOW_THUMBNAIL, L"getKnowledgeLevel() == KNOW_THUMBNAIL");
}

void FileThumbDrawer::resetToPlainFile()
{
    // The file ID and the image are emptied together, since getKnowledgeLevel accepts neither one
    // without the other.
    fileID = INVALID_ID;
    releaseThumbnail();
    image = Data::Image();
    onImageSet();
    stopObserving();
    resetLayout();
    SL_ASSERT_MSG(getKnowledgeLevel() == KNOW_PATH, L"getKnowledgeLevel() == KNOW_PATH");
    uint64_t size = 0;
    int64_t modified = 0;
    // When the file cannot be read, the size and time known before are kept.
    if (Utils::getFileSizeAndTime(filePath, &size, &modified, nullptr)) {
        fileSize = size;
        timeModified = modified;
    }
    updateFileCaptions(image);
    // A cell out of view, or one without a size limit yet, asks for nothing now and waits for a
    // later scheduleThumbnail.
    if (nearView && maxImageSize.width() > 0 && maxImageSize.height() > 0)
        scheduleThumbnail();
    notifyChanged();
}

QSize FileThumbDrawer::getImageDimensions() const
{
    // THUMBNAIL_FAILED_NOT_PERMITTED marks a file of an older revision, as set in
    // checkFileRevision. The current revision's dimensions would be wrong for it, so the size is
    // given as zero.
    if (image.imageID == INVALID_ID || thumbnailState == THUMBNAIL_FAILED_NOT_PERMITTED)
        return QSize(0, 0);
    const Data::Revision revision = image.getCurrentRevision();
    return QSize(revision.width, revision.height);
}

void FileThumbDrawer::refreshCaptions()
{
    updateFileCaptions(image);
    resetLayout();
    notifyChanged();
}

void FileThumbDrawer::updateFileCaptions(const Data::Image& record)
{
    const Options::FileOptions& options = Options::theFileOptions;
    if (!options.showFileName) {
        captionBox.reset();
    } else if (!captionBox) {
        createCaptionBox();
    }
    // Must count the same options that fill lines below. With type and dimensions switched on,
    // count is 2 and next() fills captionLines[0] and captionLines[1]; the assertion at the end
    // catches a mismatch.
    const int count = int(options.showFileType) + int(options.showFileSize) + int(options.showDimensions)
                      + int(options.showDateModified);
    prepareCaptionLines(count);
    int n = 0;
    auto next = [&](const tstring& text) { captionLines[size_t(n++)]->setText(text); };
    if (options.showFileType)
        next(typeLine(filePath.filename()));
    if (options.showFileSize)
        next(Utils::formatByteSize(fileSize));
    if (options.showDimensions) {
        tstring text;
        if (record.imageID != INVALID_ID && thumbnailState != THUMBNAIL_FAILED_NOT_PERMITTED) {
            const Data::Revision revision = record.getCurrentRevision();
            text = Utils::formatImageDimensions(revision.width, revision.height);
        }
        // The line is filled even when the dimensions are unknown, with empty text, so that the
        // number of lines still matches count.
        next(text);
    }
    if (options.showDateModified)
        next(Utils::formatDateTime(timeModified, true, true, false));
    SL_ASSERT_MSG(n == count, L"n == numLines");
    rebuildTextBoxList();
}

void FileThumbDrawer::scheduleThumbnail()
{
    if (fileID != INVALID_ID && getKnowledgeLevel() == KNOW_THUMBNAIL)
        return;
    // A file that could not be catalogued is not asked about again.
    if (fileID == INVALID_ID && thumbnailState != NO_THUMBNAIL_HERE && thumbnailState != THUMBNAIL_PENDING)
        return;
    if (!needThumbnail || filePath.empty())
        return;
    // needThumbnail is cleared on registering and not on the answer, so calls repeated while the
    // request waits do not register the cell again.
    Thumbnails::thePendingFileImages.addFileDrawer(this);
    registered = true;
    needThumbnail = false;
}

void FileThumbDrawer::removePendingRequest()
{
    if (!registered)
        return;
    registered = false;
    Thumbnails::thePendingFileImages.removeDrawer(this);
}

void FileThumbDrawer::promotePendingRequest()
{
    Thumbnails::thePendingFileImages.addFileDrawer(this, true);
}

void FileThumbDrawer::requestThumbnail()
{
    // The registry took the drawer out of its set to call it.
    registered = false;
    // A request is already running and its answer will come, so a second one would be wasted.
    if (thumbnailRequestID != INVALID_ID)
        return;
    if (fileID != INVALID_ID && getKnowledgeLevel() == KNOW_THUMBNAIL)
        return;
    if (fileID == INVALID_ID && thumbnailState != NO_THUMBNAIL_HERE && thumbnailState != THUMBNAIL_PENDING)
        return;
    // The results go into local variables first, so the cell's fields change only once it is clear
    // which of the three outcomes below applies.
    int32_t newFileID = fileID;
    int32_t imageID = INVALID_ID;
    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder holder;
    int32_t requestID = INVALID_ID;
    Data::theDataManager.getFileThumbnail(filePath, newFileID, imageID, state, holder, requestID, false);
    needThumbnail = false;
    Data::Image record;
    // An image whose record cannot be read is treated like no image at all.
    if (imageID != INVALID_ID && !Data::theDataManager.getImage(imageID, record))
        imageID = INVALID_ID;
    if (state == THUMBNAIL_PENDING) {
        SL_ASSERT_MSG(requestID != INVALID_ID, L"thumbnailRequestID != INVALID_ID");
        thumbnailRequestID = requestID;
        UI::Views::ThumbnailRequests::addWaiter(requestID);
        // The state is set before setImage, whose check of the level would otherwise judge the new
        // image against the old state.
        thumbnailState = THUMBNAIL_PENDING;
        if (imageID != INVALID_ID) {
            fileID = newFileID;
            setImage(record);
            SL_ASSERT_MSG(getKnowledgeLevel() == KNOW_IMAGE, L"getKnowledgeLevel() == KNOW_IMAGE");
        } else {
            fileID = INVALID_ID;
            image = Data::Image();
            startObserving(INVALID_ID);
            // The answer names the image the file became: it comes through
            // the dispatcher.
            dispatcher().addWaiter(requestID, this);
            dispatched = true;
            SL_ASSERT_MSG(getKnowledgeLevel() == KNOW_PATH, L"getKnowledgeLevel() == KNOW_PATH");
        }
        return;
    }
    SL_ASSERT_MSG(requestID == INVALID_ID, L"thumbnailRequestID == INVALID_ID");
    if (imageID == INVALID_ID) {
        onUncataloguedAnswer(state);
        return;
    }
    fileID = newFileID;
    // The holder is null when the answer brought a state without a picture, and an empty picture
    // is passed on then.
    setThumbnail(record, holder ? *holder : QImage(), state);
    SL_ASSERT_MSG(getKnowledgeLevel() == KNOW_THUMBNAIL, L"getKnowledgeLevel() == KNOW_THUMBNAIL");
}

void FileThumbDrawer::onRequestDropped(int32_t requestID)
{
    if (dispatched) {
        dispatched = false;
        dispatcher().removeWaiter(requestID, this);
    }
}

void FileThumbDrawer::onUncataloguedAnswer(ThumbnailState state)
{
    // The file could not be catalogued (not an image, unreadable, a name
    // that is not text): its state is final, and it is not read again at
    // every paint.
    stopObserving();
    // A good thumbnail needs a catalogued image to belong to. Without one, THUMBNAIL_OK is turned
    // into a failure so that the state is final.
    dropThumbnailForState(state == THUMBNAIL_OK ? THUMBNAIL_FAILED_INVALID_FILE : state);
}

void FileThumbDrawer::dropThumbnailForState(ThumbnailState state)
{
    releaseThumbnail();
    // The two early states would let scheduleThumbnail ask again, so they too are replaced by a
    // final failure.
    thumbnailState = state == NO_THUMBNAIL_HERE || state == THUMBNAIL_PENDING ? THUMBNAIL_FAILED_INVALID_FILE : state;
    needThumbnail = false;
    resetLayout();
    notifyChanged();
}

// Returns false, leaving the cell as it is, for an uncatalogued file and for a file of the image's
// current revision. Returns true when the file has left the catalogue or has been shown as one of
// another revision.
bool FileThumbDrawer::checkFileRevision(const Data::Image& notified)
{
    if (fileID == INVALID_ID)
        return false;
    if (!Data::theFilesManager.fileExists(fileID)) {
        // The catalogue renamed or forgot the file since this cell looked
        // it up: the file now at the cell's path, if any, is the one to
        // follow. A path the catalogue renamed away is left to the folder's
        // next listing, which drops the cell.
        const int32_t current = Data::theDataManager.getFileByPath(filePath);
        if (current == INVALID_ID)
            return true;
        fileID = current;
    }
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    // For example, a file of revision 7 whose image now stands at revision 9 goes on to lose its
    // picture below.
    if (file.revisionID == Data::theRevisionsManager.getCurrentRevisionID(notified.imageID))
        return false;
    // The cache holds the current revision's picture, not this file's.
    if (thumbnailState == THUMBNAIL_FAILED_NOT_PERMITTED)
        setImage(notified);
    else
        setThumbnail(notified, QImage(), THUMBNAIL_FAILED_NOT_PERMITTED);
    return true;
}
