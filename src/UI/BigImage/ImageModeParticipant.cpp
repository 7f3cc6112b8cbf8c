/*
 * Passes the panes' static reads and changes of the current image to the global image-mode
 * controller, after asserting that its pointer is set, so a pane needs no pointer of its own to
 * it.
 */
#include "UI/BigImage/ImageModeParticipant.h"

#include "UI/BigImage/ImageModeController.h"
#include "Utils/Exceptions.h"

const Data::Image& ImageModeParticipant::getCurImage()
{
    SL_ASSERT_MSG(theImageModeController != NULL, L"theImageModeController != NULL");
    return theImageModeController->getCurImage();
}

void ImageModeParticipant::updateCurImage(const Data::Image& image)
{
    SL_ASSERT_MSG(theImageModeController != NULL, L"theImageModeController != NULL");
    theImageModeController->updateImage(image);
}

QSize ImageModeParticipant::getCurBitmapSize()
{
    SL_ASSERT_MSG(theImageModeController != NULL, L"theImageModeController != NULL");
    return theImageModeController->getCurBitmapSize();
}
