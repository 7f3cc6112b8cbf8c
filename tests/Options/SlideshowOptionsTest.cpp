/*
 * Checks the defaults of the slideshow options, the replacement of values out of range and a round
 * trip through the preferences.
 */
#include "Options/SlideshowOptions.h"

#include "Utils/Preferences.h"

#include <gtest/gtest.h>

namespace {

TEST(SlideshowOptions, DefaultsRangesAndRoundTrip)
{
    // The defaults show only while nothing is stored for the slideshow, so this load has to come
    // before the values put below.
    Options::SlideshowOptions options;
    options.load();
    EXPECT_TRUE(options.showImageDescriptions);
    EXPECT_FALSE(options.showFilenames);
    EXPECT_TRUE(options.showAlbumNotes);
    EXPECT_EQ(options.fontSize, 18);
    EXPECT_EQ(options.playDelay, 3);
    EXPECT_FALSE(options.repeatPlay);
    EXPECT_TRUE(options.navigationBarVisible);
    EXPECT_FALSE(options.playModeEnabled);

    // Out of range reads as the default, which is written back.
    const Preferences node = Preferences::root().node(L"Slideshow");
    struct Case {
        const wchar_t* key;
        int32_t stored;
        int32_t loaded;
    };
    // A font size of 13 falls back to 18 and a delay of 0 to 3, while 140 and 3600 are accepted
    // and stay.
    const Case cases[] = {
        {L"Font Size", 13, 18}, {L"Font Size", 140, 140}, {L"Play Delay", 0, 3}, {L"Play Delay", 3600, 3600},
    };
    for (const Case& c : cases) {
        node.putInt(c.key, c.stored);
        options.load();
        EXPECT_EQ(std::wstring(c.key) == L"Font Size" ? options.fontSize : options.playDelay, c.loaded) << c.stored;
        // The -1 stands for a missing key and equals no expected value.
        EXPECT_EQ(node.getInt(c.key, -1), c.loaded);
    }

    options.showFilenames = true;
    options.playModeEnabled = true;
    options.navigationBarVisible = false;
    options.playDelay = 7;
    options.save();
    // A second record, so that the values can only come from the store and not from `options`.
    Options::SlideshowOptions reloaded;
    reloaded.load();
    EXPECT_TRUE(reloaded.showFilenames);
    EXPECT_TRUE(reloaded.playModeEnabled);
    EXPECT_FALSE(reloaded.navigationBarVisible);
    EXPECT_EQ(reloaded.playDelay, 7);
}

} // namespace
