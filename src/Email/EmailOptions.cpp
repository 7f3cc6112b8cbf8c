/*
 * Loads and saves the options of a sending through one preferences node, which both methods take
 * from section(); the keys for size, format and quality are left to ImageOutputOptions, and only
 * the descriptions' key is handled here.
 */
#include "Email/EmailOptions.h"

#include "Utils/Preferences.h"

namespace Email {

namespace {

const wchar_t* const INCLUDE_DESCRIPTIONS = L"Include Image Descriptions";

Preferences section()
{
    return Preferences(L"/Email");
}

} // namespace

void EmailOptions::load()
{
    const Preferences node = section();
    options.loadResizeTo(node, 1, -1, DEFAULT_BOX_WIDTH, DEFAULT_BOX_HEIGHT, FMT_UNCHANGED, DEFAULT_JPEG_QUALITY);
    includeDescriptions = node.getBoolean(INCLUDE_DESCRIPTIONS, true);
}

void EmailOptions::save() const
{
    const Preferences node = section();
    options.saveResizeTo(node);
    node.putBoolean(INCLUDE_DESCRIPTIONS, includeDescriptions);
}

} // namespace Email
