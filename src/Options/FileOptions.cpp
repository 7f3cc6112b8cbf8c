#include "Options/FileOptions.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

namespace Options {

FileOptions theFileOptions;

namespace {

constexpr uint32_t STR_RESTORED_FILES = 10077;

Preferences filesSection() { return Preferences::root().node(L"Files"); }

} // namespace

void FileOptions::load()
{
    const Preferences node = filesSection();
    showFileName = node.getBoolean(L"Show File Name", true);
    showFileType = node.getBoolean(L"Show File Type", false);
    showFileSize = node.getBoolean(L"Show File Size", false);
    showDimensions = node.getBoolean(L"Show Dimensions", false);
    showDateModified = node.getBoolean(L"Show Date Modified", false);
    sortKey = node.getIntInRange(L"Sort Key", SORT_FILENAME, SORT_FILENAME, SORT_DATE_MODIFIED);
    sortAscending = node.getBoolean(L"Sort Ascending", true);

    defaultRestoreFolder = node.get(L"Default Restore Folder", L"");
    if (defaultRestoreFolder.empty()) {
        defaultRestoreFolder = Utils::pathToText(
            Utils::getDocumentsFolder() / Utils::pathFromText(Utils::StringTable::load(STR_RESTORED_FILES)));
        node.put(L"Default Restore Folder", defaultRestoreFolder);
        try {
            Utils::createDirectoryPath(Utils::pathFromText(defaultRestoreFolder));
        } catch (const Utils::Exceptions::SLException&) {
            // The restore reports a folder it cannot write to.
        }
    }

    confirmSaveChanges = node.getBoolean(L"Confirm Save Changes", true);
    addToAlbumAfterSaveAs = node.getBoolean(L"Add To Album After Save As", true);
}

void FileOptions::save() const
{
    const Preferences node = filesSection();
    node.putBoolean(L"Show File Name", showFileName);
    node.putBoolean(L"Show File Type", showFileType);
    node.putBoolean(L"Show File Size", showFileSize);
    node.putBoolean(L"Show Dimensions", showDimensions);
    node.putBoolean(L"Show Date Modified", showDateModified);
    node.putInt(L"Sort Key", sortKey);
    node.putBoolean(L"Sort Ascending", sortAscending);
    node.put(L"Default Restore Folder", defaultRestoreFolder);
    node.putBoolean(L"Confirm Save Changes", confirmSaveChanges);
    node.putBoolean(L"Add To Album After Save As", addToAlbumAfterSaveAs);
}

} // namespace Options
