// The thumbnails panel of the search results: the images, notes and
// subsections a search found, each where it lies (its section, page or
// shoebox, and content item), gathered from many sections at once. It
// shows no single section and has no title.
//
// The results are ordered by the search options' key and direction, or by
// album (the albums tree's order, page before shoebox, then the place in
// the section). They follow the catalogue: an item moved elsewhere keeps
// its result, an image removed from one place goes to another place of the
// same image, and anything left without a place disappears. A command the
// catalogue refuses is shown through the message-box service and changes
// nothing. User-interface thread only.
#pragma once

#include "UI/Views/ThumbsPanel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Data {
class DataSearcherResults;
}

class SearchResultsPanel : public ThumbsPanel {
    Q_OBJECT
public:
    static constexpr uint32_t ID_SORT = 741;
    static constexpr uint32_t ID_SORT_FIRST = 742; // + the sort key
    static constexpr uint32_t ID_SORT_BY_ALBUM = 747;
    static constexpr uint32_t ID_SORT_ASCENDING = 748;
    static constexpr uint32_t ID_SORT_DESCENDING = 749;
    static constexpr uint32_t ID_SHOW_IN_ALBUM = 3012;
    static constexpr uint32_t ID_SAVE_AS_NEW_ALBUM = 3013;
    static constexpr uint32_t ID_SEARCH = 3003;
    static constexpr uint32_t ID_REFRESH = 556;
    static constexpr uint32_t ID_DELETE_IMAGE = 550;
    static constexpr uint32_t ID_DELETE_IMAGE_TB = 552;
    static constexpr uint32_t ID_REMOVE_FROM_ALBUM = 640;
    static constexpr uint32_t ID_OPEN_SUBSECTION = 701;
    static constexpr uint32_t ID_DELETE_ITEM = 704;
    static constexpr uint32_t ID_EXTERNAL_EDITOR = 665;
    static constexpr uint32_t MENU_IMAGE = 143;
    static constexpr uint32_t MENU_NOTE = 680;
    static constexpr uint32_t MENU_SUBSECTION = 700;
    static constexpr uint32_t IDS_NO_RESULTS = 10301;
    static constexpr uint32_t IDS_SEARCH_RESULTS = 10302;
    static constexpr uint32_t IDS_SHOW_IN_ALBUM = 716;
    static constexpr uint32_t IDS_EXTERNAL_EDITOR = 6609;

    SearchResultsPanel(Utils::UI::UIPanel* hostPanel, QWidget* parent);
    ~SearchResultsPanel() override;

    // Shows what a search found, at most the search options' maxResults
    // items counted in the albums tree's order, sorted by the options'
    // key. The results are used up.
    void setResults(std::unique_ptr<Data::DataSearcherResults> results);

    // Where a new album goes: the section the main window shows (the main
    // controller sets it; unset, the top section).
    std::function<int32_t()> currentSection;

    // The sort commands: store the key or direction in the search options
    // (saved at once) and order the shown results again.
    void setSortKey(int32_t key);
    void setSortAscending(bool ascending);
    // Shows the focused (or first selected) item where it lies; an image in
    // two or more places offers the menu of its places instead.
    void showInAlbum();
    // Copies every result that is not a subsection into a new album "Search
    // Results" under the current section, as one undo step, and shows it.
    // False when nothing was made.
    bool saveAsNewAlbum();

    int32_t getShownSection(Data::SectionCategory* categ) const override;
    void removeSelectedItems() override;

    // DataManagerObserver
    void onSectionDeleted(int32_t sectionID, int32_t parentID) override;
    void onSectionItemChanged(int32_t sectionID, Data::SectionCategory categ, Data::SectionItemChange kind,
                              int32_t contentItemID, int32_t successorID) override;
    void onSectionItemMoved(int32_t srcSectionID, Data::SectionCategory srcCateg, int32_t srcContentItemID,
                            int32_t dstSectionID, Data::SectionCategory dstCateg, int32_t dstContentItemID) override;

    void clearItems() override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    // The panel's item at a place, or null.
    DrawableItem* findPlace(int32_t sectionID, Data::SectionCategory categ, int32_t contentItemID) const;

protected:
    void getEmptyText(tstring& text) override;
    void onContextMenu(int x, int y, int itemIndex) override;

private:
    static uint64_t placeKey(int32_t sectionID, Data::SectionCategory categ, int32_t contentItemID);
    static uint64_t placeKey(const ItemUserData& data);
    // The drawers in the present sort order.
    void sortDrawers(std::vector<DrawableItem*>& drawers) const;
    void sortDrawersByKey(std::vector<DrawableItem*>& drawers) const;
    void sortDrawersByAlbum(std::vector<DrawableItem*>& drawers) const;
    // Shows the same drawers again in the present sort order.
    void resort();
    DrawableItem* getShowInAlbumItem() const;
    bool hasNonSubsectionItems() const;

    // Place -> drawer, for following the catalogue's notices.
    std::unordered_map<uint64_t, DrawableItem*> places;
};
