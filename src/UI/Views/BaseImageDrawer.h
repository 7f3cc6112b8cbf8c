// The cell of a drawable-items panel that shows one image: a thumbnail fitted
// into an image area, an optional frame, a soft drop shadow, a dotted focus
// frame, small status icons over the thumbnail's corner and text boxes for
// captions. The common base of the drawers of album images and of plain
// files, and of the album page's section and subsection cells.
//
// The drawer also keeps its thumbnail as the views see it. It observes its
// image at the album database; while it is near the view (or painted) and
// has no thumbnail it waits in the pending-thumbnail registry, whose idle
// processing looks thumbnails up a few at a time; thumbnails arrive by the
// database's notices, and each is shrunk once, when it is stored, to the
// size it is drawn at (in device pixels). Painting never reads a file or
// asks the database. The thumbnails held by one panel's drawers stay within
// a ThumbnailBudget.
//
// User-interface thread only.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/ThumbnailState.h"
#include "Images/FontInfo.h"
#include "UI/Views/DrawableItem.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace UI::Views {
class ThumbnailBudget;
}

class BaseImageDrawer : public DrawableItem, public Data::DataManager::DataManagerObserver {
public:
    // The ids of the text boxes: the caption, the second box, then the
    // caption lines from FIRST_CAPTION_LINE on.
    static constexpr int CAPTION_TEXT_BOX = 1;
    static constexpr int SECOND_TEXT_BOX = 2;
    static constexpr int FIRST_CAPTION_LINE = 3;

    enum LayoutMode { LAYOUT_BELOW = 0, LAYOUT_BESIDE = 1 };

    // The backgrounds of the caption lines, alternating from the first.
    static constexpr QRgb CAPTION_LINE_EVEN = 0xFFE7FEE8; // RGB 231, 254, 232
    static constexpr QRgb CAPTION_LINE_ODD = 0xFFFFFFD2;  // RGB 255, 255, 210

    // The shared pictures, by their numbers in the program's pictures.
    enum Picture {
        PICTURE_HOURGLASS = 134,
        PICTURE_FAILURE = 136,
        PICTURE_OFFLINE = 137,
        PICTURE_MISSING = 138,
        PICTURE_NOTE = 268,
        PICTURE_ALBUM = 611,
    };

    BaseImageDrawer();
    ~BaseImageDrawer() override;

    // DrawableItem
    QSize getSize() const override;
    QMargins getPaintMargins() const override { return {1, 2, 1, 2}; }
    void setOnePerLine(bool onePerLine) override;
    void setCentered(bool centered) override;
    void setLineSpacing(int spacing) override;
    void setAvailableWidth(int width) override;
    void draw(QPainter& g, const QPoint& origin, const QRect& clip) override;
    void onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint) override;
    void onMouseLeave(const QPoint& origin, QRect& repaint) override;
    std::optional<QCursor> getCursor(const QPoint& origin, const QPoint& mouse) override;
    TextBox* getNextTextBox(TextBox* after, bool forward, bool editableOnly) override;
    void setNearView(bool nearView) override;

    // The cell size reserved for the image part (image area and insets);
    // both positive.
    virtual void setMaxImageSize(int width, int height);
    virtual void setImage(const Data::Image& newImage);
    virtual tstring getCaptionText() = 0;
    virtual tstring getSecondBoxText() { return {}; }
    // The caption lines' font becomes "Tahoma" of 8 points times `scale`.
    virtual void setTextScale(double scale);
    // Hands the id of the queued thumbnail job over to a panel that deletes
    // many drawers (or changes their size) and cancels their jobs in one
    // call; the drawer asks again when it is next laid out or painted.
    virtual int32_t takeThumbnailRequestID();
    // The cell size a panel passes to setMaxImageSize for thumbnails of
    // that size.
    virtual QSize getCellSizeForImage(int width, int height);
    virtual void updateLayout();
    // After every copy of a new image record, before the layout is reset.
    virtual void onImageSet() {}
    // Takes a thumbnail, or a state without one (a null image).
    virtual void setThumbnail(const Data::Image& newImage, const QImage& bitmap, ThumbnailState state);
    // What the image area shows: the thumbnail, or a placeholder picture, or
    // (no bitmap) a message.
    virtual void getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message);
    virtual void getStatusIcons(std::vector<const QImage*>& icons);
    virtual void releaseThumbnail();
    virtual bool isFileDrawer() const { return false; }
    // Waits in the pending-thumbnail registry when a thumbnail is needed.
    virtual void scheduleThumbnail();
    // Asks the album database for the thumbnail now.
    virtual void requestThumbnail();
    // Leaves the pending-thumbnail registry.
    virtual void removePendingRequest();
    // A waiting cell on the screen goes before the cells that are only near.
    virtual void promotePendingRequest();

    // DataManagerObserver
    void onImageChanged(const Data::Image& notified, const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* bitmap,
                        const std::vector<int32_t>* requestIDs) override;

    // The registry queued a job for this drawer's image.
    void onThumbnailQueued(int32_t requestID);

    void setFrame(int width, QRgb colour);
    void setNumCaptionLines(int count);
    void rebuildTextBoxList();
    void resetLayout();
    void startObserving(int32_t imageID);
    void stopObserving();
    void scaleThumbnailToFit();
    // The panel's budget (by default the program's shared one).
    void setThumbnailBudget(UI::Views::ThumbnailBudget* budget);

    const Data::Image& getImage() const { return image; }
    ThumbnailState getThumbnailState() const { return thumbnailState; }
    bool hasThumbnail() const { return !thumbnail.isNull(); }
    const QImage& getThumbnail() const { return thumbnail; }
    bool getNeedThumbnail() const { return needThumbnail; }
    int32_t getThumbnailRequestID() const { return thumbnailRequestID; }
    bool isWaitingInRegistry() const { return registered; }
    bool isNearView() const { return nearView; }
    bool isObserving() const { return observing; }
    const QRect& getImageRect() const { return imageRect; }
    QSize getMaxImageSize() const { return maxImageSize; }
    QRect getFocusFrameRect();
    TextBox* getCaptionBox() const { return captionBox.get(); }
    TextBox* getSecondBox() const { return secondBox.get(); }
    const std::vector<std::unique_ptr<TextBox>>& getCaptionLines() const { return captionLines; }
    const Utils::UI::FontInfo& getCaptionFont() const { return captionFont; }
    int getLeadingInset() const { return leadingInset; }
    int getTrailingInset() const { return trailingInset; }

    // A shared picture at the screen's pixel ratio, rendered once.
    static const QImage& picture(Picture which);
    // The caption font of a text scale: "Tahoma", 8 points times the scale,
    // truncated.
    static Utils::UI::FontInfo captionFontFor(double scale);
    // The face of the placeholder messages: "Georgia" when installed, else
    // "Times New Roman".
    static tstring messageFace();
    // "Type: JPEG" for a file name, "Type: unknown" for no image format.
    static tstring typeLine(const std::filesystem::path& fileName);

    // Black text on the caption lines' own colours.
    void getTextBoxColors(int textBoxID, TextBoxColors& colors) override;

protected:
    // The editable caption box of image and file cells.
    void makeCaptionBox(bool multiLine);
    // `count` caption lines with the alternating backgrounds, one line high,
    // without pictures.
    void prepareCaptionLines(int count);

    // The text column's width beside the image.
    int textColumnWidth() const;
    // Ends the wait for the queued job and the registry entry (the drawer
    // left the view or goes away); the thumbnail is asked for again later.
    void withdrawRequests();
    void dropRequestID(bool answered);
    // Lays the cell out when its size is 0 x 0.
    void ensureLayout() const;
    // The insets around the image area, from the frame and shadow sizes.
    void computeInsets();
    // Whether a thumbnail that arrives for the image is kept: near the view,
    // waiting for one, or holding one already (and laid out).
    bool acceptsBitmapNotice() const;
    // A notice of the drawer's image (its own answer or not).
    void takeNotice(const Data::Image& notified, ThumbnailState state, const QImage* bitmap, bool ownAnswer);

    // Hooks of the file drawer: the drawer stopped waiting for a job; the
    // job of a file that could not be catalogued ended in `state`; a notice
    // of an image whose current revision is not the drawer's file (true:
    // handled).
    virtual void onRequestDropped(int32_t requestID) { (void)requestID; }
    virtual void onUncataloguedAnswer(ThumbnailState state) { (void)state; }
    virtual bool checkFileRevision(const Data::Image& notified)
    {
        (void)notified;
        return false;
    }

    Data::Image image;
    QImage thumbnail;
    ThumbnailState thumbnailState = NO_THUMBNAIL_HERE;
    // No thumbnail is held and none was asked for since the last release.
    bool needThumbnail = true;
    int32_t thumbnailRequestID = Data::INVALID_ID;
    bool observing = false;
    int32_t observedImageID = Data::INVALID_ID;
    // Waiting in the pending-thumbnail registry.
    bool registered = false;
    bool nearView = false;

    std::unique_ptr<TextBox> captionBox;
    std::unique_ptr<TextBox> secondBox;
    std::vector<std::unique_ptr<TextBox>> captionLines;
    std::vector<TextBox*> textBoxes;
    Utils::UI::FontInfo captionFont;

    int layoutMode = LAYOUT_BELOW;
    int minTextWidth = 100;
    int maxTextWidth = 400;
    int captionMaxLines = 3;
    int frameWidth = 0;
    QRgb frameColor = 0xFF000000;
    int shadowSize = 5;
    int leadingGap = 2;
    int focusFrameMargin = 1;
    bool showFocusFrame = true;
    QSize maxImageSize{0, 0};
    int leadingInset = -1;
    int trailingInset = -1;
    QRect imageRect;

private:
    friend class UI::Views::ThumbnailBudget;

    void storeThumbnail(QImage bitmap);
    void dropThumbnail();
    // The budget released this far drawer's thumbnail.
    void releaseForBudget();
    UI::Views::ThumbnailBudget& budget() const;

    UI::Views::ThumbnailBudget* thumbnailBudget = nullptr;
    size_t heldBytes = 0;
    bool farHolder = false;
    BaseImageDrawer* budgetPrev = nullptr;
    BaseImageDrawer* budgetNext = nullptr;
};
