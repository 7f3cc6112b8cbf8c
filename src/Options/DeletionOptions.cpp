#include "Options/DeletionOptions.h"

#include "Utils/Preferences.h"

namespace Options {

DeletionOptions theDeletionOptions;

namespace {

Preferences deletionsSection() { return Preferences::root().node(L"Deletions"); }

} // namespace

void DeletionOptions::load()
{
    const Preferences node = deletionsSection();
    deleteToRecycleBin = node.getBoolean(L"Delete To Recycle Bin", true);
    confirmDeleteFiles = node.getBoolean(L"Confirm Delete Files Or Images", true);
    confirmDeleteReadOnlyFiles = node.getBoolean(L"Confirm Deleting Read-Only Files", true);
    confirmDeleteAlbum = node.getBoolean(L"Confirm Delete Album", true);
    confirmRemoveFromAlbum = node.getBoolean(L"Confirm Remove From Album", true);
}

void DeletionOptions::save() const
{
    const Preferences node = deletionsSection();
    node.putBoolean(L"Delete To Recycle Bin", deleteToRecycleBin);
    node.putBoolean(L"Confirm Delete Files Or Images", confirmDeleteFiles);
    node.putBoolean(L"Confirm Deleting Read-Only Files", confirmDeleteReadOnlyFiles);
    node.putBoolean(L"Confirm Delete Album", confirmDeleteAlbum);
    node.putBoolean(L"Confirm Remove From Album", confirmRemoveFromAlbum);
}

} // namespace Options
