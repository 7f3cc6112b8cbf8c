/*
 * Brings one collected file or camera item at a time into the albums, either catalogued where it
 * lies or copied into the destination first. A copying import gets the bytes of an image (read
 * here or ahead), refuses what gives no picture, looks for a copy of the same contents already in
 * the destination, and writes and catalogues a new one when there is none. A camera image may stop
 * after its download and be completed later by finishWIAFile. The steps share the run's
 * destination folder, its counts of images copied and already held, the damaged copies met by the
 * latest search, and the folders written to, which flushWrites takes up at the end.
 */
#include "HLFeatures/Import/Import.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/MessageTexts.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "HLFeatures/Import/MessageTexts.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "HLFeatures/Import/VirtualSection.h"
#include "Images/ImageUtils.h"
#include "Utils/DateTime.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileInfo.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/WIA/Item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace Import {

namespace fs = std::filesystem;
using Data::theDataManager;
using Utils::Exceptions::ActivityException;

namespace {

constexpr uint32_t IDS_IMPORTING = 10015;
constexpr uint32_t IDS_NO_IMAGE_FILES_FOUND = 7907;

// An entry that cannot be read counts as no image: the error is taken as a code, so this test does
// not throw for it.
bool isImageFile(const fs::path& path)
{
    std::error_code ec;
    const fs::directory_entry entry(path, ec);
    return !ec && ImageUtils::isImageFileEntry(entry);
}

const wchar_t* yesNo(bool value)
{
    return value ? L"yes" : L"no";
}

// The item's time (UTC) as a file time; now when the item has none or it
// cannot be converted.
struct timespec cameraItemTime(const WIA::Item& item)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (!item.hasTime)
        return now;
    int64_t seconds = 0;
    // A time at or before the start of 1970 is treated as none, like one that cannot be converted.
    if (!Utils::timeFromSystemTime(item.time, seconds) || seconds <= 0)
        return now;
    // The part below the second is kept in nanoseconds: 250 milliseconds become 250 * 1000000 =
    // 250000000.
    return {time_t(seconds), long(item.time.milliseconds) * 1000000L};
}

} // namespace

uint32_t CImport::getProgressTitleId()
{
    return IDS_IMPORTING;
}

uint32_t CImport::getNothingFoundMessageId()
{
    return IDS_NO_IMAGE_FILES_FOUND;
}

// The chosen copy subfolder names the album first, even when source folders become sections of
// their own; linking copies nothing and so ignores that choice. Without it, folder imports go
// straight below the target, while a COPY_CAMERA run, which is flat, is gathered in an album named
// by getDateSubfolderName.
bool CImport::getNewAlbumName(tstring& name)
{
    if (options.importType != ImportOptions::CATALOG_FOLDERS && options.copyToSubfolder) {
        SL_ASSERT(!options.copyDestSubfolder.empty());
        name = options.copyDestSubfolder;
        return true;
    }
    if (importsFolders())
        return false;
    name = ImportOptions::getDateSubfolderName();
    return true;
}

bool CImport::importsFolders()
{
    return options.importType != ImportOptions::COPY_CAMERA;
}

// A card walked as a mounted volume comes here too and takes the copying way; devices reached
// through the camera layer go to importWIAFile.
bool CImport::importFile(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                         Data::SectionCategory categ, int32_t position, int32_t& itemID,
                         Images::ProgressObserver& progress)
{
    if (options.importType == ImportOptions::CATALOG_FOLDERS)
        return importFileByLinking(file, section, categ, position, itemID, progress);
    return importFileByCopying(file, section, categ, position, itemID, progress);
}

// The answer and itemID tell different things: false means that the file could not be catalogued,
// while true with itemID at INVALID_ID means that the image is in the catalogue but the section
// gave no item for it.
bool CImport::importFileByLinking(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                                  Data::SectionCategory categ, int32_t position, int32_t& itemID,
                                  Images::ProgressObserver& progress)
{
    static const auto category = Logging::getCategory("CImport::importFileByLinking");
    // Arguments are evaluated before the call, so without this test a walked file's path would be
    // built and converted to text even when debug logging is off.
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"Start: \"%s\"", Utils::pathToText(file.path()));
    itemID = Data::INVALID_ID;
    const int32_t imageID = catalogueFileInPlace(file, progress, category);
    if (imageID == Data::INVALID_ID)
        return false;
    itemID = section->addImage(imageID, categ, position, false);
    Logging::debug(category, L"Added to album: %s", yesNo(itemID != Data::INVALID_ID));
    return true;
}

// The source is read and judged before its copy is given a place, and deleted after a copy is
// known to be in place. An image passes through `contents`, which serves the picture check, the
// search for a held copy and the cataloguing; any other file is streamed from source to copy and
// is not catalogued.
bool CImport::importFileByCopying(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                                  Data::SectionCategory categ, int32_t position, int32_t& itemID,
                                  Images::ProgressObserver& progress)
{
    static const auto category = Logging::getCategory("CImport::importFileByCopying");
    const tstring pathText = Utils::pathToText(file.path());
    Logging::debug(category, L"Start: \"%s\"", pathText);
    itemID = Data::INVALID_ID;
    struct stat st {};
    const bool isImage = isImageFile(file.path());
    Data::FileContents contents;
    std::unique_ptr<TemporaryCopy> prepared;
    try {
        // Refuses directories, pipes and other special files before anything tries to read them.
        // The modification time read here is given to the copy later.
        if (::stat(file.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw Utils::Exceptions::SystemException(
                Utils::formatted(L"stat(%s) failed", pathText), uint32_t(errno ? errno : ENOENT));
        if (isImage) {
            // Lent for the reading alone: `contents` goes on to the cataloguing below without it.
            contents.progressObserver = &progress;
            if (!takeReadAhead(file.path(), contents, progress, &prepared))
                contents.ensureFileContentsValid(file.path());
            contents.progressObserver = nullptr;
            Logging::debug(category, L"readFile() ok, length: %I64u",
                           uint64_t(contents.fileContents.length()));
        }
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"readFile(%s) failed", pathText);
        // The lines after the question are reached when the user chose to go on without this file,
        // which is what the answer false stands for.
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, pathText);
        return false;
    }
    // A cancel during the read ends the run here, before the file is judged or given a place in
    // the destination.
    checkCancelled();
    // Neither copied nor catalogued (a copy written ahead goes with
    // `prepared`); the source stays where it is.
    if (isImage && refusesPicture(pathText, file.path(), contents))
        return false;
    fs::path copiedPath;
    // Left empty for an image, which tells writeAndImportFile to write the bytes in `contents`;
    // for any other file those were not read, so the streamer has to supply them.
    CopyStreamer streamer;
    if (!isImage)
        streamer = [&](TemporaryCopy& copy) { copy.streamFrom(file.path(), &progress); };
    // Already copied by an earlier run: a copy written ahead goes with
    // `prepared`.
    const bool result = (isImage && placeHeldCopy(contents, file.path(), section, categ, position, itemID)) ||
                        writeAndImportFile(contents, streamer, Utils::pathToText(file.path().filename()),
                                           st.st_mtim, section, categ, position, itemID, copiedPath,
                                           std::move(prepared));
    // copiedPath is empty when a held copy was used or the writing failed, so the damaged copies
    // are given up just when a fresh one has been written and placed.
    forgetDamagedHeldCopies(result && !copiedPath.empty());
    // A failure the user skipped gives a false result and keeps the source. A true one covers
    // files that are no pictures, and photos held already, whose copy findHeldCopy compared byte
    // for byte because this option is on.
    if (result && options.deleteSourceFilesAfterCopying) {
        if (Data::FilesDeleter::deletePhysicalFile(file.path(), deleteChoices))
            theDataManager.forgetDeletedFiles({{Data::INVALID_ID, file.path()}});
    }
    Logging::debug(category, L"Done");
    return result;
}

// An image is downloaded into memory, then either handed to a worker with the rest left in
// `later`, or finished at once; any other item is streamed into its copy. When `later` is filled,
// true means just that the download was handed on: nothing is placed yet and itemID is still
// INVALID_ID.
bool CImport::importWIAFile(const WIA::Item& item, const std::shared_ptr<VirtualSection>& section,
                            Data::SectionCategory categ, int32_t position, int32_t& itemID,
                            Images::ProgressObserver& progress, std::function<bool()>* later)
{
    static const auto category = Logging::getCategory("CImport::importWIAFile");
    Logging::debug(category, L"Start: \"%s\"", item.name);
    itemID = Data::INVALID_ID;
    Data::FileContents contents;
    fs::path copiedPath;
    bool result = false;
    try {
        if ((item.flags & WIA::Item::IMAGE) != 0) {
            item.readItem(contents.fileContents, &progress);
            // readItem fills the buffer directly, so the flag is set by hand; without it
            // findHeldCopy gives up and the assertion in writeAndImportFile fails.
            contents.fileContentsIsValid = true;
            Logging::debug(category, L"readItem() ok, length: %I64u",
                           uint64_t(contents.fileContents.length()));
            // Left on the camera, with its attachments.
            if (refusesPicture(item.name, Utils::pathFromText(item.name), contents))
                return false;
            if (later != nullptr && readAhead) {
                // The thumbnail and the copy are made on a worker, as for a
                // file of that name in the destination; the rest waits.
                const fs::path key = destFolder / std::to_string(++preparedItems) /
                                     Utils::pathFromText(makeDestinationName(item.name));
                // The running number in the key keeps items of one name apart, for example
                // 7/IMG_1.JPG and 8/IMG_1.JPG, and finishWIAFile asks with the same key. When the
                // read-ahead does not take the item, it is finished at once below.
                if (readAhead->prepare(key, contents.fileContents)) {
                    *later = [this, item, key, folder = destFolder, section, categ, position] {
                        // Works on captured copies: by the time this runs, later downloads may
                        // have changed destFolder, and the caller's references may be gone.
                        return finishWIAFile(item, key, folder, section, categ, position);
                    };
                    return true;
                }
            }
            // A camera item has no path on this machine; the empty source makes findHeldCopy leave
            // out its test for the source file itself.
            if (placeHeldCopy(contents, fs::path(), section, categ, position, itemID))
                return true;
            result = writeAndImportFile(contents, nullptr, item.name, cameraItemTime(item), section, categ,
                                        position, itemID, copiedPath);
        } else {
            // Not catalogued: the download goes straight into the copy.
            const CopyStreamer streamer = [&](TemporaryCopy& copy) {
                copy.writeWith([&](int descriptor) { item.readItemTo(descriptor, &progress); });
            };
            result = writeAndImportFile(contents, streamer, item.name, cameraItemTime(item), section, categ,
                                        position, itemID, copiedPath);
        }
    } catch (const Utils::Exceptions::COMException& e) {
        // For errors of the camera layer, hence the message about the download; a copy that cannot
        // be written is reported by writeAndImportFile.
        Logging::logException(category, e, L"readItem(%s) failed", item.name);
        ErrorHandler::askAbortIgnore(true, true, IDS_ERROR_DOWNLOADING_FILE, item.name);
        return false;
    }
    Logging::debug(category, L"Done");
    return result;
}

// The second half of importWIAFile: waits for what the worker made under `key`, then judges,
// places or writes it just as an image finished at once. The new item's id stays local, as the
// caller gets nothing but the answer.
bool CImport::finishWIAFile(const WIA::Item& item, const fs::path& key, const fs::path& folder,
                            const std::shared_ptr<VirtualSection>& section, Data::SectionCategory categ,
                            int32_t position)
{
    static const auto category = Logging::getCategory("CImport::importWIAFile");
    Data::FileContents contents;
    std::unique_ptr<TemporaryCopy> prepared;
    {
        Utils::UI::ProgressUpdater poll(prog, 0);
        // On a false answer the cancel is checked before anything is reported, or a user who
        // cancelled would be asked about a lost download.
        if (!takeReadAhead(key, contents, poll, &prepared)) {
            checkCancelled(); // the wait was given up for a cancel
            Logging::error(category, L"The download of %s was lost", item.name);
            ErrorHandler::askAbortIgnore(true, true, IDS_ERROR_DOWNLOADING_FILE, item.name);
            return false;
        }
    }
    // The pixels the worker could not make a thumbnail of.
    if (refusesPicture(item.name, Utils::pathFromText(item.name), contents))
        return false;
    // The item belongs to the folder that was current at its download.
    OnExit restore([this, saved = destFolder] { destFolder = saved; });
    // Changed once `restore` holds the old value, so that an early return or an exception also
    // puts the current folder back.
    destFolder = folder;
    fs::path copiedPath;
    int32_t itemID = Data::INVALID_ID;
    if (placeHeldCopy(contents, fs::path(), section, categ, position, itemID))
        return true;
    const bool result = writeAndImportFile(contents, nullptr, item.name, cameraItemTime(item), section, categ,
                                           position, itemID, copiedPath, std::move(prepared));
    Logging::debug(category, L"Done: \"%s\"", item.name);
    return result;
}

// Needs a streamer or valid contents. A copy written ahead is tried first; when there is none, or
// it cannot be published, a new one is written. An empty copiedPath afterwards means that no copy
// was made, while a path together with the answer false means that the copy stands but could not
// be catalogued or made active.
bool CImport::writeAndImportFile(Data::FileContents& contents, const CopyStreamer& streamer,
                                 const tstring& name, const struct timespec& modifiedTime,
                                 const std::shared_ptr<VirtualSection>& section,
                                 Data::SectionCategory categ, int32_t position, int32_t& itemID,
                                 fs::path& copiedPath, std::unique_ptr<TemporaryCopy> prepared)
{
    static const auto category = Logging::getCategory("CImport::writeAndImportFile");
    Logging::debug(category, L"Start: \"%s\"", name);
    SL_ASSERT(streamer || contents.fileContentsIsValid);
    itemID = Data::INVALID_ID;
    // Comes before destFolder is used below, as it may move destFolder down into a subfolder just
    // made.
    ensureDestFolder();
    const tstring validName = makeDestinationName(name);
    // When the source is to be deleted, its copy has to be on the disk before that; otherwise the
    // single flush at the end of the run is enough.
    const bool durable = options.deleteSourceFilesAfterCopying;
    // The name asked for, used in messages; the path the copy really got is what publishing
    // returns.
    const fs::path requested = destFolder / Utils::pathFromText(validName);
    copiedPath.clear();
    if (prepared) {
        // Written ahead on a worker: only its place is left to give it.
        try {
            // Finished before it is published, so that the file has its modification time when it
            // appears under its real name.
            prepared->finish(modifiedTime, durable);
            copiedPath = prepared->publishInto(destFolder, Utils::toUtf8(validName), durable);
        } catch (const Utils::Exceptions::SystemException& e) {
            // Logged but not put to the user: the bytes are still in `contents`, and the empty
            // copiedPath leads on to writing them anew.
            Logging::logException(category, e, L"publishing the copy of %s failed, writing it again",
                                  Utils::pathToText(requested));
            copiedPath.clear();
        }
        prepared.reset();
    }
    if (copiedPath.empty()) {
        std::unique_ptr<TemporaryCopy> copy;
        // Creating and writing are tried apart so that a folder that takes no files gets a
        // different message from a single file that fails.
        try {
            copy = std::make_unique<TemporaryCopy>(destFolder);
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(category, e, L"can't create a file in %s", Utils::pathToText(destFolder));
            ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_INTO_FOLDER, validName);
            return false;
        }
        try {
            if (streamer)
                streamer(*copy);
            else
                copy->write(contents.fileContents.data(), contents.fileContents.length());
            copy->finish(modifiedTime, durable);
            copiedPath = copy->publish(Utils::toUtf8(validName), durable);
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(category, e, L"writeFile(%s) failed", Utils::pathToText(requested));
            // Let go before the question, so that no partial file waits in the destination while
            // the user decides.
            copy.reset();
            ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_FILE, Utils::pathToText(requested));
            return false;
        }
    }
    writtenFolders.insert(destFolder);
    Logging::debug(category, L"writeFile(%s) ok", Utils::pathToText(copiedPath));
    checkCancelled();
    // Tested on the copy, since makeDestinationName may have changed the name. For a file that is
    // no image the copying was the whole task, so the answer is true with no item, and it is not
    // counted among the copied images.
    if (!isImageFile(copiedPath)) {
        Logging::debug(category, L"Not an image file");
        return true;
    }
    ++copiedImages;
    // No image is named (INVALID_ID), so the catalogue settles which one the copy belongs to, and
    // placeCopy finds that out from the copy's path.
    theDataManager.attachFileToImage(copiedPath, Data::INVALID_ID, contents, true, false);
    return placeCopy(copiedPath, section, categ, position, itemID);
}

namespace {

// Below the folder, or the folder itself; both paths lexically normal.
bool liesInFolder(const fs::path& path, const fs::path& folder)
{
    const std::string& text = path.native();
    const std::string& prefix = folder.native();
    // An empty prefix would match any path, so an empty folder is taken to hold nothing.
    if (prefix.empty() || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The match has to end at a component: /a/pics holds /a/pics/x.jpg but not /a/pics2/x.jpg. A
    // folder ending in "/", such as the root, has that boundary already.
    return text.size() == prefix.size() || prefix.back() == '/' || text[prefix.size()] == '/';
}

// The file holds these bytes, read whole; its data is then flushed to the
// disk (it stands in for a copy whose source goes).
bool holdsBytes(const fs::path& path, const Utils::Buffer& bytes)
{
    // O_NONBLOCK keeps the open from hanging should the path lead to a pipe. The checks use the
    // open descriptor, so they concern the very file that is read, and a different size ends the
    // matter without reading.
    Utils::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != bytes.length())
        return false;
    std::vector<uint8_t> piece(Utils::FILE_PIECE_SIZE);
    size_t done = 0;
    while (done < bytes.length()) {
        // Asks for no more than is left: 10 bytes in pieces of 4 are asked for as 4, 4 and 2. A
        // read may give less than asked, so `done` advances by what really came.
        const ssize_t got = ::read(fd.get(), piece.data(), std::min(piece.size(), bytes.length() - done));
        if (got < 0 && errno == EINTR)
            continue;
        // A file that ends early (0 bytes read) counts as different, as does a read error.
        if (got <= 0 || std::memcmp(piece.data(), bytes.data() + done, size_t(got)) != 0)
            return false;
        done += size_t(got);
    }
    // A failed flush counts as not holding the bytes, so the source is not given up for such a
    // copy.
    return ::fdatasync(fd.get()) == 0;
}

} // namespace

// Narrows the search from cheap to costly: the size, the signature, then the files of each
// matching revision. A file counts when it is connected, lies in destTree, is unchanged for the
// catalogue, still exists and is not the source itself. The first that passes wins; imageID and
// heldCopy are set just for the answer true.
bool CImport::findHeldCopy(Data::FileContents& contents, const fs::path& source, int32_t& imageID,
                           fs::path& heldCopy)
{
    // The list has to hold this search's rejects alone, as forgetDamagedHeldCopies acts on it once
    // this file's copy is made.
    damagedHeldCopies.clear();
    if (destTree.empty() || !contents.fileContentsIsValid)
        return false;
    const uint64_t size = contents.fileContents.length();
    // No catalogued photo has that size: nothing to hash.
    if (size == 0 || size > uint64_t(INT32_MAX) || !Data::theRevisionsManager.hasRevisionOfSize(size))
        return false;
    const Data::FileSig signature = contents.getSignature(source);
    std::vector<Data::Revision> revisions;
    // The size fits its int32_t parameter: a file of 3000000000 bytes, above the limit of
    // 2147483647, was turned away earlier.
    Data::theRevisionsManager.findRevisionsBySignature(int32_t(size), signature.bytes, revisions);
    struct stat sourceStatus {};
    const bool sourceIsFile = !source.empty() && ::stat(source.c_str(), &sourceStatus) == 0;
    // liesInFolder compares plain text, so both paths are normalized the same way first.
    const fs::path tree = Utils::normalizePath(destTree);
    for (const Data::Revision& revision : revisions) {
        std::vector<Data::RevisionFile> files;
        Data::theFilesManager.getRevisionFiles(revision.revisionID, files);
        for (const Data::RevisionFile& file : files) {
            if (!file.isConnected())
                continue;
            const fs::path path = file.getFullPath();
            if (!liesInFolder(Utils::normalizePath(path), tree) ||
                theDataManager.getActiveFileState(file.fileID) != Data::DataManager::FILE_UNCHANGED)
                continue;
            struct stat status {};
            // The same device and inode mean the same file, even when reached by another path.
            // When importing from inside the destination, taking the source for its own copy and
            // then deleting it would lose the photo.
            if (::stat(path.c_str(), &status) != 0 ||
                (sourceIsFile && status.st_dev == sourceStatus.st_dev && status.st_ino == sourceStatus.st_ino))
                continue;
            // Comparing means reading the whole copy, so it is done just when the source is to be
            // deleted; otherwise the signature and the catalogue's state decide. A copy that fails
            // is noted and the search goes on.
            if (options.deleteSourceFilesAfterCopying && !holdsBytes(path, contents.fileContents)) {
                damagedHeldCopies.push_back({file.fileID, path});
                continue;
            }
            imageID = revision.imageID;
            heldCopy = path;
            return true;
        }
    }
    return false;
}

void CImport::forgetDamagedHeldCopies(bool copiedAnew)
{
    static const auto category = Logging::getCategory("CImport::forgetDamagedHeldCopies");
    std::vector<Data::DataManager::DeletedFile> damaged;
    // Swapped out first, so that the member is empty whichever way this ends.
    damaged.swap(damagedHeldCopies);
    // Without a new copy the entries stay, so that the photo does not lose the file the catalogue
    // has for it.
    if (!copiedAnew || damaged.empty())
        return;
    for (const auto& copy : damaged)
        Logging::warn(category, L"Its bytes differ from the photo's, no longer a file of it: %s",
                      Utils::pathToText(copy.path));
    theDataManager.forgetDeletedFiles(damaged);
}

// Stands in for writing a copy: on true nothing was written and the image already catalogued goes
// into the section. The answer is true even when the section gives no item.
bool CImport::placeHeldCopy(Data::FileContents& contents, const fs::path& source,
                            const std::shared_ptr<VirtualSection>& section, Data::SectionCategory categ,
                            int32_t position, int32_t& itemID)
{
    static const auto category = Logging::getCategory("CImport::placeHeldCopy");
    int32_t imageID = Data::INVALID_ID;
    fs::path heldCopy;
    if (!findHeldCopy(contents, source, imageID, heldCopy))
        return false;
    Logging::debug(category, L"Copied before: \"%s\"", Utils::pathToText(heldCopy));
    ++imagesAlreadyHeld;
    adoptDestFolders(heldCopy);
    itemID = section->addImage(imageID, categ, position, false);
    Logging::debug(category, L"Added to album: %s", yesNo(itemID != Data::INVALID_ID));
    return true;
}

// Goes from the path to the file's record, from there to its revision and on to the image. The new
// copy is made the image's active file where that fits, and the image is then added to the
// section.
bool CImport::placeCopy(const fs::path& path, const std::shared_ptr<VirtualSection>& section,
                        Data::SectionCategory categ, int32_t position, int32_t& itemID)
{
    static const auto category = Logging::getCategory("CImport::writeAndImportFile");
    const int32_t fileID = theDataManager.getFileByPath(path);
    if (fileID == Data::INVALID_ID) {
        Logging::error(category, L"findFileByPath() failed");
        return false;
    }
    Data::RevisionFile record;
    Data::theFilesManager.getFile(fileID, record);
    const int32_t imageID = Data::theRevisionsManager.getImageOfRevision(record.revisionID);
    Data::Image image;
    bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    // Just a copy of the current revision may become active: when an image stands at revision 8, a
    // copy of its revision 7 is kept as a file while the active file stays as it was.
    if (image.activeFileID != fileID && image.getCurrentRevision().revisionID == record.revisionID) {
        Logging::debug(category, L"Setting as Active File");
        const int32_t was = image.activeFileID;
        image.setActiveFile(fileID);
        theDataManager.updateImage(image);
        theDataManager.notifyImageChanged(imageID, nullptr, 0, nullptr);
        // Read again because the local `image` shows what was asked for, not what the catalogue
        // kept.
        ok = theDataManager.getImage(imageID, image);
        SL_ASSERT(ok);
        if (image.activeFileID != fileID) {
            Logging::error(category,
                           L"The Active File changed unexpectedly (Image: %d, Path: '%s', Was: File "
                           L"%d, Now: File %d)",
                           imageID, Utils::pathToText(path), was, image.activeFileID);
            // Answering false also keeps importFileByCopying from deleting the source.
            ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_FILE, Utils::pathToText(path));
            return false;
        }
    }
    itemID = section->addImage(imageID, categ, position, false);
    Logging::debug(category, L"Added to album: %s", yesNo(itemID != Data::INVALID_ID));
    return true;
}

void CImport::flushWrites(bool completed)
{
    // One flush per file system rather than one per file: the files of a
    // run land on disk together before the run reports its end.
    const std::vector<fs::path> folders(writtenFolders.begin(), writtenFolders.end());
    // Emptied before the early return below, so that a cancelled run leaves no folders behind for
    // the next one to flush.
    writtenFolders.clear();
    // A cancelled run returns at once and leaves nothing running: what it
    // wrote is on its way to the disk already (each copy's writing was
    // asked for when it was published; copies whose sources go were
    // flushed one by one), and the user asked it to stop.
    if (folders.empty() || !completed)
        return;
    // A slow disk can take seconds: the window goes on answering meanwhile.
    // A disk that could not store the copies is reported (the run then
    // ends as an Abort does); the copies stay in the albums.
    ErrorHandler::syncWrittenFiles(folders, prog);
}

} // namespace Import
