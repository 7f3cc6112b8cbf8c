// What the commands ask of the main controller to show their results: the
// main controller of the application implements it and hands itself to
// Command::setMainController when the main frame is created. Every call runs
// on the user-interface thread.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"

#include <cstdint>
#include <vector>

namespace Commands {

class ResultsView {
public:
    // Selects the section in the albums tree and shows its album page
    // (CATEG_USED) or its shoebox (CATEG_NOT_USED).
    virtual void showSection(int32_t sectionID, Data::SectionCategory categ) = 0;
    // Selects on the album page or the shoebox exactly the items whose
    // image-instance id, note id or subsection id is in the matching set,
    // and the section's title when asked.
    virtual void updateItems(Data::SectionCategory categ, const Data::IDSet& imageInstanceIDs,
                             const Data::IDSet& noteIDs, const Data::IDSet& subsectionIDs,
                             bool selectTitle) = 0;
    // Selects exactly the listed content items; an empty list clears the
    // selection.
    virtual void selectItems(Data::SectionCategory categ, const std::vector<int32_t>& itemIDs) = 0;
    // Selects the tag and scrolls it into view wherever tags are shown.
    virtual void refreshTag(int32_t tagID) = 0;

protected:
    ~ResultsView() = default;
};

} // namespace Commands
