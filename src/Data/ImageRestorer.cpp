/*
 * Gives an image's current revision a new file, by copying a file the revision has or by replaying
 * the edits made since an older revision's file. restoreImage drives the work: it settles the
 * target path, opens a temporary file there, obtains the bytes through getRevisionContents,
 * publishes the file and then enters it into the catalogue, first in the database and then in
 * memory. A rebuild of JPEG to JPEG tries a lossless rotation before it decodes and encodes. The
 * functions at the end derive a revision's format, name and folders. Failures are reported and
 * answered with false, while a cancel leaves as an exception.
 */
#include "Data/ImageRestorer.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageRestorerHelper.h"
#include "Data/ImageUpdater.h"
#include "Data/ImagesTable.h"
#include "Data/MessageTexts.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/Transaction.h"
#include "Images/CNBitmap.h"
#include "Images/EditCommands.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/ImageUtils.h"
#include "Utils/DiskValidator.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"
#include "Utils/TemporaryFile.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace Data {

namespace fs = std::filesystem;
using Utils::Exceptions::ActivityException;
using Utils::Synchronize::Lock;

namespace {

constexpr uint32_t STR_RESTORING_IMAGE = 10200;
constexpr uint32_t STR_RESTORING_NAME = 10201;
constexpr uint32_t STR_READING_FILE = 10211;
constexpr uint32_t STR_APPLYING = 10212;
constexpr uint32_t STR_READING_OLDER = 10213;
constexpr uint32_t STR_CANT_APPLY = 10223;

// A function's static is made on first use, so the mutex exists even for a caller that runs during
// static initialisation.
std::mutex& sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<int32_t()>& currentSectionSource()
{
    static std::function<int32_t()> source;
    return source;
}

// The source is copied under the mutex but called after its release, so a source that itself sets
// a new source does not deadlock. Without a source there is no preferred section.
int32_t currentSectionID()
{
    std::function<int32_t()> source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        source = currentSectionSource();
    }
    return source ? source() : INVALID_ID;
}

// Goes by the path; when no format is recognised, the JPEG spec set up first stands.
FileFormatSpec formatOfPath(const fs::path& path)
{
    FileFormatSpec spec(FMT_JPEG, 80);
    ImageFileFormat format;
    if (ImageUtils::getFileFormat(path, format))
        spec.fileFormat = format;
    return spec;
}

bool isEditRevision(const Revision& revision)
{
    return revision.modCreator == Images::EditRecord::CREATOR_THIS_PROGRAM;
}

Images::EditRecord editRecordOf(const Revision& revision)
{
    Images::EditRecord record;
    record.modCreator = revision.modCreator;
    record.modType = revision.modType;
    record.modVersion = revision.modVersion;
    record.modParams = revision.modParams;
    return record;
}

// The image's file name tells the current revision's format, unless the
// active file belongs to an older revision (the current one lost its file):
// its name then tells that older revision's format.
bool isNameOfRevision(const Image& image, int32_t revisionID)
{
    // The test for no active file must come first, as getActiveFile is asked only when there is
    // one.
    return image.activeFileID == INVALID_ID || image.getActiveFile().revisionID == revisionID;
}

// A section name as one folder name: separators become "_", and so does a
// name that would step out of the folder.
tstring sectionFolderName(tstring name)
{
    // "2004/05" becomes "2004_05", which keeps one section from turning into two nested folders.
    for (wchar_t& c : name) {
        if (c == L'/' || c == L'\\')
            c = L'_';
    }
    if (name == L"." || name == L"..")
        name = L"_";
    return name;
}

// Searches depth first. On true, `path` holds the chain from the starting section down to the
// target, both included; on false it is as it was before the call.
bool findSectionPath(Section* section, int32_t targetID, std::vector<const Section*>& path)
{
    path.push_back(section);
    if (section->getID() == targetID)
        return true;
    for (Section* child : section->getSubsections()) {
        // Returns without the pop below, so the sections on the way to the target stay in the
        // chain.
        if (findSectionPath(child, targetID, path))
            return true;
    }
    path.pop_back();
    return false;
}

// The image's place as chooseImageInstance picks it, but in one of the
// sections `within` when it has a place there: a photo in two albums is
// exported under the one being exported, whatever the window shows.
DataManager::ImgInstInfo chooseInstanceWithin(int32_t imageID, int32_t preferred, bool includeTitle,
                                              const IDSet& within)
{
    const DataManager::ImgInstInfo choice = theDataManager.chooseImageInstance(imageID, preferred, includeTitle);
    // An empty `within` sets no limit, and an image without a place has nothing to look through.
    if (within.empty() || choice.sectionID == INVALID_ID || within.contains(choice.sectionID))
        return choice;
    std::vector<DataManager::ImgInstInfo> places;
    theImagesTable.getImageInstances(imageID, INVALID_ID, includeTitle, places);
    for (const DataManager::ImgInstInfo& place : places) {
        // Asks again with this section as the preferred one, so the answer still comes from
        // chooseImageInstance. The first listed place inside `within` decides.
        if (within.contains(place.sectionID))
            return theDataManager.chooseImageInstance(imageID, place.sectionID, includeTitle);
    }
    return choice;
}

} // namespace

// May be called while another thread asks for the section: that thread works on its own copy of
// the source, which can therefore still run for a moment after it was replaced here.
void ImageRestorer::setCurrentSectionSource(std::function<int32_t()> source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    currentSectionSource() = std::move(source);
}

// Joins the progress window that is already running and remembers its lines, or begins one of its
// own. beganOwnWindow records which, as the destructor must end only a window begun here.
ImageRestorer::ImageRestorer(bool allowAbort, bool allowIgnore, ImageRestorerHelper* helper)
    : allowAbort(allowAbort), allowIgnore(allowIgnore), helper(helper)
{
    progress = Utils::UI::ProgressThread::getInstance();
    if (progress) {
        savedLines = progress->getLines();
        return;
    }
    progress = Utils::UI::ProgressThread::begin();
    beganOwnWindow = true;
    progress->setCaption(STR_RESTORING_IMAGE);
    progress->setProgressAndMax(0, 1);
}

ImageRestorer::~ImageRestorer()
{
    if (beganOwnWindow) {
        progress->end();
        return;
    }
    if (progress->getLines()[0] != savedLines[0])
        progress->setLine(0, savedLines[0].text, savedLines[0].isPath);
}

template <typename... Args>
void ImageRestorer::report(uint32_t stringID, const Args&... args)
{
    // When this returns, the callers in this class give up with false, so an ignored error still
    // means that no file was made.
    ErrorHandler::askAbortIgnore(allowAbort, allowIgnore, stringID, args...);
}

void ImageRestorer::throwIfCancelled()
{
    ErrorHandler::throwIfCancelled(progress);
}

void ImageRestorer::setLine(int line, const tstring& text, bool isPath)
{
    progress->setLine(line, text, isPath);
}

fs::path ImageRestorer::getDefaultRestoreFolder()
{
    return Utils::pathFromText(Preferences(L"/Files").get(L"Default Restore Folder", L""));
}

// --- Restoring -----------------------------------------------------------------

bool ImageRestorer::restoreImage(int32_t imageID, int32_t baseFileID, int32_t& newFileID, Utils::Buffer* baseBytes)
{
    static const auto category = Logging::getCategory("ImageRestorer::restoreImage");
    // Held until the restore is over. Helpers such as getRevisionFileName lock again on the same
    // thread, so the lock has to allow nesting.
    Lock lock(theDataManager);
    Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    const int32_t currentID = theRevisionsManager.getCurrentRevisionID(imageID);
    // A version without a file of its own is rebuilt; another one copied.
    std::vector<RevisionFile> ownFiles;
    theFilesManager.getRevisionFiles(currentID, ownFiles);
    // Settled before any work starts. When the revision already has files, a further copy is what
    // was asked for, so an existing file must not end the restore early.
    const bool rebuilds = ownFiles.empty();

    fs::path path;
    // The helper may name the whole target, file name included. A path it leaves empty means the
    // default folder and the revision's own name.
    if (helper)
        helper->getTargetPath(imageID, path);
    tstring fileName;
    if (!path.empty()) {
        fileName = Utils::getFileName(path);
    } else {
        fileName = getRevisionFileName(currentID);
        path = chooseTargetPath(imageID, fileName, getDefaultRestoreFolder());
    }
    setLine(0, Utils::formatted(Utils::StringTable::get(STR_RESTORING_NAME), fileName));
    // The bytes go to one of our temporary files in the target's folder and
    // take the first free name only once whole: nothing is replaced, and no
    // empty or partial file is left under a final name. Made before the
    // revision is read or rebuilt, so an unusable folder is told at once.
    std::optional<Utils::TemporaryFile> file;
    // chooseTargetPath answers an empty path when the base folder is unusable; `file` then stays
    // unset and takes the same error exit as a folder that cannot be written.
    if (!path.empty()) {
        try {
            file.emplace(path.parent_path());
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(category, e, L"Writing into the folder of %s failed", Utils::pathToText(path));
        }
    }
    if (!file) {
        report(STR_CANT_WRITE_INTO_FOLDER, fileName);
        return false;
    }

    // The progress window answers events while the version is read and
    // rebuilt, and a view may ask for the photo again meanwhile, rebuilding
    // it itself: its file is then the answer, not a second one.
    if (rebuilds && takeFileMadeMeanwhile(imageID, currentID, newFileID))
        return true;
    FileContents contents;
    bool produced = false;
    // `produced` comes back true for a rebuild and false for a plain copy, which decides below
    // whether the revision's stored facts are renewed.
    if (!getRevisionContents(currentID, baseFileID, contents, produced, true, baseBytes))
        return false;
    // The earlier check spares the work when a file is already there; this one catches a file made
    // while the bytes were being prepared.
    if (rebuilds && takeFileMadeMeanwhile(imageID, currentID, newFileID))
        return true;
    // `path` is changed to the name actually taken, which can differ from the wanted one. The code
    // below must use `path` and no longer `fileName`.
    if (!writeRevisionToFile(contents, *file, path))
        return false;
    // The written file goes again unless the catalogue's part succeeds.
    Utils::FileAutoDeleter deleter(path);
    if (Utils::getFileName(path) != fileName)
        setLine(0, Utils::formatted(Utils::StringTable::get(STR_RESTORING_NAME), Utils::getFileName(path)));

    // The catalogue's part runs in one transaction, memory following its
    // commit; a failure there leaves the catalogue as it was and takes the
    // written file away again.
    Revision facts;
    if (produced) {
        // The revision's stored facts now describe the new file.
        theRevisionsManager.getRevision(currentID, facts);
        // fillFromFile fills several records at once, and only `facts` is wanted here. The scratch
        // image and the ignored file record keep the real ones untouched.
        Image scratch = image;
        scratch.ensureExtendedMetadata();
        RevisionFile ignored;
        Image::fillFromFile(path, scratch, facts, ignored, contents);
    }
    RevisionFile newFile;
    // The record has its file id before its row is inserted, so the image row can name the new
    // file within the same transaction.
    theDataManager.makeFileRecord(path, currentID, newFile);
    // The new file becomes active when the helper wants it, when the image has no active file, or
    // when this restorer was told to do so. Otherwise the image row is left alone.
    const bool makeActive =
        (helper && helper->shouldSetActiveFile()) || image.activeFileID == INVALID_ID || makeActiveFile;
    // The changes go into a copy, which reaches the image's record in memory only after the
    // commit.
    Image updated = image;
    if (makeActive) {
        updated.activeFileID = newFile.fileID;
        updated.lastFilename = Utils::getFileName(path);
    }
    {
        Transaction transaction(DataManager::getConnection());
        if (produced)
            facts.updateFileInfo();
        newFile.insertRow();
        if (makeActive)
            theDataManager.writeImageRow(updated);
        // An exception before this point skips the commit and the release below, so the deleter
        // takes the published file away.
        transaction.commit();
    }
    // From here on the catalogue names the file, so a later failure must no longer delete it.
    deleter.release();
    if (produced)
        theRevisionsManager.enterUpdatedRevision(facts);
    // Entered before the image row is announced: that row may name this file as the active one,
    // and listeners may look it up.
    theFilesManager.enterFile(newFile);
    newFileID = newFile.fileID;
    if (makeActive) {
        theDataManager.imageRowCommitted(updated);
        theDataManager.notifyImageChanged(imageID, nullptr, -1, nullptr);
        // Read again because whoever was notified may have changed the image in the meantime.
        theDataManager.getImage(imageID, updated);
        if (updated.activeFileID != newFileID) {
            // The file is written and catalogued: the restore took effect,
            // only the active file is another one.
            Logging::warn(category,
                          L"The Active File changed unexpectedly (Image: %d, Path: '%s', Was: File %d, "
                          L"Now: File %d)",
                          imageID, Utils::pathToText(path), newFileID, updated.activeFileID);
        }
    }
    // Told last, when the database and the memory both know the file.
    if (helper)
        helper->onImageRestored(imageID, newFileID);
    return true;
}

// Looks for a connected file that the revision gained since the restore began and finishes the
// restore with it: active file, notification and helper are handled as for a file written here.
// False leaves the catalogue and `fileID` as they were.
bool ImageRestorer::takeFileMadeMeanwhile(int32_t imageID, int32_t revisionID, int32_t& fileID)
{
    static const auto category = Logging::getCategory("ImageRestorer::restoreImage");
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(revisionID, files);
    const auto connected =
        std::find_if(files.begin(), files.end(), [](const RevisionFile& file) { return file.isConnected(); });
    if (connected == files.end())
        return false;
    Logging::info(category, L"Rebuilt meanwhile: %s", Utils::pathToText(connected->getFullPath()));
    fileID = connected->fileID;
    // Read afresh, since the rebuild that made this file may also have changed the image's active
    // file.
    Image image;
    theDataManager.getImage(imageID, image);
    const bool makeActive = (helper && helper->shouldSetActiveFile()) || image.activeFileID == INVALID_ID ||
                            makeActiveFile;
    // Nothing is written or announced when the file is already the active one.
    if (makeActive && image.activeFileID != fileID) {
        image.setActiveFile(*connected);
        theDataManager.updateImage(image);
        theDataManager.notifyImageChanged(imageID, nullptr, -1, nullptr);
    }
    if (helper)
        helper->onImageRestored(imageID, fileID);
    return true;
}

// Chooses between copying and rebuilding by the base file's revision: the same revision is read as
// it is, an older one is the start of a replay. `contents` must come in empty, and the base file's
// medium must be connected.
bool ImageRestorer::getRevisionContents(int32_t revisionID, int32_t baseFileID, FileContents& contents,
                                        bool& produced, bool showReadingLines, Utils::Buffer* baseBytes)
{
    showReading = showReadingLines;
    SL_ASSERT(contents.fileContents.length() == 0);
    RevisionFile baseFile;
    theFilesManager.getFile(baseFileID, baseFile);
    SL_ASSERT(baseFile.isConnected());
    if (baseFile.revisionID == revisionID) {
        produced = false;
        return readRevisionFile(baseFileID, contents, baseBytes);
    }
    produced = true;
    return produceRevision(revisionID, baseFileID, contents, baseBytes);
}

// Takes over `bytes` when the caller has them already and leaves the file unread; otherwise reads
// the file. The medium must be connected in both cases.
bool ImageRestorer::readRevisionFile(int32_t fileID, FileContents& contents, Utils::Buffer* bytes)
{
    static const auto category = Logging::getCategory("ImageRestorer::readRevisionFile");
    SL_ASSERT(contents.fileContents.length() == 0);
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    SL_ASSERT(file.isConnected());
    if (showReading)
        setLine(1, Utils::StringTable::load(STR_READING_FILE));
    const fs::path fullPath = file.getFullPath();
    if (bytes) {
        // The caller's buffer is handed over here, whereas the rebuilding path only reads from it.
        contents.fileContents.takeOver(*bytes);
        contents.fileContentsIsValid = true;
        throwIfCancelled();
        return true;
    }
    try {
        Utils::readFile(fullPath, contents.fileContents);
        // Set only after the whole read, so a failed one leaves the contents marked as not valid.
        contents.fileContentsIsValid = true;
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"readFile(%s) failed", Utils::pathToText(fullPath));
        report(STR_INVALID_OR_MISSING_FILE, Utils::pathToText(fullPath));
        return false;
    }
    throwIfCancelled();
    return true;
}

// Collects the edits between the base file's revision and the wanted one and replays them. The
// wanted revision must have no file of its own, and the base must be a connected file of an older
// revision of the same image.
bool ImageRestorer::produceRevision(int32_t revisionID, int32_t baseFileID, FileContents& contents,
                                    const Utils::Buffer* baseBytes)
{
    SL_ASSERT(contents.fileContents.length() == 0);
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(revisionID, files);
    SL_ASSERT(files.empty());
    RevisionFile baseFile;
    theFilesManager.getFile(baseFileID, baseFile);
    SL_ASSERT(baseFile.isConnected());
    const int32_t baseRevisionID = baseFile.revisionID;
    SL_ASSERT(theRevisionsManager.isNewerRevision(revisionID, baseRevisionID));
    const int32_t imageID = theRevisionsManager.getImageOfRevision(revisionID);
    SL_ASSERT(theRevisionsManager.getImageOfRevision(baseRevisionID) == imageID);

    if (!showReading) {
        setLine(0, Utils::formatted(Utils::StringTable::get(STR_RESTORING_NAME),
                                    getRevisionFileName(revisionID)));
    }

    std::vector<Revision> revisions;
    theRevisionsManager.getImageRevisions(imageID, revisions);
    std::vector<std::unique_ptr<Images::ImageEditCmd>> owned;
    auto i = revisions.begin();
    // Relies on the list running from oldest to newest. With revisions 1 to 5, a base of 2 and a
    // target of 4, it skips 1 and 2, collects 3 and 4 and stops before 5.
    for (; i != revisions.end(); ++i) {
        if (!theRevisionsManager.isNewerRevision(i->revisionID, baseRevisionID))
            continue;
        // A heavy revision cannot be made again from its edit record, so the base must be chosen
        // with none between it and the target, the target included.
        SL_ASSERT(!i->isHeavy);
        std::unique_ptr<Images::ImageEditCmd> command = Images::createEditCommand(editRecordOf(*i));
        // One edit without a command fails the whole rebuild, before any image data is read.
        if (!command) {
            report(STR_CANT_APPLY);
            return false;
        }
        owned.push_back(std::move(command));
        if (i->revisionID == revisionID)
            break;
    }
    // Reaching the end would mean that the target is not among the image's revisions.
    SL_ASSERT(i != revisions.end());
    SL_ASSERT(!owned.empty());
    // Plain pointers for the replay; `owned` keeps the commands alive until it returns.
    std::vector<const Images::ImageEditCmd*> commands;
    for (const auto& command : owned)
        commands.push_back(command.get());

    return replayEditCommands(baseFile.getFullPath(), getRevisionFileFormat(baseRevisionID), commands,
                              getRevisionFileFormat(revisionID), contents, baseBytes);
}

// Applies the commands in order to the base image and leaves the encoded result in `contents`.
// Between JPEG formats it first tries to rotate without decoding, and when that does not succeed
// it goes the general way through a bitmap.
bool ImageRestorer::replayEditCommands(const fs::path& basePath, const FileFormatSpec& baseFormat,
                                       const std::vector<const Images::ImageEditCmd*>& commands,
                                       const FileFormatSpec& targetFormat, FileContents& contents,
                                       const Utils::Buffer* baseBytes)
{
    static const auto category = Logging::getCategory("ImageRestorer::produceRevision");
    SL_ASSERT(!commands.empty());

    if (targetFormat.fileFormat == FMT_JPEG && baseFormat.fileFormat == FMT_JPEG) {
        std::shared_ptr<Images::CmdRotate> merged;
        if (Images::CmdRotate::mergeRotations(commands, merged)) {
            // The merged command serves only for the progress title; the rotation below gets the
            // full list. Merging can succeed without giving a command, and the title then comes
            // from the first one.
            const Images::ImageEditCmd* forTitle = merged.get();
            if (!forTitle) {
                forTitle = commands.front();
                SL_ASSERT(dynamic_cast<const Images::CmdRotate*>(forTitle) != NULL);
            }
            setLine(1, Utils::formatted(Utils::StringTable::get(STR_APPLYING), forTitle->getName()));
            Utils::UI::ProgressUpdater updater(progress, 0);
            const auto result =
                ImageUpdater::tryLosslessJpegRotation(basePath, commands, contents, &updater, baseBytes);
            // Thrown, so that a cancel ends the restore as it does elsewhere instead of falling
            // through to the decoding below.
            if (result == ImageUpdater::ROTATE_JPEG_CANCELLED)
                throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
            // A rotation that failed must leave the contents not valid, because the code below
            // fills them from the start.
            SL_ASSERT(contents.fileContentsIsValid == (result == ImageUpdater::ROTATE_JPEG_SUCCESS));
            if (result == ImageUpdater::ROTATE_JPEG_SUCCESS)
                return true;
        }
    }

    setLine(1, Utils::StringTable::load(STR_READING_OLDER));
    auto bitmap = std::make_unique<CNBitmap>();
    // Declared outside the try block because `bytes` may point to it, and the encoding at the end
    // reads the metadata from there.
    Utils::Buffer bytesRead;
    const Utils::Buffer* bytes = baseBytes;
    try {
        if (!bytes) {
            Utils::readFile(basePath, bytesRead);
            bytes = &bytesRead;
        }
        bitmap->decode(bytes->data(), bytes->length(), basePath, nullptr);
    } catch (const Utils::Exceptions::ActivityException&) {
        // Passed on before the general handler, which would report a cancel as an invalid file.
        throw;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"readAndDecode(%s) failed", Utils::pathToText(basePath));
        report(STR_INVALID_OR_MISSING_FILE, Utils::pathToText(basePath));
        return false;
    }
    throwIfCancelled();

    // Each command works on the result of the one before, so the order of the list matters.
    for (const Images::ImageEditCmd* command : commands) {
        setLine(1, Utils::formatted(Utils::StringTable::get(STR_APPLYING), command->getName()));
        std::unique_ptr<CNBitmap> result;
        bool applied = false;
        {
            Utils::UI::ProgressUpdater updater(progress, 0);
            // apply is not const, though the list holds const pointers. The cast is well defined
            // for commands created as non-const objects, as those of produceRevision are.
            applied = const_cast<Images::ImageEditCmd*>(command)->apply(*bitmap, result, &updater);
        }
        // Checked before the result, so a command cut short by a cancel is not reported as one
        // that cannot be applied.
        throwIfCancelled();
        // A command that claims success but gives no bitmap counts as failed.
        if (!applied || !result) {
            report(STR_CANT_APPLY);
            return false;
        }
        bitmap = std::move(result);
    }

    SL_ASSERT(bitmap->isValid());
    setLine(1, Utils::StringTable::load(STR_WRITING_FILE));
    try {
        Utils::UI::ProgressUpdater updater(progress, 0);
        // The metadata of the bytes decoded, not of another read.
        bitmap->encode(targetFormat, contents.fileContents, &updater,
                       CNBitmap::metadataBlocksOf(bytes->data(), bytes->length(), basePath));
        contents.fileContentsIsValid = true;
    } catch (const Utils::Exceptions::AppErrorException& e) {
        Logging::logException(category, e, L"encode() failed");
        // The target's name is not known at this level, so the message names the base file.
        report(STR_CANT_WRITE_FILE, Utils::pathToText(basePath.filename()));
        return false;
    }
    throwIfCancelled();
    SL_ASSERT(contents.fileContentsIsValid);
    return true;
}

// Writes and closes the temporary file, then publishes it in the folder of `path`. On success
// `path` holds the final name.
bool ImageRestorer::writeRevisionToFile(const FileContents& contents, Utils::TemporaryFile& file,
                                       fs::path& path)
{
    static const auto category = Logging::getCategory("ImageRestorer::writeRevisionToFile");
    SL_ASSERT(contents.fileContentsIsValid);
    setLine(1, Utils::StringTable::load(STR_WRITING_FILE));
    // A restore wizard's run syncs its destination once at its end; a
    // single restore makes its file durable itself.
    const bool durable = helper == nullptr;
    try {
        Utils::UI::ProgressUpdater updater(progress, 0);
        file.write(contents.fileContents, &updater);
        file.close(durable);
        // The last chance to cancel before the file gets a final name.
        throwIfCancelled();
        // `path` is assigned only when publishing succeeds, so the handler below still reports the
        // wanted name.
        path = file.publishInto(path.parent_path(), Utils::toUtf8(Utils::getFileName(path)), durable);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"Writing %s failed", Utils::pathToText(path));
        report(STR_CANT_WRITE_FILE, Utils::pathToText(path));
        return false;
    }
    return true;
}

// --- Names, formats and places -----------------------------------------------------

FileFormatSpec ImageRestorer::getRevisionFileFormat(int32_t revisionID)
{
    // Looks for the nearest evidence: the image's name for the current revision, then a file of
    // the revision itself, then the history backwards. With a PNG file at revision 1 and only
    // rotations at 2 and 3, asking for 3 passes over 3 and 2 and answers PNG from 1.
    Lock lock(theDataManager);
    const int32_t imageID = theRevisionsManager.getImageOfRevision(revisionID);
    if (revisionID == theRevisionsManager.getCurrentRevisionID(imageID)) {
        Image image;
        theDataManager.getImage(imageID, image);
        if (isNameOfRevision(image, revisionID))
            return formatOfPath(Utils::pathFromText(image.getFileName()));
    }
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(revisionID, files);
    if (!files.empty())
        return formatOfPath(Utils::pathFromText(files.front().path));

    std::vector<Revision> revisions;
    theRevisionsManager.getImageRevisions(imageID, revisions);
    // Goes from newest to oldest and skips what is newer than the revision asked for, so the
    // search starts with that revision's own edit.
    for (auto i = revisions.rbegin(); i != revisions.rend(); ++i) {
        if (theRevisionsManager.isNewerRevision(i->revisionID, revisionID))
            continue;
        // A format edit is looked at before the files of the same revision, as it states the
        // format with its settings, while a file gives only what its path tells.
        if (isEditRevision(*i) && i->modType == Images::ImageEditCmd::TYPE_IMAGE_FORMAT) {
            auto command = Images::createEditCommand(editRecordOf(*i));
            if (auto* format = dynamic_cast<Images::CmdImageFormat*>(command.get()))
                return format->getFileFormat();
        }
        theFilesManager.getRevisionFiles(i->revisionID, files);
        if (!files.empty())
            return formatOfPath(Utils::pathFromText(files.front().path));
    }
    // Reached when neither a format edit nor a file is left in the history.
    return FileFormatSpec(FMT_JPEG, 80);
}

// The current revision keeps the image's name as it is. Another revision, or a current one whose
// name belongs to an older file, gets the same name with an extension that fits its own format.
tstring ImageRestorer::getRevisionFileName(int32_t revisionID)
{
    Lock lock(theDataManager);
    const int32_t imageID = theRevisionsManager.getImageOfRevision(revisionID);
    Image image;
    theDataManager.getImage(imageID, image);
    fs::path name = Utils::pathFromText(image.getFileName());
    if (revisionID == theRevisionsManager.getCurrentRevisionID(imageID) && isNameOfRevision(image, revisionID))
        return Utils::pathToText(name);
    const FileFormatSpec wanted = getRevisionFileFormat(revisionID);
    ImageFileFormat format;
    // An extension that already means the wanted format stays: "photo.jpeg" keeps its spelling
    // when a JPEG is wanted, while "photo.png" gets the JPEG extension.
    if (!ImageUtils::getFileFormat(name, format) || format != wanted.fileFormat)
        Utils::replaceExtension(name, ImageUtils::getFileFormatExtension(wanted.fileFormat));
    return Utils::pathToText(name);
}

fs::path ImageRestorer::getSectionsFolderPath(int32_t imageID, const IDSet& within)
{
    Lock lock(theDataManager);
    // A section's title image is not where the photo lives: a placement on a
    // page or in a shoebox decides the folders, and only a photo that is no
    // more than a title takes the folders of the section it heads.
    const int32_t preferred = currentSectionID();
    DataManager::ImgInstInfo instance = chooseInstanceWithin(imageID, preferred, false, within);
    if (instance.sectionID == INVALID_ID)
        instance = chooseInstanceWithin(imageID, preferred, true, within);
    // The empty path makes chooseTargetPath use the base folder itself.
    if (instance.sectionID == INVALID_ID)
        return {};
    std::vector<const Section*> chain;
    if (!findSectionPath(theDataManager.getRootSection(), instance.sectionID, chain))
        return {};
    // The chain starts at the root section, whose name is therefore the first folder: a root
    // "Photos" holding a section "2004/05" gives "Photos/2004_05/".
    tstring folders;
    for (const Section* section : chain)
        folders += sectionFolderName(section->getName()) + L"/";
    return Utils::pathFromText(folders);
}

// Joins the base folder, the section folders and the file name, and creates the folders on the
// way. An unusable base gives an empty path, but trouble with the section folders only drops them,
// and the file goes straight into the base.
fs::path ImageRestorer::chooseTargetPath(int32_t imageID, const tstring& fileName, const fs::path& baseFolder,
                                         const IDSet& within)
{
    static const auto category = Logging::getCategory("chooseTargetPath");
    const fs::path name = Utils::pathFromText(fileName);
    // Tested together with the file name, because the full path has to be valid and not just the
    // folder.
    if (baseFolder.empty() || !Utils::isValidAbsolutePath(baseFolder / name))
        return {};
    try {
        Utils::createDirectoryPath(baseFolder);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"createDirectoryPath(%s) failed (the base folder)",
                              Utils::pathToText(baseFolder));
        return {};
    }
    Utils::DiskValidator validator(baseFolder);
    // The section names may hold characters that the target disk does not take, so the relative
    // part is adapted to the disk of the base folder, which exists by now.
    const tstring relative =
        validator.makeValidPath(Utils::pathToText(getSectionsFolderPath(imageID, within)), false);
    const fs::path folder = Utils::normalizePath(baseFolder / Utils::pathFromText(relative));
    // No section folders, or a full path that is not valid with them: the base folder was already
    // found valid with this name.
    if (relative.empty() || !Utils::isValidAbsolutePath(folder / name))
        return baseFolder / name;
    try {
        Utils::createDirectoryPath(folder);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"createDirectoryPath(%s) failed", Utils::pathToText(folder));
        return baseFolder / name;
    }
    return folder / name;
}

} // namespace Data
