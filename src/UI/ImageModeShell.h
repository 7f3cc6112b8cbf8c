// Image mode in the main window: builds the big image and filmstrip views
// into their pane slots, the image-mode controller over them, and answers
// the controller's questions to the window (ImageModeHost). It also carries
// the frame's Edit Image command (32811).
//
// Made once the frame and the catalogue exist; destroyed before the frame
// (the views are the frame's). User-interface thread only.
#pragma once

#include "UI/BigImage/ImageModeHost.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CommandTarget.h"

#include <memory>

class BigImageView;
class FilmstripView;
class ImageModeController;

namespace UI {

class ImageModeShell : public ImageModeHost, public ImageModeExit, public Utils::UI::CommandTarget {
public:
    static constexpr uint32_t ID_EDIT_IMAGE = 32811;
    static constexpr uint32_t IDS_NO_IMAGES_TO_EDIT = 10150;

    explicit ImageModeShell(CMainFrame& frame);
    ~ImageModeShell() override;
    ImageModeShell(const ImageModeShell&) = delete;
    ImageModeShell& operator=(const ImageModeShell&) = delete;

    ImageModeController& controller() const { return *_controller; }
    BigImageView* bigImageView() const { return _bigImageView; }
    FilmstripView* filmstripView() const { return _filmstripView; }

    // Edit Image: leaves image mode when it is shown; otherwise opens it on
    // the images of the catalogue (until the thumbnail panes hand over their
    // selection), or says that there are none.
    void OnEditImage();

    // ImageModeHost
    QWidget* getMainWindow() override;
    void showImageMode() override;
    bool isImageModeShown() override;
    void showImageModePane(bool show) override;
    void setWindowTitle(const tstring& text) override;
    void showItemInPanel(int32_t imageID, intptr_t cookie) override;
    bool showFile(const std::filesystem::path& path, bool showErrors) override;
    int32_t getCurSection() override;
    TagsView* getImageModeTagsView() override;
    // ImageModeExit
    bool exitImageMode() override;
    // CommandTarget (the frame's last stop)
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

private:
    void createHistoryAndDetails();

    CMainFrame& _frame;
    BigImageView* _bigImageView = nullptr;
    FilmstripView* _filmstripView = nullptr;
    std::unique_ptr<ImageModeController> _controller;
};

} // namespace UI
