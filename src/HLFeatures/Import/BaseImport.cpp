#include "HLFeatures/Import/BaseImport.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/FolderDisplayName.h"
#include "Data/MediasManager.h"
#include "Data/MessageTexts.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Data/SimulatedDrive.h"
#include "Data/Sorter.h"
#include "Data/WritesPageCache.h"
#include "HLFeatures/Import/ImportEndMessage.h"
#include "HLFeatures/Import/MessageTexts.h"
#include "HLFeatures/Import/ReadAheadFeed.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "HLFeatures/Import/UnfinishedCopies.h"
#include "HLFeatures/Import/VirtualSection.h"
#include "HLFeatures/OperationErrors.h"
#include "Images/ImageUtils.h"
#include "Utils/DiskValidator.h"
#include "Utils/Buffer.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileInfo.h"
#include "Utils/FileUtils.h"
#include "Utils/FolderEntries.h"
#include "Utils/ProgressObserver.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"
#include "Utils/WaitAnswering.h"
#include "Utils/WIA/Item.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>

namespace Import {

namespace fs = std::filesystem;
using Data::theDataManager;
using Utils::Exceptions::ActivityException;

// The destination folder each source folder's copies went into, kept in
// the preferences ("/Import", "Copy Folders") from run to run.
namespace CopyFolders {
// The copies of `source` went into `folder`.
void remember(const fs::path& source, const fs::path& folder);
// The folder below `parent` that the copies of `source` went into last;
// empty when none is known.
fs::path find(const fs::path& source, const fs::path& parent);
} // namespace CopyFolders

namespace {

constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10036;
constexpr uint32_t IDS_EXAMINING_FOLDERS = 10016;
constexpr uint32_t IDS_EXAMINING_CAMERA = 8107;
constexpr uint32_t IDS_ERROR_ACCESSING_CAMERA = 8108;
constexpr uint32_t IDS_ERROR_READING_FOLDER = 8110;
constexpr uint32_t IDS_ONE_IMAGE_ADDED = 14129;
constexpr uint32_t IDS_IMAGES_ADDED = 14130;
constexpr uint32_t IDS_IMAGE_FILES_COPIED = 14375;
constexpr uint32_t IDS_IMAGE_FILES_ALREADY_HELD = 14376;
constexpr uint32_t IDS_FILES_ADDED_AS_ONE_IMAGE = 14600;
constexpr uint32_t IDS_FILES_ADDED_AS_IMAGES = 14601;

// Runs a call that may keep a device busy for long on a thread of its own
// while this thread keeps the progress window answering; the call's
// exception comes back here. A cancel pressed meanwhile is obeyed once the
// call has ended (nothing of the call is left running).
void callBeside(Utils::UI::ProgressThread* progress, const std::function<void()>& call)
{
    bool cancelled = false;
    Utils::runAnswering(
        call, [&] { cancelled = progress->isCancelled() || cancelled; }, std::chrono::milliseconds(50));
    if (cancelled)
        throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
}

} // namespace

int32_t CBaseImport::importFiles(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                                 const ImportOptions& runOptions, ImportedItems& importedItems)
{
    static const auto category = Logging::getCategory("CBaseImport::importFiles");
    Utils::Synchronize::Lock lock(theDataManager);
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"Starting.\n%s", runOptions.dump());
    SL_ASSERT(prog == NULL);
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    prog = progress.get();
    OnExit forgetProgress([this] { prog = nullptr; });
    prog->setCaption(getProgressTitleId());

    Data::DataManager::BackgroundTasksSuspender suspender(theDataManager);
    Data::DataManager::ThumbnailsBulkMode bulkMode(theDataManager);
    Data::WritesPageCache smallPageCache;
    Data::theMediasManager.refreshMedias();
    Data::theMediasManager.suppressRefreshing(true);
    OnExit endSuppression([] { Data::theMediasManager.suppressRefreshing(false); });
    OnExit releaseTree([this] {
        allFolders.reset();
        foldersBranch.clear();
    });
    ErrorHandler::resetIgnoreAll();
    deleteChoices = {};
    options = runOptions;
    unreadFiles.clear();
    leftOutDiscs.clear();
    placedImages = 0;
    distinctPlacedImages = 0;
    copiedImages = imagesAlreadyHeld = 0;
    destTree.clear();
    destLevels.clear();
    // What a copy that was killed left behind goes now, unless the program
    // started since; this run's own partial copies go with it, whatever
    // ends it, and so do its notes of them.
    UnfinishedCopies::removeLeftovers();
    notedCopyFolders.clear();
    OnExit forgetCopyFolders([this] {
        UnfinishedCopies::forget(notedCopyFolders);
        notedCopyFolders.clear();
    });

    bool completed = false;
    int32_t result = Data::INVALID_ID;
    try {
        result = runImport(sectionID, categ, position, importedItems);
        completed = true;
    } catch (const ActivityException&) {
        result = Data::INVALID_ID;
    }
    try {
        flushWrites(completed);
    } catch (const ActivityException&) {
        // The disk could not store the copies, and the user was told: the
        // run ends without its closing lines. What it catalogued stays,
        // and so does the section it made (an undo takes it out).
        completed = false;
    }
    const uint32_t nothingFound = getNothingFoundMessageId();
    // What the run placed anywhere below the target counts, also in albums
    // that were there before (which the items list does not name).
    const bool nothingImported = completed && placedImages == 0 && importedItems.isEmpty() && nothingFound != 0;
    // Placed only in albums that were there before: the result selects
    // nothing new, so the end says how many went in.
    const bool addedUnseen = completed && placedImages > 0 && importedItems.isEmpty() && nothingFound != 0;
    const ImportEndMessage::Lines added = addedUnseen ? addedImagesLines() : ImportEndMessage::Lines();
    // A copying run that found copies of its own in the destination counts
    // them with what it copied; then whatever it added follows.
    const ImportEndMessage::Lines copied = completed ? copiedLines() : ImportEndMessage::Lines();
    const bool countsCopies = !copied.first.empty();
    // Whatever else the end says, the folder discs left out are named, with
    // why: nothing of them was imported or searched.
    const ImportEndMessage::Lines discs = ImportEndMessage::leftOutDiscs(leftOutDiscs);
    const bool discsLeftOut = completed && !leftOutDiscs.empty();
    if (completed && !unreadFiles.empty()) {
        // Named one by one, whatever else the run did; led by why nothing
        // was added, or by what was when the result does not show it.
        tstring lead = countsCopies      ? ImportEndMessage::joined(ImportEndMessage::followedBy(copied, added))
                       : nothingImported ? nothingImportedLines().first
                                         : added.first;
        if (discsLeftOut)
            lead = ImportEndMessage::joined(ImportEndMessage::followedBy({lead, {}}, discs));
        progress.end();
        ImportEndMessage::showUnreadFilesReport(unreadFiles, lead);
    } else if (nothingImported && !countsCopies) {
        const ImportEndMessage::Lines lines = ImportEndMessage::followedBy(nothingImportedLines(), discs);
        prog->setLine(0, lines.first);
        prog->setLine(1, lines.second);
        progress.endWhenClosed();
    } else if (ImportEndMessage::Lines lines;
               completed && (completedLines(lines) || discsLeftOut || addedUnseen || countsCopies)) {
        if (lines.first.empty() && lines.second.empty())
            lines = ImportEndMessage::followedBy(copied, added);
        lines = ImportEndMessage::followedBy(lines, discs);
        prog->setLine(0, lines.first);
        prog->setLine(1, lines.second);
        progress.endWhenClosed();
    } else {
        progress.end();
    }
    Logging::debug(category, L"Done.");
    return result;
}

ImportEndMessage::Lines CBaseImport::nothingImportedLines()
{
    const std::vector<fs::path> found = walkedImageFiles();
    if (options.importType == ImportOptions::CATALOG_FOLDERS)
        return ImportEndMessage::nothingImported(found, getNothingFoundMessageId());
    // A copying run catalogues copies, never the files it found: one of
    // them could not be read only when the run found it so.
    size_t unread = 0;
    for (const fs::path& path : found) {
        const tstring name = Utils::pathToText(path);
        unread += std::any_of(unreadFiles.begin(), unreadFiles.end(),
                              [&](const ImportEndMessage::UnreadFile& file) { return file.name == name; });
    }
    return ImportEndMessage::nothingImported(found.size(), unread, getNothingFoundMessageId());
}

ImportEndMessage::Lines CBaseImport::addedImagesLines() const
{
    if (distinctPlacedImages == placedImages)
        return {Utils::StringTable::counted(placedImages, IDS_ONE_IMAGE_ADDED, IDS_IMAGES_ADDED), {}};
    // Identical files are one image, in each of their albums: the files
    // and the images are counted apart.
    if (distinctPlacedImages == 1)
        return {Utils::formatted(Utils::StringTable::get(IDS_FILES_ADDED_AS_ONE_IMAGE), int(placedImages)), {}};
    return {Utils::formatted(Utils::StringTable::get(IDS_FILES_ADDED_AS_IMAGES), int(placedImages),
                             int(distinctPlacedImages)),
            {}};
}

ImportEndMessage::Lines CBaseImport::copiedLines() const
{
    if (options.importType == ImportOptions::CATALOG_FOLDERS || imagesAlreadyHeld == 0)
        return {};
    return {Utils::formatted(Utils::StringTable::get(IDS_IMAGE_FILES_COPIED), int(copiedImages)),
            Utils::formatted(Utils::StringTable::get(IDS_IMAGE_FILES_ALREADY_HELD), Utils::pathToText(destTree),
                             int(imagesAlreadyHeld))};
}

std::vector<fs::path> CBaseImport::walkedImageFiles() const
{
    std::vector<fs::path> paths;
    std::function<void(const FolderData&)> collect = [&](const FolderData& folder) {
        for (const FileData& file : folder.files) {
            std::error_code ec;
            const fs::directory_entry entry(file.path(), ec);
            if (!ec && ImageUtils::isImageFileEntry(entry))
                paths.push_back(file.path());
            file.forgetPath();
        }
        for (const auto& subfolder : folder.subfolders)
            collect(*subfolder);
    };
    if (allFolders)
        collect(*allFolders);
    return paths;
}

int32_t CBaseImport::runImport(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                               ImportedItems& importedItems)
{
    if (options.importType != ImportOptions::CATALOG_FOLDERS)
        createDestFolder();
    Data::SectionChangesNotifier changes(&theDataManager);
    Data::SectionLayoutsWriter layouts(&theDataManager);

    int32_t imagePosition = position;
    int32_t subsectionPosition = position;
    if (position == Data::DataManager::POSITION_UNSPECIFIED) {
        imagePosition = theDataManager.getInsertionPointBeforeSubsections(sectionID, categ);
        subsectionPosition = Data::INVALID_ID;
    }
    if (categ != Data::CATEG_USED)
        subsectionPosition = Data::INVALID_ID;

    runItems = &importedItems;
    OnExit forgetItems([this] { runItems = nullptr; });
    auto root = std::make_shared<VirtualSection>(sectionID, &importedItems);
    runTarget = root.get();
    OnExit countPlaced([this, root] {
        placedImages = root->getPlacedImages();
        distinctPlacedImages = root->getDistinctPlacedImages();
        runTarget = nullptr;
    });
    std::shared_ptr<VirtualSection> home = root;
    tstring albumName;
    if (getNewAlbumName(albumName)) {
        home = root->addSubsection(albumName, subsectionPosition);
        categ = Data::CATEG_USED;
        imagePosition = subsectionPosition = Data::INVALID_ID;
    }
    if (options.importType == ImportOptions::COPY_CAMERA &&
        options.camera.type == CameraInfo::WIA_CAMERA)
        importFromWIACamera(categ, imagePosition, subsectionPosition, home);
    else
        importFolders(categ, imagePosition, subsectionPosition, home);
    if (home != root)
        finishSection(*home);

    std::vector<std::shared_ptr<VirtualSection>> created;
    root->getCreatedChildren(created);
    const int32_t result =
        !root->isUsed() && created.size() == 1 ? created[0]->getSectionID() : Data::INVALID_ID;
    layouts.close();
    changes.close();
    return result;
}

void CBaseImport::folderDiscLeftOut(const fs::path& disc, const fs::path& path)
{
    const bool named = std::any_of(leftOutDiscs.begin(), leftOutDiscs.end(),
                                   [&](const ImportEndMessage::LeftOutDisc& known) { return known.disc == disc; });
    if (named)
        return;
    // Met through a link: the user knows the path they ticked or dropped.
    const bool throughLink = !Data::SimulatedDrive::linkedRealPath(path).empty();
    leftOutDiscs.push_back({disc, throughLink ? path : fs::path()});
}

void CBaseImport::checkCancelled()
{
    ErrorHandler::throwIfCancelled(prog);
}

void CBaseImport::startFolder(const Utils::FileInfo& folder)
{
    static const auto category = Logging::getCategory("CBaseImport::startFolder");
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"Start folder: \"%s\"", Utils::pathToText(folder.path));
    auto data = std::make_shared<FolderData>();
    data->path = folder.path;
    if (options.importType == ImportOptions::CATALOG_FOLDERS && !folder.path.empty())
        data->lookup = std::make_shared<Data::FolderLookup>(folder.path);
    prog->setLine(1, Utils::pathToText(folder.path), true);
    foldersBranch.back()->subfolders.push_back(data);
    foldersBranch.push_back(data);
    checkCancelled();
}

void CBaseImport::handleFile(const Utils::FileInfo& file)
{
    Utils::FileInfo copy = file;
    takeFile(std::move(copy));
}

CBaseImport::FileData::FileData(fs::path path, uint64_t length, int64_t lastWriteTime, bool isSymlink,
                                uint64_t deviceID, std::shared_ptr<const Data::FolderLookup> folder)
    : length(length), lastWriteTime(lastWriteTime), isSymlink(isSymlink), deviceID(deviceID),
      folder(std::move(folder)), entryName(path.filename().native()),
      builtPath(std::make_unique<fs::path>(std::move(path)))
{
}

CBaseImport::FileData::FileData(const fs::path& folderPath, std::string name, uint64_t length,
                                int64_t lastWriteTime, bool isSymlink, uint64_t deviceID,
                                std::shared_ptr<const Data::FolderLookup> folder)
    : length(length), lastWriteTime(lastWriteTime), isSymlink(isSymlink), deviceID(deviceID),
      folder(std::move(folder)), folderPath(&folderPath), entryName(std::move(name))
{
}

const fs::path& CBaseImport::FileData::path() const
{
    if (!builtPath)
        builtPath = std::make_unique<fs::path>(Utils::entryPath(*folderPath, entryName));
    return *builtPath;
}

void CBaseImport::FileData::forgetPath() const
{
    if (folderPath != nullptr)
        builtPath.reset();
}

bool CBaseImport::takesListedFile(const std::string& name, const Utils::FileInfo& file) const
{
    // What an interrupted copy left behind is never imported.
    if (Utils::isTemporaryEntryName(name))
        return false;
    const bool takesEveryFile =
        options.importType != ImportOptions::CATALOG_FOLDERS && options.copyNonImageFiles;
    // The rule of ImageUtils::isImageFileEntry, from what the listing read.
    ImageFileFormat format;
    return takesEveryFile || (file.isRegularFile() && file.size != 0 && file.size <= 0x7FFF0000u &&
                              ImageUtils::getFileFormatOfName(name, format));
}

void CBaseImport::takeFile(Utils::FileInfo&& file)
{
    static const auto category = Logging::getCategory("CBaseImport::handleFile");
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"File: \"%s\", length: %I64d", Utils::pathToText(file.path), int64_t(file.size));
    checkCancelled();
    noteIfEmptyPicture(file.path.filename().native(), file, file.path);
    if (!takesListedFile(file.path.filename().native(), file))
        return;
    FolderData& folder = *foldersBranch.back();
    folder.files.emplace_back(std::move(file.path), file.size, file.lastWriteTime, file.isSymlink, file.deviceID,
                              folder.lookup);
}

void CBaseImport::takeListedFile(const fs::path& walkedFolder, Utils::FolderEntry&& entry)
{
    static const auto category = Logging::getCategory("CBaseImport::handleFile");
    FolderData& folder = *foldersBranch.back();
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"File: \"%s\", length: %I64d",
                       Utils::pathToText(Utils::entryPath(walkedFolder, entry.name)), int64_t(entry.info.size));
    checkCancelled();
    if (entry.info.size == 0)
        noteIfEmptyPicture(entry.name, entry.info, Utils::entryPath(walkedFolder, entry.name));
    if (!takesListedFile(entry.name, entry.info))
        return;
    // The walk's folder is the one started last, whose path the tree keeps.
    SL_ASSERT(folder.path.native() == walkedFolder.native());
    const Utils::FileInfo& info = entry.info;
    folder.files.emplace_back(folder.path, std::move(entry.name), info.size, info.lastWriteTime, info.isSymlink,
                              info.deviceID, folder.lookup);
}

void CBaseImport::noteIfEmptyPicture(const std::string& name, const Utils::FileInfo& file, const fs::path& path)
{
    ImageFileFormat format;
    if (reportsUnreadFiles() && file.size == 0 && file.isRegularFile() && !Utils::isTemporaryEntryName(name) &&
        ImageUtils::getFileFormatOfName(name, format))
        noteUnreadFile(Utils::pathToText(path), Images::PictureProblem::EMPTY_FILE);
}

void CBaseImport::noteUnreadFile(const tstring& name, Images::PictureProblem problem)
{
    static const auto category = Logging::getCategory("CBaseImport::noteUnreadFile");
    Logging::warn(category, L"Not imported, %s: \"%s\"", Images::describePictureProblem(problem), name);
    unreadFiles.push_back({name, problem});
}

bool CBaseImport::refusesPicture(const tstring& name, const fs::path& formatPath, const Data::FileContents& contents)
{
    if (!reportsUnreadFiles() || !contents.fileContentsIsValid)
        return false;
    // A thumbnail made ahead from these bytes has read the header already.
    if (contents.thumbnailIsValid && contents.thumbnailMade)
        return false;
    Images::PictureProblem problem = Images::checkPicture(contents.fileContents, formatPath);
    // A header that reads over pixels that do not: the thumbnail made
    // ahead found them.
    if (problem == Images::PictureProblem::NONE && contents.thumbnailIsValid && !contents.thumbnailMade)
        problem = Images::PictureProblem::DAMAGED_PICTURE;
    if (problem == Images::PictureProblem::NONE)
        return false;
    noteUnreadFile(name, problem);
    return true;
}

void CBaseImport::leaveFolder()
{
    static const auto category = Logging::getCategory("CBaseImport::leaveFolder");
    const std::shared_ptr<FolderData> curFolder = foldersBranch.back();
    Logging::debug(category, L"Leave folder: \"%s\"", Utils::pathToText(curFolder->path));
    if (curFolder->files.empty() && curFolder->subfolders.empty()) {
        SL_ASSERT(foldersBranch.size() >= 2);
        FolderData* parentFolder = foldersBranch[foldersBranch.size() - 2].get();
        SL_ASSERT(!parentFolder->subfolders.empty());
        auto j = parentFolder->subfolders.end() - 1;
        SL_ASSERT((*j).get() == curFolder.get());
        parentFolder->subfolders.erase(j);
        if (options.importType != ImportOptions::CATALOG_FOLDERS &&
            options.deleteSourceFilesAfterCopying && !curFolder->path.empty())
            removeEmptySourceFolder(curFolder->path);
    } else {
        // The tree is held the whole run: without the growth's slack.
        curFolder->files.shrink_to_fit();
        curFolder->subfolders.shrink_to_fit();
    }
    foldersBranch.pop_back();
    checkCancelled();
}

void CBaseImport::importFolders(Data::SectionCategory categ, int32_t imagePosition,
                                int32_t subsectionPosition,
                                const std::shared_ptr<VirtualSection>& homeSection)
{
    prog->setLine(0, IDS_EXAMINING_FOLDERS);
    allFolders = std::make_shared<FolderData>();
    foldersBranch = {allFolders};
    {
        FilesVisitor visitor;
        visitor.setIgnoredFolders(options.chooseFolders.ignoredFolders);
        visitor.visit(options.chooseFolders.looseFiles, options.chooseFolders.folders, *this);
    }
    SL_ASSERT(foldersBranch.back().get() == allFolders.get());
    foldersBranch.clear();
    prog->setLine(1, L"");
    prog->setProgressAndMax(0, int64_t(getTotalSize(*allFolders)));
    OnExit stopReadAhead([this] {
        readAhead.reset();
        signaturesOfSize.clear();
    });
    ReadAheadFeed feed(
        *allFolders, [this](const FileData& file) { return readsAhead(file); },
        [this, copyFolder = destFolder](const std::vector<fs::path>& paths) { scheduleReadAhead(paths, copyFolder); });
    readAheadFeed = &feed;
    OnExit forgetFeed([this] { readAheadFeed = nullptr; });
    // A run that stops early keeps what it did.
    OnExit commitOnExit([this] { commitHeldChanges(); });
    for (const auto& folder : allFolders->subfolders) {
        if (!folder->path.empty() && importsFolders()) {
            auto section = homeSection->addSubsection(Data::getFolderDisplayName(folder->path),
                                                      subsectionPosition);
            importFolder(*folder, section, Data::CATEG_USED, Data::INVALID_ID);
        } else {
            importFolder(*folder, homeSection, categ, imagePosition);
        }
    }
    commitHeldChanges();
}

namespace {

// The revision's picture was read when it was catalogued.
bool hasPictureSize(int32_t revisionID)
{
    Data::Revision revision;
    Data::theRevisionsManager.getRevision(revisionID, revision);
    return revision.width > 0 && revision.height > 0;
}

Data::FolderLookup::Listed listed(const CBaseImport::FileData& file)
{
    return {file.name(), file.length, file.lastWriteTime, file.isSymlink, file.deviceID};
}

} // namespace

int32_t CBaseImport::findWalkedFile(const FileData& file)
{
    if (!file.lookedUp) {
        file.catalogueFileID =
            file.folder ? file.folder->findFile(listed(file)) : theDataManager.getFileByPath(file.path());
        file.lookedUp = true;
    }
    return file.catalogueFileID;
}

Data::DataManager::FileState CBaseImport::walkedFileState(int32_t fileID, const FileData& file)
{
    return file.folder ? file.folder->getFileState(fileID, listed(file)) : theDataManager.getActiveFileState(fileID);
}

bool CBaseImport::isKnownUnchanged(const FileData& file)
{
    if (file.knownUnchanged)
        return true;
    const int32_t fileID = findWalkedFile(file);
    file.knownUnchanged =
        fileID != Data::INVALID_ID && walkedFileState(fileID, file) == Data::DataManager::FILE_UNCHANGED;
    return file.knownUnchanged;
}

bool CBaseImport::readsAhead(const FileData& file)
{
    if (options.importType == ImportOptions::CATALOG_FOLDERS)
        return !isKnownUnchanged(file);
    // A copy reads only images; other files are streamed.
    std::error_code ec;
    const fs::directory_entry entry(file.path(), ec);
    return !ec && ImageUtils::isImageFileEntry(entry);
}

void CBaseImport::scheduleReadAhead(const std::vector<fs::path>& paths, const fs::path& copyFolder)
{
    if (!readAhead) {
        readAhead = std::make_unique<ReadAhead>();
        signaturesOfSize.clear();
        // Copies are written ahead too, into the destination the run
        // started with: each then takes its place in the file's own
        // destination folder.
        if (options.importType != ImportOptions::CATALOG_FOLDERS)
            readAhead->copyInto(copyFolder);
    }
    // A photo whose bytes a catalogued one has is most likely one an earlier
    // run copied (CImport::findHeldCopy): the worker that reads and hashes
    // it makes nothing of it that the catalogue holds already. The
    // catalogue's revisions of its size tell the worker which bytes those
    // are; a photo that merely shares a size with them (files of one size
    // are the rule for some cameras' formats) is prepared in full.
    std::vector<ReadAhead::Signatures> catalogued;
    if (options.importType != ImportOptions::CATALOG_FOLDERS) {
        catalogued.reserve(paths.size());
        for (const fs::path& path : paths) {
            uint64_t size = 0;
            const bool sized = Utils::getFileSizeAndTime(path, &size, nullptr, nullptr);
            catalogued.push_back(sized ? cataloguedSignatures(size) : nullptr);
        }
    }
    readAhead->schedule(paths, readAheadMakesThumbnails(), std::move(catalogued));
}

ReadAhead::Signatures CBaseImport::cataloguedSignatures(uint64_t size)
{
    if (!Data::theRevisionsManager.hasRevisionOfSize(size))
        return nullptr;
    ReadAhead::Signatures& known = signaturesOfSize[size];
    if (known)
        return known;
    auto signatures = std::make_shared<std::vector<Data::FileSig>>();
    for (const Data::Revision::Signature& bytes : Data::theRevisionsManager.signaturesOfSize(size)) {
        signatures->emplace_back();
        signatures->back().bytes = bytes;
    }
    known = std::move(signatures);
    return known;
}

bool CBaseImport::releasesImportedFiles()
{
    return getNothingFoundMessageId() == 0 || (runItems != nullptr && !runItems->isEmpty()) ||
           (runTarget != nullptr && runTarget->getPlacedImages() > 0);
}

int32_t CBaseImport::catalogueFileInPlace(const FileData& file, Images::ProgressObserver& progress,
                                          Logging::Category category)
{
    // A file the catalogue knows unchanged where it lies: its image, with
    // nothing read (its path is text, or it could not be catalogued).
    if (isKnownUnchanged(file)) {
        if (!progress.onProgress(100))
            throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Data::RevisionFile record;
        Data::theFilesManager.getFile(findWalkedFile(file), record);
        // Catalogued without a picture (before unreadable files were
        // left out): said again, and not placed.
        if (reportsUnreadFiles() && !hasPictureSize(record.revisionID)) {
            Data::FileContents contents;
            try {
                contents.ensureFileContentsValid(file.path());
            } catch (const Utils::Exceptions::SystemException&) {
                // Gone or unreadable since the walk listed it: as before.
            }
            if (refusesPicture(Utils::pathToText(file.path()), file.path(), contents))
                return Data::INVALID_ID;
        }
        return Data::theRevisionsManager.getImageOfRevision(record.revisionID);
    }
    const tstring pathText = Utils::pathToText(file.path());
    // The catalogue keeps paths as text: such a path could only be recorded
    // under another name.
    if (!Utils::isTextPath(file.path())) {
        Logging::error(category, L"Not catalogued, the path is not valid UTF-8: \"%s\"", pathText);
        ErrorHandler::askAbortIgnoreText(true, true, theDataManager.nameIsNotTextMessage(file.path()));
        return Data::INVALID_ID;
    }
    if (!Utils::FileInfo(file.path()).isRegularFile()) {
        Logging::error(category, L"The file is gone: \"%s\"", pathText);
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, pathText);
        return Data::INVALID_ID;
    }
    Data::FileContents contents;
    contents.progressObserver = &progress;
    takeReadAhead(file.path(), contents, progress);
    try {
        if (reportsUnreadFiles()) {
            contents.ensureFileContentsValid(file.path());
            if (refusesPicture(pathText, file.path(), contents))
                return Data::INVALID_ID;
        }
        theDataManager.attachFileToImage(file.path(), Data::INVALID_ID, contents, true, false);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"attachFileToImage(%s) failed", pathText);
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, pathText);
        return Data::INVALID_ID;
    }
    if (!progress.onProgress(100))
        throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    const int32_t fileID = theDataManager.getFileByPath(file.path());
    if (fileID == Data::INVALID_ID) {
        // The catalogue could not use the file (it could not be read, or
        // vanished while being read): the user hears of it as with a copy.
        tstring reason = L"the file could not be used";
        const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            reason = Utils::fromUtf8(std::strerror(errno));
        else
            ::close(fd);
        Logging::error(category, L"Not catalogued: \"%s\": %s", pathText, reason);
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, pathText);
        return Data::INVALID_ID;
    }
    Data::RevisionFile record;
    Data::theFilesManager.getFile(fileID, record);
    return Data::theRevisionsManager.getImageOfRevision(record.revisionID);
}

void CBaseImport::keepCatalogueLogShort(Utils::UI::ProgressUpdater& progress)
{
    // The catalogue's checkpoints run beside the run; one that lets its log
    // start again needs a moment without commits, now and then.
    bool cancelled = false;
    theDataManager.keepCatalogueLogShort([&] {
        cancelled = !progress.onProgress(0);
        return !cancelled;
    });
    if (cancelled)
        checkCancelled();
}

bool CBaseImport::takeReadAhead(const fs::path& path, Data::FileContents& contents,
                                Images::ProgressObserver& progress, std::unique_ptr<TemporaryCopy>* copy)
{
    return readAhead && readAhead->take(path, contents, [&progress] { return progress.onProgress(0); }, copy);
}

void CBaseImport::importFolder(FolderData& folder, const std::shared_ptr<VirtualSection>& section,
                               Data::SectionCategory categ, int32_t position)
{
    prog->setLine(0, Utils::pathToText(folder.path), true);
    const fs::path savedDestFolder = destFolder;
    const bool copies = options.importType != ImportOptions::CATALOG_FOLDERS;
    // Its destination subfolder is made when its first copy is written
    // (ensureDestFolder).
    const bool hasDestLevel = copies && importsFolders() && !folder.path.empty();
    if (hasDestLevel)
        destLevels.push_back({Data::getFolderDisplayName(folder.path), {}, Utils::normalizePath(folder.path)});
    for (const FileData& file : folder.files) {
        if (readAheadFeed != nullptr)
            readAheadFeed->reachNextFile();
        prog->setLine(1, Utils::fromUtf8(file.name()));
        Utils::UI::ProgressUpdater updater(prog, int64_t(file.length));
        keepCatalogueLogShort(updater);
        int32_t itemID = Data::INVALID_ID;
        importFile(file, section, categ, position, itemID, updater);
        file.forgetPath();
        checkCancelled();
    }
    if (releasesImportedFiles())
        std::vector<FileData>().swap(folder.files);
    for (const auto& subfolder : folder.subfolders) {
        if (importsFolders()) {
            auto child = section->addSubsection(Data::getFolderDisplayName(subfolder->path),
                                                Data::INVALID_ID);
            importFolder(*subfolder, child, Data::CATEG_USED, Data::INVALID_ID);
        } else {
            importFolder(*subfolder, section, categ, position);
        }
        checkCancelled();
    }
    if (importsFolders())
        finishSection(*section);
    if (copies) {
        if (options.deleteSourceFilesAfterCopying && !folder.path.empty())
            removeEmptySourceFolder(folder.path);
        if (hasDestLevel)
            destLevels.pop_back();
        if (importsFolders())
            destFolder = savedDestFolder;
    }
}

void CBaseImport::createDestFolder()
{
    static const auto category = Logging::getCategory("CBaseImport::createDestFolder");
    destFolder = Utils::pathFromText(options.copyDestBaseFolder) / "";
    // Never into a disc saved as a folder, nor by a link into one: not a
    // folder of it is made. The folder the user gave is named first; the
    // day's folder in it may be such a link too.
    destFolder = Utils::normalizePath(destFolder);
    if (OperationErrors::refusesDiscAsDestination(destFolder))
        throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    if (options.copyToSubfolder) {
        destFolder /= Utils::pathFromText(makeDestinationName(options.copyDestSubfolder));
        destFolder = Utils::normalizePath(destFolder);
        if (OperationErrors::refusesDiscAsDestination(destFolder))
            throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }
    try {
        Utils::createDirectoryPath(destFolder);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"createDirectoryPath(%s) failed",
                              Utils::pathToText(destFolder));
        ErrorHandler::askAbortIgnore(false, false, IDS_CANT_CREATE_FOLDER,
                                     Utils::pathToText(destFolder));
        throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }
    destTree = destFolder;
    // The copies written ahead wait here for their folders.
    noteCopyFolder(destFolder, false);
}

void CBaseImport::ensureDestFolder()
{
    if (destLevels.empty())
        return;
    for (size_t i = 0; i < destLevels.size(); ++i) {
        DestLevel& level = destLevels[i];
        if (!level.made.empty())
            continue;
        const fs::path parent = i == 0 ? destTree : destLevels[i - 1].made;
        fs::path earlier;
        if (findEarlierDestFolder(level.name, level.source, parent, earlier)) {
            level.made = earlier;
            noteCopyFolder(earlier, false);
            continue;
        }
        fs::path created;
        if (createDestSubfolder(level.name, parent, created)) {
            level.made = created;
            noteCopyFolder(created, true);
            CopyFolders::remember(level.source, created);
        } else {
            // Ignored: its copies go into the folder above.
            level.made = parent;
            ErrorHandler::askAbortIgnore(true, true, IDS_CANT_CREATE_FOLDER, Utils::pathToText(created));
        }
    }
    destFolder = destLevels.back().made;
}

namespace {

// The name is `name` as the destination subfolder of that name is made
// (Utils::createFileWithUniqueName): itself or numbered.
bool isNumberedVariant(const std::string& folderName, const std::string& name);

} // namespace

namespace CopyFolders {

namespace {

const wchar_t* const COPY_FOLDERS = L"Copy Folders";
// The most source folders remembered; the oldest are forgotten first.
constexpr size_t MAX_REMEMBERED = 1000;

// Stored as "<source folder>\0<destination folder>\0" for each, the
// newest last.
std::vector<std::pair<fs::path, fs::path>> read()
{
    std::vector<std::pair<fs::path, fs::path>> entries;
    Utils::Buffer stored;
    if (!Preferences(L"/Import").getByteArray(COPY_FOLDERS, stored))
        return entries;
    const std::string text(reinterpret_cast<const char*>(stored.data()), stored.length());
    for (size_t at = 0; at < text.size();) {
        const size_t sourceEnd = text.find('\0', at);
        const size_t folderEnd = sourceEnd == std::string::npos ? sourceEnd : text.find('\0', sourceEnd + 1);
        if (folderEnd == std::string::npos)
            break;
        entries.emplace_back(fs::path(text.substr(at, sourceEnd - at)),
                             fs::path(text.substr(sourceEnd + 1, folderEnd - sourceEnd - 1)));
        at = folderEnd + 1;
    }
    return entries;
}

} // namespace

void remember(const fs::path& source, const fs::path& folder)
{
    if (source.empty() || folder.empty())
        return;
    const fs::path made = Utils::normalizePath(folder);
    auto entries = read();
    std::erase_if(entries, [&](const auto& entry) {
        return entry.first == source && entry.second.parent_path() == made.parent_path();
    });
    entries.emplace_back(source, made);
    if (entries.size() > MAX_REMEMBERED)
        entries.erase(entries.begin(), entries.end() - MAX_REMEMBERED);
    std::string text;
    for (const auto& [from, to] : entries) {
        text += from.native();
        text += '\0';
        text += to.native();
        text += '\0';
    }
    Utils::Buffer value(text.size());
    if (!text.empty())
        std::memcpy(value.data(), text.data(), text.size());
    Preferences(L"/Import").putByteArray(COPY_FOLDERS, value);
}

fs::path find(const fs::path& source, const fs::path& parent)
{
    if (source.empty())
        return {};
    const auto entries = read();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->first == source && entry->second.parent_path() == parent)
            return entry->second;
    }
    return {};
}

} // namespace CopyFolders

bool CBaseImport::findEarlierDestFolder(const tstring& name, const fs::path& source, const fs::path& parent,
                                        fs::path& folder) const
{
    const fs::path earlier = CopyFolders::find(source, Utils::normalizePath(parent));
    if (earlier.empty() ||
        !isNumberedVariant(earlier.filename().native(), Utils::pathFromText(makeDestinationName(name)).native()))
        return false;
    // Still a folder of its own (not a link put in its place).
    struct stat status {};
    if (::lstat(earlier.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    folder = earlier;
    return true;
}

namespace {

// The name is `name` as the destination subfolder of that name is made
// (Utils::createFileWithUniqueName): itself or numbered.
bool isNumberedVariant(const std::string& folderName, const std::string& name)
{
    for (int n = 0; n <= 1000; ++n) {
        if (Utils::numberedFileName(name, n) == folderName)
            return true;
    }
    return false;
}

} // namespace

void CBaseImport::adoptDestFolders(const fs::path& heldCopy)
{
    if (destLevels.empty() || !destLevels.back().made.empty())
        return;
    size_t first = destLevels.size();
    while (first > 0 && destLevels[first - 1].made.empty())
        --first;
    // From the copy's folder up, one folder a level not made yet, each of
    // its level's name; above them the folder the first of them goes in.
    std::vector<fs::path> folders(destLevels.size() - first);
    fs::path folder = heldCopy.parent_path();
    for (size_t i = destLevels.size(); i-- > first;) {
        if (!isNumberedVariant(folder.filename().native(),
                               Utils::pathFromText(makeDestinationName(destLevels[i].name)).native()))
            return;
        folders[i - first] = folder;
        folder = folder.parent_path();
    }
    const fs::path above = first == 0 ? destTree : destLevels[first - 1].made;
    if (folder != above)
        return;
    for (size_t i = first; i < destLevels.size(); ++i) {
        destLevels[i].made = folders[i - first];
        noteCopyFolder(destLevels[i].made, false);
        CopyFolders::remember(destLevels[i].source, destLevels[i].made);
    }
    destFolder = destLevels.back().made;
}

void CBaseImport::noteCopyFolder(const fs::path& folder, bool madeByRun)
{
    if (std::find(notedCopyFolders.begin(), notedCopyFolders.end(), folder) != notedCopyFolders.end())
        return;
    UnfinishedCopies::note(folder, madeByRun);
    notedCopyFolders.push_back(folder);
}

bool CBaseImport::createDestSubfolder(const tstring& name, const fs::path& parent, fs::path& path)
{
    static const auto category = Logging::getCategory("CBaseImport::createDestSubfolder");
    const fs::path requested = parent / Utils::pathFromText(makeDestinationName(name));
    try {
        path = Utils::createFileWithUniqueName(requested, true, false);
        return true;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"createFileWithUniqueName(%s, Directory) failed",
                              Utils::pathToText(requested));
        path = requested;
        return false;
    }
}

tstring CBaseImport::makeDestinationName(const tstring& name) const
{
    Utils::DiskValidator validator(destFolder.empty() ? fs::path("/") : destFolder);
    return validator.getValidFileName(name, 0);
}

void CBaseImport::removeEmptySourceFolder(const fs::path& path)
{
    if (!Utils::isFolderEmptyExcept(path, L""))
        return;
    if (Data::FilesDeleter::getDeleteToRecycleBin()) {
        Data::FilesDeleter::moveToRecycleBin(path);
        return;
    }
    ::rmdir(path.c_str());
}

uint64_t CBaseImport::getTotalSize(const FolderData& folder)
{
    uint64_t total = 0;
    for (const FileData& file : folder.files)
        total += file.length;
    for (const auto& subfolder : folder.subfolders)
        total += getTotalSize(*subfolder);
    return total;
}

void CBaseImport::sortNewSection(int32_t sectionID)
{
    std::vector<int32_t> ids;
    theDataManager.getSortedSectionItems(sectionID, Data::CATEG_USED, Data::Sorter::SORT_DATE_CREATED,
                                         true, ids);
    if (!ids.empty())
        theDataManager.reorderSectionItems(sectionID, Data::CATEG_USED, ids, Data::INVALID_ID);
    theDataManager.setDefaultTitleImage(sectionID, true);
}

void CBaseImport::finishSection(VirtualSection& section)
{
    if (section.exists() && !section.existedBefore()) {
        commitHeldChanges();
        sortNewSection(section.getSectionID());
        return;
    }
    const int32_t twin = section.getTwinSectionID();
    if (twin != Data::INVALID_ID && !theDataManager.getSection(twin)->hasTitleImage()) {
        commitHeldChanges();
        theDataManager.setDefaultTitleImage(twin, true);
    }
}

void CBaseImport::importFromWIACamera(Data::SectionCategory categ, int32_t imagePosition,
                                      int32_t subsectionPosition,
                                      const std::shared_ptr<VirtualSection>& homeSection)
{
    static const auto category = Logging::getCategory("CBaseImport::importFromWIACamera");
    (void)subsectionPosition;
    prog->setLine(0, IDS_EXAMINING_CAMERA);
    try {
        std::unique_ptr<WIA::DeviceManager> manager;
        WIA::Item root;
        // Opening a camera loads the library's drivers and wakes the device:
        // most of a second, which the progress window does not wait for.
        callBeside(prog, [&] {
            manager = WIA::DeviceManager::create();
            manager->createDevice(options.camera.deviceInfo.deviceID, root);
        });
        const uint64_t total = importWIAFolder(root, true, homeSection, categ, imagePosition);
        prog->setLine(0, L"");
        prog->setProgressAndMax(0, int64_t(total));
        // Downloads stay here, one at a time; the workers make the
        // thumbnails and write the copies meanwhile. Whatever ends the run,
        // the items left half done go with their temporary copies.
        readAhead = std::make_unique<ReadAhead>();
        readAhead->copyInto(destFolder);
        pipelining = true;
        OnExit stopPipeline([this] {
            pipelining = false;
            pendingItems.clear();
            pendingBytes = 0;
            readAhead.reset();
        });
        importWIAFolder(root, false, homeSection, categ, imagePosition);
        finishPendingItems(0);
        // The camera's first sizes can be short: the bar ends full anyway.
        int64_t current = 0, maximum = 0;
        prog->getProgress(current, maximum);
        prog->setProgressAndMax(current, current);
    } catch (const Utils::Exceptions::COMException& e) {
        Logging::logException(category, e, L"Error");
        ErrorHandler::askAbortIgnore(false, false, IDS_ERROR_ACCESSING_CAMERA,
                                     options.camera.deviceInfo.deviceName);
        throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }
}

uint64_t CBaseImport::importWIAFolder(const WIA::Item& item, bool countOnly,
                                      const std::shared_ptr<VirtualSection>& section,
                                      Data::SectionCategory categ, int32_t position)
{
    static const auto category = Logging::getCategory("CBaseImport::importWIAFolder");
    SL_ASSERT((item.flags & WIA::Item::FOLDER) != 0);
    if (item.isRemoved())
        return 0;
    const fs::path savedDestFolder = destFolder;
    std::shared_ptr<VirtualSection> here = section;
    const bool isRoot = (item.flags & WIA::Item::ROOT) != 0;
    if (importsFolders() && !countOnly && !isRoot) {
        fs::path created;
        if (createDestSubfolder(item.name, destFolder, created))
            destFolder = created;
        else
            ErrorHandler::askAbortIgnore(true, true, IDS_CANT_CREATE_FOLDER, Utils::pathToText(created));
        here = section->addSubsection(item.name, position);
        categ = Data::CATEG_USED;
        position = Data::INVALID_ID;
    }
    uint64_t bytes = 0;
    std::vector<WIA::Item> children;
    item.getChildren(children);
    for (const WIA::Item& child : children) {
        if (!child.isFile())
            continue;
        try {
            bytes += importWIAFileAndAttachments(child, countOnly, here, categ, position);
        } catch (const Utils::Exceptions::COMException& e) {
            Logging::logException(category, e, L"importWIAFileAndAttachments(%s) failed", child.name);
            ErrorHandler::askAbortIgnore(true, true, IDS_ERROR_DOWNLOADING_FILE, child.name);
        }
    }
    // The folder's items are catalogued before its subfolders begin.
    if (!countOnly)
        finishPendingItems(0);
    for (const WIA::Item& child : children) {
        if (!child.isFolder())
            continue;
        try {
            bytes += importWIAFolder(child, countOnly, here, categ, position);
        } catch (const Utils::Exceptions::COMException& e) {
            Logging::logException(category, e, L"importWIAFolder(%s) failed", child.name);
            ErrorHandler::askAbortIgnore(true, true, IDS_ERROR_READING_FOLDER, child.name);
        }
    }
    if (importsFolders()) {
        destFolder = savedDestFolder;
        if (here != section)
            finishSection(*here);
    }
    if (!countOnly && options.deleteSourceFilesAfterCopying && !isRoot && item.isEmpty()) {
        try {
            item.deleteItem();
        } catch (const Utils::Exceptions::COMException&) {
            // The folder stays on the device.
        }
    }
    return bytes;
}

uint64_t CBaseImport::importWIAFileAndAttachments(const WIA::Item& item, bool countOnly,
                                                  const std::shared_ptr<VirtualSection>& section,
                                                  Data::SectionCategory categ, int32_t position)
{
    SL_ASSERT((item.flags & WIA::Item::FILE) != 0);
    if (item.isRemoved())
        return 0;
    if ((item.flags & WIA::Item::IMAGE) == 0 && !options.copyNonImageFiles)
        return 0;
    uint64_t bytes = item.size;
    if (!countOnly) {
        prog->setLine(1, item.name);
        int64_t current = 0, maximum = 0;
        prog->getProgress(current, maximum);
        if (current + int64_t(item.size) > maximum)
            prog->setProgressAndMax(current, std::max(2 * maximum, current + int64_t(item.size)));
        bool imported = false;
        std::function<bool()> rest;
        {
            Utils::UI::ProgressUpdater updater(prog, int64_t(item.size));
            keepCatalogueLogShort(updater);
            int32_t itemID = Data::INVALID_ID;
            imported = importWIAFile(item, section, categ, position, itemID, updater,
                                     pipelining ? &rest : nullptr);
        }
        if (rest) {
            pendingItems.push_back({item, section, categ, position, std::move(rest)});
            pendingBytes += item.size;
            finishPendingItems(MAX_PENDING_ITEMS);
            return bytes;
        }
        if (!imported)
            return bytes;
        checkCancelled();
    }
    return bytes + importWIAAttachments(item, countOnly, section, categ, position);
}

void CBaseImport::finishPendingItems(size_t keep)
{
    static const auto category = Logging::getCategory("CBaseImport::finishPendingItems");
    while (!pendingItems.empty() &&
           (pendingItems.size() > keep || pendingBytes > ReadAhead::DEFAULT_BUDGET)) {
        PendingItem next = std::move(pendingItems.front());
        pendingItems.pop_front();
        pendingBytes -= std::min(pendingBytes, next.item.size);
        // Attachments are imported whole, one after the other.
        const bool was = pipelining;
        pipelining = false;
        OnExit resume([this, was] { pipelining = was; });
        try {
            if (next.rest()) {
                checkCancelled();
                importWIAAttachments(next.item, false, next.section, next.categ, next.position);
            }
        } catch (const Utils::Exceptions::COMException& e) {
            Logging::logException(category, e, L"importWIAFileAndAttachments(%s) failed", next.item.name);
            ErrorHandler::askAbortIgnore(true, true, IDS_ERROR_DOWNLOADING_FILE, next.item.name);
        }
    }
}

uint64_t CBaseImport::importWIAAttachments(const WIA::Item& item, bool countOnly,
                                           const std::shared_ptr<VirtualSection>& section,
                                           Data::SectionCategory categ, int32_t position)
{
    uint64_t bytes = 0;
    std::vector<WIA::Item> attachments;
    item.getChildren(attachments);
    for (const WIA::Item& attachment : attachments) {
        if (attachment.isFile())
            bytes += importWIAFileAndAttachments(attachment, countOnly, section, categ, position);
    }
    if (!countOnly && options.deleteSourceFilesAfterCopying && item.isEmpty()) {
        try {
            item.deleteItem();
        } catch (const Utils::Exceptions::COMException&) {
            // The file stays on the device.
        }
    }
    return bytes;
}

} // namespace Import
