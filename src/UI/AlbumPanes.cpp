#include "UI/AlbumPanes.h"

#include "Data/DataManager.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/ImageModeShell.h"
#include "UI/TreePanes.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"

namespace AlbumPanes {

namespace {

class FrameAdapter : public UI::MainController::Frame {
public:
    explicit FrameAdapter(CMainFrame& frame) : frame(frame) {}
    QWidget* getFrameWindow() override { return &frame; }
    bool isPaneVisible(uint32_t paneCommand) override { return frame.isPaneVisible(paneCommand); }
    void OnTogglePane(uint32_t paneCommand) override { frame.OnTogglePane(paneCommand); }
    void showFilesPane() override
    {
        if (!frame.isPaneVisible(CMainFrame::ID_VIEW_FILES))
            frame.OnTogglePane(CMainFrame::ID_VIEW_FILES);
        if (QWidget* files = frame.pane(CMainFrame::FILES))
            files->setFocus();
    }

private:
    CMainFrame& frame;
};

class InstalledPanes : public Installed {
public:
    InstalledPanes(CMainFrame& frame, AlbumContentsView* page, ShoeboxView* shoebox)
        : adapter(frame), mainController(&adapter, page, shoebox)
    {
    }
    UI::MainController& controller() override { return mainController; }

private:
    FrameAdapter adapter;
    UI::MainController mainController;
};

} // namespace

std::unique_ptr<Installed> install(CMainFrame& frame, UI::ImageModeShell& imageMode)
{
    auto* page = new AlbumContentsView;
    auto* shoebox = new ShoeboxView;
    frame.setPaneView(CMainFrame::ALBUM_CONTENTS, page);
    frame.setPaneView(CMainFrame::SHOEBOX, shoebox);
    auto installed = std::make_unique<InstalledPanes>(frame, page, shoebox);
    installed->controller().setImageModeController(&imageMode.controller());
    installed->controller().setAlbumsSection(TreePanes::lastSection());
    return installed;
}

} // namespace AlbumPanes
