/*
 * Builds a popup menu with one entry for each place of an image and, when an entry is chosen,
 * shows that place and selects the image there. buildMenu files each entry under its command id,
 * and onCommand looks the id up again, whether it comes from the action's signal or from a caller.
 * Menu and entries are replaced together, so an id holds only for the newest menu.
 */
#include "UI/Views/AlbumsMenuManager.h"

#include "Commands/Command.h"
#include "Commands/ResultsView.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "UI/Utils/IconsManager.h"
#include "Utils/Exceptions.h"

#include <QMenu>

#include <algorithm>
#include <vector>

AlbumsMenuManager theAlbumsMenuManager;

AlbumsMenuManager::AlbumsMenuManager() = default;
AlbumsMenuManager::~AlbumsMenuManager() = default;

QMenu* AlbumsMenuManager::buildMenu(int32_t imageID)
{
    // Cleared before the first return, so after a null result the ids of the earlier menu are
    // refused too.
    menuEntries.clear();
    menu.reset();

    std::vector<Data::DataManager::ImgInstInfo> places;
    Data::theDataManager.getImageInstances(imageID, Data::INVALID_ID, false, places);
    if (places.size() < 2)
        return nullptr;
    std::vector<int32_t> sectionTree;
    Data::theDataManager.getSectionTree(Data::theDataManager.getRootSectionID(), sectionTree);
    std::map<int32_t, int32_t> indexMap;
    Data::theDataManager.buildIndexMap(sectionTree, indexMap);

    std::vector<MenuEntry> entries;
    for (const auto& place : places) {
        // 30 entries fill the ids 31000 to 31029 exactly. The cut comes before the sort, so it
        // follows the order of the query and not that of the tree.
        if (int(entries.size()) >= MAX_ITEMS)
            break;
        Data::Section* section = Data::theDataManager.getSection(place.sectionID);
        if (section == nullptr)
            continue;
        const auto order = indexMap.find(place.sectionID);
        // A section missing from the index map gets the map's size as its order, for example 7 in
        // a map of seven, which puts it behind positions 0 to 6.
        entries.push_back({place.sectionID, place.categ,
                           section->findImageInstance(place.categ, place.imageInstanceID),
                           order != indexMap.end() ? order->second : int32_t(indexMap.size())});
    }
    // The page and the shoebox of one section have equal order; the stable sort keeps them as the
    // query gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MenuEntry& a, const MenuEntry& b) { return a.order < b.order; });

    menu = std::make_unique<QMenu>();
    uint32_t commandID = ID_ALBUMS_MENU_FIRST;
    for (const MenuEntry& entry : entries) {
        menuEntries[commandID] = entry;
        Utils::UI::theIconsManager.registerCommandBitmaps(commandID, IMAGE_ALBUM, true);
        // An "&" in a name marks the next letter as the access key.
        const Data::Section* section = Data::theDataManager.getSection(entry.sectionID);
        QAction* action = menu->addAction(Utils::UI::theIconsManager.getCommandIcon(commandID, true),
                                          QString::fromStdWString(section->getName()));
        action->setData(commandID);
        QObject::connect(action, &QAction::triggered, menu.get(), [this, commandID] { onCommand(commandID); });
        ++commandID;
    }
    return menu.get();
}

bool AlbumsMenuManager::onCommand(uint32_t commandID)
{
    const auto it = menuEntries.find(commandID);
    if (it == menuEntries.end())
        return false;
    const MenuEntry entry = it->second;
    showItem(entry.sectionID, entry.categ, entry.contentItemID);
    return true;
}

void AlbumsMenuManager::showItem(int32_t sectionID, Data::SectionCategory categ, int32_t contentItemID)
{
    Commands::ResultsView* controller = Commands::Command::getMainController();
    if (controller == nullptr)
        return;
    // The section is shown first, so that the selection meets the list that holds the item.
    controller->showSection(sectionID, categ);
    controller->selectItems(categ, {contentItemID});
}
