// The user's folder choice: folders ticked (SELECTED) and unticked below a
// ticked one (BLOCKED). A folder is in the choice exactly when its nearest
// entry at or above it is SELECTED.
//
// Kept by every operation: no two entries name the same folder; an entry
// below no other entry is SELECTED; a BLOCKED entry has a SELECTED entry as
// its nearest entry above. A collection holds folders of one kind. Copies
// share the folder objects, which are never changed.
#pragma once

#include "HLFeatures/CFolder.h"

#include <filesystem>
#include <memory>
#include <vector>

class StringBuilder;

class FoldersCollection {
public:
    enum State {
        SELECTED = 0,
        BLOCKED = 1,
    };
    struct FolderEntry {
        std::shared_ptr<const CFolder> folder;
        State state = SELECTED;
    };

    // Tick and untick: the folder and everything below it go in or out of
    // the choice. The folder passed is copied.
    void selectFolder(const CFolder& folder);
    void blockFolder(const CFolder& folder);

    // Ticks the folder with an entry of its own even when a ticked folder
    // above covers it already: the walk then enters it also where it would
    // not go uninvited (the mount point of a removable volume).
    void selectFolderExplicitly(const CFolder& folder);

    bool isSelected(const CFolder& folder) const;
    // The nearest entry at or above the folder (the first one wins a tie),
    // with its distance; null when none.
    const FolderEntry* findNearest(const CFolder& folder, int& distance) const;
    // Some SELECTED entry lies strictly below the folder.
    bool hasSelectedBelow(const CFolder& folder) const;
    // Some entry lies strictly below the folder and differs from the
    // folder's own state.
    bool hasDifferentBelow(const CFolder& folder) const;
    // All of the above in one pass over the entries, as a tree asks it of
    // every row it paints.
    struct Look {
        const FolderEntry* nearest = nullptr; // at or above, as findNearest
        int distance = 0;
        bool selectedBelow = false; // a SELECTED entry strictly below
        bool blockedBelow = false;  // a BLOCKED entry strictly below
        bool selected() const { return nearest != nullptr && nearest->state == SELECTED; }
        bool differentBelow() const { return selected() ? blockedBelow : selectedBelow; }
    };
    Look lookAt(const CFolder& folder) const;
    const FolderEntry* find(const CFolder& folder) const;
    bool isExplicitlySelected(const CFolder& folder) const;
    bool hasSelected() const;
    // Erases the entries of the folder and of everything below it.
    void removeDescendants(const CFolder& folder);
    // The entries with every ancestor before its descendants.
    void getSortedCopy(FoldersCollection& out) const;
    // The paths of the top-most entries, each SELECTED, in sorted order.
    void getSelectedRoots(std::vector<std::filesystem::path>& out) const;
    void clear() { entries.clear(); }

    const std::vector<FolderEntry>& getEntries() const { return entries; }
    bool isEmpty() const { return entries.empty(); }

    // "FoldersCollection:" and one line per entry, ancestors first.
    void dump(StringBuilder& text) const;

private:
    std::vector<FolderEntry> entries;
};
