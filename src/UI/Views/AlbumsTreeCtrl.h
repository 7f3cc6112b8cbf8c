// The section tree of the catalogue as a tree control.
//
// In its normal form it is the albums pane: the user selects a section to
// show it, creates, renames and deletes albums, moves and copies them by
// drag and drop, and drops images, notes and files onto them. In its
// read-only form with check boxes it is an album chooser that only reads
// which sections are checked. Every change goes through the editing
// commands; the tree itself changes only when the catalogue reports the
// change back, so undo and redo keep it right. User-interface thread only.
#pragma once

#include "Data/DataManager.h"
#include "UI/Utils/CTreeCtrlEx.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/SubsectionDropHelper.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <set>

namespace Utils::UI {
class CEmbdToolBar;
}

class AlbumsTreeCtrl : public QWidget,
                       public Utils::UI::CTreeCtrlEx::CTreeCtrlExOwner,
                       public Data::DataManager::DataManagerObserver,
                       public Utils::UI::CommandTarget {
public:
    class AlbumsTreeCtlObserver {
    public:
        virtual void selectionChanged(int32_t sectionID) = 0;

    protected:
        ~AlbumsTreeCtlObserver() = default;
    };

    static constexpr uint32_t ID_NEW_ALBUM = 600;
    static constexpr uint32_t ID_DELETE_ALBUM = 601;
    static constexpr uint32_t ID_RENAME_ALBUM = 602;
    static constexpr uint32_t TOOLBAR_RESOURCE = 183;
    static constexpr uint32_t CONTEXT_MENU = 142;
    static constexpr int TREE_ID = 100;
    static constexpr int TOOLBAR_ID = 101;
    static constexpr uint32_t IMAGE_ROOT = 610;
    static constexpr uint32_t IMAGE_ALBUM = 611;
    static constexpr uint32_t IMAGE_SELECTED_ALBUM = 612;

    // The observer is required and not owned.
    AlbumsTreeCtrl(AlbumsTreeCtlObserver* observer, bool readOnly, bool showCheckboxes);
    ~AlbumsTreeCtrl() override;

    // Makes the control a child of `parent` and fills the tree.
    bool create(QWidget* parent, int id);

    // INVALID_ID clears the selection. Selecting the selected section again
    // reports it to the observer again.
    void selectSection(int32_t sectionID);
    int32_t getSelectedSection() const;
    // With check boxes only: the checked sections of the whole tree.
    void getCheckedSections(std::set<int32_t>& sections) const;

    Utils::UI::CTreeCtrlEx* getTree() const { return tree; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }
    QTreeWidgetItem* findSectionItem(int32_t sectionID) const;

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
    void onVisibleItemsChanged() override {}
    bool onBeginLabelEdit(QTreeWidgetItem* item) override;
    bool onEndLabelEdit(QTreeWidgetItem* item, const QString* text) override;

    // DataManagerObserver
    void onSectionCreated(const Data::Section& section, int32_t parentID, int32_t nextSiblingID) override;
    void onSubsectionMoved(int32_t sectionID, int32_t oldParentID, int32_t newParentID,
                           int32_t nextSiblingID) override;
    void onSectionChanged(const Data::Section& section) override;
    void onSectionDeleted(int32_t sectionID, int32_t parentID) override;

    bool isRenamingNewAlbum() const { return renamingNewAlbum; }

    // Commands, for the keyboard, the menus and tests.
    void newAlbum();
    void deleteSelectedAlbum();
    void renameSelectedAlbum();
    // Moves or copies the dragged item's section to the drop position.
    void moveSection(bool copy, QTreeWidgetItem* dragged, QTreeWidgetItem* target, int dropType);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildImages();
    void fillTree();
    QTreeWidgetItem* makeSubtree(Data::Section& section, QTreeWidgetItem* parentItem);
    QTreeWidgetItem* makeSectionItem(const Data::Section& section);
    void setItemState(QTreeWidgetItem* item);
    void insertSubtree(Data::Section& section, QTreeWidgetItem* parentItem);
    QTreeWidgetItem* insertSectionItem(const Data::Section& section, QTreeWidgetItem* parentItem,
                                       int32_t successorID);
    void setItemImages(QTreeWidgetItem* item);
    void resetSubtreeImages(QTreeWidgetItem* item);
    // A notice changed the items under a running drag.
    void afterNoticeDuringDrag();
    int32_t sectionOf(const QTreeWidgetItem* item) const;
    int32_t subsectionItemOf(int32_t parentSectionID, int32_t sectionID) const;
    void layoutChildren();

    AlbumsTreeCtlObserver* observer;
    const bool readOnly;
    const bool showCheckboxes;
    bool renamingNewAlbum = false;
    Utils::UI::CTreeCtrlEx* tree = nullptr;
    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    std::array<QPixmap, 3> images;
    QIcon rootIcon;
    QIcon albumIcon;
    SubsectionDropHelper dropHelper;
    bool registered = false;
};
