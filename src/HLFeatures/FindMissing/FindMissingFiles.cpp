#include "HLFeatures/FindMissing/FindMissingFiles.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/ImageGopher.h"
#include "Data/ImagesTable.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <unordered_map>
#include <vector>

namespace {

using Data::theDataManager;

constexpr uint32_t IDS_FINDING_MISSING_FILES = 8205;
constexpr uint32_t IDS_LINKS_NOT_RECORDED = 11540;
constexpr uint32_t IDS_FILES_LINKED = 13109;
constexpr uint32_t IDS_STILL_MISSING = 13110;
constexpr uint32_t IDS_NONE_MISSING = 13111;
constexpr uint32_t IDS_ONE_FILE_LINKED = 13475;
constexpr uint32_t IDS_ONE_STILL_MISSING = 13476;
constexpr uint32_t IDS_COUNTING_MISSING = 13913;

Logging::Category findMissingCategory()
{
    static const auto category = Logging::getCategory("CFindMissingFiles");
    return category;
}

} // namespace

CFindMissingFiles::CFindMissingFiles()
{
    Logging::debug(findMissingCategory(), L"CFindMissingFiles created");
}

CFindMissingFiles::~CFindMissingFiles()
{
    Logging::debug(findMissingCategory(), L"CFindMissingFiles destroyed");
}

uint32_t CFindMissingFiles::getProgressTitleId()
{
    return IDS_FINDING_MISSING_FILES;
}

uint32_t CFindMissingFiles::getNothingFoundMessageId()
{
    return 0;
}

bool CFindMissingFiles::getNewAlbumName(tstring&)
{
    return false;
}

bool CFindMissingFiles::importsFolders()
{
    return true;
}

CFindMissingFiles::Glance CFindMissingFiles::glance(const FileData& file)
{
    if (isKnownUnchanged(file))
        return KNOWN;
    if (findWalkedFile(file) == Data::INVALID_ID)
        return Data::theRevisionsManager.hasRevisionOfSize(file.length) ? TO_READ : NOT_CATALOGUED;
    return TO_READ;
}

bool CFindMissingFiles::readsAhead(const FileData& file)
{
    return glance(file) == TO_READ;
}

bool CFindMissingFiles::importFile(const FileData& file, const std::shared_ptr<Import::VirtualSection>&,
                                   Data::SectionCategory, int32_t, int32_t& itemID,
                                   Images::ProgressObserver& progress)
{
    static const auto category = Logging::getCategory("CFindMissingFiles::importFile");
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"Start: \"%s\"", Utils::pathToText(file.path()));
    itemID = Data::INVALID_ID;
    // What the walk read tells most files apart without a look at the disk.
    const Glance seen = glance(file);
    if (seen == KNOWN)
        filesSeen.insert(findWalkedFile(file));
    if (seen != TO_READ) {
        if (!progress.onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Logging::debug(category, seen == KNOWN ? L"Already in the database" : L"Unrecognized file");
        return seen == KNOWN;
    }
    Data::FileContents contents;
    contents.progressObserver = &progress;
    takeReadAhead(file.path(), contents, progress);
    if (heldLinks && mayMeetHeldLinks(file, contents))
        commitHeldChanges();
    Data::DataManager::IdentifiedFile identified;
    theDataManager.identifyFile(file.path(), contents, identified);
    switch (identified.fileCode) {
    case Data::DataManager::FILE_NEW:
    case Data::DataManager::FILE_KNOWN:
        if (!progress.onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Logging::debug(category, identified.fileCode == Data::DataManager::FILE_NEW ? L"Unrecognized file"
                                                                                    : L"Already in the database");
        if (identified.fileCode == Data::DataManager::FILE_KNOWN)
            filesSeen.insert(identified.curFileID);
        return identified.fileCode == Data::DataManager::FILE_KNOWN;
    default:
        break;
    }
    const tstring pathText = Utils::pathToText(file.path());
    // Such a name cannot be recorded: the catalogue keeps paths as text.
    if (!Utils::isTextPath(file.path())) {
        if (!progress.onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Logging::error(category, L"Not recorded, the path is not valid UTF-8: \"%s\"", pathText);
        ErrorHandler::askAbortIgnoreText(true, true, theDataManager.nameIsNotTextMessage(file.path()));
        return false;
    }
    // A copy of a photo whose file is where the catalogue says is no
    // missing file: recording it would make a duplicate that a later
    // clean-up could delete.
    if (identified.fileCode == Data::DataManager::FILE_ATTACH_TO_IMAGE && identified.curFileID == Data::INVALID_ID &&
        !isMissingHere(identified)) {
        if (!progress.onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Logging::debug(category, L"Not missing: image %d has its file where the catalogue says",
                       identified.trgImageID);
        return false;
    }
    // Identified just now under the lock the whole run holds, and nothing
    // has run since (the progress window answers only after the change).
    // A file found where the catalogue knows none is a new link, and waits
    // in the batch; any other change (a file catalogued here) has met an
    // empty batch (mayMeetHeldLinks) and commits on its own.
    const bool holds = identified.fileCode == Data::DataManager::FILE_ATTACH_TO_IMAGE &&
                       identified.curFileID == Data::INVALID_ID;
    if (holds && !heldLinks)
        heldLinks = std::make_unique<Data::Transaction>(Data::DataManager::getConnection());
    bool attached = true;
    try {
        theDataManager.attachFileToImage(file.path(), Data::INVALID_ID, contents, true, false, &identified);
        if (holds) {
            heldImages.insert(identified.trgImageID);
            relinkedImages.insert(identified.trgImageID);
            if (identified.makeActive)
                imagesGivenActiveFile.insert(identified.trgImageID);
            ++linkedFiles;
        } else if (const int32_t here = theDataManager.getFileByPath(file.path()); here != Data::INVALID_ID) {
            // Committed on its own: memory holds what is recorded here now.
            filesSeen.insert(here);
        }
    } catch (const Utils::Exceptions::SystemException& e) {
        // Gone or unreadable since it was identified: left alone.
        Logging::logException(category, e, L"attachFileToImage(%s) failed", pathText);
        attached = false;
    }
    if (heldImages.size() >= MAX_HELD_LINKS)
        commitHeldChanges();
    if (!progress.onProgress(100))
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    if (attached)
        Logging::debug(category, L"Added to the database");
    return attached;
}

bool CFindMissingFiles::isMissingHere(const Data::DataManager::IdentifiedFile& identified)
{
    // The image's active file is gone, or the search already found it (a
    // second copy of a moved photo is kept with the first).
    if (identified.makeActive || relinkedImages.count(identified.trgImageID) != 0)
        return true;
    // A file of an older version: linked only when no copy of that version
    // is where the catalogue says.
    bool inPlace = false;
    Data::theFilesManager.visitRevisionFiles(identified.trgRevisionID, [&](const Data::RevisionFile& copy) {
        inPlace = inPlace || theDataManager.getActiveFileState(copy.fileID) == Data::DataManager::FILE_UNCHANGED;
    });
    return !inPlace;
}

bool CFindMissingFiles::mayMeetHeldLinks(const FileData& file, Data::FileContents& contents)
{
    if (heldImages.empty())
        return false;
    if (findWalkedFile(file) != Data::INVALID_ID)
        return true;
    // The size and signature identifyFile will look the file up by.
    uint64_t size = 0;
    if (!Utils::getFileSizeAndTime(file.path(), &size, nullptr, nullptr))
        return false; // unusable: identifyFile reads nothing of the catalogue for it
    if (size == 0 || size > uint64_t(INT32_MAX) || !Data::theRevisionsManager.hasRevisionOfSize(size))
        return false;
    Data::FileSig sig;
    try {
        sig = contents.getSignature(file.path());
    } catch (const Utils::Exceptions::SystemException&) {
        return false; // as unusable
    }
    std::vector<Data::Revision> candidates;
    Data::theRevisionsManager.findRevisionsBySignature(int32_t(size), sig.bytes, candidates);
    for (const Data::Revision& candidate : candidates) {
        if (heldImages.count(candidate.imageID) != 0)
            return true;
    }
    return false;
}

void CFindMissingFiles::commitHeldChanges()
{
    static const auto category = Logging::getCategory("CFindMissingFiles::commitHeldChanges");
    if (!heldLinks)
        return;
    std::unique_ptr<Data::Transaction> batch = std::move(heldLinks);
    const size_t count = heldImages.size();
    heldImages.clear();
    try {
        batch->commit();
    } catch (const Utils::Exceptions::SLException& e) {
        // Rolled back: neither the file nor memory holds these links.
        batch.reset();
        Logging::logException(category, e, L"%d new links were not recorded", int(count));
        ErrorHandler::reportException(e, IDS_LINKS_NOT_RECORDED, int(count));
        throw;
    }
}

int32_t CFindMissingFiles::countStillMissing()
{
    Utils::Synchronize::Lock lock(theDataManager);
    const std::vector<int32_t> imageIDs = Data::ImagesTable::readImageIDs(*Data::DataManager::getConnection());
    prog->setLine(0, IDS_COUNTING_MISSING);
    prog->setLine(1, L"");
    prog->setProgressAndMax(0, int64_t(imageIDs.size()));
    // Whether each medium is connected, looked up once.
    std::unordered_map<int32_t, bool> connected;
    int32_t stillMissing = 0;
    for (size_t i = 0; i < imageIDs.size(); ++i) {
        bool lookedOnDisk = false;
        const int32_t imageID = imageIDs[i];
        const int32_t activeFileID = Data::theImagesTable.getActiveFileID(imageID);
        bool gone = activeFileID == Data::INVALID_ID;
        if (!gone && filesSeen.count(activeFileID) == 0 && imagesGivenActiveFile.count(imageID) == 0) {
            int32_t revisionID = Data::INVALID_ID;
            int32_t mediaID = Data::INVALID_ID;
            int64_t fixedTimestamp = 0;
            Data::theFilesManager.getFileStamp(activeFileID, revisionID, mediaID, fixedTimestamp);
            const auto [known, isNew] = connected.try_emplace(mediaID, false);
            if (isNew)
                known->second = Data::theMediasManager.isMediaConnected(mediaID);
            if (known->second) {
                // Not met by the walk: the one look at the disk.
                Data::RevisionFile record;
                Data::theFilesManager.getFile(activeFileID, record);
                gone = !Utils::fileExists(record.getFullPath());
                lookedOnDisk = true;
            }
        }
        // As the album marks it once the program forgets a file that is
        // gone: nothing left of the current version nor of one to rebuild
        // it from.
        if (gone && Data::ImageGopher::findBaseRevision(Data::theRevisionsManager.getCurrentRevisionID(imageID),
                                                        activeFileID) == Data::INVALID_ID)
            ++stillMissing;
        if (lookedOnDisk || i % 1024 == 1023) {
            prog->setProgress(int64_t(i + 1));
            if (prog->isCancelled())
                return -1;
        }
    }
    prog->setProgress(int64_t(imageIDs.size()));
    return stillMissing;
}

bool CFindMissingFiles::completedLines(Import::ImportEndMessage::Lines& lines)
{
    // Read once the last batch is in.
    const int32_t stillMissing = countStillMissing();
    if (stillMissing < 0)
        return false;
    lines.first = Utils::StringTable::counted(linkedFiles, IDS_ONE_FILE_LINKED, IDS_FILES_LINKED);
    lines.second = stillMissing == 0 ? Utils::StringTable::load(IDS_NONE_MISSING)
                                     : Utils::StringTable::counted(stillMissing, IDS_ONE_STILL_MISSING, IDS_STILL_MISSING);
    return true;
}

bool CFindMissingFiles::importWIAFile(const WIA::Item&, const std::shared_ptr<Import::VirtualSection>&,
                                      Data::SectionCategory, int32_t, int32_t&, Images::ProgressObserver&,
                                      std::function<bool()>*)
{
    // No camera is ever searched for missing files.
    SL_ASSERT(false);
    return false;
}
