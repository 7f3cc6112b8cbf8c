// Deletes items of a section's page or shoebox (a subsection with its whole
// subtree), keeping copies that undo puts back with their ids.
#pragma once

#include "Commands/Command.h"
#include "Data/SavedItemsList.h"

#include <vector>

namespace Commands {

class DeleteSectionItemsCmd : public Command {
public:
    // deletesSubsection: the one item is a subsection placeholder.
    DeleteSectionItemsCmd(int32_t sectionID, Data::SectionCategory categ,
                          const std::vector<int32_t>& itemIDs, bool deletesSubsection);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

private:
    int32_t sectionID;
    Data::SectionCategory categ;
    std::vector<int32_t> itemIDs;
    bool deletesSubsection;
    Data::SavedItemsList savedItems;
};

} // namespace Commands
