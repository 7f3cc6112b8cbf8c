// Moves or copies items between sections or between a page and a shoebox.
//
// The changes log of the first execution says what happened to each item;
// undo deletes the copies (keeping them for a redo, which brings them back
// with their ids), moves the moved items back before the items that
// followed them, and puts back the items that the move removed as
// duplicates. A move or copy that fails partway is undone the same way.
#pragma once

#include "Commands/Command.h"
#include "Data/ChangesLog.h"
#include "Data/SavedItemsList.h"

#include <vector>

namespace Commands {

class MoveCopySectionItemsCmd : public Command {
public:
    // position: the target item before which the items go, or
    // DataManager::POSITION_UNSPECIFIED; allowDuplicateImages goes to the
    // data layer unchanged; isSubsectionMove: the one item is a subsection.
    MoveCopySectionItemsCmd(bool isCopy, int32_t srcSectionID, Data::SectionCategory srcCateg,
                            int32_t dstSectionID, Data::SectionCategory dstCateg,
                            const std::vector<int32_t>& itemIDs, int32_t position,
                            bool allowDuplicateImages, bool isSubsectionMove);

    // Image mode moves items without showing them.
    void setShowsResult(bool shows) { showsResult = shows; }

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    const Data::ChangesLog& getChangesLog() const { return changesLog; }

private:
    void undoChanges(bool partial);
    bool isInTarget(int32_t contentItemID);
    void moveBack(const Data::ChangesLog::MovedItem& moved);
    void collectTargetImages();

    bool isCopy;
    int32_t srcSectionID;
    int32_t dstSectionID;
    Data::SectionCategory srcCateg;
    Data::SectionCategory dstCateg;
    std::vector<int32_t> itemIDs;
    int32_t position;
    bool allowDuplicateImages;
    bool isSubsectionMove;
    Data::ChangesLog changesLog;
    Data::SavedItemsList savedCopies;
    bool showsResult = true;
};

} // namespace Commands
