// Image mode's list of the images the user works through: one cell per
// image (FilmstripImageDrawer on the views' drawable-items panel), the
// focused cell being the current image. It decides the order and the
// neighbours (previous and next, read ahead), moves the current image with
// Previous and Next (812, 813), the mouse and the keyboard, and starts a
// slideshow of its images (664).
//
// Before every focus change it asks its observer (the image-mode
// controller) whether the current image may be left; a refusal keeps the
// focus. User-interface thread only.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/BigImage/ImageModeParticipant.h"
#include "UI/Views/DrawableItemsPanel.h"

#include <vector>

class FilmstripImageDrawer;

class FilmstripPanel : public DrawableItemsPanel,
                       public Data::DataManager::DataManagerObserver,
                       public ImageModeParticipant,
                       public Slideshow::SlideshowViewer::SlideshowViewerClient,
                       public Data::MediasManager::MediasObserver {
public:
    class FilmstripPanelObserver {
    public:
        virtual bool canLeaveImage(FilmstripPanel* panel) = 0;
        virtual void onFocusedImageChanged(FilmstripPanel* panel, const Data::Image& image) = 0;
        virtual void returnToItem(FilmstripPanel* panel, int32_t imageID, intptr_t cookie) = 0;

    protected:
        ~FilmstripPanelObserver() = default;
    };

    static constexpr int THUMB_WIDTH = 100;
    static constexpr int THUMB_HEIGHT = 75;
    static constexpr uint32_t ID_PREVIOUS_IMAGE = 812;
    static constexpr uint32_t ID_NEXT_IMAGE = 813;
    static constexpr uint32_t ID_SLIDESHOW = 664;
    // The focused cell's colour while the strip has no focus.
    static constexpr QRgb INACTIVE_SELECTION = 0xFF7794C2; // RGB 119, 148, 194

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
    int getImagesCount() const { return getItemCount(); }
    const Data::Image& getImage(int index) const;
    void ensureFocusedVisible();
    // Moves the focus after asking the observer; false when it refused.
    bool focusItem(int index);
    int findImage(int32_t imageID) const;
    void startSlideshow();

    // DataManagerObserver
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

protected:
    bool canChangeFocus(bool mayRefuse) override;
    void onFocusChanged() override;

private:
    FilmstripImageDrawer* drawerAt(int index) const;
    FilmstripImageDrawer* makeDrawer(const Data::Image& image);
    void reportFocus();

    FilmstripPanelObserver* observer = nullptr;
    intptr_t cookie = 0;
    QSize itemsSize{0, 0};
    bool suppressFocusNotification = true;
    int32_t curFocusedImageID = Data::INVALID_ID;
    bool nowChangingFocus = false;
};
