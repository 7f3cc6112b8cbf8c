/*
 * Loads and saves the options through one preferences section, which the album choice shares with
 * the welcome page flag, so the keys of the two must stay distinct.
 */
#include "HLFeatures/Refresh/RefreshImagesOptions.h"

#include "Utils/Preferences.h"

namespace {

const wchar_t* const REFRESH_SECTION = L"/Refresh Images";
const wchar_t* const REFRESH_KEY_SHOW_WELCOME = L"Show Welcome Page";

} // namespace

void RefreshImagesOptions::load()
{
    const Preferences section(REFRESH_SECTION);
    showWelcomePage = section.getBoolean(REFRESH_KEY_SHOW_WELCOME, true);
    albums.load(section, true);
}

void RefreshImagesOptions::save() const
{
    const Preferences section(REFRESH_SECTION);
    section.putBoolean(REFRESH_KEY_SHOW_WELCOME, showWelcomePage);
    albums.save(section);
}
