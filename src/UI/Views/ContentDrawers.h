// The cells of an album page besides its images: a note of the section
// (NoteDrawer), the section's title (SectionTitleDrawer, the page's first
// cell) and a subsection (SubsectionDrawer). User-interface thread only.
#pragma once

#include "Data/InlineNote.h"
#include "UI/Views/BaseImageDrawer.h"
#include "UI/Views/DrawableItem.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/SubsectionDropHelper.h"

#include <cstdint>
#include <memory>

// An inline note: a coloured strip on the left and the note's editable text
// on a light grey ground, alone on its row.
class NoteDrawer : public DrawableItem {
public:
    static constexpr int NOTE_TEXT_BOX = 1;
    static constexpr QRgb BACKGROUND = 0xFFF5F5F5;
    static constexpr QRgb STRIP_HOT = 0xFFF86400;
    static constexpr QRgb STRIP_ITEM_HOT = 0xFFFE9552;
    static constexpr QRgb STRIP_NORMAL = 0xFF477ACC;

    NoteDrawer();
    ~NoteDrawer() override;

    void getTextBoxColors(int textBoxID, TextBoxColors& colors) override;
    void setOnePerLine(bool onePerLine) override;
    void setLineSpacing(int spacing) override;
    void setAvailableWidth(int width) override;
    void draw(QPainter& g, const QPoint& origin, const QRect& clip) override;
    void onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint) override;
    void onMouseLeave(const QPoint& origin, QRect& repaint) override;
    TextBox* getNextTextBox(TextBox* after, bool forward, bool editableOnly) override;

    // The note box's font: "Arial" of 10 points times the scale.
    void setTextScale(double scale);
    void updateLayout();

    void setNote(const Data::InlineNote& note);
    const Data::InlineNote& getNote() const { return note; }
    // While editing the cell keeps at least three lines of height.
    void setEditing(bool editing);
    bool isEditing() const { return editing; }
    bool isMouseOverStrip() const { return mouseOverStrip; }
    TextBox* getNoteBox() const { return noteBox.get(); }

private:
    QRect stripRect(const QPoint& origin) const;

    Data::InlineNote note;
    int minWidth = 100;
    int maxWidth = 600;
    std::unique_ptr<TextBox> noteBox;
    int stripWidth = 12;
    int textGap = 3;
    int verticalMargin = 2;
    bool editing = false;
    bool mouseOverItem = false;
    bool mouseOverStrip = false;
};

// The image that dragged items give a section's title: the first image, or
// the title image of the first subsection that has one, walking the
// sections in ascending order, each one's page before its shoebox; notes
// give none. INVALID_ID when none gives one.
int32_t titleImageFromItems(const DragContentItems::ContentItems& items);

// The first cell of an album page: the section's title image with its name
// beside it in a large serif font.
class SectionTitleDrawer : public BaseImageDrawer {
public:
    // The title's cell is made for an image of this size whatever the
    // thumbnail size.
    static constexpr int TITLE_IMAGE_WIDTH = 100;
    static constexpr int TITLE_IMAGE_HEIGHT = 75;

    explicit SectionTitleDrawer(int32_t sectionID);

    int32_t getSectionID() const { return sectionID; }
    void setName(const tstring& newName);
    const tstring& getName() const { return name; }
    bool hasNoTitleImage() const { return noTitleImage; }

    tstring getCaptionText() override { return name; }
    void onImageSet() override { noTitleImage = image.imageID == Data::INVALID_ID; }
    void getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message) override;
    void getStatusIcons(std::vector<const QImage*>& icons) override { icons.clear(); }

    void getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState, int& positions,
                          Qt::DropAction& effect) override;
    bool onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                bool rightButtonDrag) override;

private:
    int32_t sectionID;
    bool noTitleImage = true;
    tstring name;
};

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
