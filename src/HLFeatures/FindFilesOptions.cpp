/*
 * Loads and saves a finder's options, the welcome flag under its own section and the rest through
 * importOptions.
 */
#include "HLFeatures/FindFilesOptions.h"

#include "Utils/Preferences.h"

namespace {

const wchar_t* const KEY_SHOW_WELCOME = L"Show Welcome Page";

} // namespace

void FindFilesOptions::load()
{
    showWelcomePage = Preferences(section).getBoolean(KEY_SHOW_WELCOME, true);
    importOptions.load();
    // Set after the load, so it overrides whatever type that left.
    importOptions.importType = Import::ImportOptions::CATALOG_FOLDERS;
}

void FindFilesOptions::save() const
{
    Preferences(section).putBoolean(KEY_SHOW_WELCOME, showWelcomePage);
    importOptions.save();
}
