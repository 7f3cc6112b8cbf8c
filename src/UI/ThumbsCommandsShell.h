// The thumbnails panes' image commands in the main window: their dialogs
// are image mode's (rename, batch rename, fix date and time, the batch
// image commands) and their slideshow is the program's one viewer. Made by
// the album panes' installation and owned by the frame; installs itself as
// the panes' host for its lifetime. User-interface thread only.
#pragma once

#include "Slideshow/SlideshowViewer.h"
#include "UI/Views/ThumbsCommandsHost.h"

#include <QObject>
#include <QPointer>

class CMainFrame;

namespace UI {

class ThumbsCommandsShell : public QObject,
                            public ThumbsCommandsHost,
                            public Slideshow::SlideshowViewer::SlideshowViewerClient {
public:
    explicit ThumbsCommandsShell(CMainFrame& frame);
    ~ThumbsCommandsShell() override;

    // ThumbsCommandsHost
    bool askNewFileName(QWidget* parent, const tstring& currentName, tstring& newName) override;
    bool askBatchRename(QWidget* parent, const std::vector<int32_t>& imageIDs) override;
    bool askDateTimeFix(QWidget* parent, int imageCount, std::function<void(int64_t&)>& adjust) override;
    std::unique_ptr<Images::ImageEditCmd> askBatchCommand(QWidget* parent, uint32_t commandID,
                                                          int imageCount) override;
    bool startSlideshow(ThumbsPanel* panel, std::vector<Slide> slides, int startingSlide) override;

    // SlideshowViewerClient
    void onSlideshowClosed(Slideshow::SlideshowViewer* viewer, const ViewedImage& lastImage,
                           int32_t cookie) override;

private:
    QPointer<ThumbsPanel> slideshowPanel;
};

} // namespace UI
