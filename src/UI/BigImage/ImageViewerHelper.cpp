/*
 * Fetches one image's bitmaps for an owner window and handles its zoom, scrolling, selection,
 * cursor, keys, mouse and painting. Bitmaps come in through updateImages and OnBitmapReady, which
 * ask the reader and store the answer in picture. Input handlers change the zoom, the scroll
 * position or the selection; layout changes go through recalcLayout, which clamps the scroll
 * position and tells the owner, so that it can repaint through paint. Layout and hit tests count
 * in device pixels, the selection in full-size image pixels, and mouse points arrive in logical
 * pixels.
 */
#include "UI/BigImage/ImageViewerHelper.h"

#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Images/FontInfo.h"
#include "Images/MiscUIUtils.h"
#include "UI/BigImage/ViewerPictures.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

using Images::BitmapsReader;
using Images::ZoomSpec;

namespace {

constexpr uint32_t IDS_READING = 10054;
constexpr uint32_t IDS_INVALID_FILE = 10021;
constexpr uint32_t IDS_NOT_AVAILABLE = 10055;
constexpr uint32_t IDS_DAMAGED = 14354;
constexpr uint32_t IDS_OLD_VERSION = 10056;
constexpr uint32_t IDS_UNKNOWN = 403;
constexpr int MESSAGE_GAP = 20; // between the reading picture and the text

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isScrollKey(int key)
{
    return isArrow(key) || key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home ||
           key == Qt::Key_End;
}

// The zoom key of a key press, if it is one. The main keyboard's "=", "-"
// and "8" keys stand for the keypad's "+", "-" and "*".
bool zoomKeyOf(int key, bool keypad, ImageViewerHelper::ZoomKey& zoomKey)
{
    switch (key) {
    case Qt::Key_Insert:
        zoomKey = ImageViewerHelper::ZOOM_KEY_100;
        return true;
    // zoomKey is written even when the result is false, as for the main keyboard's 0, so a caller
    // must look at the result first.
    case Qt::Key_0:
        zoomKey = ImageViewerHelper::ZOOM_KEY_100;
        return keypad;
    // The asterisk counts wherever it is typed, the 8 only on the main keyboard.
    case Qt::Key_Asterisk:
    case Qt::Key_8:
        zoomKey = ImageViewerHelper::ZOOM_KEY_FIT;
        return key == Qt::Key_Asterisk || !keypad;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomKey = ImageViewerHelper::ZOOM_KEY_IN;
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomKey = ImageViewerHelper::ZOOM_KEY_OUT;
        return true;
    default:
        return false;
    }
}

// Scales a coordinate between two sizes without overflowing: a 65535-pixel
// side at 800 % does not fit 32 bits once multiplied.
int scaled(int value, int to, int from)
{
    // The division truncates: view column 799 of an 800-pixel view of a 400-pixel image gives 799
    // * 400 / 800 = 399. An empty source size gives 0 instead of a division by zero.
    return from == 0 ? 0 : static_cast<int>(int64_t(value) * to / from);
}

double distance(QPoint a, QPoint b)
{
    return std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
}

// Moves the centre to the origin and divides each axis by its radius, so the border lies at 1. In
// a 10 x 20 rectangle at (0, 0) the point (5, 20) gives 0 + 1 = 1 and still counts as inside. An
// empty rectangle holds no point, which also covers the shrunken inner rectangle that hitTest
// makes of a tiny selection.
bool insideEllipse(const QRect& r, QPoint p)
{
    if (r.width() <= 0 || r.height() <= 0)
        return false;
    const double rx = r.width() / 2.0;
    const double ry = r.height() / 2.0;
    const double dx = (p.x() - (r.x() + rx)) / rx;
    const double dy = (p.y() - (r.y() + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}

bool isCursorWait()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && (cursor->shape() == Qt::WaitCursor || cursor->shape() == Qt::BusyCursor);
}

} // namespace

// The constructor already calls back into the owner: recalcLayout asks for its widget and reports
// through onZoomChanged, so the owner must be able to answer both. The reader may be null;
// getReader then finds one.
ImageViewerHelper::ImageViewerHelper(ImageViewer* owner, Images::BitmapsReader* reader)
    : owner(owner), reader(reader)
{
    SL_ASSERT(owner != nullptr);
    panningTimer.setInterval(PANNING_PERIOD_MS);
    QObject::connect(&panningTimer, &QTimer::timeout, [this] { OnTimer(); });
    reset();
    recalcLayout(QPoint(-1, -1));
    // Set after recalcLayout, which may have chosen another default cursor.
    cursorType = defaultCursorType;
    readingPicture = ViewerPictures::readingPicture();
    Data::theMediasManager.addObserver(this);
}

// The manager holds a pointer to this object, so the registration must end here. The timer's
// connection needs no such step, as it ends with panningTimer itself.
ImageViewerHelper::~ImageViewerHelper()
{
    Data::theMediasManager.removeObserver(this);
}

Images::BitmapsReader& ImageViewerHelper::getReader()
{
    // Without a reader from the constructor the shared one is looked up at first use and kept.
    if (!reader)
        reader = &Data::theBitmapsReader();
    return *reader;
}

QWidget* ImageViewerHelper::window() const
{
    return owner->getCWnd();
}

double ImageViewerHelper::devicePixelRatio() const
{
    QWidget* widget = window();
    return widget ? widget->devicePixelRatioF() : 1.0;
}

// Rounds each coordinate by itself: at a ratio of 1.5 the point (101, 10) becomes (152, 15).
QPoint ImageViewerHelper::toDevice(QPoint point) const
{
    const double ratio = devicePixelRatio();
    return QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio));
}

// The outer size of the window: a scroll area's with its bars.
QSize ImageViewerHelper::getWindowSize() const
{
    QWidget* widget = window();
    if (!widget)
        return QSize(0, 0);
    QSize size = widget->size();
    // This is the viewport's size as if no scroll bars were shown. recalcLayout takes the bars off
    // itself; starting from the present viewport would make the result depend on the bars of the
    // previous layout.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        size = area->maximumViewportSize();
    const double ratio = widget->devicePixelRatioF();
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

QSize ImageViewerHelper::zoomedSize() const
{
    if (picture.fullSize.isEmpty())
        return QSize(0, 0);
    // A fit has no size until the window has one. Callers take the empty size as "nothing to lay
    // out yet".
    if (zoomLevel.type == ZoomSpec::ZOOM_FIT && zoomLevel.clientDimensions.isEmpty())
        return QSize(0, 0);
    return zoomLevel.getZoomedSize(picture.fullSize);
}

// Drops the image, its picture, the scroll position and the selection, but keeps the zoom and the
// default cursor. The owner is not told.
void ImageViewerHelper::reset()
{
    curImage.clear();
    picture = Picture();
    scrollPos = QPoint(0, 0);
    selectionActive = false;
    selectionElliptical = false;
    selectionFixed = true;
    selectionRect = QRect(0, 0, 0, 0);
    dragging = false;
    // The selection cursor must not outlive the selection mode, since OnSetCursor asserts that the
    // mode is on.
    if (cursorType == CURSOR_SELECTION)
        cursorType = defaultCursorType;
}

void ImageViewerHelper::loadZoom(const Preferences& node)
{
    zoomLevel.load(node);
    // A stored percent may be outside the range that setZoom asserts, so it is brought into 1 to
    // MAX_PERCENT.
    zoomLevel.percent = std::clamp(zoomLevel.percent, 1, MAX_PERCENT);
}

void ImageViewerHelper::saveZoom(const Preferences& node) const
{
    zoomLevel.save(node);
}

void ImageViewerHelper::setPicture(Picture newPicture)
{
    picture = std::move(newPicture);
    recalcLayout(QPoint(-1, -1));
}

// ---- reading ----

void ImageViewerHelper::updateImages(bool wait)
{
    if (curImage.isEmpty())
        defaultCursorType = CURSOR_ARROW;
    ViewedImage prev, cur, next;
    owner->getImagesToRead(prev, cur, next);
    SL_ASSERT_MSG(curImage.imageID == cur.imageID, L"curImage.imageID == imageID");
    SL_ASSERT_MSG(curImage.imageID != Data::INVALID_ID || curImage.imagePath == cur.imagePath,
                  L"(curImage.imageID != INVALID_ID) || (curImage.imagePath.compare(imagePath) == 0)");
    // A fitted picture needs the window's size: without a window nothing is
    // asked yet, and the first size change asks again.
    zoomLevel.clientDimensions = getWindowSize();
    const bool nothingToRead = cur.isEmpty() && prev.isEmpty() && next.isEmpty();
    if (nothingToRead || (zoomLevel.type == ZoomSpec::ZOOM_FIT && zoomLevel.clientDimensions.isEmpty())) {
        recalcLayout(QPoint(-1, -1));
        return;
    }
    BitmapsReader& bitmaps = getReader();
    const bool wantsFull = owner->wantsFullBitmap();
    // What was asked for. getBitmap can fill in the id of an image known by path alone, and
    // reportFoundID notices that by comparing with these copies.
    const ViewedImage oldCur = cur, oldPrev = prev, oldNext = next;
    {
        // The lock spans the three requests and the first fetch, so no other thread that takes it
        // can come in between.
        Utils::Synchronize::Locker lock(bitmaps);
        // The current image is asked for ahead of its neighbours. The null arguments take no
        // bitmap out here; the current one is collected below.
        for (ViewedImage* image : {&cur, &prev, &next}) {
            if (image->isEmpty())
                continue;
            bitmaps.getBitmap(this, image->imageID, image->imagePath, zoomLevel, nullptr, nullptr, nullptr, false,
                              false, wantsFull);
        }
        if (!cur.isEmpty()) {
            // Marks the one call during which onMediaPrompt repaints the window at once.
            requesting = true;
            // Filled apart and moved in as a whole, so a paint that happens during the call still
            // finds the previous picture complete.
            Picture fetched;
            fetched.state = bitmaps.getBitmap(this, cur.imageID, cur.imagePath, zoomLevel, &fetched.fullSize,
                                              owner->wantsFullBitmap() ? &fetched.fullBitmap : nullptr,
                                              &fetched.zoomedBitmap, true, false, wantsFull);
            requesting = false;
            picture = std::move(fetched);
        }
        recalcLayout(QPoint(-1, -1));
    }
    // The waiting fetch runs after the lock is released. Holding the lock while waiting would shut
    // out a thread that needs it to finish the bitmap.
    if (wait && !cur.isEmpty() && !BitmapsReader::isFinalState(picture.state)) {
        Picture fetched;
        fetched.state = bitmaps.getBitmap(this, cur.imageID, cur.imagePath, zoomLevel, &fetched.fullSize,
                                          owner->wantsFullBitmap() ? &fetched.fullBitmap : nullptr,
                                          &fetched.zoomedBitmap, false, true, wantsFull);
        picture = std::move(fetched);
        recalcLayout(QPoint(-1, -1));
    }
    // The owner hears of found ids last, with the lock released and the new picture in place.
    reportFoundID(oldCur.imageID, cur, true);
    reportFoundID(oldNext.imageID, next, false);
    reportFoundID(oldPrev.imageID, prev, false);
}

// An id may only go from INVALID_ID to a found one; any other change fails the assertion. For the
// current image curImage is updated before the owner is told, because updateImages asserts that
// the two agree.
void ImageViewerHelper::reportFoundID(int32_t oldID, const ViewedImage& found, bool isCurrent)
{
    if (found.imageID == oldID)
        return;
    SL_ASSERT_MSG(oldID == Data::INVALID_ID, L"oldImageID == INVALID_ID");
    if (isCurrent)
        curImage.imageID = found.imageID;
    owner->onImageIDFound(found.imageID, found.imagePath);
}

// Fetches again without waiting and returns true only when the picture differs from the one held.
// Once the state is final the reader is not asked any more.
bool ImageViewerHelper::OnBitmapReady()
{
    if (curImage.isEmpty())
        return false;
    if (zoomLevel.type == ZoomSpec::ZOOM_FIT && zoomLevel.clientDimensions.isEmpty())
        return false;
    bool changed = false;
    // A copy, so that an id filled in by getBitmap can still be compared with the old one in
    // curImage.
    ViewedImage cur = curImage;
    if (!BitmapsReader::isFinalState(picture.state)) {
        BitmapsReader& bitmaps = getReader();
        Utils::Synchronize::Locker lock(bitmaps);
        // The bitmaps are shared, so a provisional picture (a preview, the
        // fitted picture before the full size) is taken as well.
        Picture fetched;
        fetched.state = bitmaps.getBitmap(this, cur.imageID, cur.imagePath, zoomLevel, &fetched.fullSize,
                                          owner->wantsFullBitmap() ? &fetched.fullBitmap : nullptr,
                                          &fetched.zoomedBitmap, false, false, owner->wantsFullBitmap());
        // The bitmaps are compared as pointers: a new bitmap of equal size counts as a change,
        // while the same answer again causes no layout and no repaint.
        if (fetched.state != picture.state || fetched.zoomedBitmap != picture.zoomedBitmap ||
            fetched.fullSize != picture.fullSize) {
            picture = std::move(fetched);
            recalcLayout(QPoint(-1, -1));
            changed = true;
        }
    }
    reportFoundID(curImage.imageID, cur, true);
    return changed;
}

// ---- geometry ----

void ImageViewerHelper::recalcLayout(QPoint oldScrollPosition)
{
    // Remembered so that paint can tell whether the layout still fits the window.
    windowSize = getWindowSize();
    // Must be set before zoomedSize is called, which computes a fitted picture from it.
    zoomLevel.clientDimensions = windowSize;
    QSize available = windowSize;
    const QSize zoomed = zoomedSize();
    if (zoomed.isEmpty()) {
        scrollArea = windowSize;
    } else {
        if (owner->usesScrollBars()) {
            QWidget* widget = window();
            const int bar = widget ? qRound(widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                          widget) *
                                            widget->devicePixelRatioF())
                                   : 0;
            // Each bar takes room from the other direction and may so call for the second bar.
            // With 17-pixel bars, a 790 x 700 picture in an 800 x 600 window fits in width, but
            // the vertical bar leaves 783, so a horizontal one follows and 783 x 583 remains. The
            // flag keeps the horizontal bar from being taken off twice.
            bool heightReduced = false;
            if (available.width() < zoomed.width()) {
                available.rheight() -= bar;
                heightReduced = true;
            }
            if (available.height() < zoomed.height()) {
                available.rwidth() -= bar;
                if (!heightReduced && available.width() < zoomed.width())
                    available.rheight() -= bar;
            }
        }
        // At least as large as the room available, so a smaller picture has space around it, in
        // which getImageRect centres it.
        scrollArea = QSize(std::max(zoomed.width(), available.width()), std::max(zoomed.height(), available.height()));
    }
    // A window smaller than a scroll bar would otherwise give a negative size.
    clientSize = available.expandedTo(QSize(0, 0));
    // In the 790 x 700 example the limits are 790 - 783 = 7 and 700 - 583 = 117.
    const int maxX = std::max(0, scrollArea.width() - clientSize.width());
    const int maxY = std::max(0, scrollArea.height() - clientSize.height());
    // Callers may store any scroll position before calling, since it is brought into range here.
    scrollPos = QPoint(std::clamp(scrollPos.x(), 0, maxX), std::clamp(scrollPos.y(), 0, maxY));
    // The clamped position is never negative, so the argument (-1, -1) cannot match and forces the
    // notice. A scroll passes its old position, and one that is already at the edge ends here
    // silently.
    if (scrollPos == oldScrollPosition)
        return;
    // The hand is the default only while there is something to scroll. cursorType itself follows
    // at the next updateCursor.
    if (window())
        defaultCursorType = (maxX > 0 || maxY > 0) ? CURSOR_PAN : CURSOR_ARROW;
    owner->onZoomChanged(oldScrollPosition);
}

// The rectangle is in scroll-area coordinates; subtract scrollPos to get client ones. A picture
// 400 wide in an area 801 wide starts at 401 / 2 = 200.
QRect ImageViewerHelper::getImageRect() const
{
    const QSize zoomed = zoomedSize();
    const int x = zoomed.width() < scrollArea.width() ? (scrollArea.width() - zoomed.width()) / 2 : 0;
    const int y = zoomed.height() < scrollArea.height() ? (scrollArea.height() - zoomed.height()) / 2 : 0;
    return QRect(QPoint(x, y), zoomed);
}

// The full-size pixel under a device point of the client area, clamped
// onto the image. The column right of the image and the row below it are
// outside: they would map one pixel past the last.
QPoint ImageViewerHelper::mapToFull(QPoint devicePoint, bool& onImage) const
{
    const QRect image = getImageRect();
    // From client to scroll-area to picture coordinates. With a 4000-pixel image shown 1000 wide
    // from x = 100 and no scrolling, client x 600 gives 500, and 500 * 4000 / 1000 = 2000.
    const QPoint p = devicePoint + scrollPos - image.topLeft();
    // Decided before the clamping, so the caller learns that the point was outside and still gets
    // the nearest pixel.
    onImage = !image.isEmpty() && p.x() >= 0 && p.y() >= 0 && p.x() < image.width() && p.y() < image.height();
    if (image.isEmpty())
        return QPoint(0, 0);
    const int x = std::clamp(p.x(), 0, image.width() - 1);
    const int y = std::clamp(p.y(), 0, image.height() - 1);
    return QPoint(scaled(x, picture.fullSize.width(), image.width()),
                  scaled(y, picture.fullSize.height(), image.height()));
}

// bitmapPoint is written even when the result is false: the nearest pixel of the picture, or (0,
// 0) when there is no picture.
bool ImageViewerHelper::clientToBitmap(QPoint point, QPoint& bitmapPoint) const
{
    bool onImage = false;
    bitmapPoint = mapToFull(toDevice(point), onImage);
    return onImage;
}

// For a fitted picture this is the percent that the fit comes to, so the zoom-in and zoom-out keys
// step from what is on screen.
int ImageViewerHelper::currentPercent() const
{
    if (picture.fullSize.isEmpty())
        return zoomLevel.percent;
    if (zoomLevel.type == ZoomSpec::ZOOM_FIT && zoomLevel.clientDimensions.isEmpty())
        return 100;
    return zoomLevel.getPercent(picture.fullSize);
}

// A percent other than 0 wins and the key is then ignored. The image pixel under the anchor is
// noted, the zoom changed, and the view scrolled to bring that pixel back under the anchor; (-1,
// -1) stands for the middle of the client area. Callers must check first that there is a zoomed
// bitmap.
void ImageViewerHelper::setZoom(int percent, ZoomKey key, QPoint anchor)
{
    SL_ASSERT_MSG(picture.zoomedBitmap != nullptr, L"zoomedBitmap.get() != NULL");
    const QPoint deviceAnchor =
        anchor == QPoint(-1, -1) ? QPoint(clientSize.width() / 2, clientSize.height() / 2) : toDevice(anchor);
    bool onImage = false;
    // Has to come before the zoom changes, because mapToFull works with the present layout.
    const QPoint fullAnchor = mapToFull(deviceAnchor, onImage);

    ZoomSpec zoom = zoomLevel;
    if (percent != 0) {
        SL_ASSERT_MSG(percent >= 1 && percent <= MAX_PERCENT,
                      L"percent >= 1 && percent <= (UINT) ZOOM_LEVELS[NUM_ZOOM_LEVELS-1]");
        zoom.type = ZoomSpec::ZOOM_PERCENT;
        zoom.percent = percent;
    } else {
        const int current = currentPercent();
        zoom.type = ZoomSpec::ZOOM_PERCENT;
        switch (key) {
        case ZOOM_KEY_100:
            zoom.percent = 100;
            break;
        case ZOOM_KEY_FIT:
            zoom.type = ZoomSpec::ZOOM_FIT;
            break;
        case ZOOM_KEY_IN:
            zoom.percent = MAX_PERCENT;
            // Both loops rely on ZOOM_LEVELS rising. If the levels were 50, 100 and 200 and the
            // current percent 75, this one would stop at 100, the first above, and the one below
            // would end at 50, the last beneath. At or past the top level MAX_PERCENT stays.
            for (int level : ZOOM_LEVELS)
                if (level > current) {
                    zoom.percent = level;
                    break;
                }
            break;
        case ZOOM_KEY_OUT:
            zoom.percent = ZOOM_LEVELS[0];
            for (int level : ZOOM_LEVELS)
                if (level < current)
                    zoom.percent = level;
            break;
        }
    }
    // An unchanged zoom also leaves the scroll position alone, whatever the anchor.
    if (zoom == zoomLevel)
        return;
    zoomLevel = zoom;
    // Fetches the picture for the new zoom and lays it out, which zoomedSize below depends on. The
    // full size may be unknown afterwards, and then there is nothing to anchor.
    updateImages(false);
    const QSize zoomed = zoomedSize();
    if (picture.fullSize.isEmpty() || zoomed.isEmpty())
        return;
    const QPoint position(scaled(fullAnchor.x(), zoomed.width(), picture.fullSize.width()),
                          scaled(fullAnchor.y(), zoomed.height(), picture.fullSize.height()));
    // If the anchor pixel is 1000 of 4000 and the picture is now 2000 wide, it lies at 500; with
    // the anchor at client x 300 the scroll position becomes 200. recalcLayout then brings it into
    // range.
    scrollPos = position - deviceAnchor;
    recalcLayout(QPoint(-1, -1));
}

// Handing over the old position tells the owner that this is a pure scroll, and nothing is
// reported when clamping leaves the position where it was.
void ImageViewerHelper::scrollTo(QPoint position)
{
    const QPoint old = scrollPos;
    scrollPos = position;
    recalcLayout(old);
}

// ---- selection ----

void ImageViewerHelper::setSelectionMode(bool active, bool elliptical, bool fixed)
{
    selectionActive = active;
    selectionElliptical = elliptical;
    selectionFixed = fixed;
    // Every call empties the selection, even one that repeats the present mode; its corner stays
    // where it was.
    selectionRect.setSize(QSize(0, 0));
    // The selection's cursor goes with the selection.
    if (!active && cursorType == CURSOR_SELECTION)
        cursorType = defaultCursorType;
}

// The rectangle, in full-size pixels, is stored as given, without clamping and without a notice to
// the owner.
void ImageViewerHelper::setSelectionRect(const QRect& rect)
{
    SL_ASSERT(selectionActive);
    selectionRect = rect;
}

// Of a selection that reaches beyond the picture (an owner set it so, or
// the picture changed under it), only the part on the picture is shown.
QRect ImageViewerHelper::getZoomedSelectionRect() const
{
    const QRect image = getImageRect();
    const QSize full = picture.fullSize;
    const int fullLeft = std::clamp(selectionRect.x(), 0, full.width());
    const int fullTop = std::clamp(selectionRect.y(), 0, full.height());
    // Clamped from the left edge upward, so the width cannot become negative when the selection
    // lies wholly off the picture.
    const int fullRight = std::clamp(selectionRect.x() + selectionRect.width(), fullLeft, full.width());
    const int fullBottom = std::clamp(selectionRect.y() + selectionRect.height(), fullTop, full.height());
    // The edges are scaled, not the width. For a 4000-pixel image shown 1000 wide, a selection
    // from 401 to 411 runs from 100 to 102. The result is in scroll-area coordinates, like
    // getImageRect.
    const int left = scaled(fullLeft, image.width(), full.width());
    const int top = scaled(fullTop, image.height(), full.height());
    const int right = scaled(fullRight, image.width(), full.width());
    const int bottom = scaled(fullBottom, image.height(), full.height());
    return QRect(image.x() + left, image.y() + top, right - left, bottom - top);
}

// The point is in scroll-area coordinates, so callers add scrollPos to a client point first.
int ImageViewerHelper::hitTest(QPoint p) const
{
    const QRect r = getZoomedSelectionRect();
    const int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    if (selectionElliptical) {
        // An ellipse's border is the ring between one grown by the tolerance and one shrunk by a
        // pixel. It has just two handles: the nearer of the top-left and bottom-right corners is
        // taken, the latter on a tie.
        const QRect outer(left - HIT_TOLERANCE, top - HIT_TOLERANCE, r.width() + 2 * HIT_TOLERANCE,
                          r.height() + 2 * HIT_TOLERANCE);
        const QRect inner(left + 1, top + 1, r.width() - 2, r.height() - 2);
        const bool inInner = insideEllipse(inner, p);
        if (insideEllipse(outer, p) && !inInner)
            return distance(p, QPoint(right, bottom)) <= distance(p, QPoint(left, top)) ? HIT_BOTTOM_RIGHT
                                                                                        : HIT_TOP_LEFT;
        return inInner ? HIT_INSIDE : HIT_OUTSIDE;
    }
    // The nearest corner, then the nearest edge; a tie goes to the later one.
    struct Candidate {
        double distance;
        int code;
        bool valid;
    };
    const Candidate corners[] = {
        {distance(p, {left, top}), HIT_TOP_LEFT, true},
        {distance(p, {right, top}), HIT_TOP_RIGHT, true},
        {distance(p, {left, bottom}), HIT_BOTTOM_LEFT, true},
        {distance(p, {right, bottom}), HIT_BOTTOM_RIGHT, true},
    };
    // An edge counts only beside its own length. Otherwise a point far away but in line with the
    // edge would hit it.
    const bool withinY = p.y() >= top && p.y() <= bottom;
    const bool withinX = p.x() >= left && p.x() <= right;
    const Candidate edges[] = {
        {double(std::abs(p.x() - left)), HIT_LEFT, withinY},
        {double(std::abs(p.x() - right)), HIT_RIGHT, withinY},
        {double(std::abs(p.y() - top)), HIT_TOP, withinX},
        {double(std::abs(p.y() - bottom)), HIT_BOTTOM, withinX},
    };
    // Corners come first because a point near a corner is near an edge too, and would otherwise
    // resize one direction only. When the selection is empty all four corners coincide, and the
    // last, the bottom right, wins.
    for (const auto* group : {corners, edges}) {
        const Candidate* best = nullptr;
        for (int i = 0; i < 4; ++i)
            if (group[i].valid && (!best || group[i].distance <= best->distance))
                best = &group[i];
        if (best && best->distance <= HIT_TOLERANCE)
            return best->code;
    }
    return (p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom) ? HIT_INSIDE : HIT_OUTSIDE;
}

// ---- cursor ----

Qt::KeyboardModifiers ImageViewerHelper::modifiers() const
{
    // A modifiersSource that is set replaces the keyboard. queryKeyboardModifiers asks for the
    // keys' present state, not the state at the last event.
    return modifiersSource ? modifiersSource() : QGuiApplication::queryKeyboardModifiers();
}

// A point from a mouse event is used as it is. Otherwise the pointer is asked for, relative to the
// viewport in a scroll area, since client coordinates start there and not at the frame.
QPoint ImageViewerHelper::pointerPosition(std::optional<QPoint> devicePoint) const
{
    if (devicePoint)
        return *devicePoint;
    QWidget* widget = window();
    if (!widget)
        return QPoint(-1, -1);
    QWidget* surface = widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        surface = area->viewport();
    return toDevice(surface->mapFromGlobal(QCursor::pos()));
}

void ImageViewerHelper::setDefaultCursorType(int type)
{
    defaultCursorType = type;
    updateCursor();
}

void ImageViewerHelper::updateCursor(std::optional<QPoint> devicePoint)
{
    // A release that went elsewhere (a context menu took it) is caught up.
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    // The flags are only cleared here; the press handlers set them.
    if (!(buttons & Qt::LeftButton))
        leftButtonDown = false;
    if (!(buttons & Qt::RightButton))
        rightButtonDown = false;
    // While a button is down the type is held, so pressing or releasing Ctrl during a drag does
    // not change the tool. Otherwise Ctrl goes before Shift, and Shift before the selection.
    if (!leftButtonDown && !rightButtonDown) {
        const Qt::KeyboardModifiers keys = modifiers();
        if (keys & Qt::ControlModifier) {
            cursorType = CURSOR_ZOOM;
        } else if (keys & Qt::ShiftModifier) {
            cursorType = CURSOR_PAN;
        } else {
            cursorType = defaultCursorType;
            if (selectionActive) {
                const QPoint at = pointerPosition(devicePoint) + scrollPos;
                // A fixed selection can only be moved or resized, so its cursor shows on it alone.
                // A free one can be started anywhere on the picture.
                const bool onSelection = selectionFixed ? hitTest(at) != HIT_OUTSIDE : getImageRect().contains(at);
                if (onSelection)
                    cursorType = CURSOR_SELECTION;
            }
        }
    }
    // Kept for OnSetCursor, which has to test the same point; an empty value makes it ask for the
    // pointer's position.
    lastPointer = devicePoint;
    OnSetCursor();
}

bool ImageViewerHelper::OnSetCursor()
{
    QWidget* widget = window();
    if (!widget)
        return false;
    QCursor cursor(Qt::ArrowCursor);
    switch (cursorType) {
    case CURSOR_PAN:
        cursor = QCursor(leftButtonDown ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        break;
    case CURSOR_ZOOM:
        cursor = ViewerPictures::zoomCursor(leftButtonDown    ? ViewerPictures::ZOOM_IN
                                            : rightButtonDown ? ViewerPictures::ZOOM_OUT
                                                              : ViewerPictures::ZOOM_PLAIN);
        break;
    case CURSOR_SELECTION: {
        SL_ASSERT(selectionActive);
        // During a drag the part taken at the press decides, because the pointer may run ahead of
        // an edge that stopped at the picture's border.
        const int code = dragging ? dragHitCode : hitTest(pointerPosition(lastPointer) + scrollPos);
        switch (code) {
        case HIT_OUTSIDE:
            cursor = QCursor(Qt::CrossCursor);
            break;
        case HIT_INSIDE:
            cursor = QCursor(Qt::SizeAllCursor);
            break;
        case HIT_LEFT:
        case HIT_RIGHT:
            cursor = QCursor(Qt::SizeHorCursor);
            break;
        case HIT_TOP:
        case HIT_BOTTOM:
            cursor = QCursor(Qt::SizeVerCursor);
            break;
        case HIT_TOP_LEFT:
        case HIT_BOTTOM_RIGHT:
            cursor = QCursor(Qt::SizeFDiagCursor);
            break;
        // The two corners left over, top right and bottom left.
        default:
            cursor = QCursor(Qt::SizeBDiagCursor);
            break;
        }
        break;
    }
    default:
        break;
    }
    // While the application shows a wait cursor the widget's own is left alone; a later call sets
    // it.
    if (isCursorWait())
        return true;
    QWidget* surface = widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        surface = area->viewport();
    surface->setCursor(cursor);
    return true;
}

// ---- keys ----

void ImageViewerHelper::OnKeyDown(int key, bool keypad, bool autoRepeat)
{
    updateCursor();
    // Keys would scroll or zoom the picture under a drag, so they are ignored while a button holds
    // a tool.
    if (cursorType != CURSOR_ARROW && (leftButtonDown || rightButtonDown))
        return;
    // Only a real press adds an arrow, so key repeat cannot bring back the ones that OnFocusLost
    // removed.
    if (isArrow(key) && !autoRepeat)
        heldArrows.insert(key);
    ZoomKey zoomKey;
    if (isScrollKey(key)) {
        if (!picture.zoomedBitmap)
            return;
        QPoint position = scrollPos;
        switch (key) {
        case Qt::Key_PageUp:
            position.ry() -= clientSize.height();
            break;
        case Qt::Key_PageDown:
            position.ry() += clientSize.height();
            break;
        case Qt::Key_Home:
            position = QPoint(0, 0);
            break;
        case Qt::Key_End:
            // Past the last valid position on purpose: recalcLayout clamps it to the bottom right
            // end.
            position = QPoint(scrollArea.width(), scrollArea.height());
            break;
        default:
            // Held arrows move from the panning timer, not from key repeat.
            if (panningTimer.isActive())
                return;
            // The first step is made at once by the key press; the timer started below makes the
            // following ones.
            position += QPoint(key == Qt::Key_Left ? -PANNING_STEP : key == Qt::Key_Right ? PANNING_STEP : 0,
                               key == Qt::Key_Up ? -PANNING_STEP : key == Qt::Key_Down ? PANNING_STEP : 0);
            break;
        }
        scrollTo(position);
        if (isArrow(key))
            startPanningTimer();
        return;
    }
    // setZoom asserts a zoomed bitmap, so the keys do nothing until there is one.
    if (zoomKeyOf(key, keypad, zoomKey) && picture.zoomedBitmap)
        setZoom(0, zoomKey);
}

void ImageViewerHelper::OnKeyUp(int key, bool autoRepeat)
{
    // Key repeat can arrive as pairs of release and press. Such releases are ignored, or panning
    // would stop while the key is held.
    if (!autoRepeat)
        heldArrows.erase(key);
    if (heldArrows.empty())
        stopPanningTimer();
    updateCursor();
}

// The releases of keys still held go to another window, so without this the picture would keep
// panning.
void ImageViewerHelper::OnFocusLost()
{
    heldArrows.clear();
    stopPanningTimer();
}

void ImageViewerHelper::startPanningTimer()
{
    SL_ASSERT_MSG(window() != nullptr, L"IsWindow(owner->getCWnd()->GetSafeHwnd())");
    if (!panningTimer.isActive())
        panningTimer.start();
}

void ImageViewerHelper::stopPanningTimer()
{
    panningTimer.stop();
}

void ImageViewerHelper::OnTimer()
{
    // The held arrows stay in the set, but the timer starts again only when OnKeyDown handles an
    // arrow.
    if (cursorType != CURSOR_ARROW && (leftButtonDown || rightButtonDown)) {
        stopPanningTimer();
        return;
    }
    if (heldArrows.empty()) {
        stopPanningTimer();
        return;
    }
    // The steps are added up, so two arrows pan diagonally and opposite ones cancel out: Left with
    // Down gives (-PANNING_STEP, PANNING_STEP).
    QPoint step(0, 0);
    for (int key : heldArrows) {
        if (key == Qt::Key_Left)
            step.rx() -= PANNING_STEP;
        if (key == Qt::Key_Right)
            step.rx() += PANNING_STEP;
        if (key == Qt::Key_Up)
            step.ry() -= PANNING_STEP;
        if (key == Qt::Key_Down)
            step.ry() += PANNING_STEP;
    }
    scrollTo(scrollPos + step);
}

// ---- mouse ----

void ImageViewerHelper::OnLButtonDown(QPoint point)
{
    // The press acts as the tool under the pointer says: the cursor type is
    // worked out before the button counts as down, which holds it.
    const QPoint at = toDevice(point);
    updateCursor(at);
    leftButtonDown = true;
    OnSetCursor();
    if (!picture.zoomedBitmap)
        return;
    switch (cursorType) {
    case CURSOR_ZOOM:
        // The logical point is passed on, because setZoom converts its anchor to device pixels
        // itself.
        setZoom(0, ZOOM_KEY_IN, point);
        break;
    case CURSOR_PAN:
        // Both starting values are kept so that each move is computed from the press and not from
        // the move before.
        panStartPoint = at;
        panStartScroll = scrollPos;
        dragging = true;
        break;
    case CURSOR_SELECTION: {
        dragStartPoint = at;
        // An empty selection is not tested: hitTest would still find its corners at the old place.
        dragHitCode = HIT_OUTSIDE;
        if (selectionRect.width() > 0 && selectionRect.height() > 0)
            dragHitCode = hitTest(at + scrollPos);
        // A press beside a free selection begins a new one of a single pixel, dragged by its
        // bottom right corner. OnLButtonUp tells by that size whether it was a mere click.
        if (dragHitCode == HIT_OUTSIDE && !selectionFixed) {
            bool onImage = false;
            const QPoint pixel = mapToFull(at, onImage);
            if (onImage) {
                selectionRect = QRect(pixel, QSize(1, 1));
                SL_ASSERT_MSG(QRect(QPoint(0, 0), picture.fullSize).contains(selectionRect),
                              L"fullBmpRect.Contains(selectionRect)");
                dragHitCode = HIT_BOTTOM_RIGHT;
            }
        }
        // Reached beside a fixed selection, or off the picture with a free one: no drag begins.
        if (dragHitCode == HIT_OUTSIDE)
            break;
        dragStartSelection = selectionRect;
        dragging = true;
        break;
    }
    default:
        break;
    }
}

void ImageViewerHelper::OnMouseMove(QPoint point)
{
    const QPoint at = toDevice(point);
    updateCursor(at);
    if (!dragging || !leftButtonDown || !picture.zoomedBitmap)
        return;
    if (cursorType == CURSOR_PAN) {
        // The picture follows the pointer: pressed at 300 with the scroll position at 100, a move
        // to 250 scrolls to 150. Counting from the press also means that movement past the edge is
        // not added up.
        scrollTo(panStartScroll + panStartPoint - at);
        return;
    }
    if (cursorType != CURSOR_SELECTION)
        return;
    const QRect image = getImageRect();
    // The pointer's way is converted to full-size pixels: 10 device pixels on a 4000-pixel image
    // shown 1000 wide are 40. It is applied to the selection as it was at the press, so rounding
    // does not pile up and a stopped edge follows again when the pointer returns.
    const int dx = scaled(at.x() - dragStartPoint.x(), picture.fullSize.width(), image.width());
    const int dy = scaled(at.y() - dragStartPoint.y(), picture.fullSize.height(), image.height());
    QRect r = dragStartSelection;
    int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (dragHitCode) {
    case HIT_INSIDE:
        x += dx, y += dy;
        break;
    // Position and size change in opposite ways so that the edge across stays put: x 100 and width
    // 50 moved by 10 become 110 and 40, and the right edge remains at 150. The top edge works
    // alike.
    case HIT_LEFT:
        x += dx, w -= dx;
        break;
    case HIT_RIGHT:
        w += dx;
        break;
    case HIT_TOP:
        y += dy, h -= dy;
        break;
    case HIT_BOTTOM:
        h += dy;
        break;
    case HIT_TOP_LEFT:
        x += dx, w -= dx, y += dy, h -= dy;
        break;
    case HIT_TOP_RIGHT:
        y += dy, h -= dy, w += dx;
        break;
    case HIT_BOTTOM_LEFT:
        x += dx, w -= dx, h += dy;
        break;
    case HIT_BOTTOM_RIGHT:
        w += dx, h += dy;
        break;
    // A drag begins only with one of the codes above, as OnLButtonDown leaves on HIT_OUTSIDE.
    default:
        SL_ASSERT(false);
    }
    selectionRect = keepSelectionOnPicture(QRect(x, y, w, h));
    owner->onSelectionChanged(dragHitCode);
}

// The pointer may leave the picture during a drag; the selection stays on
// it. A moved selection slides along the picture's edge keeping its size;
// a dragged edge stops there. A free selection whose dragged corner crossed
// the opposite one is drawn from the other side; a fixed one's dragged edge
// stops at the edge across (the owner gives it its least size).
QRect ImageViewerHelper::keepSelectionOnPicture(const QRect& dragged) const
{
    const QSize full = picture.fullSize;
    // A 200-pixel selection dragged to x = 900 on a 1000-pixel picture stops at 800. One larger
    // than the picture is put at 0 and cut to the picture's size.
    if (dragHitCode == HIT_INSIDE) {
        return QRect(std::clamp(dragged.x(), 0, std::max(full.width() - dragged.width(), 0)),
                     std::clamp(dragged.y(), 0, std::max(full.height() - dragged.height(), 0)),
                     std::min(dragged.width(), full.width()), std::min(dragged.height(), full.height()));
    }
    int left = dragged.x(), top = dragged.y();
    int right = left + dragged.width(), bottom = top + dragged.height();
    // A right edge dragged to 60 past a left edge at 100 gives 60 to 100. The drag keeps its hit
    // code, because the next move starts again from the selection at the press.
    if (!selectionFixed) {
        if (right < left)
            std::swap(left, right);
        if (bottom < top)
            std::swap(top, bottom);
    }
    const bool leftMoved = dragHitCode == HIT_LEFT || dragHitCode == HIT_TOP_LEFT || dragHitCode == HIT_BOTTOM_LEFT;
    const bool topMoved = dragHitCode == HIT_TOP || dragHitCode == HIT_TOP_LEFT || dragHitCode == HIT_TOP_RIGHT;
    // After the swap above only a fixed selection can get here. The edge that moved gives way: a
    // left edge dragged to 170 past a right edge at 150 stops at 150, leaving a width of 0.
    if (right < left) {
        if (leftMoved)
            left = right;
        else
            right = left;
    }
    if (bottom < top) {
        if (topMoved)
            top = bottom;
        else
            bottom = top;
    }
    left = std::clamp(left, 0, full.width());
    // The lower limit is the left edge, so the size cannot become negative.
    right = std::clamp(right, left, full.width());
    top = std::clamp(top, 0, full.height());
    bottom = std::clamp(bottom, top, full.height());
    return QRect(left, top, right - left, bottom - top);
}

void ImageViewerHelper::OnLButtonUp(QPoint point)
{
    leftButtonDown = false;
    if (dragging) {
        dragging = false;
        const QPoint moved = toDevice(point) - dragStartPoint;
        // A free selection still one pixel large counts as a click, and is cleared, only if the
        // pointer moved at most one device pixel right or down. At 800 % a drag of 5 device pixels
        // also leaves one image pixel selected, and that is kept.
        if (cursorType == CURSOR_SELECTION && !selectionFixed && selectionRect.size() == QSize(1, 1) &&
            moved.x() >= 0 && moved.x() <= 1 && moved.y() >= 0 && moved.y() <= 1) {
            selectionRect.setSize(QSize(0, 0));
            owner->onSelectionChanged(HIT_OUTSIDE);
        }
    }
    // Comes after the flag is cleared, since updateCursor holds the type while a button is down.
    updateCursor(toDevice(point));
}

// True means that the press was taken for zooming, even when there was no picture to zoom; false
// leaves it to the caller.
bool ImageViewerHelper::OnRButtonDown(QPoint point)
{
    updateCursor(toDevice(point));
    rightButtonDown = true;
    OnSetCursor();
    if (cursorType != CURSOR_ZOOM)
        return false;
    if (picture.zoomedBitmap)
        setZoom(0, ZOOM_KEY_OUT, point);
    return true;
}

void ImageViewerHelper::OnRButtonUp(QPoint point)
{
    rightButtonDown = false;
    updateCursor(toDevice(point));
}

// Matters only while updateImages is inside its reader call. repaint draws immediately, whereas
// update would wait for the event loop.
void ImageViewerHelper::onMediaPrompt(bool shown)
{
    if (!shown || !requesting)
        return;
    if (QWidget* widget = window())
        widget->repaint();
}

// ---- painting ----

std::wstring ImageViewerHelper::imageName() const
{
    // When the record is missing or reading it throws, the name is taken from the path instead.
    if (curImage.imageID != Data::INVALID_ID) {
        try {
            Data::Image image;
            if (Data::theDataManager.getImage(curImage.imageID, image))
                return image.getFileName();
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("ImageViewerHelper::imageName"), e, L"getImage(%d) failed", curImage.imageID);
        }
    }
    return Utils::pathToText(curImage.imagePath.filename());
}

std::wstring ImageViewerHelper::getMessageText() const
{
    const std::wstring name = imageName();
    switch (picture.state) {
    case BitmapsReader::HAVE_NOTHING:
        return Utils::formatted(Utils::StringTable::get(IDS_READING), name);
    case BitmapsReader::READ_FAILED:
        return Utils::formatted(Utils::StringTable::get(IDS_INVALID_FILE), name);
    case BitmapsReader::MEDIA_NOT_CONNECTED:
    case BitmapsReader::IMAGE_UNAVAILABLE:
        return Utils::formatted(Utils::StringTable::get(IDS_NOT_AVAILABLE), name);
    case BitmapsReader::IMAGE_DAMAGED:
        return Utils::formatted(Utils::StringTable::get(IDS_DAMAGED), name);
    // paint asks for a text only in the states above and for OLD_REVISION_FILE, which is what
    // remains here.
    default:
        break;
    }
    // A file of an older revision: name the image's current version.
    std::wstring other = Utils::StringTable::get(IDS_UNKNOWN);
    // Goes from the path to the file, its revision and that revision's image. If a step finds
    // nothing or throws, the fallback text stays, so painting goes on.
    try {
        const int32_t fileID = Data::theDataManager.getFileByPath(curImage.imagePath);
        if (fileID != Data::INVALID_ID) {
            Data::RevisionFile file;
            Data::theFilesManager.getFile(fileID, file);
            Data::Revision revision;
            Data::theRevisionsManager.getRevision(file.revisionID, revision);
            Data::Image image;
            if (Data::theDataManager.getImage(revision.imageID, image))
                other = image.getFileName();
        }
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("ImageViewerHelper::messageText"), e, L"getFileByPath(%s) failed", Utils::pathToText(curImage.imagePath));
    }
    return Utils::formatted(Utils::StringTable::get(IDS_OLD_VERSION), name, other);
}

void ImageViewerHelper::paint(QPainter& painter, const QRect& rect)
{
    // A paint may come before the size change is handled: while a photo is
    // fetched (a rebuild's progress window answers events) the window is
    // laid out anew. It is drawn at the size it has.
    if (windowSize != getWindowSize())
        recalcLayout(QPoint(-1, -1));
    const double ratio = devicePixelRatio();
    // Rounded outwards so that partly covered device pixels are painted too; the -1 is there
    // because this QRect constructor takes the last point as inside. At a ratio of 1.5, x 1 with
    // width 3 covers the device pixels 1 to 5.
    const QRect deviceRect(QPoint(int(std::floor(rect.x() * ratio)), int(std::floor(rect.y() * ratio))),
                           QPoint(int(std::ceil((rect.x() + rect.width()) * ratio)) - 1,
                                  int(std::ceil((rect.y() + rect.height()) * ratio)) - 1));
    painter.save();
    painter.setPen(Qt::NoPen);
    if (curImage.isEmpty()) {
        painter.fillRect(rect, Qt::black);
        painter.restore();
        return;
    }
    switch (picture.state) {
    case BitmapsReader::HAVE_NOTHING:
        painter.fillRect(rect, Qt::black);
        paintMessage(painter, getMessageText(), true);
        break;
    case BitmapsReader::READ_FAILED:
    case BitmapsReader::MEDIA_NOT_CONNECTED:
    case BitmapsReader::IMAGE_UNAVAILABLE:
    case BitmapsReader::IMAGE_DAMAGED:
    case BitmapsReader::OLD_REVISION_FILE:
        painter.fillRect(rect, Qt::black);
        paintMessage(painter, getMessageText(), false);
        break;
    // The remaining states have something to draw, if only a provisional picture.
    default: {
        SL_ASSERT_MSG(picture.zoomedBitmap != nullptr && picture.zoomedBitmap->isValid(),
                      L"zoomedBitmap.get() != NULL && zoomedBitmap->isValid()");
        painter.save();
        // Cancels the painter's scaling, so paintBitmap draws one unit per device pixel. The
        // reading picture below is placed in logical coordinates again, hence the inner save and
        // restore.
        painter.scale(1 / ratio, 1 / ratio);
        paintBitmap(painter, deviceRect);
        painter.restore();
        if (picture.state == BitmapsReader::HAVE_PREVIEW || picture.state == BitmapsReader::HAVE_FULL_BITMAP_ONLY)
            paintReadingPicture(painter, QPoint(qRound(clientSize.width() / ratio / 2),
                                                qRound(clientSize.height() / ratio / 2)));
        break;
    }
    }
    painter.restore();
}

// Draws, in device pixels, the picture where it meets `deviceRect`, the
// selection, and black around the picture.
void ImageViewerHelper::paintBitmap(QPainter& painter, const QRect& deviceRect)
{
    // Subtracting the scroll position turns scroll-area coordinates into client ones, which
    // deviceRect uses as well.
    const QRect image = getImageRect().translated(-scrollPos);
    const QRect visible = image.intersected(deviceRect);
    if (!visible.isEmpty()) {
        const QImage pixels = picture.zoomedBitmap->toQImage();
        const QSize source = pixels.size();
        // A bitmap of just the right size is copied pixel for pixel, without any smoothing.
        if (source == image.size()) {
            painter.drawImage(visible.topLeft(), pixels, visible.translated(-image.topLeft()));
        } else {
            // A provisional picture, or the full size where the reader makes
            // no zoomed bitmap: scaled here, smoothly when final.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, picture.state == BitmapsReader::HAVE_FULL_BITMAP);
            // Bitmap pixels per shown pixel. A 500-pixel bitmap shown 1000 wide gives 0.5, so a
            // visible part that begins 200 pixels into the picture is read from 100.
            const double sx = double(source.width()) / image.width();
            const double sy = double(source.height()) / image.height();
            const QRectF from((visible.x() - image.x()) * sx, (visible.y() - image.y()) * sy, visible.width() * sx,
                              visible.height() * sy);
            painter.drawImage(QRectF(visible), pixels, from);
        }
        paintSelection(painter, image, visible);
    }
    // Black around the picture.
    const QRegion outside = QRegion(deviceRect).subtracted(QRegion(image));
    for (const QRect& band : outside)
        painter.fillRect(band, Qt::black);
}

void ImageViewerHelper::paintSelection(QPainter& painter, const QRect& clientImageRect, const QRect& visible)
{
    if (!selectionActive || selectionRect.width() <= 0 || selectionRect.height() <= 0)
        return;
    const QRect zoomed = getZoomedSelectionRect().translated(-scrollPos);
    (void)clientImageRect;
    if (!selectionElliptical) {
        // The picture outside a rectangular selection is dimmed.
        const QRegion dimmed = QRegion(visible).subtracted(QRegion(zoomed));
        for (const QRect& band : dimmed)
            painter.fillRect(band, QColor(0, 0, 0, 128));
    }
    painter.save();
    // The handles reach past the corners of the selection; the clip keeps them off the area around
    // the picture.
    painter.setClipRect(visible);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so a selection
    // of 100 pixels from 0 has its right line at 99, on its last column.
    const QRect outline(zoomed.x(), zoomed.y(), zoomed.width() - 1, zoomed.height() - 1);
    if (selectionElliptical) {
        painter.drawEllipse(outline);
    } else {
        painter.drawRect(outline);
        const int midX = (2 * zoomed.x() + zoomed.width()) / 2;
        const int midY = (2 * zoomed.y() + zoomed.height()) / 2;
        const int right = zoomed.x() + zoomed.width();
        const int bottom = zoomed.y() + zoomed.height();
        for (const QPoint& handle : {QPoint(zoomed.x(), zoomed.y()), QPoint(midX, zoomed.y()), QPoint(right, zoomed.y()),
                                     QPoint(zoomed.x(), midY), QPoint(right, midY), QPoint(zoomed.x(), bottom),
                                     QPoint(midX, bottom), QPoint(right, bottom)})
            painter.fillRect(QRect(handle.x() - 3, handle.y() - 3, 8, 8), Qt::black);
    }
    painter.restore();
}

// A message centred in the window, white on black, in logical coordinates;
// the reading picture above its first line when asked.
void ImageViewerHelper::paintMessage(QPainter& painter, const std::wstring& text, bool withPicture)
{
    const double ratio = devicePixelRatio();
    const QRect area(0, 0, qRound(clientSize.width() / ratio), qRound(clientSize.height() / ratio));
    const Utils::UI::FontInfo font(L"Arial", 12, 700);
    std::vector<Utils::UI::TextLine> lines;
    // The returned top of the text is where the reading picture goes: its lower edge lies
    // MESSAGE_GAP above it.
    const int top = Utils::UI::drawWrappedText(painter, text, font, area, Qt::white,
                                               Utils::UI::WRAP_CENTER_LINES | Utils::UI::WRAP_CENTER_VERTICALLY,
                                               lines);
    if (!withPicture || readingPicture.isNull())
        return;
    // The size in logical units, as area is: a 64-pixel picture with a ratio of 2 counts as 32 and
    // so stays centred.
    const QSize size = readingPicture.deviceIndependentSize().toSize();
    painter.drawImage(QPoint(area.width() / 2 - size.width() / 2, top - MESSAGE_GAP - size.height()), readingPicture);
}

// The centre is in logical coordinates, so the painter must not carry the device-pixel scaling of
// paintBitmap.
void ImageViewerHelper::paintReadingPicture(QPainter& painter, QPoint centre)
{
    if (readingPicture.isNull())
        return;
    const QSize size = readingPicture.deviceIndependentSize().toSize();
    painter.drawImage(centre - QPoint(size.width() / 2, size.height() / 2), readingPicture);
}
