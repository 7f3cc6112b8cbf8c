#include "HLFeatures/FindMissing/FindMissingFiles.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/RevisionsManager.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"

namespace {

using Data::theDataManager;

constexpr uint32_t IDS_FINDING_MISSING_FILES = 8205;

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
    if (seen != TO_READ) {
        if (!progress.onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Logging::debug(category, seen == KNOWN ? L"Already in the database" : L"Unrecognized file");
        return seen == KNOWN;
    }
    Data::FileContents contents;
    contents.progressObserver = &progress;
    takeReadAhead(file.path(), contents, progress);
    Data::DataManager::IdentifiedFile identified;
    theDataManager.identifyFile(file.path(), contents, identified);
    switch (identified.fileCode) {
    case Data::DataManager::FILE_NEW:
    case Data::DataManager::FILE_KNOWN:
        if (!progress.onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        Logging::debug(category, identified.fileCode == Data::DataManager::FILE_NEW ? L"Unrecognized file"
                                                                                    : L"Already in the database");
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
    // Identified just now under the lock the whole run holds, and nothing
    // has run since (the progress window answers only after the change).
    bool attached = true;
    try {
        theDataManager.attachFileToImage(file.path(), Data::INVALID_ID, contents, true, false, &identified);
    } catch (const Utils::Exceptions::SystemException& e) {
        // Gone or unreadable since it was identified: left alone.
        Logging::logException(category, e, L"attachFileToImage(%s) failed", pathText);
        attached = false;
    }
    if (!progress.onProgress(100))
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    if (attached)
        Logging::debug(category, L"Added to the database");
    return attached;
}

bool CFindMissingFiles::importWIAFile(const WIA::Item&, const std::shared_ptr<Import::VirtualSection>&,
                                      Data::SectionCategory, int32_t, int32_t&, Images::ProgressObserver&,
                                      std::function<bool()>*)
{
    // No camera is ever searched for missing files.
    SL_ASSERT(false);
    return false;
}
