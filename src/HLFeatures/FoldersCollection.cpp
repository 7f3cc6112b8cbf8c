/*
 * Stores a choice over a folder tree as a flat list of entries, in which a folder without an entry
 * takes the state of the nearest one above it. Ticking and unticking first erase what the list
 * says at and below the folder, then add an entry only where the inherited state is not the wanted
 * one, which keeps the list small. Queries scan the list in whatever order it has; only
 * getSelectedRoots and dump go through a copy sorted with ancestors first.
 */
#include "HLFeatures/FoldersCollection.h"

#include "HLFeatures/PathFolder.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/StringBuilder.h"

#include <algorithm>
#include <typeinfo>

void FoldersCollection::selectFolder(const CFolder& folder)
{
    // The erasing has to come first, so that isSelected sees only what is inherited from above.
    // With /a SELECTED and /a/b BLOCKED, ticking /a/b erases the BLOCKED entry, finds /a/b covered
    // by /a and adds nothing.
    removeDescendants(folder);
    if (!isSelected(folder))
        entries.push_back({std::shared_ptr<const CFolder>(folder.clone()), SELECTED});
}

void FoldersCollection::blockFolder(const CFolder& folder)
{
    removeDescendants(folder);
    // With no ticked folder above, the folder is already out of the choice once its entries are
    // erased. A BLOCKED entry is therefore added only under a SELECTED one.
    if (isSelected(folder))
        entries.push_back({std::shared_ptr<const CFolder>(folder.clone()), BLOCKED});
}

void FoldersCollection::selectFolderExplicitly(const CFolder& folder)
{
    // Erasing first also removes an entry the folder itself had, so the unconditional push_back
    // cannot make a second one.
    removeDescendants(folder);
    entries.push_back({std::shared_ptr<const CFolder>(folder.clone()), SELECTED});
}

const FoldersCollection::FolderEntry* FoldersCollection::findNearest(const CFolder& folder,
                                                                    int& distance) const
{
    const FolderEntry* nearest = nullptr;
    for (const FolderEntry& entry : entries) {
        int d = 0;
        // A folder counts as its own descendant at distance 0, so its own entry beats those above.
        // The null test comes first because the caller's distance means nothing until an entry has
        // matched; the strict comparison keeps the first of equals.
        if (folder.isDescendantOf(*entry.folder, d) && (nearest == nullptr || d < distance)) {
            nearest = &entry;
            distance = d;
        }
    }
    return nearest;
}

bool FoldersCollection::isSelected(const CFolder& folder) const
{
    int distance = 0;
    const FolderEntry* nearest = findNearest(folder, distance);
    return nearest != nullptr && nearest->state == SELECTED;
}

bool FoldersCollection::hasSelectedBelow(const CFolder& folder) const
{
    return std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& entry) {
        int d = 0;
        return entry.state == SELECTED && entry.folder->isDescendantOf(folder, d) && d > 0;
    });
}

bool FoldersCollection::hasDifferentBelow(const CFolder& folder) const
{
    // Only the opposite state counts: a SELECTED entry that selectFolderExplicitly put below a
    // ticked folder makes no difference.
    return lookAt(folder).differentBelow();
}

FoldersCollection::Look FoldersCollection::lookAt(const CFolder& folder) const
{
    Look look;
    // Path folders, the common kind, are compared by their forms here: the
    // tree asks this of every row, and the checked casts of the general
    // calls cost more than the comparisons.
    const auto* path = dynamic_cast<const PathFolder*>(&folder);
    const auto below = &PathFolder::isFormBelow;
    for (const FolderEntry& entry : entries) {
        int d = 0;
        // The cast above also accepts classes derived from PathFolder, while typeid matches
        // PathFolder alone. An entry of a derived class goes through the virtual calls below.
        if (path != nullptr && typeid(*entry.folder) == typeid(PathFolder)) {
            const std::string& own = path->getComparableForm();
            const std::string& other = static_cast<const PathFolder&>(*entry.folder).getComparableForm();
            if (below(own, other, d)) {
                // The same tie rule as in findNearest, so that both name the same entry.
                if (look.nearest == nullptr || d < look.distance) {
                    look.nearest = &entry;
                    look.distance = d;
                }
            } else if (below(other, own, d) && d > 0) {
                (entry.state == SELECTED ? look.selectedBelow : look.blockedBelow) = true;
            }
            // The pair is settled, even if the two folders are unrelated; the general test would
            // only repeat the work.
            continue;
        }
        if (folder.isDescendantOf(*entry.folder, d)) {
            if (look.nearest == nullptr || d < look.distance) {
                look.nearest = &entry;
                look.distance = d;
            }
        } else if (entry.folder->isDescendantOf(folder, d) && d > 0) {
            (entry.state == SELECTED ? look.selectedBelow : look.blockedBelow) = true;
        }
    }
    return look;
}

namespace {

// compare() == 0 without what only the order needs: path folders are the
// same when their comparable forms are (their order asks the mount table
// which of them lie on network volumes, once per folder object; a walk
// asks this of every folder it enters).
bool isSame(const CFolder& a, const CFolder& b)
{
    const auto* pathA = dynamic_cast<const PathFolder*>(&a);
    const auto* pathB = dynamic_cast<const PathFolder*>(&b);
    if (pathA != nullptr && pathB != nullptr)
        return pathA->getComparableForm() == pathB->getComparableForm();
    return a.compare(b) == 0;
}

} // namespace

const FoldersCollection::FolderEntry* FoldersCollection::find(const CFolder& folder) const
{
    for (const FolderEntry& entry : entries) {
        if (isSame(*entry.folder, folder))
            return &entry;
    }
    return nullptr;
}

bool FoldersCollection::isExplicitlySelected(const CFolder& folder) const
{
    // Looks for the folder's own entry and ignores inheritance: with only /a ticked, /a/b is
    // selected but not explicitly selected.
    const FolderEntry* entry = find(folder);
    return entry != nullptr && entry->state == SELECTED;
}

bool FoldersCollection::hasSelected() const
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const FolderEntry& entry) { return entry.state == SELECTED; });
}

void FoldersCollection::removeDescendants(const CFolder& folder)
{
    std::erase_if(entries, [&](const FolderEntry& entry) {
        int d = 0;
        // The distance is not looked at, so the folder's own entry at distance 0 is erased too.
        return entry.folder->isDescendantOf(folder, d);
    });
}

void FoldersCollection::getSortedCopy(FoldersCollection& out) const
{
    // The copied entries share their folder objects with this collection, and getSelectedRoots
    // relies on that when it compares pointers.
    std::vector<FolderEntry> sorted = entries;
    // Ancestors first; unrelated folders in the folders' own order. Both
    // rules agree, so the order is strict and weak.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FolderEntry& x, const FolderEntry& y) {
        int d = 0;
        if (x.folder->isDescendantOf(*y.folder, d)) {
            // Distance 0 would mean two entries for one folder, which the collection does not
            // hold.
            SL_ASSERT(d > 0);
            return false;
        }
        if (y.folder->isDescendantOf(*x.folder, d))
            return true;
        return x.folder->compare(*y.folder) < 0;
    });
    out.entries = std::move(sorted);
}

void FoldersCollection::getSelectedRoots(std::vector<std::filesystem::path>& out) const
{
    out.clear();
    FoldersCollection sorted;
    getSortedCopy(sorted);
    for (const FolderEntry& curFolder : sorted.entries) {
        const bool isBelowAnother =
            std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& other) {
                int d = 0;
                // BLOCKED entries count as well. With /a SELECTED, /a/b BLOCKED and /a/b/c
                // SELECTED, only /a is a root, although /a/b/c is ticked again further down.
                return other.folder != curFolder.folder &&
                       curFolder.folder->isDescendantOf(*other.folder, d) && d > 0;
            });
        if (isBelowAnother)
            continue;
        // Holds because blockFolder adds entries only below a SELECTED one, and erasing a folder's
        // entry takes those below it along.
        SL_ASSERT(curFolder.state == SELECTED);
        out.push_back(curFolder.folder->getPath());
    }
}

void FoldersCollection::dump(StringBuilder& text) const
{
    text.appendLine(L"FoldersCollection:");
    text.indent();
    if (entries.empty())
        text.appendLine(L"(empty)");
    FoldersCollection sorted;
    getSortedCopy(sorted);
    for (const FolderEntry& entry : sorted.entries)
        text.appendLine(L"[%s] %s", entry.state == SELECTED ? L"SELECTED" : L"BLOCKED ",
                        Utils::pathToText(entry.folder->getPath()));
    text.unindent();
}
