#include "UI/BigImage/FilmstripPanel.h"

#include "Commands/WaitCursor.h"
#include "Utils/Exceptions.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <set>

namespace {

constexpr uint32_t IDS_NOTHING_TO_SHOW = 10053;
constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
// The highlight of the focused cell while the strip has no focus.
const QColor INACTIVE_SELECTION(119, 148, 194);

} // namespace

FilmstripPanel::FilmstripPanel(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("filmstripPanel"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    Data::theMediasManager.addObserver(this);
    Data::theDataManager.addObserver(this);
    observing = true;
}

FilmstripPanel::~FilmstripPanel()
{
    removeAllImages();
    if (observing)
        Data::theDataManager.removeObserver(this);
    Data::theMediasManager.removeObserver(this);
}

// ---- the list ----

void FilmstripPanel::setImages(const std::vector<Data::Image>& images, int startingImage, intptr_t newCookie)
{
    SL_ASSERT_MSG(startingImage >= 0 && startingImage < (int)images.size(),
                  L"startingImage >= 0 && startingImage < (int)images.size()");
    Commands::WaitCursor waitCursor;
    suppressFocusNotification = true;
    cookie = newCookie;
    removeAllImages();
    Data::theMediasManager.refreshMedias();
    std::set<int32_t> added;
    int start = NO_ITEM;
    for (size_t i = 0; i < images.size(); ++i) {
        const Data::Image& image = images[i];
        SL_ASSERT_MSG(image.imageID != Data::INVALID_ID, L"image.imageID != INVALID_ID");
        if (!added.insert(image.imageID).second) {
            if (int(i) == startingImage)
                start = findImage(image.imageID);
            continue;
        }
        if (int(i) == startingImage)
            start = int(items.size());
        items.push_back(Item{image, {}, false, 0});
    }
    suppressFocusNotification = false;
    updateScrollBar();
    focusItem(start);
    viewport()->update();
}

void FilmstripPanel::addImageAfterFocused(const Data::Image& image)
{
    SL_ASSERT_MSG(findImage(image.imageID) == NO_ITEM, L"id != image.imageID");
    suppressFocusNotification = true;
    const int at = focusedItem == NO_ITEM ? int(items.size()) : focusedItem + 1;
    items.insert(items.begin() + at, Item{image, {}, false, 0});
    if (focusedItem != NO_ITEM && focusedItem >= at)
        ++focusedItem;
    suppressFocusNotification = false;
    updateScrollBar();
    focusItem(at);
}

void FilmstripPanel::removeFocusedImage()
{
    if (focusedItem == NO_ITEM)
        return;
    cancelRequest(items[size_t(focusedItem)]);
    items.erase(items.begin() + focusedItem);
    // The focus moves on to the next cell (the previous one at the end).
    int next = items.empty() ? NO_ITEM : std::min(focusedItem, int(items.size()) - 1);
    focusedItem = NO_ITEM;
    setFocusedItem(next);
    updateScrollBar();
    ensureFocusedVisible();
    viewport()->update();
}

void FilmstripPanel::cancelRequest(Item& item)
{
    if (item.requestID == 0)
        return;
    Data::theDataManager.cancelThumbnailRequests({item.requestID});
    item.requestID = 0;
}

void FilmstripPanel::removeAllImages()
{
    std::vector<int32_t> requests;
    for (Item& item : items) {
        if (item.requestID != 0)
            requests.push_back(item.requestID);
    }
    if (!requests.empty() && Data::DataManager::getConnection())
        Data::theDataManager.cancelThumbnailRequests(requests);
    items.clear();
    focusedItem = NO_ITEM;
    updateScrollBar();
    viewport()->update();
}

void FilmstripPanel::clear()
{
    if (focusedItem != NO_ITEM && observer)
        observer->returnToItem(this, items[size_t(focusedItem)].image.imageID, cookie);
    removeAllImages();
    if (observer)
        reportFocus();
}

void FilmstripPanel::getNeighbours(int32_t& prev, int32_t& cur, int32_t& next) const
{
    prev = cur = next = 0;
    if (focusedItem == NO_ITEM)
        return;
    cur = items[size_t(focusedItem)].image.imageID;
    if (focusedItem > 0)
        prev = items[size_t(focusedItem - 1)].image.imageID;
    if (focusedItem + 1 < int(items.size()))
        next = items[size_t(focusedItem + 1)].image.imageID;
}

int FilmstripPanel::findImage(int32_t imageID) const
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].image.imageID == imageID)
            return int(i);
    }
    return NO_ITEM;
}

// ---- focus ----

bool FilmstripPanel::canChangeFocus(bool mayRefuse)
{
    if (focusedItem == NO_ITEM)
        return true;
    SL_ASSERT_MSG(observer != NULL, L"observer != NULL");
    const bool may = observer->canLeaveImage(this);
    return may || !mayRefuse;
}

bool FilmstripPanel::focusItem(int index)
{
    if (index == NO_ITEM || index >= int(items.size()))
        return false;
    if (index == focusedItem) {
        ensureFocusedVisible();
        return true;
    }
    if (!canChangeFocus(true))
        return false;
    setFocusedItem(index);
    ensureFocusedVisible();
    viewport()->update();
    return true;
}

void FilmstripPanel::setFocusedItem(int index)
{
    focusedItem = index;
    if (!suppressFocusNotification)
        reportFocus();
}

void FilmstripPanel::reportFocus()
{
    const Data::Image image = focusedItem == NO_ITEM ? Data::Image() : items[size_t(focusedItem)].image;
    if (image.imageID == curFocusedImageID)
        return;
    curFocusedImageID = image.imageID;
    SL_ASSERT_MSG(observer != NULL, L"observer != NULL");
    nowChangingFocus = true;
    observer->onFocusedImageChanged(this, image);
    nowChangingFocus = false;
}

void FilmstripPanel::ensureFocusedVisible()
{
    if (focusedItem == NO_ITEM)
        return;
    const QRect cell = cellRect(focusedItem);
    QScrollBar* bar = verticalScrollBar();
    const int top = cell.top() + bar->value();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + cell.height() > bar->value() + viewport()->height())
        bar->setValue(top + cell.height() - viewport()->height());
}

// ---- geometry and painting ----

QSize FilmstripPanel::cellSize() const
{
    const int text = fontMetrics().height();
    return QSize(THUMB_WIDTH + 2 * CELL_MARGIN, THUMB_HEIGHT + text + 3 * CELL_MARGIN);
}

QRect FilmstripPanel::cellRect(int index) const
{
    const QSize size = cellSize();
    const int x = std::max(0, (viewport()->width() - size.width()) / 2);
    return QRect(QPoint(x, index * size.height() - verticalScrollBar()->value()), size);
}

int FilmstripPanel::itemAt(QPoint point) const
{
    for (int i = 0; i < int(items.size()); ++i) {
        if (cellRect(i).contains(point))
            return i;
    }
    return NO_ITEM;
}

void FilmstripPanel::updateScrollBar()
{
    const int total = int(items.size()) * cellSize().height();
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(cellSize().height() / 3);
}

void FilmstripPanel::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void FilmstripPanel::loadThumbnail(Item& item)
{
    if (item.thumbnailAsked)
        return;
    item.thumbnailAsked = true;
    ThumbnailState state = THUMBNAIL_PENDING;
    ThumbnailHolder thumbnail;
    int32_t requestID = 0;
    Data::theDataManager.getThumbnail(item.image.imageID, state, thumbnail, requestID, false);
    if (state == THUMBNAIL_OK && thumbnail)
        item.thumbnail = *thumbnail;
    else if (state == THUMBNAIL_PENDING)
        item.requestID = requestID;
}

void FilmstripPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const QSize size = cellSize();
    const int first = std::max(0, (verticalScrollBar()->value() + event->rect().top()) / size.height());
    for (int i = first; i < int(items.size()); ++i) {
        const QRect cell = cellRect(i);
        if (cell.top() > event->rect().bottom())
            break;
        Item& item = items[size_t(i)];
        if (i == focusedItem) {
            const QColor highlight = hasFocus() ? palette().color(QPalette::Highlight) : INACTIVE_SELECTION;
            painter.fillRect(cell.adjusted(1, 1, -1, -1), highlight);
        }
        loadThumbnail(item);
        const QRect thumbArea(cell.left() + CELL_MARGIN, cell.top() + CELL_MARGIN, THUMB_WIDTH, THUMB_HEIGHT);
        if (!item.thumbnail.isNull()) {
            const QSize fitted = item.thumbnail.size().scaled(thumbArea.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(0, 0), fitted);
            target.moveCenter(thumbArea.center());
            painter.drawImage(target, item.thumbnail);
        } else {
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawRect(thumbArea.adjusted(0, 0, -1, -1));
        }
        const QRect textArea(cell.left() + CELL_MARGIN, thumbArea.bottom() + CELL_MARGIN, THUMB_WIDTH,
                             fontMetrics().height());
        painter.setPen(palette().color(i == focusedItem && hasFocus() ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignVCenter,
                         fontMetrics().elidedText(QString::fromStdWString(item.image.getFileName()),
                                                  Qt::ElideMiddle, THUMB_WIDTH));
    }
}

void FilmstripPanel::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const int index = itemAt(event->position().toPoint());
    if (index != NO_ITEM)
        focusItem(index);
}

void FilmstripPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        if (focusedItem > 0)
            focusItem(focusedItem - 1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        if (focusedItem + 1 < int(items.size()))
            focusItem(focusedItem + 1);
        return;
    case Qt::Key_Home:
        focusItem(0);
        return;
    case Qt::Key_End:
        focusItem(int(items.size()) - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// ---- slideshow ----

void FilmstripPanel::startSlideshow()
{
    std::vector<Slideshow::Slide> slides;
    for (const Item& item : items) {
        slides.push_back(Slideshow::Slide::image(item.image.imageID));
        SL_ASSERT_MSG(slides.back().imageInfo.imageID != Data::INVALID_ID,
                      L"slide.imageInfo.imageID != INVALID_ID");
    }
    if (slides.empty()) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::get(IDS_NOTHING_TO_SHOW), IDS_ERROR,
                                              Utils::UI::MessageIcon::Stop);
        request.addButton(IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        return;
    }
    if (!Slideshow::theSlideshowViewer)
        return;
    Slideshow::theSlideshowViewer->start(this, false, Data::INVALID_ID, slides,
                                         focusedItem == NO_ITEM ? 0 : focusedItem, 0);
}

void FilmstripPanel::onSlideshowClosed(Slideshow::SlideshowViewer* viewer, const ViewedImage& lastImage, int32_t)
{
    SL_ASSERT_MSG(viewer == Slideshow::theSlideshowViewer, L"obj == theSlideshowViewer");
    const int index = findImage(lastImage.imageID);
    if (index == NO_ITEM || index == focusedItem)
        return;
    if (QWidget* top = window())
        top->repaint();
    focusItem(index);
}

// ---- observers ----

void FilmstripPanel::onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>&,
                                    ThumbnailState state, const QImage* thumbnail,
                                    const std::vector<int32_t>*)
{
    const int index = findImage(image.imageID);
    if (index == NO_ITEM)
        return;
    Item& item = items[size_t(index)];
    item.image.activeFileID = image.activeFileID;
    item.image.lastFilename = image.lastFilename;
    if (thumbnail && state == THUMBNAIL_OK) {
        item.thumbnail = *thumbnail;
        item.requestID = 0;
    } else if (!thumbnail) {
        // The record changed (perhaps its file): ask for the thumbnail again.
        item.thumbnailAsked = false;
        item.thumbnail = QImage();
    }
    viewport()->update(cellRect(index));
}

void FilmstripPanel::onImageDeleted(int32_t imageID)
{
    // The focused image is the controller's: it moves the focus on.
    const int index = findImage(imageID);
    if (index == NO_ITEM || index == focusedItem)
        return;
    cancelRequest(items[size_t(index)]);
    items.erase(items.begin() + index);
    if (focusedItem > index)
        --focusedItem;
    updateScrollBar();
    viewport()->update();
}

void FilmstripPanel::onCurImageChanged(const Data::Image&, const Data::Image& newImage)
{
    SL_ASSERT_MSG(newImage.imageID == curFocusedImageID, L"newImage.imageID == curFocusedImageID");
    const int index = findImage(newImage.imageID);
    if (index != NO_ITEM) {
        items[size_t(index)].image = newImage;
        viewport()->update(cellRect(index));
    }
}

void FilmstripPanel::onMediaChanged(int32_t)
{
    viewport()->update();
}

void FilmstripPanel::onMediaPrompt(bool shown)
{
    if (!shown || !nowChangingFocus)
        return;
    ensureFocusedVisible();
    viewport()->repaint();
}

// ---- commands ----

bool FilmstripPanel::onCommand(uint32_t id)
{
    switch (id) {
    case ID_PREVIOUS_IMAGE:
        if (!items.empty() && focusedItem > 0)
            focusItem(focusedItem - 1);
        return true;
    case ID_NEXT_IMAGE:
        if (focusedItem != NO_ITEM && focusedItem + 1 < int(items.size()))
            focusItem(focusedItem + 1);
        return true;
    case ID_SLIDESHOW:
        startSlideshow();
        return true;
    default:
        return false;
    }
}

bool FilmstripPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    switch (id) {
    case ID_PREVIOUS_IMAGE:
        state.enabled = !items.empty() && focusedItem > 0;
        return true;
    case ID_NEXT_IMAGE:
        state.enabled = focusedItem != NO_ITEM && focusedItem + 1 < int(items.size());
        return true;
    case ID_SLIDESHOW:
        state.enabled = Slideshow::theSlideshowViewer != nullptr;
        return true;
    default:
        return false;
    }
}
