#include "HLFeatures/Refresh/RefreshImagesOptions.h"

#include "Utils/Preferences.h"

namespace {

const wchar_t* const SECTION = L"/Refresh Images";
const wchar_t* const KEY_SHOW_WELCOME = L"Show Welcome Page";

} // namespace

void RefreshImagesOptions::load()
{
    const Preferences section(SECTION);
    showWelcomePage = section.getBoolean(KEY_SHOW_WELCOME, true);
    albums.load(section, true);
}

void RefreshImagesOptions::save() const
{
    const Preferences section(SECTION);
    section.putBoolean(KEY_SHOW_WELCOME, showWelcomePage);
    albums.save(section);
}
