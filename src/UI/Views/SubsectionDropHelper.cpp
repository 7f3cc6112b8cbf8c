/*
 * Decides whether dragged section items or files may land on a target section, and carries out the
 * drop. readData takes in the drag's data; decide then answers for each target the mouse passes,
 * reading the data itself when it gets another data pointer. The items that can go are cached per
 * target section and category, either as the whole drag or as a filtered copy. handleDrop sends
 * content items through a fresh decide to executeDrop, which runs one composite command, and sends
 * files to an import command. Content items take precedence when the data holds both kinds.
 */
#include "UI/Views/SubsectionDropHelper.h"

#include "Commands/CommandsManager.h"
#include "Commands/CompositeCmd.h"
#include "Commands/ImportFilesCmd.h"
#include "Commands/MoveCopySectionItemsCmd.h"
#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "UI/Utils/DropEffectMenu.h"
#include "UI/Utils/OLEUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <QMimeData>

#include <algorithm>
#include <memory>
#include <map>
#include <unordered_map>
#include <unordered_set>

using DragContentItems::ContentItems;

namespace {

bool hasFiles(const QMimeData* data)
{
    return data != nullptr && data->hasUrls();
}

// The subsections among the items that cannot go to the target (any into
// a shoebox, and a section into its own tree), by their section. Each
// section's subsections are looked up in one pass over its list, so a drag
// of a whole page costs one pass, not one search per item.
std::map<int32_t, std::unordered_set<int32_t>> impossibleSubsections(const ContentItems& items,
                                                                     int32_t targetSectionID,
                                                                     Data::SectionCategory targetCateg)
{
    // A section gets an entry only once one of its items is found impossible, so an empty map
    // means that nothing was ruled out. The caller tests for exactly that.
    std::map<int32_t, std::unordered_set<int32_t>> impossible;
    for (const auto& [sectionID, lists] : items) {
        // Subsections are looked for in the page lists alone; the shoebox list, lists.second, is
        // not examined.
        const std::vector<int32_t>& used = lists.first;
        Data::Section* section = used.empty() ? nullptr : Data::theDataManager.findSection(sectionID);
        if (section == nullptr)
            continue;
        // Content item id -> the subsection's own section id.
        std::unordered_map<int32_t, int32_t> subsections;
        for (const Data::SectionContentItem* item : section->getContents(Data::CATEG_USED))
            if (item->getItemType() == Data::SectionContentItem::SUBSECTION)
                subsections.emplace(item->getContentItemID(), item->getNativeID());
        if (subsections.empty())
            continue;
        // For example, page 10 is dragged with item 7, a subsection whose own section is 20. If
        // the target is 25 and lies inside the tree of 20, item 7 is recorded under 10, since 20
        // would end up inside itself. The item's id and its section's id are different numbers,
        // hence the map from one to the other.
        for (int32_t id : used) {
            const auto found = subsections.find(id);
            if (found != subsections.end() &&
                (targetCateg == Data::CATEG_NOT_USED ||
                 Data::theDataManager.isSectionInTree(found->second, targetSectionID)))
                impossible[sectionID].insert(id);
        }
    }
    return impossible;
}

} // namespace

// Starts a new drag: everything remembered from the last one is reset, the right-button flag
// included, so setRightDrag has to come after this call. The pointer is kept so that decide and
// handleDrop can tell whether they are given the same data again.
void SubsectionDropHelper::readData(const QMimeData* data)
{
    dataObject = data;
    rightDrag = false;
    items.clear();
    onlyFolders = false;
    fromSectionPane = false;
    if (hasFiles(data)) {
        int32_t files = 0, folders = 0;
        // When the count fails, onlyFolders stays false and the drag is treated as one that
        // contains files.
        if (Utils::OLE::countDroppedFiles(data, files, folders))
            onlyFolders = files == 0;
    }
    if (DragContentItems::hasContentItems(data))
        DragContentItems::getContentItems(data, items, fromSectionPane);
    // The cached answer was worked out from the previous items, so it must not outlive them even
    // if the next target is the same one.
    possibleItemsValid = false;
}

Qt::DropAction SubsectionDropHelper::decide(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                            int32_t targetSectionID, Data::SectionCategory targetCateg,
                                            Qt::DropAction defaultEffect, bool& bothAllowed,
                                            ContentItems& itemsToDrop)
{
    const Qt::DropAction answer = decide(data, keyState, targetSectionID, targetCateg, defaultEffect, bothAllowed);
    // Items are handed out only for an accepted drag of content items. For a refusal and for files
    // the caller's container is emptied, so nothing from an earlier call is left in it.
    if (answer != Qt::IgnoreAction && DragContentItems::hasContentItems(data))
        itemsToDrop = possible();
    else
        itemsToDrop.clear();
    return answer;
}

Qt::DropAction SubsectionDropHelper::decide(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                            int32_t targetSectionID, Data::SectionCategory targetCateg,
                                            Qt::DropAction defaultEffect, bool& bothAllowed)
{
    if (data != dataObject)
        readData(data);
    // Stays false on the early returns below, so refused drags and files never report a choice
    // between copy and move.
    bothAllowed = false;
    if (!DragContentItems::hasContentItems(data) && hasFiles(data)) {
        // A drag of folders alone has no place in a shoebox; as soon as one file is among them it
        // is accepted.
        if (targetCateg == Data::CATEG_NOT_USED && onlyFolders)
            return Qt::IgnoreAction;
        return Qt::CopyAction;
    }
    if (!DragContentItems::hasContentItems(data))
        return Qt::IgnoreAction;

    bool copyAllowed = true;
    bool moveAllowed = true;
    // The items that can go to a target are worked out once per drag and
    // target, not on every move of the mouse.
    // Mostly every dragged item can go: the items are then not copied (a
    // whole page's list).
    if (!possibleItemsValid || possibleTarget != targetSectionID || possibleCateg != targetCateg) {
        // While possibleAreAll is true, possible() returns the items themselves and possibleItems
        // stays empty. It is switched to false only together with filling the filtered copy.
        possibleItems.clear();
        possibleAreAll = true;
        // With no target section there is nothing to compare against, so all items count as
        // possible.
        if (targetSectionID != Data::INVALID_ID) {
            const auto impossible = impossibleSubsections(items, targetSectionID, targetCateg);
            const auto own = items.find(targetSectionID);
            const bool ownList = own != items.end() &&
                                 !(targetCateg == Data::CATEG_USED ? own->second.first : own->second.second).empty();
            // A section with two empty lists would still make the map look non-empty, and a drag
            // with nothing in it would be accepted. Its presence therefore forces the filtering,
            // which erases such entries.
            const bool emptyLists = std::any_of(items.begin(), items.end(), [](const auto& entry) {
                return entry.second.first.empty() && entry.second.second.empty();
            });
            // An album the items came from may have been deleted since the
            // drag began: its items go nowhere.
            const bool goneSections = std::any_of(items.begin(), items.end(), [](const auto& entry) {
                return !Data::theDataManager.sectionExists(entry.first);
            });
            if (!impossible.empty() || ownList || emptyLists || goneSections) {
                possibleAreAll = false;
                possibleItems = items;
                // The iterator moves on either through erase's return value or through the
                // increment at the end, never both, because erasing invalidates the erased entry's
                // iterator.
                for (auto it = possibleItems.begin(); it != possibleItems.end();) {
                    if (!Data::theDataManager.sectionExists(it->first)) {
                        it = possibleItems.erase(it);
                        continue;
                    }
                    std::vector<int32_t>& used = it->second.first;
                    if (const auto gone = impossible.find(it->first); gone != impossible.end())
                        std::erase_if(used, [&](int32_t id) { return gone->second.count(id) != 0; });
                    // Items already in the target list have nowhere to go. For example, target
                    // page 12 and dragged items of 12 with page list {4, 5} and shoebox list {9}:
                    // the page list is cleared and 9 remains, to go from the shoebox to the page.
                    if (it->first == targetSectionID)
                        (targetCateg == Data::CATEG_USED ? used : it->second.second).clear();
                    if (used.empty() && it->second.second.empty())
                        it = possibleItems.erase(it);
                    else
                        ++it;
                }
            }
        }
        possibleTarget = targetSectionID;
        possibleCateg = targetCateg;
        possibleItemsValid = true;
    }
    const ContentItems& going = possible();
    // What is left comes from the target section alone, so it only changes between that section's
    // page and shoebox. That can be a move but not a copy. With items of other sections among them
    // copying stays allowed, and executeDrop still moves the target's own part.
    if (targetSectionID != Data::INVALID_ID && going.size() == 1 && going.begin()->first == targetSectionID)
        copyAllowed = false;
    if (going.empty())
        return Qt::IgnoreAction;

    const Qt::DropAction fallback = fromSectionPane ? Qt::MoveAction : Qt::CopyAction;
    const Qt::DropAction preferred = defaultEffect != Qt::IgnoreAction ? defaultEffect : fallback;
    auto allowed = [&](Qt::DropAction effect) {
        return effect == Qt::CopyAction ? copyAllowed : effect == Qt::MoveAction && moveAllowed;
    };
    bothAllowed = copyAllowed && moveAllowed;
    // Control is looked at before Shift, so it wins when both are held. Where copying is not
    // allowed, Control is passed over and the later rules decide: over the items' own section the
    // answer is then a move.
    if ((keyState & Qt::ControlModifier) && copyAllowed)
        return Qt::CopyAction;
    if ((keyState & Qt::ShiftModifier) && moveAllowed)
        return Qt::MoveAction;
    if (allowed(preferred))
        return preferred;
    return moveAllowed ? Qt::MoveAction : Qt::CopyAction;
}

bool SubsectionDropHelper::handleDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                                      int32_t targetSectionID, Data::SectionCategory targetCateg,
                                      int32_t position)
{
    if (data != dataObject) {
        // A new read forgets the right button; the owner told it for this
        // very data.
        const bool right = rightDrag;
        readData(data);
        rightDrag = right;
    }
    SL_ASSERT(targetSectionID != Data::INVALID_ID);
    if (DragContentItems::hasContentItems(data))
        return dropContentItems(data, effect, screenPoint, targetSectionID, targetCateg, position);
    if (hasFiles(data))
        return handleDroppedFiles(data, effect, targetSectionID, targetCateg, position);
    return false;
}

bool SubsectionDropHelper::dropContentItems(const QMimeData* data, Qt::DropAction effect,
                                            const QPoint& screenPoint, int32_t targetSectionID,
                                            Data::SectionCategory targetCateg, int32_t position)
{
    SL_ASSERT(effect == Qt::MoveAction || effect == Qt::CopyAction);
    // Decided afresh: the catalogue may have changed since the drag's last
    // move (an album deleted meanwhile).
    possibleItemsValid = false;
    bool bothAllowed = false;
    ContentItems itemsToDrop;
    // No modifier keys are passed, as the effect was settled during the drag and serves here as
    // the preferred one. It can still change: a copy comes back as a move when only the target's
    // own items are left.
    Qt::DropAction decided = decide(data, {}, targetSectionID, targetCateg, effect, bothAllowed, itemsToDrop);
    if (decided == Qt::IgnoreAction)
        return false;
    if (rightDrag && bothAllowed) {
        // chosen goes in as the effect to suggest and comes back as the user's choice. The menu is
        // asked only where both effects are possible, and when it returns false nothing is
        // dropped.
        uint32_t chosen = decided == Qt::CopyAction ? Utils::UI::DROP_EFFECT_COPY : Utils::UI::DROP_EFFECT_MOVE;
        if (!Utils::UI::askDropEffect(chosen, screenPoint.x(), screenPoint.y()))
            return false;
        decided = chosen == Utils::UI::DROP_EFFECT_COPY ? Qt::CopyAction : Qt::MoveAction;
    }
    return executeDrop(itemsToDrop, decided == Qt::CopyAction, targetSectionID, targetCateg, position);
}

bool SubsectionDropHelper::executeDrop(const ContentItems& items, bool copy, int32_t targetSectionID,
                                       Data::SectionCategory targetCateg, int32_t position)
{
    auto composite = std::make_shared<Commands::CompositeCmd>();
    std::vector<int32_t> order;
    // The map is sorted by section id, which says nothing about the albums tree. Walking the
    // tree's order and looking each section up gives the items that sequence instead. An entry
    // whose section is not in the tree is passed over.
    Data::theDataManager.getSectionTree(Data::theDataManager.getRootSectionID(), order);
    for (int32_t sectionID : order) {
        const auto it = items.find(sectionID);
        if (it == items.end())
            continue;
        const auto& [used, notUsed] = it->second;
        if (!used.empty()) {
            // Within one section the items change between page and shoebox, so a requested copy is
            // turned into a move. The assertion holds the caller to what decide ensures: the list
            // that is already the target is not among the items.
            const bool same = sectionID == targetSectionID;
            if (same)
                SL_ASSERT(targetCateg == Data::CATEG_NOT_USED);
            composite->addCommand(std::make_shared<Commands::MoveCopySectionItemsCmd>(
                copy && !same, sectionID, Data::CATEG_USED, targetSectionID, targetCateg, used, position,
                false, false));
        }
        if (!notUsed.empty()) {
            const bool same = sectionID == targetSectionID;
            if (same)
                SL_ASSERT(targetCateg == Data::CATEG_USED);
            composite->addCommand(std::make_shared<Commands::MoveCopySectionItemsCmd>(
                copy && !same, sectionID, Data::CATEG_NOT_USED, targetSectionID, targetCateg, notUsed,
                position, false, false));
        }
    }
    Commands::theCommandsManager.execute(composite);
    return true;
}

bool SubsectionDropHelper::handleDroppedFiles(const QMimeData* data, Qt::DropAction effect,
                                              int32_t targetSectionID, Data::SectionCategory targetCateg,
                                              int32_t position)
{
    static const auto category = Logging::getCategory("SubsectionDropHelper::handleDroppedFiles");
    // Import knows only the copy effect, which is also the one decide gives for files.
    if (effect != Qt::CopyAction) {
        Logging::warn(category, L"Can't import dropped files because DropEffect isn't DROPEFFECT_COPY (it's %d)",
                      int(effect));
        return false;
    }
    std::vector<tstring> paths;
    if (!Utils::OLE::getDroppedFiles(data, paths))
        return false;
    auto options = std::make_shared<Import::ImportOptions>();
    options->importType = Import::ImportOptions::CATALOG_FOLDERS;
    options->load();
    // The names' own UTF-8 bytes, whatever the locale.
    std::vector<std::filesystem::path> folders;
    for (const tstring& path : paths)
        folders.push_back(Utils::pathFromText(path));
    // Set after load, so that the stored options cannot replace the dropped paths.
    options->chooseFolders.setFromPaths(folders);
    bool ok = false;
    {
        // The block ends the wait cursor's life before the result is shown.
        Commands::WaitCursor wait;
        ok = Commands::theCommandsManager.execute(std::make_shared<Commands::ImportFilesCmd>(
            false, targetSectionID, targetCateg, position, options, false));
    }
    // An import that was not carried out has no result to show, but the drop still counts as
    // handled. The next step relies on this: after success the newest undo command is taken to be
    // the import.
    if (!ok)
        return true;
    if (Commands::CommandPtr last = Commands::theCommandsManager.getLastUndoCmd())
        last->showResult(true);
    return true;
}
