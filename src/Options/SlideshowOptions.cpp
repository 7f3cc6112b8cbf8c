/*
 * Reads and writes theSlideshowOptions under the node "Slideshow", with load supplying the
 * defaults and the numeric ranges while save writes the fields as they stand.
 */
#include "Options/SlideshowOptions.h"

#include "Utils/Preferences.h"

namespace Options {

SlideshowOptions theSlideshowOptions;

namespace {

Preferences slideshowSection()
{
    return Preferences::root().node(L"Slideshow");
}

} // namespace

void SlideshowOptions::load()
{
    const Preferences node = slideshowSection();
    showImageDescriptions = node.getBoolean(L"Show Image Descriptions", true);
    showFilenames = node.getBoolean(L"Show Filenames", false);
    showAlbumNotes = node.getBoolean(L"Show Album Notes", true);
    // The arguments after the key are the default, the minimum and the maximum: 18 points, within
    // 14 to 140.
    fontSize = node.getIntInRange(L"Font Size", 18, 14, 140);
    playDelay = node.getIntInRange(L"Play Delay", 3, 1, 3600);
    repeatPlay = node.getBoolean(L"Repeat Play", false);
    navigationBarVisible = node.getBoolean(L"Navigation Bar Visible", true);
    playModeEnabled = node.getBoolean(L"Play Mode Enabled", false);
}

// Nothing is range-checked here, so code that sets fontSize or playDelay has to keep to the limits
// that load uses; a delay of 0, for instance, lies outside 1 to 3600.
void SlideshowOptions::save() const
{
    const Preferences node = slideshowSection();
    node.putBoolean(L"Show Image Descriptions", showImageDescriptions);
    node.putBoolean(L"Show Filenames", showFilenames);
    node.putBoolean(L"Show Album Notes", showAlbumNotes);
    node.putInt(L"Font Size", fontSize);
    node.putInt(L"Play Delay", playDelay);
    node.putBoolean(L"Repeat Play", repeatPlay);
    node.putBoolean(L"Navigation Bar Visible", navigationBarVisible);
    node.putBoolean(L"Play Mode Enabled", playModeEnabled);
}

} // namespace Options
