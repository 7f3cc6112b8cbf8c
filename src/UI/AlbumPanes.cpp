/*
 * Fills two pane slots of the main window, then connects its main controller to image mode and to
 * the albums section shown last.
 */
#include "UI/AlbumPanes.h"

#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/ImageModeShell.h"
#include "UI/MainController.h"
#include "UI/ThumbsCommandsShell.h"
#include "UI/TreePanes.h"
#include "UI/Views/AlbumContentsView.h"

namespace AlbumPanes {

void install(CMainFrame& frame, UI::ImageModeShell& imageMode)
{
    frame.setPaneView(CMainFrame::ALBUM_CONTENTS, new AlbumContentsView);
    frame.setPaneView(CMainFrame::SHOEBOX, new ShoeboxView);
    new UI::ThumbsCommandsShell(frame);
    UI::MainController* controller = frame.mainController();
    // The views are in their slots by now, so without a controller only these connections are left
    // out.
    if (controller == nullptr)
        return;
    controller->setImageModeController(&imageMode.controller());
    controller->setAlbumsSection(TreePanes::lastSection());
}

} // namespace AlbumPanes
