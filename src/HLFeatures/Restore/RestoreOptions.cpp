/*
 * Keeps the restore's choices between runs in one preferences section; load() and save() use the
 * same keys, so a key changed in one must change in the other.
 */
#include "HLFeatures/Restore/RestoreOptions.h"

#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

namespace {

const wchar_t* const RESTORE_SECTION = L"/Restore";
const wchar_t* const RESTORE_KEY_SHOW_WELCOME = L"Show Welcome Page";
const wchar_t* const KEY_RESTORE_TYPE = L"Restore Type";

constexpr uint32_t IDS_RESTORED_FILES = 10077;

} // namespace

std::filesystem::path RestoreOptions::getDefaultFolder()
{
    return Utils::getDocumentsFolder() / Utils::pathFromText(Utils::StringTable::load(IDS_RESTORED_FILES));
}

void RestoreOptions::load()
{
    const Preferences section(RESTORE_SECTION);
    showWelcomePage = section.getBoolean(RESTORE_KEY_SHOW_WELCOME, true);
    albums.load(section, true);
    outputDestination.load(section, getDefaultFolder());
    // Set after the destination is loaded, so a stored destination of another type still ends up
    // as a folder.
    outputDestination.type = OutputDestination::DEST_FOLDER;
    // The default is 1 and the bounds are 0 and 1, the two values of RestoreType; a new type needs
    // a wider bound here.
    restoreType = section.getIntInRange(KEY_RESTORE_TYPE, RESTORE_NOT_ON_DESTINATION, RESTORE_ALL_IMAGES,
                                        RESTORE_NOT_ON_DESTINATION);
}

void RestoreOptions::save() const
{
    const Preferences section(RESTORE_SECTION);
    section.putBoolean(RESTORE_KEY_SHOW_WELCOME, showWelcomePage);
    albums.save(section);
    outputDestination.save(section);
    section.putInt(KEY_RESTORE_TYPE, restoreType);
}
