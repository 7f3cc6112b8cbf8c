/*
 * Fills in the steps that the import run in CBaseImport leaves open, so that a walk over folders
 * gathers the pictures lying in no album. The run asks these methods for its window texts, the new
 * album's name and whether folders become sections, then hands importFile one walked file at a
 * time. That method catalogues first and looks for albums second, because the second test needs an
 * image ID.
 */
#include "HLFeatures/FindUnused/FindUnusedFiles.h"

#include "Data/DataManager.h"
#include "HLFeatures/Import/VirtualSection.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

namespace {

using Data::theDataManager;

constexpr uint32_t IDS_FINDING_UNUSED_FILES = 8235;
constexpr uint32_t IDS_UNUSED_FILES = 8237;
constexpr uint32_t IDS_NO_UNUSED_FILES = 8238;

Logging::Category findUnusedCategory()
{
    static const auto category = Logging::getCategory("CFindUnusedFiles");
    return category;
}

} // namespace

CFindUnusedFiles::CFindUnusedFiles()
{
    Logging::debug(findUnusedCategory(), L"CFindUnusedFiles created");
}

CFindUnusedFiles::~CFindUnusedFiles()
{
    Logging::debug(findUnusedCategory(), L"CFindUnusedFiles destroyed");
}

uint32_t CFindUnusedFiles::getProgressTitleId()
{
    return IDS_FINDING_UNUSED_FILES;
}

uint32_t CFindUnusedFiles::getNothingFoundMessageId()
{
    return IDS_NO_UNUSED_FILES;
}

Import::ImportEndMessage::Lines CFindUnusedFiles::nothingImportedLines()
{
    // Replaces the base's count of found and unread files with one fixed line; the second line
    // stays empty.
    return {Utils::StringTable::load(IDS_NO_UNUSED_FILES), {}};
}

bool CFindUnusedFiles::getNewAlbumName(tstring& name)
{
    name = Utils::StringTable::load(IDS_UNUSED_FILES);
    // True makes runImport add a subsection of this name and drop the caller's category and
    // position.
    return true;
}

bool CFindUnusedFiles::importsFolders()
{
    return true;
}

bool CFindUnusedFiles::importFile(const FileData& file, const std::shared_ptr<Import::VirtualSection>& section,
                                  Data::SectionCategory categ, int32_t position, int32_t& itemID,
                                  Images::ProgressObserver& progress)
{
    static const auto category = Logging::getCategory("CFindUnusedFiles::importFile");
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"Start: \"%s\"", Utils::pathToText(file.path()));
    itemID = Data::INVALID_ID;
    // A refused file has been noted or reported to the user before INVALID_ID comes back, so it is
    // only skipped here.
    const int32_t imageID = catalogueFileInPlace(file, progress, category);
    if (imageID == Data::INVALID_ID)
        return false;
    if (theDataManager.imageHasInstances(imageID, Data::INVALID_ID, true)) {
        Logging::debug(category, L"Already in an album");
        return false;
    }
    itemID = section->addImage(imageID, categ, position, false);
    Logging::debug(category, L"Added to album: %s", itemID != Data::INVALID_ID ? L"yes" : L"no");
    // True even when addImage gave no item; importFolder reads neither this result nor itemID.
    return true;
}

bool CFindUnusedFiles::importWIAFile(const WIA::Item&, const std::shared_ptr<Import::VirtualSection>&,
                                     Data::SectionCategory, int32_t, int32_t&, Images::ProgressObserver&,
                                     std::function<bool()>*)
{
    // No camera is ever searched for unused files.
    SL_ASSERT(false);
    return false;
}
