/*
 * Shows the tag tree with a toolbar and, where filtering is enabled, a column of filter marks
 * beside it. User actions don't alter the tree directly: they run commands, the tag manager
 * changes, and its notices (onTagCreated, onTagMoved and the like) bring the tree up to date.
 * Check marks come from a host shared by all these controls, which is asked from the event loop so
 * that several requests become one. Filter marks are kept as two separate sets, the tags marked by
 * the user and those covered through them, and the observer hears when they change.
 */
#include "UI/Views/TagsCtrl.h"

#include "Commands/CommandsManager.h"
#include "Commands/CopyTagCmd.h"
#include "Commands/CreateTagCmd.h"
#include "Commands/DeleteTagCmd.h"
#include "Commands/MoveTagCmd.h"
#include "Commands/UpdateTagCmd.h"
#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DropEffectMenu.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/TreeUtils.h"
#include "UI/Views/FilterTreeCtrl.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

using Utils::UI::CTreeCtrlEx;

namespace {

constexpr uint32_t IDS_TAGS_CTRL_NEW = 185;
constexpr uint32_t IDS_TAGS_CTRL_DELETE = 204;
constexpr uint32_t IDS_NEW_TAG = 5521;
constexpr uint32_t TOOLBAR_PLAIN = 5501;
constexpr uint32_t TOOLBAR_FILTER = 5503;

// One host for every TagsCtrl. It may be null, in which case refreshes do nothing and clicks on
// check boxes are ignored. It is not deleted here.
TagsCtrl::TagsCtrlHost* theHost = nullptr;

using ::Utils::UI::text;

bool isSpecial(int32_t tagID)
{
    return Data::TagsManager::isSpecialTagID(tagID);
}

} // namespace

TagsCtrl::TagsCtrl(TagsFilterObserver* filterObserver) : filterObserver(filterObserver) {}

TagsCtrl::~TagsCtrl()
{
    // create sets registered, so a control that was never created does not try to leave an
    // observer list it never joined.
    if (registered)
        Data::theTagsManager.removeObserver(this);
}

void TagsCtrl::setHost(TagsCtrlHost* host)
{
    theHost = host;
}

TagsCtrl::TagsCtrlHost* TagsCtrl::getHost()
{
    return theHost;
}

// Builds the child widgets in an order that matters: the tree is filled before the filter column
// is made for it, and the layout comes when all of them exist. From addObserver on, notices can
// arrive; their handlers return while tree is still null.
bool TagsCtrl::create(QWidget* parent, int id)
{
    setParent(parent);
    setObjectName(QStringLiteral("TagsCtrl%1").arg(id));
    setFocusPolicy(Qt::StrongFocus);
    Data::theTagsManager.addObserver(this);
    registered = true;

    toolBar = new Utils::UI::CEmbdToolBar(true);
    toolBar->setSeparatorColor(palette().color(QPalette::Base));
    const bool ok = toolBar->create(this, TOOLBAR_ID, isFilteringEnabled() ? TOOLBAR_FILTER : TOOLBAR_PLAIN, 16, 16,
                                    0, 0, false);
    SL_ASSERT_MSG(ok, L"Error creating toolbar");
    Utils::UI::CToolBarEx* bar = toolBar->toolBar();
    bar->setButtonText(ID_NEW_TAG, text(IDS_TAGS_CTRL_NEW));
    bar->setButtonText(ID_DELETE_TAG, text(IDS_TAGS_CTRL_DELETE));
    if (isFilteringEnabled()) {
        // The mode buttons show their names: they have no pictures.
        for (uint32_t mode : {ID_FILTER_ALL, ID_FILTER_ANY, ID_FILTER_NONE})
            bar->setButtonText(mode, QString::fromStdWString(Utils::StringTable::load(mode)).section('\n', 1, 1));
    }
    bar->setAutoSize();
    toolBar->updateButtonSizes();

    tree = new CTreeCtrlEx(this, true, true, true, this);
    tree->setObjectName(QString::number(TREE_ID));
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setRootIsDecorated(true);
    tree->setIconSize(QSize(17, 16));
    tree->setLabelTextLimit(Data::DataManager::MAX_TAG_NAME);
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Lets eventFilter see the tree's key presses before the tree does.
    tree->installEventFilter(this);
    setFocusProxy(tree);

    const QPixmap strip =
        Utils::UI::createToolBarBitmap({IMAGE_TAG}, 17, 16, palette().color(QPalette::Base), false);
    tagIcon = QIcon(strip);
    fillTree();

    if (isFilteringEnabled()) {
        filter = new FilterTreeCtrl(this, tree);
        filter->create(this, FILTER_ID);
    }
    // At least one top-level tag has to exist, as the first one becomes the current item and is
    // opened.
    QTreeWidgetItem* rootItem = tree->topLevelItem(0);
    SL_ASSERT(rootItem != NULL);
    tree->setCurrentItem(rootItem);
    rootItem->setExpanded(true);
    layoutChildren();
    bar->updateCommandStates();
    show();
    // Showing the control may already have asked for a refresh through showEvent; the pending flag
    // makes the two requests one.
    requestMembershipRefresh();
    return true;
}

// ---------------------------------------------------------------------------
// Filling and item states

void TagsCtrl::fillTree()
{
    // Keeps the tree from announcing selection and item changes while its old items go and the new
    // ones arrive.
    const QSignalBlocker blocker(tree);
    tree->clear();
    // The items are made apart from the tree and entered in one step: a
    // tree answers each change of an item it shows, which made filling it
    // with a large catalogue's tags cost a tenth of a second each time.
    QList<QTreeWidgetItem*> topItems;
    const Data::Tag& root = Data::theTagsManager.getRootTag();
    for (const auto& child : root.children)
        topItems.append(makeSubtree(*child, nullptr));
    tree->addTopLevelItems(topItems);
}

QTreeWidgetItem* TagsCtrl::makeSubtree(const Data::Tag& tag, QTreeWidgetItem* parentItem)
{
    // The item joins its parent before its state is set, because setItemState walks up through
    // parent() to make the ancestors bold. At this point the whole branch is still outside the
    // tree widget.
    QTreeWidgetItem* item = makeTagItem(tag);
    if (parentItem)
        parentItem->addChild(item);
    setItemState(item);
    for (const auto& child : tag.children)
        makeSubtree(*child, item);
    return item;
}

// Works on the live tree, unlike makeSubtree. Passing 0 as the successor appends each item, so
// children end up in the order of tag.children.
void TagsCtrl::insertSubtree(const Data::Tag& tag, QTreeWidgetItem* parentItem)
{
    QTreeWidgetItem* item = insertTagItem(tag, parentItem, 0);
    for (const auto& child : tag.children)
        insertSubtree(*child, item);
}

QTreeWidgetItem* TagsCtrl::makeTagItem(const Data::Tag& tag)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdWString(tag.name));
    TreeUtils::setItemData(item, uint32_t(tag.id));
    item->setIcon(0, tagIcon);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Special tags can be neither renamed nor dragged, but they still accept other tags dropped on
    // them.
    if (!isSpecial(tag.id))
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    item->setFlags(flags);
    return item;
}

QTreeWidgetItem* TagsCtrl::insertTagItem(const Data::Tag& tag, QTreeWidgetItem* parentItem, int32_t beforeID)
{
    QTreeWidgetItem* item = makeTagItem(tag);
    // Without a successor the item goes to the end. With children 5 and 8, a beforeID of 8 gives
    // index 1 and a beforeID of 0 gives index 2. The successor must be a child of the same parent,
    // or the assertion fails.
    int index = parentItem ? parentItem->childCount() : tree->topLevelItemCount();
    if (beforeID != 0) {
        QTreeWidgetItem* successor = TreeUtils::findChildByData(tree, parentItem, uint32_t(beforeID));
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

// Derives the check state from the membership map: 4 while membership is not shown, 1 for a tag
// missing from the map, 2 for one mapped to true and 3 for one mapped to false. States 2 and 3
// make the item and all its ancestors bold. Ancestors are only ever made bold here, never plain,
// so a change that takes boldness away needs a pass over the whole tree.
void TagsCtrl::setItemState(QTreeWidgetItem* item)
{
    int state = 4;
    if (membershipShown) {
        const auto it = tagsMembership.find(tagOf(item));
        state = it == tagsMembership.end() ? 1 : it->second ? 2 : 3;
    }
    tree->setCheckState(item, state);
    const bool bold = state == 2 || state == 3;
    tree->setItemBold(item, bold);
    if (!bold)
        return;
    for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
        tree->setItemBold(up, true);
}

// Needed when items leave or change place, since an ancestor may have been bold only because of
// them. Everything is made plain first and then marked upwards from each item in state 2 or 3.
// With two separate passes, no item's reset can undo what a descendant has set.
void TagsCtrl::recomputeBoldness()
{
    TreeUtils::visitItems(tree, nullptr, [this](QTreeWidget*, QTreeWidgetItem* item) {
        tree->setItemBold(item, false);
        return true;
    });
    TreeUtils::visitItems(tree, nullptr, [this](QTreeWidget*, QTreeWidgetItem* item) {
        const int state = tree->getCheckState(item);
        if (state == 2 || state == 3)
            for (QTreeWidgetItem* each = item; each != nullptr; each = each->parent())
                tree->setItemBold(each, true);
        return true;
    });
}

void TagsCtrl::setTagsMembership(bool shown, const std::map<int32_t, bool>& membership)
{
    // Hidden membership has to come with an empty map, which also makes the comparison below
    // reliable for two hidden states.
    SL_ASSERT(shown || membership.empty());
    if (shown == membershipShown && membership == tagsMembership)
        return;
    membershipShown = shown;
    tagsMembership = membership;
    TreeUtils::visitItems(tree, nullptr, [this](QTreeWidget*, QTreeWidgetItem* item) {
        tree->setItemBold(item, false);
        return true;
    });
    // Relies on parents being visited before their children: setItemState also writes an item's
    // own plain state, which would wipe out boldness already passed up from below.
    TreeUtils::visitItems(tree, nullptr, [this](QTreeWidget*, QTreeWidgetItem* item) {
        setItemState(item);
        return true;
    });
    tree->viewport()->update();
}

// Puts the work off to the next turn of the event loop, so a command that sends many notices costs
// one update by the host. The timer is bound to this object and does not fire once the control is
// destroyed.
void TagsCtrl::requestMembershipRefresh()
{
    if (refreshPending)
        return;
    refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the host is called, so that a request made during the update is queued
        // and not lost.
        refreshPending = false;
        if (theHost == nullptr)
            return;
        ++refreshCount;
        theHost->updateTagsCtrlSelection(this);
    });
}

QTreeWidgetItem* TagsCtrl::findTagItem(int32_t tagID) const
{
    return TreeUtils::findItemByData(tree, nullptr, uint32_t(tagID));
}

// Gives 0 for no item, the same value that stands for the top level as a parent and for "at the
// end" as a successor. Callers therefore pass target->parent() or the current item without testing
// for null.
int32_t TagsCtrl::tagOf(const QTreeWidgetItem* item) const
{
    return item ? int32_t(TreeUtils::getItemData(item)) : 0;
}

void TagsCtrl::selectTag(int32_t tagID)
{
    QTreeWidgetItem* item = findTagItem(tagID);
    SL_ASSERT(item != NULL);
    tree->scrollToItem(item);
    tree->setCurrentItem(item);
}

int32_t TagsCtrl::getSelectedTag() const
{
    return tagOf(tree->currentItem());
}

// ---------------------------------------------------------------------------
// Check boxes

void TagsCtrl::onCheckBoxClicked(QTreeWidgetItem* item)
{
    if (!membershipShown || theHost == nullptr)
        return;
    const int32_t tagID = tagOf(item);
    // The host is asked to bring the membership up to date first, and the click counts only if the
    // box still shows what the user clicked on. The item is looked up again by its id, because the
    // update may have replaced or removed it.
    const int before = tree->getCheckState(item);
    theHost->updateTagsCtrlSelection(this);
    // The membership may have changed under the click (or the item gone).
    QTreeWidgetItem* now = findTagItem(tagID);
    if (now == nullptr || !membershipShown || tree->getCheckState(now) != before)
        return;
    SL_ASSERT(before != 4);
    // States 1 and 3 ask for the tag to be set, state 2 for it to be taken away. For example, a
    // box in state 3 leads to true, and the refresh that follows fetches the resulting state.
    theHost->setTagsCtrlItemState(this, tagID, before == 1 || before == 3);
    requestMembershipRefresh();
}

// ---------------------------------------------------------------------------
// Commands

bool TagsCtrl::onCommand(uint32_t id)
{
    if (tree == nullptr)
        return false;
    switch (id) {
    case ID_NEW_TAG:
        newTag();
        return true;
    case ID_DELETE_TAG:
        deleteSelectedTag();
        return true;
    case ID_RENAME_TAG:
        renameSelectedTag();
        return true;
    case ID_FILTER_ALL:
    case ID_FILTER_ANY:
    case ID_FILTER_NONE:
        if (!isFilteringEnabled())
            return false;
        // The subtraction needs the three filter command ids to be consecutive and in the order of
        // the filter modes, with FILTER_ALL as 0. onUpdateCommand uses the same arithmetic for the
        // checked button.
        setFilterMode(int(id - ID_FILTER_ALL), true);
        return true;
    default:
        return false;
    }
}

bool TagsCtrl::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (tree == nullptr)
        return false;
    switch (id) {
    case ID_NEW_TAG:
        state.enabled = true;
        return true;
    case ID_DELETE_TAG:
    case ID_RENAME_TAG: {
        const QTreeWidgetItem* item = tree->currentItem();
        // The same condition as in deleteSelectedTag and renameSelectedTag, which test it again
        // because they can also be reached without the button, by the Delete key for one.
        state.enabled = item != nullptr && !isSpecial(tagOf(item));
        return true;
    }
    case ID_FILTER_ALL:
    case ID_FILTER_ANY:
    case ID_FILTER_NONE:
        if (!isFilteringEnabled())
            return false;
        state.enabled = true;
        state.checked = filterMode == int(id - ID_FILTER_ALL);
        return true;
    default:
        return false;
    }
}

void TagsCtrl::newTag()
{
    // With no tag selected the new tag goes to the top level.
    QTreeWidgetItem* parentItem = tree->currentItem();
    auto cmd = std::make_shared<Commands::CreateTagCmd>(Utils::StringTable::load(IDS_NEW_TAG), tagOf(parentItem), 0);
    if (!ViewCommands::execute(cmd))
        return;
    // The item is already there: the command's change reached onTagCreated while execute was
    // running.
    QTreeWidgetItem* item = findTagItem(cmd->getTagID());
    SL_ASSERT(item != NULL);
    tree->scrollToItem(item);
    tree->setCurrentItem(item);
    tree->editItem(item);
    // Set after editItem, because opening the editor passes through onBeginLabelEdit, which clears
    // the flag. If no editor opened, the flag stays false and a later rename is not taken for the
    // naming of this new tag.
    renamingNewTag = tree->isEditingLabel();
}

void TagsCtrl::deleteSelectedTag()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (item == nullptr || isSpecial(tagOf(item)))
        return;
    ViewCommands::execute(std::make_shared<Commands::DeleteTagCmd>(tagOf(item)));
}

void TagsCtrl::renameSelectedTag()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (item == nullptr || isSpecial(tagOf(item)))
        return;
    tree->editItem(item);
}

bool TagsCtrl::onBeginLabelEdit(QTreeWidgetItem* item)
{
    if (item == nullptr || isSpecial(tagOf(item)))
        return false;
    // Any edit starts as an ordinary rename; newTag raises the flag afterwards for its own.
    renamingNewTag = false;
    return true;
}

bool TagsCtrl::onEndLabelEdit(QTreeWidgetItem* item, const QString* text)
{
    // The flag is taken and cleared before any return, so an abandoned edit of a new tag leaves
    // nothing behind for the next rename.
    const bool wasNew = renamingNewTag;
    renamingNewTag = false;
    // No text or nothing but blanks leaves the old name. Trimming serves this test alone; a name
    // with blanks around it is stored with them.
    if (text == nullptr || text->trimmed().isEmpty())
        return false;
    const tstring name = text->left(Data::DataManager::MAX_TAG_NAME).toStdWString();
    const bool done = ViewCommands::execute(std::make_shared<Commands::UpdateTagCmd>(tagOf(item), name));
    // Joins the creation and its first rename, so that one undo takes back both. This waits for a
    // successful rename, as without one there is no second command to join.
    if (done && wasNew)
        Commands::theCommandsManager.mergeNewestCommands();
    // The tree is told not to take the typed text itself. The label was already updated by
    // onTagChanged if the command succeeded, and it keeps the old name if not.
    return false;
}

void TagsCtrl::onContextMenu(QTreeWidgetItem*, int x, int y)
{
    // The menu belongs to this function and is deleted when exec returns. Its commands act on the
    // tree's current item, not on the item passed in.
    std::unique_ptr<QMenu> menu(Utils::UI::MenuTable::createPopupMenu(CONTEXT_MENU, 0, this, this));
    if (menu)
        menu->exec(tree->viewport()->mapToGlobal(QPoint(x, y)));
}

bool TagsCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // Delete removes the tag only without modifiers and while no label is being edited, so that
    // the key keeps its meaning for text. Returning true stops the tree from handling the key as
    // well.
    if (watched == tree && event->type() == QEvent::KeyPress && !tree->isEditingLabel()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            deleteSelectedTag();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Dragging tags

bool TagsCtrl::canDrag(QMimeData*, QTreeWidgetItem* item)
{
    return !isSpecial(tagOf(item));
}

Qt::DropAction TagsCtrl::onDragEnter(const QMimeData* data, Qt::KeyboardModifiers, const QPoint&)
{
    // Only this tree's own tags are taken; every move decides where.
    return tree->getDragItem(data) != nullptr ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction TagsCtrl::onDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState, const QPoint& point,
                                    QTreeWidgetItem* target, int dropType)
{
    QTreeWidgetItem* dragged = tree->getDragItem(data);
    // Repeated here and in onDrop although canDrag already refuses special tags, so that neither
    // relies on how the drag began.
    if (target == nullptr || dragged == nullptr || isSpecial(tagOf(dragged)))
        return Qt::IgnoreAction;
    return tree->getDropEffect(data, keyState, point, target, dropType);
}

// Turns the tree's drop mark into a new parent and a successor. Dropping into a tag appends to its
// children; dropping before or after one makes the dragged tag its sibling. The place comes from
// the tree's current drop target and type, not from the point, which only positions the menu.
bool TagsCtrl::onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point)
{
    QTreeWidgetItem* dragged = tree->getDragItem(data);
    QTreeWidgetItem* target = tree->getCurDropRef();
    const int dropType = tree->getCurDropType();
    if (dragged == nullptr || target == nullptr || isSpecial(tagOf(dragged)))
        return false;
    uint32_t chosen = effect == Qt::CopyAction ? Utils::UI::DROP_EFFECT_COPY : Utils::UI::DROP_EFFECT_MOVE;
    if (QGuiApplication::mouseButtons() & Qt::RightButton) {
        const QPoint global = tree->viewport()->mapToGlobal(point);
        if (!Utils::UI::askDropEffect(chosen, global.x(), global.y()))
            return false;
    }
    // Copying applies only to a drop into a tag; a copy chosen for a place between siblings is
    // carried out as a move.
    const bool copy = chosen == Utils::UI::DROP_EFFECT_COPY && dropType == CTreeCtrlEx::DROP_INTO;
    int32_t newParent = tagOf(target);
    int32_t successor = 0;
    if (dropType != CTreeCtrlEx::DROP_INTO) {
        newParent = tagOf(target->parent());
        if (dropType == CTreeCtrlEx::DROP_BEFORE) {
            successor = tagOf(target);
        } else {
            QTreeWidgetItem* parent = target->parent();
            // After a tag means before its next sibling. With siblings 3, 5 and 9, dropping after
            // 5 gives successor 9, and dropping after 9 leaves 0, the end of the list.
            const int index = parent ? parent->indexOfChild(target) : tree->indexOfTopLevelItem(target);
            const int count = parent ? parent->childCount() : tree->topLevelItemCount();
            if (index + 1 < count)
                successor = tagOf(parent ? parent->child(index + 1) : tree->topLevelItem(index + 1));
        }
    }
    const int32_t tagID = tagOf(dragged);
    if (copy)
        ViewCommands::execute(std::make_shared<Commands::CopyTagCmd>(tagID, newParent, successor));
    else
        ViewCommands::execute(std::make_shared<Commands::MoveTagCmd>(tagID, newParent, successor));
    return true;
}

void TagsCtrl::onVisibleItemsChanged()
{
    repaintFilter();
}

// ---------------------------------------------------------------------------
// Following the tag manager

void TagsCtrl::afterNoticeDuringDrag()
{
    if (tree->isDragging())
        tree->clearDropFeedback();
}

// The text is read back from the tag manager and not from the edit, so renames by undo or by
// another view arrive in the same way.
void TagsCtrl::onTagChanged(int32_t tagID)
{
    if (tree == nullptr)
        return;
    QTreeWidgetItem* item = findTagItem(tagID);
    SL_ASSERT(item != NULL);
    item->setText(0, QString::fromStdWString(Data::theTagsManager.getTag(tagID)->name));
    repaintFilter();
    afterNoticeDuringDrag();
}

void TagsCtrl::onTagCreated(int32_t tagID, int32_t beforeID)
{
    // A tag that is already shown is left alone. That covers children entered together with their
    // copied parent, should a notice of their own follow.
    if (tree == nullptr || findTagItem(tagID) != nullptr)
        return;
    const Data::Tag* tag = Data::theTagsManager.getTag(tagID);
    QTreeWidgetItem* parentItem = tag->parentID == 0 ? nullptr : findTagItem(tag->parentID);
    QTreeWidgetItem* item = insertTagItem(*tag, parentItem, beforeID);
    // A copied tag arrives with its subtree.
    for (const auto& child : tag->children)
        if (findTagItem(child->id) == nullptr)
            insertSubtree(*child, item);
    tree->scrollToItem(item);
    tree->viewport()->update();
    // A tag created below a marked one is covered by the filter at once. refreshFilter sees that
    // the covered set has grown and tells the observer, although the user changed no mark.
    refreshFilter(false);
    requestMembershipRefresh();
    afterNoticeDuringDrag();
}

void TagsCtrl::onTagDeleted(int32_t tagID)
{
    if (tree == nullptr)
        return;
    // An open label edit would commit into an item that goes away.
    tree->cancelLabelEdit();
    // Deleting the item also deletes its child items and takes the branch out of the tree.
    if (QTreeWidgetItem* item = findTagItem(tagID))
        delete item;
    recomputeBoldness();
    if (isFilteringEnabled()) {
        // For a marked tag without children the covered set is the same before and after, so the
        // comparison in refreshFilter would find no change. Passing wasMarked makes sure the
        // observer is told.
        const bool wasMarked = explicitTags.erase(tagID) > 0;
        refreshFilter(wasMarked);
    }
    requestMembershipRefresh();
    afterNoticeDuringDrag();
}

// The parents and the successor are looked up before anything moves. A parent id of 0 stands for
// the top level and gives a null item, while a non-zero beforeID must name a child of the new
// parent.
void TagsCtrl::onTagMoved(int32_t tagID, int32_t oldParentID, int32_t newParentID, int32_t beforeID)
{
    if (tree == nullptr)
        return;
    // An open label edit would commit into an item that goes away.
    tree->cancelLabelEdit();
    QTreeWidgetItem* itemToMove = findTagItem(tagID);
    SL_ASSERT(itemToMove != NULL);
    QTreeWidgetItem* oldParentItem = oldParentID == 0 ? nullptr : findTagItem(oldParentID);
    QTreeWidgetItem* newParentItem = newParentID == 0 ? nullptr : findTagItem(newParentID);
    QTreeWidgetItem* itemToPrecede = nullptr;
    if (beforeID != 0) {
        itemToPrecede = TreeUtils::findChildByData(tree, newParentItem, uint32_t(beforeID));
        SL_ASSERT(itemToPrecede != NULL);
    }
    // Moving takes the item out of the tree for a moment, which can shift the current item to a
    // neighbour, so the selection is restored on the moved item.
    const bool wasCurrent = tree->currentItem() == itemToMove;
    QTreeWidgetItem* moved = TreeUtils::moveItem(tree, itemToMove, oldParentItem, newParentItem, itemToPrecede);
    tree->scrollToItem(moved);
    if (wasCurrent)
        tree->setCurrentItem(moved);
    recomputeBoldness();
    // The new place can change what the marks cover. If marked tag 7 moves below marked tag 3, it
    // becomes covered and loses its own mark.
    refreshFilter(false);
    afterNoticeDuringDrag();
}

// ---------------------------------------------------------------------------
// The tag filter

int TagsCtrl::getFilterMode() const
{
    SL_ASSERT(isFilteringEnabled());
    return filterMode;
}

void TagsCtrl::setFilterMode(int mode, bool notify)
{
    SL_ASSERT(isFilteringEnabled());
    SL_ASSERT(mode >= FILTER_ALL && mode <= FILTER_NONE);
    const bool changed = mode != filterMode;
    filterMode = mode;
    if (toolBar)
        toolBar->toolBar()->updateCommandStates();
    // The observer is told only of a real change, and only when the caller asks for it; the
    // toolbar is updated in either case.
    if (changed && notify)
        filterObserver->tagsFilterChanged();
}

void TagsCtrl::getExplicitTags(std::set<int32_t>& tags) const
{
    SL_ASSERT(isFilteringEnabled());
    tags = explicitTags;
}

void TagsCtrl::getImplicitFilterTags(std::set<int32_t>& tags) const
{
    SL_ASSERT(isFilteringEnabled());
    tags = implicitTags;
}

// Replaces the marks without telling the observer. Ids of tags that no longer exist are dropped,
// and so are those covered by another mark: given 3 and 7 with 7 below 3, only 3 stays explicit
// and 7 becomes implicit.
void TagsCtrl::setExplicitTags(const std::set<int32_t>& tags)
{
    SL_ASSERT(isFilteringEnabled());
    explicitTags.clear();
    for (int32_t id : tags)
        if (Data::theTagsManager.tagExists(id))
            explicitTags.insert(id);
    implicitTags.clear();
    getImplicitTags(explicitTags, implicitTags);
    for (int32_t id : implicitTags)
        explicitTags.erase(id);
    repaintFilter();
}

void TagsCtrl::clearTagsFilter()
{
    SL_ASSERT(isFilteringEnabled());
    if (explicitTags.empty())
        return;
    explicitTags.clear();
    refreshFilter(true);
}

// Three cases: a marked tag loses its mark, a tag covered by a marked ancestor is left as it is,
// and any other tag gains a mark. In the last case the marks below it are removed, since the new
// one covers them.
void TagsCtrl::toggleFilterMark(int32_t tagID)
{
    SL_ASSERT(isFilteringEnabled());
    if (explicitTags.count(tagID)) {
        explicitTags.erase(tagID);
        refreshFilter(true);
        return;
    }
    if (implicitTags.count(tagID))
        return;
    std::set<int32_t> descendants;
    getImplicitTags({tagID}, descendants);
    for (int32_t id : descendants)
        explicitTags.erase(id);
    explicitTags.insert(tagID);
    refreshFilter(true);
}

// Brings both sets back in line after a change of marks or of the tree, and keeps them without
// common members. The observer is told after a change by the user, or when the covered set came
// out different.
void TagsCtrl::refreshFilter(bool userChange)
{
    if (!isFilteringEnabled())
        return;
    // This only schedules the painting, which happens after the sets below have been brought up to
    // date.
    repaintFilter();
    const std::set<int32_t> before = implicitTags;
    implicitTags.clear();
    getImplicitTags(explicitTags, implicitTags);
    for (int32_t id : implicitTags)
        explicitTags.erase(id);
    if (userChange || implicitTags != before)
        filterObserver->tagsFilterChanged();
}

void TagsCtrl::getImplicitTags(const std::set<int32_t>& explicitTags, std::set<int32_t>& implicitTags)
{
    // The result is filled while the other set is being walked, so one set cannot serve as both.
    // The result is added to and not cleared, which is left to the caller.
    SL_ASSERT(&explicitTags != &implicitTags);
    for (int32_t id : explicitTags) {
        // A mark may outlast its tag, for instance when an ancestor was deleted, so ids without a
        // tag are skipped before getTag is used.
        if (!Data::theTagsManager.tagExists(id))
            continue;
        Data::IDSet ids;
        Data::theTagsManager.getTag(id)->collectSubtreeIDs(ids);
        implicitTags.insert(ids.begin(), ids.end());
    }
}

void TagsCtrl::repaintFilter()
{
    if (filter)
        filter->update();
}

// ---------------------------------------------------------------------------
// Layout

void TagsCtrl::layoutChildren()
{
    // The toolbar takes the top, the filter column a fixed width on the left, and the tree the
    // rest. Each part may be missing, as a resize can come before create has made it. The limits
    // at 0 keep sizes from going negative: a height of 20 under a toolbar of 26 gives 0, not -6.
    const int top = toolBar ? toolBar->recalcLayout(0, 0) : 0;
    const int left = filter ? FILTER_WIDTH : 0;
    const int h = std::max(0, height() - top);
    if (filter) {
        filter->setGeometry(0, top, FILTER_WIDTH, h);
        filter->update();
    }
    if (tree)
        tree->setGeometry(left, top, std::max(0, width() - left), h);
}

void TagsCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void TagsCtrl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asks the host again each time the control appears, so that it does not open with old check
    // marks.
    requestMembershipRefresh();
}
