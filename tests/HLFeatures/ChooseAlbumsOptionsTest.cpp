/*
 * Saves album choices to a preferences node and loads them back, then compares choices field by
 * field. The first test works on one node throughout, so its steps depend on their order.
 */
#include "HLFeatures/ChooseAlbumsOptions.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseAlbumsOptions, LoadsSavesAndMendsAStoredCategoryOutOfRange)
{
    const Preferences node(L"/Backup");
    ChooseAlbumsOptions fresh;
    // The second argument stands in for a shoebox setting not stored yet; further down, a stored
    // false wins over true.
    fresh.load(node, false);
    EXPECT_EQ(fresh.albumsCategory, 0);
    EXPECT_FALSE(fresh.includeShoeboxes);

    ChooseAlbumsOptions stored;
    stored.albumsCategory = ChooseAlbumsOptions::SELECTED_ALBUMS;
    stored.includeShoeboxes = false;
    stored.chosenAlbums.insert(4);
    stored.chosenAlbums.insert(7);
    stored.save(node);
    ChooseAlbumsOptions loaded;
    loaded.load(node, true);
    EXPECT_EQ(loaded.albumsCategory, 2);
    EXPECT_FALSE(loaded.includeShoeboxes);
    EXPECT_TRUE(loaded.chosenAlbums.empty()); // never stored

    // The highest category is 2, so 3 is just past it. Loading also writes the mended 0 back.
    for (const wchar_t* bad : {L"3", L"-1", L"99"}) {
        node.put(L"Albums Category", bad);
        loaded.load(node, true);
        EXPECT_EQ(loaded.albumsCategory, 0) << Utils::toUtf8(bad);
        EXPECT_EQ(node.get(L"Albums Category", L""), L"0");
    }
}

TEST(ChooseAlbumsOptions, EqualityComparesAllThreeFields)
{
    ChooseAlbumsOptions a;
    a.albumsCategory = 1;
    a.chosenAlbums.insert(1);
    a.chosenAlbums.insert(2);
    ChooseAlbumsOptions b = a;
    EXPECT_TRUE(a == b);
    b.chosenAlbums.insert(3);
    EXPECT_FALSE(a == b);
    // Reset to a before each change, so only one field differs at a time.
    b = a;
    b.includeShoeboxes = false;
    EXPECT_FALSE(a == b);
    b = a;
    b.albumsCategory = 2;
    EXPECT_FALSE(a == b);
}

} // namespace
