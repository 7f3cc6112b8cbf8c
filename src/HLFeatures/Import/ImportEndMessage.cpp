#include "HLFeatures/Import/ImportEndMessage.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/StringTable.h"

namespace Import::ImportEndMessage {

namespace {

constexpr uint32_t IDS_ALL_IN_ALBUMS = 11725;
constexpr uint32_t IDS_READABLE_IN_ALBUMS = 11726;
constexpr uint32_t IDS_NONE_READABLE = 11727;
constexpr uint32_t IDS_UNREADABLE_COUNT = 11728;

// The catalogue holds the file with a picture it could read.
bool isCataloguedReadable(const std::filesystem::path& path)
{
    const int32_t fileID = Data::theDataManager.getFileByPath(path);
    if (fileID == Data::INVALID_ID)
        return false;
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    Data::Revision revision;
    Data::theRevisionsManager.getRevision(file.revisionID, revision);
    return revision.width > 0 && revision.height > 0;
}

} // namespace

Lines nothingImported(const std::vector<std::filesystem::path>& imageFiles, uint32_t nothingFoundId)
{
    if (imageFiles.empty())
        return {Utils::StringTable::load(nothingFoundId), {}};
    size_t unreadable = 0;
    for (const std::filesystem::path& path : imageFiles) {
        if (!isCataloguedReadable(path))
            ++unreadable;
    }
    if (unreadable == 0)
        return {Utils::StringTable::load(IDS_ALL_IN_ALBUMS), {}};
    const tstring count = Utils::formatted(Utils::StringTable::get(IDS_UNREADABLE_COUNT), int(unreadable));
    if (unreadable == imageFiles.size())
        return {Utils::StringTable::load(IDS_NONE_READABLE), count};
    return {Utils::StringTable::load(IDS_READABLE_IN_ALBUMS), count};
}

} // namespace Import::ImportEndMessage
