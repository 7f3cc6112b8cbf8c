// The menu of the places of one image: the album pages and shoeboxes that
// hold it, in the order of the albums tree, so that the user can jump to
// one of them. The search results and the files panel offer it; they route
// the commands ID_ALBUMS_MENU_FIRST..ID_ALBUMS_MENU_LAST to this manager.
// One instance, theAlbumsMenuManager. User-interface thread only.
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>
#include <map>
#include <memory>

class QMenu;

class AlbumsMenuManager {
public:
    static constexpr uint32_t ID_ALBUMS_MENU_FIRST = 31000;
    static constexpr uint32_t ID_ALBUMS_MENU_LAST = 31029;
    static constexpr int MAX_ITEMS = 30;
    static constexpr uint32_t IMAGE_ALBUM = 611;

    AlbumsMenuManager();
    ~AlbumsMenuManager();
    AlbumsMenuManager(const AlbumsMenuManager&) = delete;
    AlbumsMenuManager& operator=(const AlbumsMenuManager&) = delete;

    // The menu of the image's places, valid until the next call; null when
    // the image lies in fewer than two places.
    QMenu* buildMenu(int32_t imageID);
    // Shows the place of an item of the last menu; false for an id that
    // belongs to no item of it.
    bool onCommand(uint32_t commandID);
    static bool isAlbumsMenuCommand(uint32_t commandID)
    {
        return commandID >= ID_ALBUMS_MENU_FIRST && commandID <= ID_ALBUMS_MENU_LAST;
    }

    // Shows the section's page or shoebox through the main controller and
    // selects the one content item there.
    static void showItem(int32_t sectionID, Data::SectionCategory categ, int32_t contentItemID);

private:
    struct MenuEntry {
        int32_t sectionID;
        Data::SectionCategory categ;
        int32_t contentItemID;
        int32_t order;
    };

    std::unique_ptr<QMenu> menu;
    std::map<uint32_t, MenuEntry> menuEntries;
};

extern AlbumsMenuManager theAlbumsMenuManager;
