// The thumbnails panel of one section and one category: the album page
// (the section's title, then its images, notes and subsections in their
// stored order) and the shoebox (the images and notes set aside). It builds
// commands for what the user changes and follows the catalogue's change
// notices, applying adds, removals and reorders without rebuilding when it
// can. User-interface thread only.
#pragma once

#include "UI/Views/SubsectionDropHelper.h"
#include "UI/Views/ThumbsPanel.h"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class AlbumContentsPanel : public ThumbsPanel {
    Q_OBJECT
public:
    static constexpr uint32_t ID_REMOVE_FROM_ALBUM = 640;
    static constexpr uint32_t ID_REMOVE_FROM_ALBUM_TB = 641;
    static constexpr uint32_t ID_SET_TITLE_IMAGE = 653;
    static constexpr uint32_t ID_MOVE_TO_SHOEBOX = 654;
    static constexpr uint32_t ID_RETURN_TO_ALBUM = 655;
    static constexpr uint32_t ID_REMOVE_TITLE_IMAGE = 691;
    static constexpr uint32_t ID_NEW_NOTE = 676;
    static constexpr uint32_t ID_OPEN_SUBSECTION = 701;
    static constexpr uint32_t ID_RENAME_SUBSECTION = 702;
    static constexpr uint32_t ID_EDIT_SUBSECTION_NOTE = 703;
    static constexpr uint32_t ID_DELETE_ITEM = 704;
    static constexpr uint32_t MENU_IMAGE = 143;
    static constexpr uint32_t MENU_NOTE = 680;
    static constexpr uint32_t MENU_TITLE = 690;
    static constexpr uint32_t MENU_SUBSECTION = 700;
    static constexpr uint32_t ID_SORT_FIRST = 722;
    static constexpr uint32_t ID_SORT_LAST = 726;
    static constexpr uint32_t ID_SORT_ASCENDING = 728;
    static constexpr uint32_t ID_SORT_DESCENDING = 729;
    static constexpr uint32_t ID_CREATE_WEB_ALBUM = 603;
    static constexpr uint32_t ID_VIEW_SHOEBOX = 32794;
    static constexpr uint32_t IDS_SHOEBOX_EMPTY = 678;
    // At this many reordered items the order is rebuilt in one pass.
    static constexpr size_t REBUILD_REORDER_COUNT = 20;

    AlbumContentsPanel(Utils::UI::UIPanel* hostPanel, Data::SectionCategory categ, QWidget* parent);

    // Shows the section's list of the category (nothing when it is the one
    // shown, unless forced).
    void setSection(int32_t sectionID, Data::SectionCategory categ, bool force);
    // Shows the same section again, keeping the focused item.
    void refresh();
    void selectItems(const std::vector<int32_t>& contentItemIDs);
    // Selects the items whose image instance id, note id or subsection id
    // is in the matching set, and the title when asked.
    void selectContentItems(const std::set<int32_t>& imageInstanceIDs, const std::set<int32_t>& noteIDs,
                            const std::set<int32_t>& sectionIDs, bool includeTitle);

    int getTitleItemIndex() const override { return categ == Data::CATEG_USED ? 0 : NO_ITEM; }
    int32_t getShownSection(Data::SectionCategory* category) const override;
    void removeSelectedItems() override;
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& text) override;
    void onSectionContentsChanged(int32_t sectionID, Data::SectionCategory categ,
                                  const Data::SectionChanges* changes) override;

    // Drops of content items and files on the page itself.
    Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                               const QPoint& point) override;
    Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                              const QPoint& point) override;
    bool OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point) override;

    void newNote();
    void moveToShoebox();
    void returnToAlbum();
    void sortItems(int sortKey);
    void setTitleImage(bool remove);
    // Opens the editor on the focused subsection's name or description.
    void editSubsectionText(bool name);

    // Whether the main window shows the Shoebox pane (its pane command's
    // check state).
    static bool isShoeboxShown();

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    // The item order after reorders {id, successor id (0 the end)} of the
    // items given by content item id (0 the title): a pure function.
    static std::vector<int> computeNewOrder(const std::vector<int32_t>& itemIDs,
                                            const std::vector<std::pair<int32_t, int32_t>>& reorders);

protected:
    void getEmptyText(tstring& text) override;
    void moveItems(const std::vector<uint32_t>& indices, int insertBefore) override;
    void onContextMenu(int x, int y, int itemIndex) override;

private:
    void addCreatedItems(const Data::SectionChanges& changes);
    void removeDeletedItems(const Data::SectionChanges& changes);
    void reorderItems(const Data::SectionChanges& changes);
    // Content item id -> drawer, built once per operation.
    std::unordered_map<int32_t, DrawableItem*> drawerMap() const;

    Qt::DropAction decideDrop(const QMimeData* data, Qt::KeyboardModifiers keyState);

    int32_t sectionID = Data::INVALID_ID;
    Data::SectionCategory categ;
    SubsectionDropHelper dropHelper;
};
