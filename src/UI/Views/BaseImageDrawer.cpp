/*
 * Lays out and paints one thumbnail cell (the image with its frame, shadow, status icons and text
 * boxes) and obtains the bitmap it shows. The layout is lazy: setters empty the cached size
 * through resetLayout, and the next size query, mouse call or paint rebuilds it. A bitmap is asked
 * for through the shared registry of pending images or straight from the data manager; the answer
 * arrives as an image notice, is shrunk to the cell and is counted in a memory budget. The cell
 * size has to be set before a bitmap can be stored or the cell painted. A cell that leaves the
 * view withdraws its requests but keeps a bitmap it already has.
 */
#include "UI/Views/BaseImageDrawer.h"

#include "Data/ImageGopher.h"
#include "Images/ImageResources.h"
#include "Images/ImageUtils.h"
#include "Images/MiscUIUtils.h"
#include "Options/OtherOptions.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Views/ThumbnailBudget.h"
#include "UI/Views/ThumbnailRequests.h"
#include "Utils/AnyObject.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

using Data::INVALID_ID;
using UI::Views::ThumbnailBudget;
using UI::Views::ThumbnailRequests;

namespace {

// The registry tells the drawers of an image the job it queued for them.
void installQueuedListener()
{
    // Each drawer's constructor comes through here, but the registry is shared, so only the first
    // call installs the listener.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Thumbnails::thePendingFileImages.setQueuedListener(
        [](int32_t, int32_t requestID, const std::vector<BaseImageDrawer*>& drawers) {
            for (BaseImageDrawer* drawer : drawers)
                drawer->onThumbnailQueued(requestID);
        });
}

double screenPixelRatio()
{
    // Without a running GUI application there is no screen to ask, and one device pixel per
    // logical pixel is assumed.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// The record without its EXIF metadata: a drawer never needs it.
void copyRecord(Data::Image& to, const Data::Image& from)
{
    to = from;
    to.dropExtendedMetadata();
}

// The text scale of the options (before they are loaded, 1).
double optionsTextScale()
{
    const int32_t percent = Options::theOtherOptions.textFontScaling;
    return percent > 0 ? percent / 100.0 : 1.0;
}

} // namespace

BaseImageDrawer::BaseImageDrawer()
    : captionFont(captionFontFor(optionsTextScale()))
{
    installQueuedListener();
    // The shared pictures are rendered with the first drawer.
    picture(PICTURE_HOURGLASS);
}

BaseImageDrawer::~BaseImageDrawer()
{
    // Notices stop first, so that none reaches a drawer that is half taken down. Then the
    // registration and the job are given up, and last the bitmap's bytes go back to the budget.
    stopObserving();
    removePendingRequest();
    if (thumbnailRequestID != INVALID_ID)
        dropRequestID(false);
    dropThumbnail();
}

// -- the shared pictures ----------------------------------------------------------------

const QImage& BaseImageDrawer::picture(Picture which)
{
    // Pointers to these pictures are handed out by getDisplayBitmap and getStatusIcons. A std::map
    // keeps its elements in place when others are added, so those pointers stay valid. A picture
    // is loaded once, at the pixel ratio of that moment.
    static std::map<int, QImage> pictures;
    auto i = pictures.find(which);
    if (i == pictures.end()) {
        QImage loaded = ImageResources::load(uint32_t(which), screenPixelRatio());
        SL_ASSERT_MSG(!loaded.isNull(), Utils::formatted(L"picture %d", int(which)));
        i = pictures.emplace(which, std::move(loaded)).first;
    }
    return i->second;
}

Utils::UI::FontInfo BaseImageDrawer::captionFontFor(double scale)
{
    // The size is cut to a whole number: scale 1.25 gives 10, scale 1.2 gives 9.6 and so 9. The
    // tiny addend keeps a product that rounding left just under a whole number from losing a full
    // step.
    return Utils::UI::FontInfo(L"Tahoma", int32_t(scale * 8 + 1e-9), 400, false, false);
}

tstring BaseImageDrawer::messageFace()
{
    return Utils::UI::hasGeorgiaFont() ? L"Georgia" : L"Times New Roman";
}

// -- DrawableItem ------------------------------------------------------------------------

void BaseImageDrawer::ensureLayout() const
{
    // A size of 0 by 0 is the mark that resetLayout leaves for a stale layout. The const_cast lets
    // const getters rebuild the cache.
    if (_size.width() == 0 && _size.height() == 0)
        const_cast<BaseImageDrawer*>(this)->updateLayout();
}

QSize BaseImageDrawer::getSize() const
{
    ensureLayout();
    return _size;
}

void BaseImageDrawer::setOnePerLine(bool onePerLine)
{
    DrawableItem::setOnePerLine(onePerLine);
    resetLayout();
    notifyChanged();
}

void BaseImageDrawer::setCentered(bool newCentered)
{
    DrawableItem::setCentered(newCentered);
    resetLayout();
    notifyChanged();
}

void BaseImageDrawer::setLineSpacing(int spacing)
{
    // The spacing has a meaning only with one cell per line, so setOnePerLine(true) has to come
    // first.
    SL_ASSERT(isOnePerLine);
    if (spacing == lineSpacing)
        return;
    lineSpacing = spacing;
    resetLayout();
    notifyChanged();
}

void BaseImageDrawer::setAvailableWidth(int width)
{
    if (width == availableWidth)
        return;
    // Only the cached layout is dropped and no change is notified, so whoever sets the width has
    // to fetch the size again.
    availableWidth = width;
    resetLayout();
}

void BaseImageDrawer::onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint)
{
    // A reset layout has empty text box rectangles, so they are rebuilt before the base class gets
    // the mouse position.
    ensureLayout();
    DrawableItem::onMouseMove(origin, mouse, repaint);
}

void BaseImageDrawer::onMouseLeave(const QPoint& origin, QRect& repaint)
{
    ensureLayout();
    DrawableItem::onMouseLeave(origin, repaint);
}

std::optional<QCursor> BaseImageDrawer::getCursor(const QPoint& origin, const QPoint& mouse)
{
    ensureLayout();
    return DrawableItem::getCursor(origin, mouse);
}

TextBox* BaseImageDrawer::getNextTextBox(TextBox* after, bool forward, bool editableOnly)
{
    const int count = int(textBoxes.size());
    int index;
    // Without a starting box the search begins at the first box, or at the last when going
    // backwards. It does not wrap: with three boxes, going forward from the third gives index 3,
    // the loop ends at once and the result is null. A box that is not in the list gives null too.
    if (!after) {
        index = forward ? 0 : count - 1;
    } else {
        auto i = std::find(textBoxes.begin(), textBoxes.end(), after);
        if (i == textBoxes.end())
            return nullptr;
        index = int(i - textBoxes.begin()) + (forward ? 1 : -1);
    }
    for (; index >= 0 && index < count; index += forward ? 1 : -1) {
        if (!editableOnly || textBoxes[size_t(index)]->editable)
            return textBoxes[size_t(index)];
    }
    return nullptr;
}

// -- cell set-up ---------------------------------------------------------------------

void BaseImageDrawer::setFrame(int width, QRgb colour)
{
    frameWidth = width;
    frameColor = colour;
    resetLayout();
    notifyChanged();
}

void BaseImageDrawer::setNumCaptionLines(int count)
{
    SL_ASSERT(count >= 0);
    // Lines are removed and added at the end only, which keeps their IDs consecutive from
    // FIRST_CAPTION_LINE. The list textBoxes is not touched here and holds plain pointers to the
    // lines, so rebuildTextBoxList has to run after the count changes.
    while (int(captionLines.size()) > count)
        captionLines.pop_back();
    while (int(captionLines.size()) < count) {
        auto line = std::make_unique<TextBox>(this, FIRST_CAPTION_LINE + int(captionLines.size()));
        line->centered = true;
        line->editable = false;
        line->font = captionFont;
        captionLines.push_back(std::move(line));
    }
}

void BaseImageDrawer::rebuildTextBoxList()
{
    // The list does not own the boxes; it has to be rebuilt whenever one is created or destroyed.
    // Its order is the order in which getNextTextBox walks through them and draw paints them.
    textBoxes.clear();
    if (captionBox)
        textBoxes.push_back(captionBox.get());
    if (secondBox)
        textBoxes.push_back(secondBox.get());
    for (auto& line : captionLines)
        textBoxes.push_back(line.get());
}

void BaseImageDrawer::resetLayout()
{
    // Emptying the size makes ensureLayout run updateLayout again. The rectangles are emptied as
    // well, so that no old position survives until then.
    _size = QSize(0, 0);
    imageRect = QRect();
    for (TextBox* box : textBoxes)
        box->setRect(QRect(), -1, -1);
}

void BaseImageDrawer::setMaxImageSize(int width, int height)
{
    SL_ASSERT_MSG(width > 0 && height > 0, L"_size.Width > 0 && _size.Height > 0");
    if (maxImageSize == QSize(width, height))
        return;
    maxImageSize = QSize(width, height);
    resetLayout();
    // There are three cases. A drawer that still needs a bitmap asks now if it is near the view,
    // and one that has a bitmap drops it and asks for a new one. One that is waiting or has failed
    // is left alone, because an answer on its way is shrunk to the size valid when it arrives.
    if (needThumbnail) {
        if (nearView)
            scheduleThumbnail();
    } else if (hasThumbnail()) {
        // It was shrunk for the old size.
        releaseThumbnail();
        if (nearView)
            scheduleThumbnail();
    }
    notifyChanged();
}

void BaseImageDrawer::setTextScale(double scale)
{
    captionFont = captionFontFor(scale);
    for (auto& line : captionLines)
        line->font = captionFont;
    resetLayout();
    notifyChanged();
}

QSize BaseImageDrawer::getCellSizeForImage(int width, int height)
{
    // The frame width may have changed since the last layout, so the insets are computed anew.
    // This is the inverse of the area in updateLayout: with insets of 5 and 8, an image 100 wide
    // needs a cell 113 wide.
    computeInsets();
    return QSize(width + leadingInset + trailingInset, height + leadingInset + trailingInset);
}

int BaseImageDrawer::textColumnWidth() const
{
    // Uses imageRect, so updateLayout may call this only after placing the image. With one cell
    // per line the column ends 8 pixels before the available width: at captionX 200, width 500 and
    // a maximum of 400 it becomes 292. The minimum wins over both limits, even if the text then
    // reaches past the available width.
    const int captionX = imageRect.width() + leadingInset + trailingInset + 1;
    int width = maxTextWidth;
    if (isOnePerLine)
        width = std::min(maxTextWidth, availableWidth - (captionX + 8));
    return std::max(width, minTextWidth);
}

// -- layout ------------------------------------------------------------------------

void BaseImageDrawer::computeInsets()
{
    // The two sides differ because the shadow falls to the right and below. With a gap of 1, a
    // frame of 1, a focus margin of 1 and a shadow of 4, the leading inset is 5 and the trailing
    // one 8.
    leadingInset = leadingGap + frameWidth + focusFrameMargin + 2;
    trailingInset = shadowSize + frameWidth + focusFrameMargin + 2;
}

void BaseImageDrawer::updateLayout()
{
    computeInsets();
    // Before setMaxImageSize there is nothing to lay out. The size stays 0 by 0, so the next
    // caller of ensureLayout tries again.
    if (maxImageSize.width() == 0 || maxImageSize.height() == 0)
        return;
    const QSize area(maxImageSize.width() - leadingInset - trailingInset,
                     maxImageSize.height() - leadingInset - trailingInset);
    SL_ASSERT_MSG(area.width() > 0 && area.height() > 0, L"maxImageSize.Width > 0 && maxImageSize.Height > 0");

    const QImage* bitmap = nullptr;
    bool isPlaceholder = true;
    tstring message;
    getDisplayBitmap(bitmap, isPlaceholder, message);
    // A real bitmap decides the size of its frame, while a placeholder gets the whole area. The
    // size is taken in logical pixels: a bitmap 300 pixels wide at a pixel ratio of 1.5 counts as
    // 200.
    QSize shown = area;
    if (bitmap && !isPlaceholder)
        shown = bitmap->deviceIndependentSize().toSize();
    const QSize fitted = ImageUtils::fitSize(shown, area, true, false);
    int x = leadingInset;
    // With the text beside it the image stays at the left, so that the text column starts right
    // after it; with the text below it is centred. Vertically it is centred in both modes.
    if (layoutMode == LAYOUT_BELOW)
        x += (area.width() - fitted.width()) / 2;
    imageRect = QRect(x, leadingInset + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());

    const int cellWidth = maxImageSize.width();
    const int cellHeight = maxImageSize.height();
    int width = cellWidth;
    int height = cellHeight;

    bool first = true;
    // The lines are stacked under the cell, one pixel apart and each one pixel higher than its
    // text. In a cell 120 high with two lines measuring 12, the first covers 120 to 132, the
    // second starts at 134 and the height becomes 147.
    for (auto& line : captionLines) {
        if (!first)
            height += 1;
        first = false;
        const QSize measured = line->computeSize(cellWidth - 10, line->layoutHeightLimit);
        line->setRect(QRect(5, height, cellWidth - 10, measured.height() + 1), -1, -1);
        height += measured.height() + 1;
    }

    const int captionX = imageRect.width() + leadingInset + trailingInset + 1;
    const int columnWidth = textColumnWidth();

    if (captionBox) {
        captionBox->setText(getCaptionText());
        if (layoutMode == LAYOUT_BELOW) {
            if (captionLines.empty())
                height += 2;
            const QSize measured = captionBox->computeSize(cellWidth, -captionMaxLines);
            captionBox->setRect(QRect(0, height, cellWidth, measured.height()), cellWidth, measured.height());
            height += measured.height();
        } else {
            // If a second box shares the column, the caption may take a third of the cell's
            // height, 50 of 150, and otherwise all of it. The lower bound keeps the limit from
            // becoming 0 in a cell under 3 pixels high.
            const QSize measured =
                captionBox->computeSize(columnWidth, secondBox ? std::max(1, cellHeight / 3) : cellHeight);
            const int boxWidth = std::max(measured.width(), minTextWidth);
            captionBox->setRect(QRect(captionX, (cellHeight - measured.height()) / 2, boxWidth, measured.height()),
                                columnWidth, measured.height());
            // The 8 pixels at the right are the same margin that textColumnWidth sets aside; the
            // two have to change together.
            width = std::max(width, captionX + boxWidth + 8);
        }
    }

    if (secondBox) {
        secondBox->setText(getSecondBoxText());
        const bool captionBeside = captionBox && layoutMode == LAYOUT_BESIDE;
        int limit = cellHeight;
        if (captionBeside)
            limit -= captionBox->getRect().height() + 10;
        const QSize measured = secondBox->computeSize(columnWidth, std::max(1, limit));
        const int boxWidth = std::max(measured.width(), minTextWidth);
        int y = (cellHeight - measured.height()) / 2;
        // The caption was centred alone above; now both boxes are centred as a pair with 10 pixels
        // between them. With a cell of 150, a caption of 30 and a second box of 60, the pair takes
        // 100, the caption moves to 25 and the second box starts at 65.
        if (captionBeside) {
            const QRect caption = captionBox->getRect();
            const int captionY = (cellHeight - (measured.height() + caption.height() + 10)) / 2;
            captionBox->setRect(QRect(caption.x(), captionY, caption.width(), caption.height()), columnWidth,
                                caption.height());
            y = captionY + caption.height() + 10;
        }
        secondBox->setRect(QRect(captionX, y, boxWidth, measured.height()), columnWidth, measured.height());
        width = std::max(width, captionX + boxWidth + 8);
    }

    // Storing a size that is not 0 by 0 is what marks the layout as done, so it comes last.
    _size = QSize(width, height);
}

QRect BaseImageDrawer::getFocusFrameRect()
{
    ensureLayout();
    // The same rectangle as focusFrame in draw, but relative to the cell's origin; both have to be
    // changed together. The 1 is taken off because drawRect with a one-pixel pen paints one pixel
    // beyond the width and height.
    const QRect frame = imageRect.adjusted(-frameWidth, -frameWidth, frameWidth, frameWidth);
    return frame.adjusted(-(leadingGap + 2), -(leadingGap + 2), shadowSize + 2 - 1, shadowSize + 2 - 1);
}

// -- drawing -----------------------------------------------------------------------

void BaseImageDrawer::getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    message.clear();
    if (hasThumbnail()) {
        bitmap = &thumbnail;
        isPlaceholder = false;
        return;
    }
    isPlaceholder = true;
    bitmap = nullptr;
    // Without a bitmap the state selects either a picture or a message, and with a message the
    // bitmap stays null. scheduleThumbnail and requestThumbnail rely on that null: they ask for
    // nothing in such a state. THUMBNAIL_OK without a bitmap is a contradiction, hence the
    // assertion.
    switch (thumbnailState) {
    case NO_THUMBNAIL_HERE:
    case THUMBNAIL_PENDING:
        bitmap = &picture(PICTURE_HOURGLASS);
        break;
    case THUMBNAIL_FAILED_INVALID_FILE:
        bitmap = &picture(PICTURE_FAILURE);
        break;
    case THUMBNAIL_MISSING_NO_FILE:
        message = Utils::StringTable::load(205);
        break;
    case THUMBNAIL_FAILED_NOT_PERMITTED:
        message = Utils::StringTable::load(206);
        break;
    case THUMBNAIL_OK:
        SL_ASSERT(false);
    }
}

void BaseImageDrawer::getStatusIcons(std::vector<const QImage*>& icons)
{
    // Needs a known image, since the file status is looked up by its ID. The icons are painted
    // from left to right in this order; offline and missing exclude each other, and the note can
    // join either.
    SL_ASSERT(image.imageID != INVALID_ID);
    icons.clear();
    const Data::ImageGopher::FileStatus status = Data::ImageGopher::getImageFileStatus(image.imageID);
    if (Data::ImageGopher::isFetchableStatus(status))
        icons.push_back(&picture(PICTURE_OFFLINE));
    else if (Data::ImageGopher::isMissing(status))
        icons.push_back(&picture(PICTURE_MISSING));
    if (!image.note.empty())
        icons.push_back(&picture(PICTURE_NOTE));
}

void BaseImageDrawer::draw(QPainter& g, const QPoint& origin, const QRect& clip)
{
    // An exposed area that misses the cell and its margins draws nothing:
    // the repaint's geometry, not the drawer's state.
    if (clip.isEmpty())
        return;
    ensureLayout();
    // Painting needs a panel for the colours and a finished layout. Before setMaxImageSize the
    // layout ends early and leaves imageRect empty, which the next assertion catches.
    SL_ASSERT(container != nullptr);
    SL_ASSERT_MSG(!imageRect.isEmpty(), L"!imageRect.IsEmptyArea()");
    for (TextBox* box : textBoxes)
        SL_ASSERT_MSG(!box->getRect().isEmpty(), L"!textBox->getRect().IsEmptyArea()");
    // A cell on the screen without its thumbnail waits for it; the idle
    // processing asks the album database.
    if (needThumbnail)
        scheduleThumbnail();
    else if (registered)
        promotePendingRequest();

    const PanelColors colours = container->getPanelColors();
    const bool panelHasFocus = container->hasFocus();
    QColor background = colours.background;
    // The drop highlight wins over the selection, so the target of a drag stays recognisable when
    // it is selected too.
    if (getDropHighlighted())
        background = Qt::black;
    else if (getSelected())
        background = panelHasFocus ? colours.selection : colours.inactiveSelection;
    // The panel has filled its own background already; the cell's own
    // colour stays inside the cell (the clip may reach into the margins).
    if (background != colours.background)
        g.fillRect(clip.intersected(QRect(QPoint(0, 0), _size)).translated(origin), background);

    const QImage* bitmap = nullptr;
    bool isPlaceholder = true;
    tstring message;
    getDisplayBitmap(bitmap, isPlaceholder, message);
    const QRect shownRect = imageRect.translated(origin);
    if (bitmap && !isPlaceholder) {
        // imageRect was derived from this very bitmap, so it is painted without scaling.
        g.drawImage(shownRect.topLeft(), *bitmap);
    } else if (bitmap) {
        // A placeholder picture keeps its own size in the middle of the full area: 32 pixels in
        // 100 leave 34 on each side.
        const QSize size = bitmap->deviceIndependentSize().toSize();
        g.drawImage(QPoint(shownRect.x() + (shownRect.width() - size.width()) / 2,
                           shownRect.y() + (shownRect.height() - size.height()) / 2),
                    *bitmap);
    }

    const QRect frame = shownRect.adjusted(-frameWidth, -frameWidth, frameWidth, frameWidth);
    // Used for the placeholder's outline only. With a frame of at most one pixel it is made one
    // smaller, to make up for the extra pixel that drawRect paints.
    QRect reduced = frame;
    if (frameWidth <= 1)
        reduced.setSize(frame.size() - QSize(1, 1));
    if (!isPlaceholder) {
        if (frameWidth > 0)
            Utils::UI::drawFrame(g, frame.left(), frame.top(), frame.left() + frame.width(),
                                 frame.top() + frame.height(), frameWidth, frameWidth, frameWidth, frameWidth,
                                 QColor::fromRgba(frameColor));
        Utils::UI::drawShadow(g, background, frame.x(), frame.y(), frame.width(), frame.height(), shadowSize,
                              leadingGap);
    } else {
        // Without a bitmap there is no shadow, and the outline grows right and down into its room
        // instead. With a frame 100 wide including a border of 1, a shadow of 4 and a gap of 1,
        // the outline is 99 + 2 = 101 wide and covers 102 pixels, which is also the width given to
        // the message text.
        const int grow = shadowSize - leadingGap - 1;
        g.setPen(QPen(Qt::black, 1));
        g.setBrush(Qt::NoBrush);
        g.drawRect(QRect(reduced.topLeft(), reduced.size() + QSize(grow, grow)));
        if (!bitmap && !message.empty()) {
            std::vector<Utils::UI::TextLine> lines;
            const QRect textRect(reduced.topLeft(), reduced.size() + QSize(grow + 1, grow + 1));
            Utils::UI::drawWrappedText(g, message, Utils::UI::FontInfo(messageFace(), 10, 400, true, false), textRect,
                                       QColor(0x80, 0x80, 0x80),
                                       Utils::UI::WRAP_CENTER_LINES | Utils::UI::WRAP_CENTER_VERTICALLY, lines);
        }
    }

    const QRect focusFrame =
        frame.adjusted(-(leadingGap + 2), -(leadingGap + 2), shadowSize + 2 - 1, shadowSize + 2 - 1);
    if (showFocusFrame && getFocused() && panelHasFocus && !getDropHighlighted()) {
        QPen pen(getSelected() ? Qt::white : Qt::black, 1, Qt::DotLine);
        g.setPen(pen);
        g.setBrush(Qt::NoBrush);
        g.drawRect(focusFrame);
    }

    if (image.imageID != INVALID_ID || isFileDrawer()) {
        std::vector<const QImage*> icons;
        if (image.imageID != INVALID_ID || isFileDrawer())
            getStatusIcons(icons);
        if (!icons.empty()) {
            g.save();
            // A row of icons can be wider than a small image, so it is cut off at the focus frame.
            // The clip is intersected with the one already set, and restoring the painter lifts it
            // again before the text boxes are drawn.
            g.setClipRect(QRect(focusFrame.topLeft(), focusFrame.size() + QSize(1, 1)), Qt::IntersectClip);
            int x = shownRect.x() + 1;
            for (const QImage* icon : icons) {
                g.drawImage(QPoint(x, shownRect.y() + 1), *icon);
                x += icon->deviceIndependentSize().toSize().width() + 2;
            }
            g.restore();
        }
    }

    for (TextBox* box : textBoxes)
        box->draw(g, origin, getSelected(), getFocused(), panelHasFocus, getDropHighlighted());
}

// -- the thumbnail -----------------------------------------------------------------

ThumbnailBudget& BaseImageDrawer::budget() const
{
    return thumbnailBudget ? *thumbnailBudget : ThumbnailBudget::shared();
}

void BaseImageDrawer::setThumbnailBudget(ThumbnailBudget* newBudget)
{
    if (newBudget == thumbnailBudget)
        return;
    // The bytes have to go back to the budget that counted them, so the bitmap is dropped before
    // the pointer changes and then stored again under the new budget. The copy keeps the picture
    // alive in between, since dropThumbnail clears the member.
    QImage kept = thumbnail;
    dropThumbnail();
    thumbnailBudget = newBudget;
    if (!kept.isNull())
        storeThumbnail(std::move(kept));
}

void BaseImageDrawer::storeThumbnail(QImage bitmap)
{
    dropThumbnail();
    thumbnail = std::move(bitmap);
    // Shrinking comes before counting, so that the budget is charged for what is really held. At
    // least 1 byte is counted, because 0 in heldBytes means that nothing is registered with the
    // budget.
    scaleThumbnailToFit();
    heldBytes = size_t(std::max<qsizetype>(thumbnail.sizeInBytes(), 1));
    budget().thumbnailStored(this, heldBytes);
}

void BaseImageDrawer::dropThumbnail()
{
    // The amount given back is the one remembered when storing, and a second call gives nothing
    // back. The state and needThumbnail stay as they are; releaseThumbnail is the one that also
    // prepares a new request.
    if (heldBytes != 0)
        budget().thumbnailReleased(this, heldBytes);
    heldBytes = 0;
    thumbnail = QImage();
}

void BaseImageDrawer::scaleThumbnailToFit()
{
    SL_ASSERT_MSG(!thumbnail.isNull(), L"thumbnail.get() != NULL");
    SL_ASSERT_MSG(maxImageSize.width() > 0 && maxImageSize.height() > 0, L"baseSize.Width > 0 && baseSize.Height > 0");
    computeInsets();
    const QSize area(maxImageSize.width() - leadingInset - trailingInset,
                     maxImageSize.height() - leadingInset - trailingInset);
    SL_ASSERT_MSG(area.width() > 0 && area.height() > 0, L"maxImageSize.Width > 0 && maxImageSize.Height > 0");
    const double ratio = screenPixelRatio();
    // The bitmap is fitted in device pixels to stay sharp: an area 100 wide at a ratio of 1.5
    // allows 150. Rounding down keeps it from exceeding the area once it is measured in logical
    // pixels again.
    const QSize deviceArea(int(std::floor(area.width() * ratio)), int(std::floor(area.height() * ratio)));
    const QSize fitted = ImageUtils::fitSize(thumbnail.size(), deviceArea, true, false);
    if (fitted != thumbnail.size())
        thumbnail = thumbnail.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // QPainter draws these two formats fastest, so the conversion is paid once here and not at
    // each paint.
    const QImage::Format fast = thumbnail.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (thumbnail.format() != fast)
        thumbnail.convertTo(fast);
    thumbnail.setDevicePixelRatio(ratio);
    SL_ASSERT_MSG(!thumbnail.isNull(), L"thumbnail.get() != NULL");
    // The frame follows the bitmap's size, so the layout made for the placeholder no longer holds.
    resetLayout();
}

void BaseImageDrawer::startObserving(int32_t imageID)
{
    stopObserving();
    if (imageID == INVALID_ID && !isFileDrawer())
        return;
    // A file drawer that does not know its image hears the answer to its
    // request through its panel's dispatcher, not as an observer of every
    // image.
    if (imageID != INVALID_ID)
        Data::theDataManager.addObserver(this, imageID);
    // Set for a file drawer without an image too, although it is not registered with the data
    // manager. The invalid observedImageID then tells stopObserving that there is nothing to
    // remove.
    observing = true;
    observedImageID = imageID;
}

void BaseImageDrawer::stopObserving()
{
    if (!observing)
        return;
    // The ID stored at registration is used, not the record's, because the record may already name
    // another image.
    if (observedImageID != INVALID_ID)
        Data::theDataManager.removeObserver(this, observedImageID);
    observing = false;
    observedImageID = INVALID_ID;
}

void BaseImageDrawer::setImage(const Data::Image& newImage)
{
    // On a change of image the old bitmap and requests have to go before the record is
    // overwritten: removePendingRequest cancels by the ID in the record. The same image keeps its
    // bitmap, as does a drawer that learns its image ID only now.
    if (!observing || image.imageID != newImage.imageID) {
        if (image.imageID != INVALID_ID && image.imageID != newImage.imageID)
            releaseThumbnail();
        startObserving(newImage.imageID);
    }
    copyRecord(image, newImage);
    onImageSet();
    resetLayout();
    if (needThumbnail && nearView && maxImageSize.width() > 0 && maxImageSize.height() > 0)
        scheduleThumbnail();
    notifyChanged();
}

void BaseImageDrawer::setThumbnail(const Data::Image& newImage, const QImage& bitmap, ThumbnailState state)
{
    if (!observing || image.imageID != newImage.imageID) {
        releaseThumbnail();
        startObserving(newImage.imageID);
    }
    copyRecord(image, newImage);
    onImageSet();
    // Storing shrinks the bitmap to the cell, so a caller that passes one must have set the cell
    // size. Without a bitmap the old one is dropped, and the state decides what is shown instead.
    if (!bitmap.isNull())
        storeThumbnail(bitmap);
    else
        dropThumbnail();
    thumbnailState = state;
    // The question counts as answered even after a failure, so painting does not ask for a failed
    // image over and over.
    needThumbnail = false;
    removePendingRequest();
    // A final answer ends the wait for a job of this drawer's own.
    if (thumbnailRequestID != INVALID_ID && state != THUMBNAIL_PENDING)
        dropRequestID(false);
    resetLayout();
    notifyChanged();
}

void BaseImageDrawer::releaseThumbnail()
{
    // Puts the drawer back to where it asks for its bitmap at the next opportunity, such as a
    // paint. No layout is reset and no change is notified here; that is left to the callers.
    dropThumbnail();
    thumbnailState = NO_THUMBNAIL_HERE;
    needThumbnail = true;
    if (thumbnailRequestID != INVALID_ID)
        dropRequestID(false);
    removePendingRequest();
}

void BaseImageDrawer::releaseForBudget()
{
    const QSize before = _size;
    releaseThumbnail();
    resetLayout();
    // The panel hears of it only if the cell had been laid out and its size really changes. That
    // can happen with the text beside the image, where the column moves with the image's width.
    if (before != QSize(0, 0) && getSize() != before)
        notifyChanged();
}

void BaseImageDrawer::scheduleThumbnail()
{
    if (!needThumbnail)
        return;
    const QImage* bitmap = nullptr;
    bool isPlaceholder = true;
    tstring message;
    getDisplayBitmap(bitmap, isPlaceholder, message);
    // Only the hourglass states lead to a request. The others already have a final answer, and
    // needThumbnail is cleared for them as well, so that they are not examined again at each
    // paint.
    if (bitmap && !hasThumbnail() && (thumbnailState == NO_THUMBNAIL_HERE || thumbnailState == THUMBNAIL_PENDING)) {
        SL_ASSERT(image.imageID != INVALID_ID);
        Thumbnails::thePendingFileImages.requestImage(image.imageID, this);
        registered = true;
    }
    needThumbnail = false;
}

void BaseImageDrawer::requestThumbnail()
{
    if ((thumbnailState != NO_THUMBNAIL_HERE && thumbnailState != THUMBNAIL_PENDING)
        || thumbnailRequestID != INVALID_ID)
        return;
    const QImage* bitmap = nullptr;
    bool isPlaceholder = true;
    tstring message;
    getDisplayBitmap(bitmap, isPlaceholder, message);
    if (!bitmap) {
        needThumbnail = false;
        return;
    }
    SL_ASSERT(image.imageID != INVALID_ID);
    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder holder;
    int32_t requestID = INVALID_ID;
    // Either the answer is there at once, with an invalid request ID, or the state is pending and
    // the ID names the job to wait for.
    Data::theDataManager.getThumbnail(image.imageID, state, holder, requestID, false);
    needThumbnail = false;
    if (state == THUMBNAIL_PENDING) {
        SL_ASSERT(requestID != INVALID_ID);
        // The drawer now waits for a job of its own, so its place in the registry is given up. The
        // waiter added here is matched by the dropWaiter in dropRequestID or
        // takeThumbnailRequestID.
        removePendingRequest();
        thumbnailRequestID = requestID;
        ThumbnailRequests::addWaiter(requestID);
        thumbnailState = THUMBNAIL_PENDING;
    } else {
        SL_ASSERT(requestID == INVALID_ID);
        setThumbnail(image, holder ? *holder : QImage(), state);
    }
}

void BaseImageDrawer::promotePendingRequest()
{
    Thumbnails::thePendingFileImages.requestImage(image.imageID, this, true);
}

void BaseImageDrawer::removePendingRequest()
{
    if (!registered)
        return;
    registered = false;
    // Cancels by the ID in the record, so this has to run while the record still names the image
    // that was requested.
    if (image.imageID != INVALID_ID)
        Thumbnails::thePendingFileImages.cancelImageRequest(image.imageID, this);
}

void BaseImageDrawer::onThumbnailQueued(int32_t requestID)
{
    // The registry has turned the registration into a job, so there is nothing left to cancel
    // there. A repeated call with the same ID stops at the next check, which keeps the drawer from
    // being counted twice. If it waits for job 7 and hears of job 9, it leaves 7 before joining 9.
    registered = false;
    if (thumbnailRequestID == requestID)
        return;
    if (thumbnailRequestID != INVALID_ID)
        dropRequestID(false);
    thumbnailRequestID = requestID;
    ThumbnailRequests::addWaiter(requestID);
    if (!hasThumbnail())
        thumbnailState = THUMBNAIL_PENDING;
}

void BaseImageDrawer::dropRequestID(bool answered)
{
    const int32_t id = thumbnailRequestID;
    // Cleared before the calls below, so that a nested call finds nothing left to drop and the
    // waiter is not removed twice.
    thumbnailRequestID = INVALID_ID;
    if (id != INVALID_ID) {
        onRequestDropped(id);
        ThumbnailRequests::dropWaiter(id, answered);
    }
}

int32_t BaseImageDrawer::takeThumbnailRequestID()
{
    // Hands the job over to the caller, who then has to cancel it; INVALID_ID means that there was
    // none.
    const int32_t id = thumbnailRequestID;
    if (id != INVALID_ID) {
        thumbnailRequestID = INVALID_ID;
        onRequestDropped(id);
        // The panel cancels it with the others it collects.
        ThumbnailRequests::dropWaiter(id, true);
        // No answer comes for a cancelled job: a drawer that stays (the
        // thumbnail size changed) asks again at its next layout or paint.
        if (!hasThumbnail()) {
            if (thumbnailState == THUMBNAIL_PENDING)
                thumbnailState = NO_THUMBNAIL_HERE;
            needThumbnail = true;
        }
    }
    return id;
}

void BaseImageDrawer::withdrawRequests()
{
    // Has to be read before the two calls below clear it. Only a drawer that was waiting is set to
    // ask again, so a failed image is not retried just because its cell left the view.
    const bool waited = registered || thumbnailRequestID != INVALID_ID;
    removePendingRequest();
    if (thumbnailRequestID != INVALID_ID)
        dropRequestID(false);
    if (waited && !hasThumbnail()) {
        if (thumbnailState == THUMBNAIL_PENDING)
            thumbnailState = NO_THUMBNAIL_HERE;
        needThumbnail = true;
    }
}

void BaseImageDrawer::setNearView(bool near)
{
    if (near == nearView)
        return;
    nearView = near;
    if (near) {
        budget().cameNear(this);
        // Without a cell size or an image there is nothing to ask for yet; setMaxImageSize and
        // setImage ask later, once the drawer is near.
        if (needThumbnail && maxImageSize.width() > 0 && maxImageSize.height() > 0
            && (image.imageID != INVALID_ID || isFileDrawer()))
            scheduleThumbnail();
    } else {
        // Requests end when the cell leaves, but a bitmap stays, and the budget is told that this
        // one is now out of view.
        withdrawRequests();
        if (hasThumbnail())
            budget().leftView(this);
    }
}

bool BaseImageDrawer::acceptsBitmapNotice() const
{
    if (maxImageSize.width() <= 0 || maxImageSize.height() <= 0)
        return false;
    // A drawer that holds a bitmap accepts a new one even far from the view, because it would
    // otherwise go on showing the old picture.
    return nearView || registered || thumbnailRequestID != INVALID_ID || hasThumbnail();
}

void BaseImageDrawer::onImageChanged(const Data::Image& notified, const std::vector<Data::DataManager::ImgInstInfo>&,
                                     ThumbnailState state, const QImage* bitmap,
                                     const std::vector<int32_t>* requestIDs)
{
    if (image.imageID != INVALID_ID && image.imageID != notified.imageID)
        return;
    // One notice can answer several requests, so the drawer looks for its own ID in the list.
    if (thumbnailRequestID != INVALID_ID && requestIDs
        && std::find(requestIDs->begin(), requestIDs->end(), thumbnailRequestID) != requestIDs->end()) {
        // The answer to this drawer's own job (still counted as waiting
        // below).
        const int32_t answered = thumbnailRequestID;
        dropRequestID(true);
        if (image.imageID == INVALID_ID) {
            if (notified.imageID == INVALID_ID) {
                onUncataloguedAnswer(state);
                return;
            }
            // The ID is entered and observed before the notice is taken. Otherwise setThumbnail
            // would see a different image and start by releasing everything.
            image.imageID = notified.imageID;
            startObserving(notified.imageID);
        }
        (void)answered;
        // dropRequestID has already cleared the request ID, so acceptsBitmapNotice can no longer
        // see the wait; the last argument carries that knowledge on.
        takeNotice(notified, state, bitmap, true);
        return;
    }
    if (image.imageID == INVALID_ID)
        return;
    takeNotice(notified, state, bitmap, false);
}

void BaseImageDrawer::takeNotice(const Data::Image& notified, ThumbnailState state, const QImage* bitmap,
                                 bool ownAnswer)
{
    if (checkFileRevision(notified))
        return;
    if (state == THUMBNAIL_FAILED_NOT_PERMITTED && !isFileDrawer())
        return;
    // The value -1 is handled as a notice without news of the thumbnail: the record is refreshed
    // and the bitmap stays.
    if (int32_t(state) == -1) {
        setImage(notified);
        return;
    }
    // A thumbnail that nobody here waits for is left to the drawers near
    // the view: it would only cost memory.
    if (bitmap && !bitmap->isNull() && !ownAnswer && !acceptsBitmapNotice()) {
        setImage(notified);
        return;
    }
    if (maxImageSize.width() <= 0 || maxImageSize.height() <= 0) {
        // Not laid out yet: it cannot be shrunk; it is asked for later.
        setImage(notified);
        return;
    }
    setThumbnail(notified, bitmap ? *bitmap : QImage(), state);
}

// -- captions ------------------------------------------------------------------------

void BaseImageDrawer::makeCaptionBox(bool multiLine)
{
    // There can be one caption box only. It is not entered in textBoxes here, so
    // rebuildTextBoxList has to follow.
    SL_ASSERT_MSG(!captionBox, L"captionBox == NULL");
    captionBox = std::make_unique<TextBox>(this, CAPTION_TEXT_BOX);
    captionBox->editable = true;
    captionBox->centered = true;
    captionBox->font = captionFont;
    captionBox->boxMarginX = 1;
    captionBox->boxMarginY = 2;
    captionBox->maxChars = 255;
    captionBox->multiLine = multiLine;
    captionBox->newlineNeedsShift = multiLine;
}

void BaseImageDrawer::prepareCaptionLines(int count)
{
    setNumCaptionLines(count);
    for (size_t i = 0; i < captionLines.size(); ++i) {
        TextBox& line = *captionLines[i];
        // Lines kept from an earlier call may still carry a height limit or bitmap, so these are
        // reset for old and new lines alike. The colours alternate, starting with the even one for
        // the first line.
        line.fillBackground = true;
        line.backgroundColor = QColor::fromRgb(i % 2 == 0 ? CAPTION_LINE_EVEN : CAPTION_LINE_ODD);
        line.layoutHeightLimit = -1;
        line.bitmap = nullptr;
    }
}

tstring BaseImageDrawer::typeLine(const std::filesystem::path& fileName)
{
    ImageFileFormat format = FMT_UNCHANGED;
    tstring name;
    // A file whose format is not recognised leaves the name empty and gets the general text from
    // the string table.
    if (ImageUtils::getFileFormat(fileName, format) && format != FMT_UNCHANGED)
        name = ImageUtils::getFileFormatName(format);
    if (name.empty())
        name = Utils::StringTable::load(403);
    SL_ASSERT_MSG(name.size() < 20, L"str2.GetLength() < MAX_IMAGE_FORMAT_NAME");
    return Utils::formatted(Utils::StringTable::get(426), name.c_str());
}

void BaseImageDrawer::getTextBoxColors(int textBoxID, TextBoxColors& colors)
{
    DrawableItem::getTextBoxColors(textBoxID, colors);
    // IDs from FIRST_CAPTION_LINE upwards belong to the caption lines. They fill their own
    // background, so their text is black whatever colour the base class chose.
    if (textBoxID >= FIRST_CAPTION_LINE)
        colors.text = Qt::black;
}
