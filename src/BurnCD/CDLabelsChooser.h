// Proposes the label and description of the discs of an export or backup:
// the label from today's date ("Photos 5_1_2007"), the description from
// the chosen albums. A proposal the user edited on the burn page is kept
// when the page is shown again. One per wizard.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace BurnCD {

class CDLabelsChooser {
public:
    // The album choice as the wizards keep it.
    enum Category : int32_t {
        ALL_ALBUMS = 0,
        CURRENT_ALBUM = 1,
        SELECTED_ALBUMS = 2,
    };

    // "Photos <date>", or "Ph. <date> #n" when that label is in use, with
    // today's date in the user's short date form.
    static tstring getDefaultLabel();
    // The description of the albums: `format` with "all the albums" or up to
    // three quoted album names (", ..." after them when there are more),
    // naming only the top of a fully chosen branch. At most 255 characters.
    static tstring getAlbumsDescription(int32_t category, const std::vector<int32_t>& chosenIDs,
                                        const tstring& format);

    // Replaces label and description with fresh proposals (true) unless the
    // user edited the last ones.
    bool chooseLabelAndDescription(int32_t category, const std::vector<int32_t>& chosenIDs, tstring& label,
                                   tstring& description, const tstring& format);

    // Today's date in the user's short form; tests replace it (empty: the
    // system's).
    using DateText = std::function<tstring()>;
    static void setDateTextForTests(DateText dateText);

private:
    int32_t category = ALL_ALBUMS;
    std::vector<int32_t> chosenIDs;
    bool firstTime = true;
    tstring lastLabel;
    tstring lastDescription;
};

} // namespace BurnCD
