// Image mode's list of the images the user works through: one cell per
// image, the focused cell being the current image. It decides the order
// and the neighbours (previous and next, read ahead), moves the current
// image with Previous and Next (812, 813), the mouse and the keyboard, and
// starts a slideshow of its images (664).
//
// Before every focus change it asks its observer (the image-mode
// controller) whether the current image may be left; a refusal keeps the
// focus. The cells show the image's thumbnail from the catalogue's cache
// when there is one, and its name.
//
// User-interface thread only.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/BigImage/ImageModeParticipant.h"
#include "UI/Utils/CommandTarget.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <map>
#include <vector>

class FilmstripPanel : public QAbstractScrollArea,
                       public Data::DataManager::DataManagerObserver,
                       public ImageModeParticipant,
                       public Slideshow::SlideshowViewer::SlideshowViewerClient,
                       public Data::MediasManager::MediasObserver,
                       public Utils::UI::CommandTarget {
public:
    class FilmstripPanelObserver {
    public:
        virtual bool canLeaveImage(FilmstripPanel* panel) = 0;
        virtual void onFocusedImageChanged(FilmstripPanel* panel, const Data::Image& image) = 0;
        virtual void returnToItem(FilmstripPanel* panel, int32_t imageID, intptr_t cookie) = 0;

    protected:
        ~FilmstripPanelObserver() = default;
    };

    static constexpr int NO_ITEM = -1;
    static constexpr int THUMB_WIDTH = 100;
    static constexpr int THUMB_HEIGHT = 75;
    static constexpr int CELL_MARGIN = 4;
    static constexpr uint32_t ID_PREVIOUS_IMAGE = 812;
    static constexpr uint32_t ID_NEXT_IMAGE = 813;
    static constexpr uint32_t ID_SLIDESHOW = 664;

    explicit FilmstripPanel(QWidget* parent = nullptr);
    ~FilmstripPanel() override;

    void setObserver(FilmstripPanelObserver* newObserver) { observer = newObserver; }

    // Replaces the list (an image listed twice gets one cell) and focuses
    // the starting image.
    void setImages(const std::vector<Data::Image>& images, int startingImage, intptr_t cookie);
    void addImageAfterFocused(const Data::Image& image);
    void removeFocusedImage();
    void removeAllImages();
    // Tells the observer which image to return to, then empties the strip.
    void clear();
    void getNeighbours(int32_t& prev, int32_t& cur, int32_t& next) const;
    int getImagesCount() const { return int(items.size()); }
    int getFocusedItem() const { return focusedItem; }
    const Data::Image& getImage(int index) const { return items[size_t(index)].image; }
    void ensureFocusedVisible();
    // Moves the focus after asking the observer; false when it refused.
    bool focusItem(int index);
    int findImage(int32_t imageID) const;
    void startSlideshow();

    // DataManagerObserver
    void onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>* requestIDs) override;
    void onImageDeleted(int32_t imageID) override;
    // ImageModeParticipant
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override {}
    // SlideshowViewerClient
    void onSlideshowClosed(Slideshow::SlideshowViewer* viewer, const ViewedImage& lastImage,
                           int32_t cookie) override;
    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;
    void onMediaPrompt(bool shown) override;
    // CommandTarget
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    QSize cellSize() const;
    QRect cellRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Item {
        Data::Image image;
        QImage thumbnail;
        bool thumbnailAsked = false;
        int32_t requestID = 0; // a thumbnail request still pending
    };

    bool canChangeFocus(bool mayRefuse);
    void setFocusedItem(int index);
    void reportFocus();
    void updateScrollBar();
    void loadThumbnail(Item& item);
    void cancelRequest(Item& item);
    int itemAt(QPoint point) const;

    FilmstripPanelObserver* observer = nullptr;
    intptr_t cookie = 0;
    std::vector<Item> items;
    int focusedItem = NO_ITEM;
    bool suppressFocusNotification = true;
    int32_t curFocusedImageID = Data::INVALID_ID;
    bool nowChangingFocus = false;
    bool observing = false;
};
