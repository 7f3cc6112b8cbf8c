// A subsection of an album page's section as a cell of the page.
// User-interface thread only.
#pragma once

#include "UI/Views/BaseImageDrawer.h"
#include "UI/Views/SubsectionDropHelper.h"

#include <cstdint>

// A subsection of the shown section: its title image, its name and its
// description beside the image.
class SubsectionDrawer : public BaseImageDrawer {
public:
    static constexpr QRgb FRAME_COLOUR = 0xFF0000FF;

    explicit SubsectionDrawer(int32_t sectionID);
    ~SubsectionDrawer() override;

    int32_t getSectionID() const { return sectionID; }
    // The name and the note; an empty note has no box.
    void setTexts(const tstring& newName, const tstring& newNote);
    const tstring& getName() const { return name; }
    const tstring& getNote() const { return note; }
    // Makes an empty note box for the user to type into.
    void showNoteBox();
    bool hasNoTitleImage() const { return noTitleImage; }

    void setMaxImageSize(int width, int height) override;
    QSize getCellSizeForImage(int width, int height) override;
    void setTextScale(double scale) override;
    tstring getCaptionText() override { return name; }
    tstring getSecondBoxText() override { return note; }
    void onImageSet() override { noTitleImage = image.imageID == Data::INVALID_ID; }
    void getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message) override;
    void getStatusIcons(std::vector<const QImage*>& icons) override;

    void onDragEnter(const QMimeData* data) override;
    void getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState, int& positions,
                          Qt::DropAction& effect) override;
    bool onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                bool rightButtonDrag) override;

    // The frame is 3 pixels for images wider than 100 pixels, else 2.
    static int frameWidthFor(int imageWidth) { return imageWidth > 100 ? 3 : 2; }

private:
    void makeNoteBox();

    SubsectionDropHelper dropHelper;
    bool noTitleImage = true;
    tstring name;
    tstring note;
    int32_t sectionID;
    bool reReadDropData = true;
};
