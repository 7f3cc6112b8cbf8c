/*
 * Moves the wizard's choices between the object's fields and one preferences section, with load
 * and save using the same keys, while the choice of files passes through static helpers that work
 * on whatever section the caller hands in.
 */
#include "HLFeatures/DeleteUnneeded/DeleteUnneededFilesOptions.h"

#include "Utils/Preferences.h"

namespace {

// Stored choices are found by these exact texts, so changing one orphans what users saved.
const wchar_t* const DELETE_SECTION = L"/Delete Unneeded Files Wizard";
const wchar_t* const DELETE_KEY_SHOW_WELCOME = L"Show Welcome Page";
const wchar_t* const NODE_WHICH_FILES = L"Delete Unneeded Files";
const wchar_t* const KEY_WHICH_FILES = L"Which Files";

} // namespace

void DeleteUnneededFilesOptions::load()
{
    const Preferences section(DELETE_SECTION);
    showWelcomePage = section.getBoolean(DELETE_KEY_SHOW_WELCOME, true);
    albums.load(section, true);
    whichFiles = loadWhichFiles(section);
}

void DeleteUnneededFilesOptions::save() const
{
    const Preferences section(DELETE_SECTION);
    section.putBoolean(DELETE_KEY_SHOW_WELCOME, showWelcomePage);
    albums.save(section);
    saveWhichFiles(section, whichFiles);
}

int32_t DeleteUnneededFilesOptions::loadWhichFiles(const Preferences& section)
{
    // The arguments after the key are the default, the lowest and the highest value accepted; a
    // further choice needs the last one raised, or it loads as 0.
    return section.node(NODE_WHICH_FILES)
        .getIntInRange(KEY_WHICH_FILES, ONLY_OLD_AND_DUPLICATE_FILES, ONLY_OLD_AND_DUPLICATE_FILES,
                       ALL_UNNEEDED_FILES);
}

void DeleteUnneededFilesOptions::saveWhichFiles(const Preferences& section, int32_t whichFiles)
{
    // Stored without a range check: a 2 written here comes back as 0 from loadWhichFiles.
    section.node(NODE_WHICH_FILES).putInt(KEY_WHICH_FILES, whichFiles);
}
