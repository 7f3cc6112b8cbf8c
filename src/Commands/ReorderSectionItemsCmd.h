// Puts items of one section category in a new place (an arrangement by the
// user, or a sort). A reorder that changes nothing is not kept.
#pragma once

#include "Commands/Command.h"

#include <vector>

namespace Commands {

class ReorderSectionItemsCmd : public Command {
public:
    static constexpr uint32_t IDS_ORDER = 5003;
    static constexpr uint32_t IDS_SORT = 5004;

    // position: the item before which the items go (INVALID_ID: the end);
    // nameID: IDS_ORDER or IDS_SORT; isSubsection: the one item is a
    // subsection placeholder.
    ReorderSectionItemsCmd(int32_t sectionID, Data::SectionCategory categ,
                           const std::vector<int32_t>& itemIDs, int32_t position, uint32_t nameID,
                           bool selectsItems, bool isSubsection);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

private:
    void currentOrder(std::vector<int32_t>& ids);
    void restoreOrder();

    int32_t sectionID;
    Data::SectionCategory categ;
    std::vector<int32_t> itemIDs;
    int32_t position;
    uint32_t nameID;
    bool selectsItems;
    bool isSubsection;
    std::vector<int32_t> oldLayout;
    int32_t oldSuccessor = Data::INVALID_ID;
};

} // namespace Commands
