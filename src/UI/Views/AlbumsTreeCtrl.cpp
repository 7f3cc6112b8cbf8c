/*
 * Shows the catalogue's sections as a tree of items that carry their section ids, and turns the
 * user's changes into commands. The editing methods do not alter the items themselves: a command
 * changes the catalogue, and the catalogue's notices then update the tree. Items are found by
 * section id, while the commands that delete or move an album need the id of its content item in
 * the parent section, which subsectionItemOf looks up. create makes the tree and registers the
 * observer, so selecting and looking up have to come after it. A read-only tree has no toolbar and
 * refuses commands and label edits.
 */
#include "UI/Views/AlbumsTreeCtrl.h"

#include "Commands/CommandsManager.h"
#include "Commands/CreateSectionCmd.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/MoveCopySectionItemsCmd.h"
#include "Commands/ReorderSectionItemsCmd.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/Section.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DropEffectMenu.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/OLEUtils.h"
#include "UI/Utils/TreeUtils.h"
#include "UI/Views/DeleteItemsConfirmer.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

using Utils::UI::CTreeCtrlEx;

namespace {

constexpr uint32_t IDS_NEW = 185;
constexpr uint32_t IDS_DELETE = 204;
constexpr uint32_t IDS_NEW_ALBUM = 10007;

using ::Utils::UI::text;

tstring nameOf(const QString& label)
{
    return label.toStdWString();
}

} // namespace

AlbumsTreeCtrl::AlbumsTreeCtrl(AlbumsTreeCtlObserver* observer, bool readOnly, bool showCheckboxes)
    : observer(observer), readOnly(readOnly), showCheckboxes(showCheckboxes)
{
    SL_ASSERT(observer != NULL);
}

AlbumsTreeCtrl::~AlbumsTreeCtrl()
{
    // An object whose create was not called has nothing to remove. A registered one must be
    // removed, or the catalogue would go on notifying a destroyed widget.
    if (registered)
        Data::theDataManager.removeObserver(this);
}

bool AlbumsTreeCtrl::create(QWidget* parent, int id)
{
    setParent(parent);
    setObjectName(QStringLiteral("AlbumsTreeCtrl%1").arg(id));
    setFocusPolicy(Qt::StrongFocus);
    // Notices can arrive from here on although the tree does not exist yet, which is why the
    // notice handlers return while it is null. If the toolbar fails below, the object stays
    // registered without a tree until the destructor removes it.
    Data::theDataManager.addObserver(this);
    registered = true;

    if (!readOnly) {
        toolBar = new Utils::UI::CEmbdToolBar(true);
        toolBar->setSeparatorColor(palette().color(QPalette::Base));
        if (!toolBar->create(this, TOOLBAR_ID, TOOLBAR_RESOURCE, 16, 16, 0, 0, false))
            return false;
        toolBar->toolBar()->setButtonText(ID_NEW_ALBUM, text(IDS_NEW));
        toolBar->toolBar()->setButtonText(ID_DELETE_ALBUM, text(IDS_DELETE));
        toolBar->toolBar()->setAutoSize();
        toolBar->updateButtonSizes();
    }

    tree = new CTreeCtrlEx(this, false, !readOnly, showCheckboxes, this);
    tree->setObjectName(QString::number(TREE_ID));
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setIconSize(QSize(16, 16));
    tree->setLabelTextLimit(Data::DataManager::MAX_SECTION_NAME);
    if (readOnly) {
        tree->setDragEnabled(false);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    }
    if (showCheckboxes)
        tree->loadStateImages(isEnabled(), 2);
    // The filter sees the tree's key presses before the tree does, which lets eventFilter take the
    // Delete key.
    tree->installEventFilter(this);
    setFocusProxy(tree);
    // The observer is not told of a change to no item, nor of one made during a drag. fillTree and
    // onSubsectionMoved block the tree's signals to keep this from running.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current != nullptr && !tree->isDragging())
            observer->selectionChanged(sectionOf(current));
    });

    // The icons have to be ready before the items are made, because each item is given its icon as
    // it is filled in.
    buildImages();
    fillTree();
    QTreeWidgetItem* rootItem = tree->topLevelItem(0);
    SL_ASSERT(rootItem != NULL);
    rootItem->setExpanded(true);
    layoutChildren();
    show();
    return true;
}

// ---------------------------------------------------------------------------
// Filling

void AlbumsTreeCtrl::buildImages()
{
    const bool enabled = isEnabled();
    const QColor background = palette().color(enabled ? QPalette::Base : QPalette::Button);
    const QPixmap strip = Utils::UI::createToolBarBitmap({IMAGE_ROOT, IMAGE_ALBUM, IMAGE_SELECTED_ALBUM}, 16, 16,
                                                         background, !enabled);
    const qreal ratio = strip.devicePixelRatio();
    for (int i = 0; i < 3; ++i) {
        // The strip is measured in device pixels. At a ratio of 1.5 the third picture starts at 2
        // * 16 * 1.5 = 48 and is 24 pixels square; setting the ratio on the copy makes it draw at
        // 16 again.
        images[size_t(i)] = strip.copy(QRect(QPoint(int(i * 16 * ratio), 0), QSize(16, 16) * ratio));
        images[size_t(i)].setDevicePixelRatio(ratio);
    }
    // Two icons that every item shares.
    rootIcon = QIcon();
    rootIcon.addPixmap(images[0], QIcon::Normal);
    rootIcon.addPixmap(images[0], QIcon::Selected);
    albumIcon = QIcon();
    albumIcon.addPixmap(images[1], QIcon::Normal);
    // In a read-only tree a selected album keeps the plain picture.
    albumIcon.addPixmap(readOnly ? images[1] : images[2], QIcon::Selected);
    if (tree == nullptr)
        return;
    // Items hold their own QIcon, so items already in the tree have to be given the new ones.
    TreeUtils::visitItems(tree, nullptr, [this](QTreeWidget*, QTreeWidgetItem* item) {
        setItemImages(item);
        return true;
    });
}

void AlbumsTreeCtrl::setItemImages(QTreeWidgetItem* item)
{
    // The choice rests on the parent, so the item must already be in its place: an album not yet
    // attached would get the root's icon.
    item->setIcon(0, item->parent() == nullptr ? rootIcon : albumIcon);
}

void AlbumsTreeCtrl::resetSubtreeImages(QTreeWidgetItem* item)
{
    TreeUtils::visitItems(tree, item, [this](QTreeWidget*, QTreeWidgetItem* each) {
        setItemImages(each);
        return true;
    });
}

void AlbumsTreeCtrl::fillTree()
{
    // Emptying and refilling the tree would otherwise report changes of the current item to the
    // observer.
    const QSignalBlocker blocker(tree);
    tree->clear();
    Data::Section* root = Data::theDataManager.getRootSection();
    SL_ASSERT(root != NULL);
    // The items are made apart from the tree and entered in one step: a
    // tree answers each change of an item it shows, which made filling it
    // with a large catalogue's albums cost a tenth of a second.
    tree->addTopLevelItem(makeSubtree(*root, nullptr));
}

// Builds the item and, by recursion, everything below it. The item joins its parent before its
// state is set, because the icon depends on having a parent. The locker lives until the children
// are done, so the sections on the path down from the start are held together.
QTreeWidgetItem* AlbumsTreeCtrl::makeSubtree(Data::Section& section, QTreeWidgetItem* parentItem)
{
    QTreeWidgetItem* item = makeSectionItem(section);
    if (parentItem)
        parentItem->addChild(item);
    setItemState(item);
    const Data::SectionLocker locker(section);
    for (Data::Section* child : section.getSubsections())
        makeSubtree(*child, item);
    return item;
}

// The counterpart of makeSubtree for a tree already on show: the items enter one by one, each at
// the end of its parent's children, in stored order.
void AlbumsTreeCtrl::insertSubtree(Data::Section& section, QTreeWidgetItem* parentItem)
{
    QTreeWidgetItem* item = insertSectionItem(section, parentItem, Data::INVALID_ID);
    const Data::SectionLocker locker(section);
    for (Data::Section* child : section.getSubsections())
        insertSubtree(*child, item);
}

QTreeWidgetItem* AlbumsTreeCtrl::makeSectionItem(const Data::Section& section)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdWString(section.getName()));
    // The id is the item's only link to its section. It is stored unsigned, and sectionOf casts it
    // back.
    TreeUtils::setItemData(item, uint32_t(section.getID()));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!readOnly)
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    item->setFlags(flags);
    return item;
}

// The pictures and the check box of an item placed in its parent.
void AlbumsTreeCtrl::setItemState(QTreeWidgetItem* item)
{
    setItemImages(item);
    if (showCheckboxes)
        tree->setCheckState(item, 1);
}

// Places the new item before the successor, or last when successorID is INVALID_ID. With children
// A, B, C and successor B the index is 1, which gives A, new, B, C. The successor must already be
// shown under the same parent.
QTreeWidgetItem* AlbumsTreeCtrl::insertSectionItem(const Data::Section& section, QTreeWidgetItem* parentItem,
                                                   int32_t successorID)
{
    QTreeWidgetItem* item = makeSectionItem(section);
    int index = parentItem ? parentItem->childCount() : tree->topLevelItemCount();
    if (successorID != Data::INVALID_ID) {
        QTreeWidgetItem* successor = TreeUtils::findChildByData(tree, parentItem, uint32_t(successorID));
        SL_ASSERT(successor != NULL);
        index = parentItem ? parentItem->indexOfChild(successor) : tree->indexOfTopLevelItem(successor);
    }
    if (parentItem)
        parentItem->insertChild(index, item);
    else
        tree->insertTopLevelItem(index, item);
    setItemState(item);
    return item;
}

QTreeWidgetItem* AlbumsTreeCtrl::findSectionItem(int32_t sectionID) const
{
    return TreeUtils::findItemByData(tree, nullptr, uint32_t(sectionID));
}

// A null item gives INVALID_ID, so callers can pass on a missing selection without a test of their
// own.
int32_t AlbumsTreeCtrl::sectionOf(const QTreeWidgetItem* item) const
{
    return item ? int32_t(TreeUtils::getItemData(item)) : Data::INVALID_ID;
}

// Gives the id of the content item that stands for the subsection in its parent's CATEG_USED list.
// Delete, move and reorder commands take this id and not the section's own. The parent section
// must exist.
int32_t AlbumsTreeCtrl::subsectionItemOf(int32_t parentSectionID, int32_t sectionID) const
{
    Data::Section* parent = Data::theDataManager.getSection(parentSectionID);
    SL_ASSERT(parent != NULL);
    return parent->getSubsectionItem(Data::CATEG_USED, sectionID);
}

// ---------------------------------------------------------------------------
// Selection and check boxes

void AlbumsTreeCtrl::selectSection(int32_t sectionID)
{
    if (sectionID == Data::INVALID_ID) {
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        return;
    }
    QTreeWidgetItem* item = findSectionItem(sectionID);
    SL_ASSERT(item != NULL);
    // Setting the item that is already current emits no signal. Going through null first makes the
    // observer hear of the section again.
    if (tree->currentItem() == item)
        tree->setCurrentItem(nullptr);
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
}

int32_t AlbumsTreeCtrl::getSelectedSection() const
{
    // Qt keeps the current item and the selected item apart. A current item that is not selected
    // does not count, and the result is then INVALID_ID.
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (!selected.isEmpty())
        return sectionOf(selected.first());
    return sectionOf(tree->currentItem() && tree->currentItem()->isSelected() ? tree->currentItem() : nullptr);
}

void AlbumsTreeCtrl::getCheckedSections(std::set<int32_t>& sections) const
{
    // Needs a tree made with check boxes. State 2 is checked and 1 unchecked; a checked album and
    // its checked subalbums are entered separately.
    SL_ASSERT(showCheckboxes);
    sections.clear();
    TreeUtils::visitItems(tree, nullptr, [&](QTreeWidget*, QTreeWidgetItem* item) {
        if (tree->getCheckState(item) == 2)
            sections.insert(sectionOf(item));
        return true;
    });
}

void AlbumsTreeCtrl::onCheckBoxClicked(QTreeWidgetItem* item)
{
    if (!showCheckboxes)
        return;
    // The new state is worked out once, from the clicked item, and then given to its whole
    // subtree. Clicking a checked album (2) with a mixture below it leaves them all at 1. The
    // albums above it keep their state.
    const int state = tree->getCheckState(item) == 1 ? 2 : 1;
    TreeUtils::visitItems(tree, item, [&](QTreeWidget*, QTreeWidgetItem* each) {
        tree->setCheckState(each, state);
        return true;
    });
    tree->viewport()->update();
}

// ---------------------------------------------------------------------------
// Commands

bool AlbumsTreeCtrl::onCommand(uint32_t id)
{
    if (readOnly || tree == nullptr)
        return false;
    switch (id) {
    case ID_NEW_ALBUM:
        newAlbum();
        return true;
    case ID_DELETE_ALBUM:
        deleteSelectedAlbum();
        return true;
    case ID_RENAME_ALBUM:
        renameSelectedAlbum();
        return true;
    default:
        return false;
    }
}

bool AlbumsTreeCtrl::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (readOnly || tree == nullptr)
        return false;
    switch (id) {
    case ID_NEW_ALBUM:
        state.enabled = true;
        return true;
    case ID_RENAME_ALBUM:
        // The top section can be renamed but not deleted, so this test asks only for an item while
        // the delete test below also asks for a parent.
        state.enabled = tree->currentItem() != nullptr;
        return true;
    case ID_DELETE_ALBUM: {
        QTreeWidgetItem* item = tree->currentItem();
        state.enabled = item != nullptr && item->parent() != nullptr;
        return true;
    }
    default:
        return false;
    }
}

void AlbumsTreeCtrl::newAlbum()
{
    // With nothing selected the album goes under the top section.
    QTreeWidgetItem* parentItem = tree->currentItem();
    if (parentItem == nullptr)
        parentItem = tree->topLevelItem(0);
    SL_ASSERT(parentItem != NULL);
    auto cmd = std::make_shared<Commands::CreateSectionCmd>(Utils::StringTable::load(IDS_NEW_ALBUM),
                                                            sectionOf(parentItem), Data::INVALID_ID);
    if (!ViewCommands::execute(cmd))
        return;
    // The creation notice has run within the command, so the item is expected to be in the tree by
    // now.
    QTreeWidgetItem* item = findSectionItem(cmd->getSectionID());
    SL_ASSERT(item != NULL);
    tree->scrollToItem(item);
    tree->setCurrentItem(item);
    tree->editItem(item);
    // Set only after editItem, because onBeginLabelEdit clears the flag as the edit opens. If no
    // edit opened, it stays false, and a later rename is not merged with this creation.
    renamingNewAlbum = tree->isEditingLabel();
}

// Reached from the toolbar, the menu and the Delete key. The key does not pass through
// onUpdateCommand, so the top section has to be refused here as well.
void AlbumsTreeCtrl::deleteSelectedAlbum()
{
    QTreeWidgetItem* item = tree->currentItem();
    // The selection can be empty (its item was deleted): nothing to do.
    if (item == nullptr || item->parent() == nullptr)
        return;
    const int32_t parentID = sectionOf(item->parent());
    // Both ids are read before the user is asked, and the item is not used after that, so it does
    // not matter if it goes away meanwhile.
    const int32_t contentItem = subsectionItemOf(parentID, sectionOf(item));
    DeleteItemsConfirmer confirmer(this);
    confirmer.addItems(parentID, Data::CATEG_USED, {contentItem});
    if (!confirmer.confirm())
        return;
    ViewCommands::execute(std::make_shared<Commands::DeleteSectionItemsCmd>(
        parentID, Data::CATEG_USED, std::vector<int32_t>{contentItem}, true));
}

void AlbumsTreeCtrl::renameSelectedAlbum()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (item == nullptr)
        return;
    tree->editItem(item);
}

// ---------------------------------------------------------------------------
// Label editing

bool AlbumsTreeCtrl::onBeginLabelEdit(QTreeWidgetItem*)
{
    // Each edit starts out as a plain rename; newAlbum raises the flag again once its own edit is
    // open. Returning false keeps a read-only label from being edited.
    renamingNewAlbum = false;
    return !readOnly;
}

bool AlbumsTreeCtrl::onEndLabelEdit(QTreeWidgetItem* item, const QString* text)
{
    // Both returns are false, so the tree does not take over the typed text, and after a failed
    // command the old label stands. Null or blank text runs no command, which leaves a new album
    // with its default name. Trimming serves only the test: spaces around a name are stored as
    // typed.
    const bool wasNew = renamingNewAlbum;
    renamingNewAlbum = false;
    if (text == nullptr || text->trimmed().isEmpty())
        return false;
    const tstring name = nameOf(text->left(Data::DataManager::MAX_SECTION_NAME));
    const int32_t sectionID = sectionOf(item);
    // The label follows through the catalogue's notice.
    const bool done = ViewCommands::execute(std::make_shared<Commands::UpdateSectionCmd>(
        Commands::UpdateSectionCmd::NAME, sectionID, name, tstring(), Data::INVALID_ID, Data::INVALID_ID));
    // Creating an album and naming it are two commands, merged here so that they undo as one. This
    // must wait for a successful rename, or the creation would be merged with an older command.
    if (done && wasNew)
        Commands::theCommandsManager.mergeNewestCommands();
    return false;
}

// ---------------------------------------------------------------------------
// Context menu and keys

void AlbumsTreeCtrl::onContextMenu(QTreeWidgetItem*, int x, int y)
{
    if (readOnly)
        return;
    std::unique_ptr<QMenu> menu(Utils::UI::MenuTable::createPopupMenu(CONTEXT_MENU, 0, this, this));
    if (!menu)
        return;
    const QPointer<AlbumsTreeCtrl> self(this);
    menu->exec(tree->viewport()->mapToGlobal(QPoint(x, y)));
}

bool AlbumsTreeCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // While a label is being edited Delete belongs to the editor, and with a modifier it is left
    // to the tree. Returning true keeps the tree from handling the key as well.
    if (watched == tree && event->type() == QEvent::KeyPress && !readOnly && !tree->isEditingLabel()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            deleteSelectedAlbum();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Drag and drop

bool AlbumsTreeCtrl::canDrag(QMimeData* data, QTreeWidgetItem* item)
{
    const int32_t sectionID = sectionOf(item);
    SL_ASSERT(sectionID != Data::theDataManager.getRootSectionID());
    if (item->parent() == nullptr)
        return false;
    const int32_t parentID = sectionOf(item->parent());
    DragContentItems::ContentItems items;
    // The dragged album also travels as a content item of its parent, so that a view that takes
    // content items, such as the album page, can accept it.
    items[parentID].first.push_back(subsectionItemOf(parentID, sectionID));
    DragContentItems::putContentItems(data, items, true);
    return true;
}

Qt::DropAction AlbumsTreeCtrl::onDragEnter(const QMimeData* data, Qt::KeyboardModifiers, const QPoint&)
{
    dropHelper.readData(data);
    // The button is noted on entry because it has already been released when onDrop asks for it.
    dropHelper.setRightDrag(QGuiApplication::mouseButtons() & Qt::RightButton);
    // The places inside the tree decide on every move; the drag is taken
    // in when the data is of a kind the tree can take at all.
    const bool takes = tree->getDragItem(data) != nullptr || DragContentItems::hasContentItems(data) ||
                       (data != nullptr && data->hasUrls());
    return takes ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction AlbumsTreeCtrl::onDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState, const QPoint& point,
                                          QTreeWidgetItem* target, int dropType)
{
    if (target == nullptr)
        return Qt::IgnoreAction;
    // The order of the tests matters. An item of this tree is judged by the tree itself; data in
    // the tree format that is not this tree's own is refused; the rest, content items and files,
    // is left to the helper with the target's section.
    if (tree->getDragItem(data) != nullptr)
        return tree->getDropEffect(data, keyState, point, target, dropType);
    if (data && data->hasFormat(QString::fromLatin1(CTreeCtrlEx::TREE_ITEM_FORMAT)))
        return Qt::IgnoreAction;
    bool bothAllowed = false;
    return dropHelper.decide(data, keyState, sectionOf(target), Data::CATEG_USED, Qt::IgnoreAction, bothAllowed);
}

bool AlbumsTreeCtrl::onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point)
{
    // Target and drop type are those the tree kept from the drag. The arguments alone do not tell
    // whether the drop goes into, before or after an item.
    QTreeWidgetItem* target = tree->getCurDropRef();
    const int dropType = tree->getCurDropType();
    if (target == nullptr)
        return false;
    if (QTreeWidgetItem* dragged = tree->getDragItem(data)) {
        uint32_t chosen = effect == Qt::CopyAction ? Utils::UI::DROP_EFFECT_COPY : Utils::UI::DROP_EFFECT_MOVE;
        if (dropHelper.isRightDrag()) {
            const QPoint global = tree->viewport()->mapToGlobal(point);
            if (!Utils::UI::askDropEffect(chosen, global.x(), global.y()))
                return false;
        }
        // A copy is made only when dropping into an album. Copy chosen between two albums becomes
        // a move, which keeps the first assertion of moveSection true.
        moveSection(chosen == Utils::UI::DROP_EFFECT_COPY && dropType == CTreeCtrlEx::DROP_INTO, dragged, target,
                    dropType);
        return true;
    }
    // The error is shown here and the drop refused, because Qt does not support exceptions passing
    // through its event handling.
    try {
        return dropHelper.handleDrop(data, effect, tree->viewport()->mapToGlobal(point), sectionOf(target),
                                     Data::CATEG_USED, Data::DataManager::POSITION_UNSPECIFIED);
    } catch (const Utils::Exceptions::SLException& e) {
        ViewCommands::reportError(e);
        return false;
    }
}

// Works out the new parent and the album to precede, then chooses between reordering and moving.
// Dropping into an album makes it the parent; dropping before or after one makes that album's
// parent the new parent, so the target must not be the top item.
void AlbumsTreeCtrl::moveSection(bool copy, QTreeWidgetItem* dragged, QTreeWidgetItem* target, int dropType)
{
    SL_ASSERT(!(copy && dropType != CTreeCtrlEx::DROP_INTO));
    SL_ASSERT(dragged->parent() != NULL);
    const int32_t oldParentID = sectionOf(dragged->parent());
    int32_t newParentID = sectionOf(target);
    int32_t successorSectionID = Data::INVALID_ID;
    if (dropType != CTreeCtrlEx::DROP_INTO) {
        SL_ASSERT(target->parent() != NULL);
        newParentID = sectionOf(target->parent());
        if (dropType == CTreeCtrlEx::DROP_BEFORE) {
            successorSectionID = sectionOf(target);
        } else {
            QTreeWidgetItem* parent = target->parent();
            // A drop after an album is turned into a drop before the next one. Among A, B, C a
            // drop after B gives next = 2 and so C; after C, next = 3 equals the child count,
            // there is no successor, and the album goes to the end.
            const int next = parent->indexOfChild(target) + 1;
            if (next < parent->childCount())
                successorSectionID = sectionOf(parent->child(next));
        }
    }
    // The commands work on content item ids, so the dragged album is looked up in its old parent
    // and the successor in the new one.
    const int32_t movedItem = subsectionItemOf(oldParentID, sectionOf(dragged));
    const int32_t successorItem = successorSectionID == Data::INVALID_ID
                                      ? int32_t(Data::DataManager::POSITION_UNSPECIFIED)
                                      : subsectionItemOf(newParentID, successorSectionID);
    // A move within one parent is a reorder, while a copy into the same parent still takes the
    // path below. The two commands mark a missing successor differently, so POSITION_UNSPECIFIED
    // is turned into INVALID_ID for the reorder.
    if (oldParentID == newParentID && !copy) {
        ViewCommands::execute(std::make_shared<Commands::ReorderSectionItemsCmd>(
            oldParentID, Data::CATEG_USED, std::vector<int32_t>{movedItem},
            successorItem == Data::DataManager::POSITION_UNSPECIFIED ? Data::INVALID_ID : successorItem,
            Commands::ReorderSectionItemsCmd::IDS_ORDER, false, true));
        return;
    }
    ViewCommands::execute(std::make_shared<Commands::MoveCopySectionItemsCmd>(
        copy, oldParentID, Data::CATEG_USED, newParentID, Data::CATEG_USED, std::vector<int32_t>{movedItem},
        successorItem, false, true));
}

// ---------------------------------------------------------------------------
// Following the catalogue

void AlbumsTreeCtrl::afterNoticeDuringDrag()
{
    // The item marked as the drop target may just have moved or gone, so its marking is cleared.
    if (tree->isDragging())
        tree->clearDropFeedback();
}

void AlbumsTreeCtrl::onSectionCreated(const Data::Section& section, int32_t parentID, int32_t nextSiblingID)
{
    // The album may have come in already with its parent's subtree, and must not be entered twice.
    if (tree == nullptr || findSectionItem(section.getID()) != nullptr)
        return;
    QTreeWidgetItem* parentItem = findSectionItem(parentID);
    SL_ASSERT(parentItem != NULL);
    QTreeWidgetItem* item = insertSectionItem(section, parentItem, nextSiblingID);
    // A copied section arrives with its subsections.
    Data::Section* stored = Data::theDataManager.getSection(section.getID());
    if (stored != nullptr) {
        const Data::SectionLocker locker(*stored);
        // Subsections that already have an item are passed over, so the order in which the notices
        // arrive does not lead to doubles.
        for (Data::Section* child : stored->getSubsections())
            if (findSectionItem(child->getID()) == nullptr)
                insertSubtree(*child, item);
    }
    tree->scrollToItem(item);
    tree->viewport()->update();
    afterNoticeDuringDrag();
}

void AlbumsTreeCtrl::onSubsectionMoved(int32_t sectionID, int32_t oldParentID, int32_t newParentID,
                                       int32_t nextSiblingID)
{
    if (tree == nullptr)
        return;
    // An open label edit would commit into an item that goes away.
    tree->cancelLabelEdit();
    QTreeWidgetItem* itemToMove = findSectionItem(sectionID);
    QTreeWidgetItem* oldParentItem = findSectionItem(oldParentID);
    QTreeWidgetItem* newParentItem = findSectionItem(newParentID);
    SL_ASSERT(itemToMove != NULL);
    SL_ASSERT(oldParentItem != NULL);
    SL_ASSERT(newParentItem != NULL);
    QTreeWidgetItem* itemToPrecede = nullptr;
    if (nextSiblingID != Data::INVALID_ID) {
        itemToPrecede = TreeUtils::findChildByData(tree, newParentItem, uint32_t(nextSiblingID));
        SL_ASSERT(itemToPrecede != NULL);
    }
    // Read before the move, because taking the current item out makes the tree choose another one.
    const bool wasCurrent = tree->currentItem() == itemToMove;
    QTreeWidgetItem* moved = [&] {
        // The selection follows without being told again: it is the same section.
        const QSignalBlocker blocker(tree);
        // Only the returned item is used from here on; the old pointer is not relied upon after
        // the move.
        return TreeUtils::moveItem(tree, itemToMove, oldParentItem, newParentItem, itemToPrecede);
    }();
    resetSubtreeImages(moved);
    tree->scrollToItem(moved);
    if (wasCurrent) {
        // The same section becomes current again, so the observer need not hear of it.
        const QSignalBlocker blocker(tree);
        tree->setCurrentItem(moved);
    }
    tree->viewport()->update();
    afterNoticeDuringDrag();
}

void AlbumsTreeCtrl::onSectionChanged(const Data::Section& section)
{
    if (tree == nullptr)
        return;
    QTreeWidgetItem* item = findSectionItem(section.getID());
    SL_ASSERT(item != NULL);
    // This is also how the label gets its new text after the user's own rename, since
    // onEndLabelEdit turns the typed one away.
    item->setText(0, QString::fromStdWString(section.getName()));
    afterNoticeDuringDrag();
}

void AlbumsTreeCtrl::onSectionDeleted(int32_t sectionID, int32_t)
{
    if (tree == nullptr)
        return;
    // An open label edit would commit into an item that goes away.
    tree->cancelLabelEdit();
    QTreeWidgetItem* item = findSectionItem(sectionID);
    if (item == nullptr)
        return; // deleted with its parent's subtree already
    // Deleting the item takes it out of the tree and deletes its children with it, so later
    // notices for those subsections find no item and return above.
    delete item;
    afterNoticeDuringDrag();
}

// ---------------------------------------------------------------------------
// Layout and state

void AlbumsTreeCtrl::layoutChildren()
{
    // Without a toolbar, as in a read-only tree, the tree starts at the top. Its height is held at
    // 0 when the toolbar is taller than the widget.
    const int top = toolBar ? toolBar->recalcLayout(0, 0) : 0;
    if (tree)
        tree->setGeometry(0, top, width(), std::max(0, height() - top));
}

void AlbumsTreeCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void AlbumsTreeCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || tree == nullptr)
        return;
    // The album icons and the check box pictures are drawn for one enabled state, so both sets are
    // made anew when it changes.
    buildImages();
    if (showCheckboxes)
        tree->loadStateImages(isEnabled(), 2);
}

void AlbumsTreeCtrl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (tree)
        tree->setFocus();
}
