// A cell of image mode's filmstrip: one image's thumbnail and its name,
// one cell per line, centred. The focused cell is drawn highlighted (the
// strip has no selection of its own).
#pragma once

#include "UI/Views/BaseImageDrawer.h"

class FilmstripImageDrawer : public BaseImageDrawer {
public:
    explicit FilmstripImageDrawer(const Data::Image& image);

    tstring getCaptionText() override;
    // The focused cell is the selected one.
    void setFocused(bool focused) override;
    // The strip selects nothing itself (assertion check).
    void setSelected(bool selected) override;
};
