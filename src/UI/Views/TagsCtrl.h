// The tag tree of the catalogue as a tree control.
//
// Its check boxes show which tags the selected images of the hosting pane
// carry (state 1 none, 2 all, 3 some, 4 inactive while nothing is
// selected) and give a tag to, or take it from, every selected image. The
// user creates, renames, deletes, moves and copies tags in it; tag 100
// ("Favorites") is never dragged, renamed or deleted. With the tag filter
// (a filter observer given) a narrow column of marks beside the tree,
// FilterTreeCtrl, holds the tags a search looks for, and three toolbar
// buttons its mode. Tags change only through the tag commands; the tree
// changes only when the tag manager reports a change.
//
// The membership comes from the control's host (the main controller): it
// is asked again when requestMembershipRefresh is called (a changed
// selection, another pane shown, a tag given or taken), at most once per
// turn of the event loop. User-interface thread only.
#pragma once

#include "Data/TagsManager.h"
#include "UI/Utils/CTreeCtrlEx.h"
#include "UI/Utils/CommandTarget.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <map>
#include <set>

namespace Utils::UI {
class CEmbdToolBar;
}
class FilterTreeCtrl;

class TagsCtrl : public QWidget,
                 public Data::TagsManager::TagsObserver,
                 public Utils::UI::CTreeCtrlEx::CTreeCtrlExOwner,
                 public Utils::UI::CommandTarget {
public:
    enum FilterMode { FILTER_ALL = 0, FILTER_ANY = 1, FILTER_NONE = 2 };

    class TagsFilterObserver {
    public:
        virtual void tagsFilterChanged() = 0;

    protected:
        ~TagsFilterObserver() = default;
    };

    // What the control asks of the program about the images it tags: the
    // membership of the hosting pane's selection (answered through
    // setTagsMembership) and giving or taking a tag.
    class TagsCtrlHost {
    public:
        virtual void updateTagsCtrlSelection(TagsCtrl* ctrl) = 0;
        virtual void setTagsCtrlItemState(TagsCtrl* ctrl, int32_t tagID, bool give) = 0;

    protected:
        ~TagsCtrlHost() = default;
    };

    static constexpr uint32_t ID_NEW_TAG = 5530;
    static constexpr uint32_t ID_DELETE_TAG = 5531;
    static constexpr uint32_t ID_RENAME_TAG = 5532;
    static constexpr uint32_t ID_FILTER_ALL = 5533;
    static constexpr uint32_t ID_FILTER_ANY = 5534;
    static constexpr uint32_t ID_FILTER_NONE = 5535;
    static constexpr uint32_t CONTEXT_MENU = 5505;
    static constexpr int TOOLBAR_ID = 100;
    static constexpr int TREE_ID = 101;
    static constexpr int FILTER_ID = 102;
    static constexpr int FILTER_WIDTH = 20;
    static constexpr uint32_t IMAGE_TAG = 5507;

    // With a filter observer (not owned) the control carries the filter.
    explicit TagsCtrl(TagsFilterObserver* filterObserver = nullptr);
    ~TagsCtrl() override;

    virtual bool create(QWidget* parent, int id);

    // The program's host; the shell installs it at start-up (null: no
    // membership is shown).
    static void setHost(TagsCtrlHost* host);
    static TagsCtrlHost* getHost();

    void selectTag(int32_t tagID);
    int32_t getSelectedTag() const;
    // shown false requires an empty map. tagID -> true when every selected
    // image carries the tag, false when only some do.
    void setTagsMembership(bool shown, const std::map<int32_t, bool>& membership);
    bool isMembershipShown() const { return membershipShown; }
    // Asks the host for the membership again, once this turn is over.
    void requestMembershipRefresh();
    int membershipRefreshCount() const { return refreshCount; }

    // The tag filter (filteringEnabled only).
    bool isFilteringEnabled() const { return filterObserver != nullptr; }
    int getFilterMode() const;
    void setFilterMode(int mode, bool notify);
    void getExplicitTags(std::set<int32_t>& tags) const;
    void getImplicitFilterTags(std::set<int32_t>& tags) const;
    void setExplicitTags(const std::set<int32_t>& tags);
    void clearTagsFilter();
    // A click on the tag's box in the filter column.
    void toggleFilterMark(int32_t tagID);
    // Adds the descendants of every explicit tag.
    static void getImplicitTags(const std::set<int32_t>& explicitTags, std::set<int32_t>& implicitTags);

    Utils::UI::CTreeCtrlEx* getTree() const { return tree; }
    FilterTreeCtrl* getFilter() const { return filter; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }
    QTreeWidgetItem* findTagItem(int32_t tagID) const;
    bool isRenamingNewTag() const { return renamingNewTag; }

    void newTag();
    void deleteSelectedTag();
    void renameSelectedTag();

    // CommandTarget
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    // CTreeCtrlExOwner
    void onContextMenu(QTreeWidgetItem* item, int x, int y) override;
    void onCheckBoxClicked(QTreeWidgetItem* item) override;
    bool canDrag(QMimeData* data, QTreeWidgetItem* item) override;
    Qt::DropAction onDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                               const QPoint& point) override;
    Qt::DropAction onDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState, const QPoint& point,
                              QTreeWidgetItem* target, int dropType) override;
    void onDragLeave() override {}
    bool onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point) override;
    void onVisibleItemsChanged() override;
    bool onBeginLabelEdit(QTreeWidgetItem* item) override;
    bool onEndLabelEdit(QTreeWidgetItem* item, const QString* text) override;

    // TagsObserver
    void onTagChanged(int32_t tagID) override;
    void onTagCreated(int32_t tagID, int32_t beforeID) override;
    void onTagDeleted(int32_t tagID) override;
    void onTagMoved(int32_t tagID, int32_t oldParentID, int32_t newParentID, int32_t beforeID) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillTree();
    QTreeWidgetItem* makeSubtree(const Data::Tag& tag, QTreeWidgetItem* parentItem);
    void insertSubtree(const Data::Tag& tag, QTreeWidgetItem* parentItem);
    QTreeWidgetItem* makeTagItem(const Data::Tag& tag);
    QTreeWidgetItem* insertTagItem(const Data::Tag& tag, QTreeWidgetItem* parentItem, int32_t beforeID);
    void setItemState(QTreeWidgetItem* item);
    void recomputeBoldness();
    void refreshFilter(bool userChange);
    void afterNoticeDuringDrag();
    int32_t tagOf(const QTreeWidgetItem* item) const;
    void layoutChildren();
    void repaintFilter();

    TagsFilterObserver* filterObserver;
    Utils::UI::CTreeCtrlEx* tree = nullptr;
    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    FilterTreeCtrl* filter = nullptr;
    QIcon tagIcon; // one for every item: they share its pictures
    int filterMode = FILTER_ALL;
    std::set<int32_t> explicitTags;
    std::set<int32_t> implicitTags;
    bool membershipShown = false;
    std::map<int32_t, bool> tagsMembership;
    bool renamingNewTag = false;
    bool refreshPending = false;
    int refreshCount = 0;
    bool registered = false;
};
