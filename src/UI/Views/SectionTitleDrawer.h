// The first cell of an album page: the section's title. User-interface
// thread only.
#pragma once

#include "UI/Views/BaseImageDrawer.h"
#include "UI/Views/DragContentItems.h"

#include <cstdint>

// The image that dragged items give a section's title: the first image, or
// the title image of the first subsection that has one, walking the
// sections in ascending order, each one's page before its shoebox; notes
// give none. INVALID_ID when none gives one.
int32_t titleImageFromItems(const DragContentItems::ContentItems& items);

// What a title cell without a title image shows: no picture, and the text
// saying there is none.
void noTitleImagePlaceholder(const QImage*& bitmap, bool& isPlaceholder, tstring& message);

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
