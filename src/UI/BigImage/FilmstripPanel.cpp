/*
 * Keeps a strip of images without duplicates and tells an observer when the focused image changes.
 * Focus notices pass through reportFocus(), which compares the image's ID with curFocusedImageID
 * and drops repeats. While the list is being rebuilt suppressFocusNotification holds them back,
 * and focusItem() then reports the final choice. Before the focus leaves an image,
 * canChangeFocus() asks the observer. The strip also supplies the slides of a slideshow and moves
 * its focus to the last image shown when that closes.
 */
#include "UI/BigImage/FilmstripPanel.h"

#include "Commands/WaitCursor.h"
#include "UI/BigImage/FilmstripImageDrawer.h"
#include "Utils/Exceptions.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <set>

namespace {

constexpr uint32_t IDS_NOTHING_TO_SHOW = 10053;
constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_FILMSTRIP_PANEL_OK = 191;

} // namespace

FilmstripPanel::FilmstripPanel(QWidget* parent) : DrawableItemsPanel(parent)
{
    setObjectName(QStringLiteral("filmstripPanel"));
    setSelectionEnabled(false);
    Spacing strip = getSpacing();
    strip.spacingY = 0;
    setSpacing(strip);
    PanelColors colours = getPanelColors();
    colours.inactiveSelection = QColor::fromRgb(INACTIVE_SELECTION);
    setPanelColors(colours);
    Data::theMediasManager.addObserver(this);
    Data::theDataManager.addObserver(this);
}

FilmstripPanel::~FilmstripPanel()
{
    // Cleared first so that canChangeFocus() cannot consult the observer while the cells are
    // removed.
    observer = nullptr;
    removeAllImages();
    Data::theDataManager.removeObserver(this);
    Data::theMediasManager.removeObserver(this);
}

FilmstripImageDrawer* FilmstripPanel::drawerAt(int index) const
{
    auto* drawer = dynamic_cast<FilmstripImageDrawer*>(getItem(index));
    SL_ASSERT_MSG(drawer != NULL, L"imageDrawer != NULL");
    return drawer;
}

const Data::Image& FilmstripPanel::getImage(int index) const
{
    return drawerAt(index)->getImage();
}

FilmstripImageDrawer* FilmstripPanel::makeDrawer(const Data::Image& image)
{
    SL_ASSERT_MSG(image.imageID != Data::INVALID_ID, L"image.imageID != INVALID_ID");
    auto* drawer = new FilmstripImageDrawer(image);
    // The first cell made after a reset fixes the size for those that follow; setImages() empties
    // itemsSize to have it measured again.
    if (itemsSize.isEmpty()) {
        itemsSize = drawer->getCellSizeForImage(THUMB_WIDTH, THUMB_HEIGHT);
        SL_ASSERT_MSG(itemsSize.width() != 0, L"itemsSize.Width != 0");
    }
    drawer->setMaxImageSize(itemsSize.width(), itemsSize.height());
    return drawer;
}

// ---- the list ----

void FilmstripPanel::setImages(const std::vector<Data::Image>& images, int startingImage, intptr_t newCookie)
{
    // The check also rules out an empty list. startingImage is an index into images, which can
    // differ from the cell index once duplicates are skipped.
    SL_ASSERT_MSG(startingImage >= 0 && startingImage < (int)images.size(),
                  L"startingImage >= 0 && startingImage < (int)images.size()");
    Commands::WaitCursor waitCursor;
    suppressFocusNotification = true;
    cookie = newCookie;
    Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager, false);
    beginUpdate();
    removeAllImages();
    Data::theMediasManager.refreshMedias();
    itemsSize = QSize(0, 0);
    std::set<int32_t> added;
    int start = NO_ITEM;
    for (size_t i = 0; i < images.size(); ++i) {
        const Data::Image& image = images[i];
        // For IDs 7, 7, 9 the strip gets two cells. A startingImage of 1 is the duplicate, so
        // start becomes cell 0, where 7 already is; a startingImage of 2 gives cell 1.
        if (!added.insert(image.imageID).second) {
            if (int(i) == startingImage)
                start = findImage(image.imageID);
            continue;
        }
        // The count before addItem() is the index the new cell will get.
        if (int(i) == startingImage)
            start = getItemCount();
        addItem(makeDrawer(image));
    }
    // Lifted before focusItem() so that the chosen image is reported. curFocusedImageID still
    // holds the image from before the rebuild, so choosing that same one again sends no notice.
    suppressFocusNotification = false;
    focusItem(start);
    endUpdate(true);
}

void FilmstripPanel::addImageAfterFocused(const Data::Image& image)
{
    SL_ASSERT_MSG(findImage(image.imageID) == NO_ITEM, L"id != image.imageID");
    suppressFocusNotification = true;
    FilmstripImageDrawer* drawer = makeDrawer(image);
    addItem(drawer);
    const int focused = getFocusedItem();
    // The new cell is already last and included in the count. With six cells now and the focus on
    // cell 1, 2 < 5 holds and the cell is moved to the place after the focus; with the focus on
    // cell 4, 5 < 5 fails and it is already there.
    if (focused != NO_ITEM && focused + 1 < getItemCount() - 1)
        moveItem(drawer, getItem(focused + 1));
    suppressFocusNotification = false;
    focusItem(getItemIndex(drawer));
}

void FilmstripPanel::removeFocusedImage()
{
    const int focused = getFocusedItem();
    if (focused == NO_ITEM)
        return;
    DrawableItem* item = getItem(focused);
    if (auto* drawer = dynamic_cast<FilmstripImageDrawer*>(item)) {
        // A pending thumbnail request is withdrawn before its cell goes; INVALID_ID and 0 both
        // count as no request.
        const int32_t request = drawer->takeThumbnailRequestID();
        if (request != Data::INVALID_ID && request != 0)
            Data::theDataManager.cancelThumbnailRequests({request});
    }
    // The panel moves the focus on and reports it.
    removeItem(item);
    ensureFocusedVisible();
}

void FilmstripPanel::removeAllImages()
{
    std::vector<int32_t> requests;
    for (int i = 0; i < getItemCount(); ++i) {
        if (auto* drawer = dynamic_cast<FilmstripImageDrawer*>(getItem(i))) {
            const int32_t request = drawer->takeThumbnailRequestID();
            if (request != Data::INVALID_ID && request != 0)
                requests.push_back(request);
        }
    }
    // Requests are cancelled in one call, and only while there is a connection; the cells are
    // removed either way.
    if (!requests.empty() && Data::DataManager::getConnection())
        Data::theDataManager.cancelThumbnailRequests(requests);
    // The old value is put back rather than false, because setImages() calls this with the flag
    // set and needs it to stay set.
    const bool suppressed = suppressFocusNotification;
    suppressFocusNotification = true;
    removeAllItems(true);
    suppressFocusNotification = suppressed;
}

void FilmstripPanel::clear()
{
    // The observer gets the image's ID and the cookie first, while the focused cell still exists.
    const int focused = getFocusedItem();
    if (focused != NO_ITEM && observer)
        observer->returnToItem(this, getImage(focused).imageID, cookie);
    removeAllImages();
    // Removal was silent, so the loss of focus is reported here with a default Image. The check is
    // needed because reportFocus() asserts an observer.
    if (observer)
        reportFocus();
}

void FilmstripPanel::getNeighbours(int32_t& prev, int32_t& cur, int32_t& next) const
{
    // Zero stands for a missing neighbour: in a strip of 7, 8, 9 with the focus on 7 the results
    // are 0, 7 and 8.
    prev = cur = next = 0;
    const int focused = getFocusedItem();
    if (focused == NO_ITEM)
        return;
    cur = getImage(focused).imageID;
    if (focused > 0)
        prev = getImage(focused - 1).imageID;
    if (focused + 1 < getItemCount())
        next = getImage(focused + 1).imageID;
}

int FilmstripPanel::findImage(int32_t imageID) const
{
    for (int i = 0; i < getItemCount(); ++i) {
        if (getImage(i).imageID == imageID)
            return i;
    }
    return NO_ITEM;
}

// ---- focus ----

bool FilmstripPanel::canChangeFocus(bool mayRefuse)
{
    if (getFocusedItem() == NO_ITEM || !observer)
        return true;
    // The observer is asked even when its refusal cannot be honoured; mayRefuse only decides
    // whether the answer counts.
    const bool may = observer->canLeaveImage(this);
    return may || !mayRefuse;
}

void FilmstripPanel::onFocusChanged()
{
    if (!suppressFocusNotification)
        reportFocus();
}

bool FilmstripPanel::focusItem(int index)
{
    if (index == NO_ITEM || index >= getItemCount())
        return false;
    if (index == getFocusedItem()) {
        // The panel may have focused a new first cell by itself, unreported.
        if (!suppressFocusNotification)
            reportFocus();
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

void FilmstripPanel::reportFocus()
{
    const int focused = getFocusedItem();
    // A copy, so the image stays valid if the observer removes the cell during the call.
    const Data::Image image = focused == NO_ITEM ? Data::Image() : getImage(focused);
    if (image.imageID == curFocusedImageID)
        return;
    // Stored before the call, so a nested report of the same image stops at the comparison above
    // and the assertion in onCurImageChanged() can hold during the callback.
    curFocusedImageID = image.imageID;
    SL_ASSERT_MSG(observer != NULL, L"observer != NULL");
    // Lets onMediaPrompt() recognise a prompt that appears during this callback.
    nowChangingFocus = true;
    observer->onFocusedImageChanged(this, image);
    nowChangingFocus = false;
}

void FilmstripPanel::ensureFocusedVisible()
{
    if (getFocusedItem() != NO_ITEM)
        ensureItemVisible(getFocusedItem(), true);
}

// ---- slideshow ----

void FilmstripPanel::startSlideshow()
{
    std::vector<Slideshow::Slide> slides;
    for (int i = 0; i < getItemCount(); ++i) {
        slides.push_back(Slideshow::Slide::image(getImage(i).imageID));
        SL_ASSERT_MSG(slides.back().imageInfo.imageID != Data::INVALID_ID,
                      L"slide.imageInfo.imageID != INVALID_ID");
    }
    if (slides.empty()) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::get(IDS_NOTHING_TO_SHOW), IDS_ERROR,
                                              Utils::UI::MessageIcon::Stop);
        request.addButton(IDS_FILMSTRIP_PANEL_OK);
        Utils::UI::MessageBoxService::run(request);
        return;
    }
    if (!Slideshow::theSlideshowViewer)
        return;
    const int focused = getFocusedItem();
    // There is one slide per cell in strip order, so the focused index is also the starting slide;
    // without a focus the show starts at 0.
    Slideshow::theSlideshowViewer->start(this, false, Data::INVALID_ID, slides, focused == NO_ITEM ? 0 : focused,
                                         0);
}

void FilmstripPanel::onSlideshowClosed(Slideshow::SlideshowViewer* viewer, const ViewedImage& lastImage, int32_t)
{
    SL_ASSERT_MSG(viewer == Slideshow::theSlideshowViewer, L"obj == theSlideshowViewer");
    const int index = findImage(lastImage.imageID);
    if (index == NO_ITEM || index == getFocusedItem())
        return;
    // Paints the window at once, before focusItem() can pass control to the observer.
    if (QWidget* top = window())
        top->repaint();
    focusItem(index);
}

// ---- observers ----

void FilmstripPanel::onImageDeleted(int32_t imageID)
{
    // The focused image is the controller's: it moves the focus on.
    const int index = findImage(imageID);
    // Besides the focused image, an ID that is not in the strip is ignored.
    if (index == NO_ITEM || index == getFocusedItem())
        return;
    removeItem(getItem(index));
}

void FilmstripPanel::onCurImageChanged(const Data::Image&, const Data::Image& newImage)
{
    SL_ASSERT_MSG(newImage.imageID == curFocusedImageID, L"newImage.imageID == curFocusedImageID");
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
    // repaint() draws immediately, where update() would wait for the event loop to run again.
    viewport()->repaint();
}

// ---- commands ----

bool FilmstripPanel::onCommand(uint32_t id)
{
    const int focused = getFocusedItem();
    switch (id) {
    case ID_PREVIOUS_IMAGE:
        if (getItemCount() > 0 && focused > 0)
            focusItem(focused - 1);
        // At the first image the command still counts as handled and is not passed to the base
        // class; the next command does the same at the last.
        return true;
    case ID_NEXT_IMAGE:
        if (focused != NO_ITEM && focused + 1 < getItemCount())
            focusItem(focused + 1);
        return true;
    case ID_SLIDESHOW:
        startSlideshow();
        return true;
    default:
        return DrawableItemsPanel::onCommand(id);
    }
}

bool FilmstripPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    const int focused = getFocusedItem();
    switch (id) {
    case ID_PREVIOUS_IMAGE:
        state.enabled = getItemCount() > 0 && focused > 0;
        return true;
    case ID_NEXT_IMAGE:
        state.enabled = focused != NO_ITEM && focused + 1 < getItemCount();
        return true;
    case ID_SLIDESHOW:
        // An empty strip does not disable the command; startSlideshow() answers it with a message.
        state.enabled = Slideshow::theSlideshowViewer != nullptr;
        return true;
    default:
        return DrawableItemsPanel::onUpdateCommand(id, state);
    }
}
