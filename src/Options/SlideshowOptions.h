// The slideshow's settings (preferences section "Slideshow"), read by the
// slideshow and its options page; the slideshow writes the navigation bar's
// visibility, play mode and the caption choices back as they change.
// User-interface thread only.
#pragma once

#include <cstdint>

namespace Options {

struct SlideshowOptions {
    bool showImageDescriptions = false;
    bool showFilenames = false;
    bool showAlbumNotes = false;
    int32_t fontSize = 0;  // points, 14..140
    int32_t playDelay = 0; // seconds each slide stays while playing, 1..3600
    bool repeatPlay = false;
    bool navigationBarVisible = false;
    bool playModeEnabled = false;

    void load();
    void save() const;
};

extern SlideshowOptions theSlideshowOptions;

} // namespace Options
