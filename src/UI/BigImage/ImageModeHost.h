// What image mode asks of the main window and its main controller. Image
// mode lives below the shell and never sees the frame: the shell implements
// this interface and hands it to the image-mode controller at start-up.
// User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

class QWidget;
class TagsView;

class ImageModeHost {
public:
    // The main window (owner of image mode's dialogs); null without one.
    virtual QWidget* getMainWindow() = 0;
    // Switches the main window to image mode when it is not shown yet.
    virtual void showImageMode() = 0;
    virtual bool isImageModeShown() = 0;
    // Shows or hides image mode's left column (filmstrip, tags, history).
    virtual void showImageModePane(bool show) = 0;
    // The text before the product name in the window title; empty for none.
    virtual void setWindowTitle(const tstring& text) = 0;
    // Shows and selects the image in the thumbnails pane named by cookie.
    virtual void showItemInPanel(int32_t imageID, intptr_t cookie) = 0;
    // Shows the file in the Files pane; true when it is selected.
    virtual bool showFile(const std::filesystem::path& path, bool showErrors) = 0;
    // The section shown on the album page; Data::INVALID_ID when none.
    virtual int32_t getCurSection() = 0;
    // Image mode's tags pane, once it is built (null before).
    virtual TagsView* getImageModeTagsView() { return nullptr; }
    // Runs the media library with the medium selected; media cannot be
    // deleted there while image mode holds an image.
    virtual void showMediaLibrary(int32_t mediaID) = 0;

protected:
    ~ImageModeHost() = default;
};
