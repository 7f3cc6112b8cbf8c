// What Refresh Images does: which albums. Kept in the preferences section
// "Refresh Images"; shoeboxes are included unless the user says otherwise.
#pragma once

#include "HLFeatures/ChooseAlbumsOptions.h"

class RefreshImagesOptions {
public:
    bool showWelcomePage = true;
    ChooseAlbumsOptions albums;

    void load();
    void save() const;
};
