/*
 * Ties the highlight to the focus: setFocused() sets the base class's selected state by a
 * qualified call, because this class's own setSelected() asserts that it is given false.
 */
#include "UI/BigImage/FilmstripImageDrawer.h"

#include "Utils/Exceptions.h"

FilmstripImageDrawer::FilmstripImageDrawer(const Data::Image& image)
{
    setOnePerLine(true);
    setCentered(true);
    focusFrameMargin = 4;
    showFocusFrame = false;
    setImage(image);
}

tstring FilmstripImageDrawer::getCaptionText()
{
    return getImage().getFileName();
}

void FilmstripImageDrawer::setFocused(bool focused)
{
    BaseImageDrawer::setFocused(focused);
    BaseImageDrawer::setSelected(focused);
}

void FilmstripImageDrawer::setSelected(bool selected)
{
    // Only the focus selects a cell of the strip.
    SL_ASSERT_MSG(!selected, L"false");
    BaseImageDrawer::setSelected(false);
}
