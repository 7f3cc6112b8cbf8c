// Image mode in the main window: builds the big image and filmstrip views
// into their pane slots, the image-mode controller over them, and answers
// the controller's questions to the window (ImageModeHost).
//
// Made once the frame and the catalogue exist; destroyed before the frame
// (the views are the frame's). User-interface thread only.
#pragma once

#include "UI/BigImage/ImageModeHost.h"
#include "UI/CMainFrame.h"

#include <memory>

class BigImageView;
class FilmstripView;
class ImageModeController;

namespace UI {

class ImageModeShell : public ImageModeHost, public ImageModeExit {
public:

    explicit ImageModeShell(CMainFrame& frame);
    virtual ~ImageModeShell();
    ImageModeShell(const ImageModeShell&) = delete;
    ImageModeShell& operator=(const ImageModeShell&) = delete;

    ImageModeController& controller() const { return *_controller; }
    BigImageView* bigImageView() const { return _bigImageView; }
    FilmstripView* filmstripView() const { return _filmstripView; }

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
    void showMediaLibrary(int32_t mediaID) override;
    // ImageModeExit
    bool exitImageMode() override;

private:
    void createHistoryAndDetails();

    CMainFrame& _frame;
    BigImageView* _bigImageView = nullptr;
    FilmstripView* _filmstripView = nullptr;
    std::unique_ptr<ImageModeController> _controller;
};

} // namespace UI
