/*
 * Shows album contents as a panel of drawers and turns the user's actions on them into commands.
 * createItem() builds the drawer of a content item, addDrawer() sizes and adds it, and an
 * ItemUserData ties it back to its section, category and item by ID. Edits go out through
 * runCommand(); changes of the data come back through callbacks such as onSectionChanged() and
 * onInlineNoteChanged(), which update the drawers in place. Before drawers are cleared, removed or
 * resized, their thumbnail request IDs are taken from them, so that the jobs can be cancelled in
 * one call.
 */
#include "UI/Views/ThumbsPanel.h"

#include "Commands/AssignTagCmd.h"
#include "Commands/CommandsManager.h"
#include "Commands/UpdateImageCmd.h"
#include "Commands/UpdateInlineNoteCmd.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/ImageInstance.h"
#include "Data/InlineNote.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/ImageToolTip.h"
#include "UI/Views/MessageTexts.h"
#include "UI/Views/NoteDrawer.h"
#include "UI/Views/SectionTitleDrawer.h"
#include "UI/Views/SubsectionDrawer.h"
#include "WebAlbums/HtmlConverter.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t IDS_THUMBS_PANEL_FILE = 400;
constexpr uint32_t IDS_THUMBS_PANEL_DIMENSIONS = 401;
constexpr uint32_t IDS_DATE_TAKEN = 427;
constexpr uint32_t IDS_THUMBS_PANEL_TAGS = 5520;
constexpr int DESCRIPTION_TIP_WIDTH = 400;

// Drops a carriage return only where a line feed follows it; a lone one stays. "a\r\nb\rc" becomes
// "a\nb\rc".
tstring crlfToLf(const tstring& text)
{
    tstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        out += text[i];
    }
    return out;
}

// A single-line name: line breaks become blanks.
tstring singleLine(const tstring& text)
{
    tstring out = text;
    for (wchar_t& c : out) {
        if (c == L'\n' || c == L'\r')
            c = L' ';
    }
    return out;
}

// The text cut to at most three lines of `width` pixels, with an ellipsis
// when it was longer.
tstring wrapTextWithEllipsis(const tstring& text, int width)
{
    const QFontMetrics metrics(QApplication::font());
    const QString all = QString::fromStdWString(text);
    QString out;
    int lines = 0;
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
        if (lines == 3)
            return out.toStdWString() + L"\x2026";
        // A paragraph is cut by characters, not at word ends, and an empty one still counts as a
        // line because the loop body runs once. A single paragraph that needs five lines gives
        // three and the ellipsis; one that needs exactly three gets no ellipsis.
        QString rest = paragraph;
        do {
            if (lines == 3)
                return out.toStdWString() + L"\x2026";
            int fit = rest.size();
            // Stopping at one character guarantees progress: a character wider than `width` still
            // gets a line of its own, where a fit of zero would leave `rest` unchanged and the
            // loop would run until the line limit.
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > width)
                --fit;
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += rest.left(fit);
            rest = rest.mid(fit);
            ++lines;
        } while (!rest.isEmpty());
    }
    return out.toStdWString();
}

// One listener serves all panels. It is created at the first call, so it can be installed before
// any panel exists.
ThumbsPanel::SelectionListener& selectionListener()
{
    static ThumbsPanel::SelectionListener listener;
    return listener;
}

} // namespace

// Replaces the listener installed before; an empty function switches the notification off, since
// onFocusChanged() tests for it.
void ThumbsPanel::setSelectionListener(SelectionListener listener)
{
    selectionListener() = std::move(listener);
}

void ThumbsPanel::onFocusChanged()
{
    if (selectionListener())
        selectionListener()(this);
}

// The item is looked up by its IDs at each call instead of being kept as a pointer, so a section
// that can no longer be found gives null rather than a dangling pointer. Callers have to expect
// null.
Data::SectionContentItem* ItemUserData::getContentItem() const
{
    Data::Section* section = Data::theDataManager.findSection(sectionID);
    return section ? section->getItem(categ, contentItemID) : nullptr;
}

ThumbsPanel::ThumbsPanel(Utils::UI::UIPanel* host, QWidget* parent) : DrawableItemsPanel(parent), hostPanel(host)
{
    if (Data::DataManager::getConnection()) {
        Data::theDataManager.addObserver(this);
        Data::theTagsManager.addObserver(this);
        Data::theMediasManager.addObserver(this);
        // Remembers that the three managers were joined, so the destructor leaves them by this
        // flag and not by the state of the connection, which may have changed by then.
        observing = true;
    }
    Options::theSettingsNotifier.addObserver(this);
}

// The observer hears of the end first, while the drawers still exist. The drawers are deleted here
// and not left to the base class, whose destructor runs after the members of this class are gone.
ThumbsPanel::~ThumbsPanel()
{
    if (observer)
        observer->panelDestroyed(this);
    if (observing) {
        Data::theDataManager.removeObserver(this);
        Data::theTagsManager.removeObserver(this);
        Data::theMediasManager.removeObserver(this);
    }
    Options::theSettingsNotifier.removeObserver(this);
    // The drawers go before their budget.
    removeAllItems(true);
}

// Returns what the manager's execute() returns, or false after the user was told of an
// SLException. Exceptions of other types pass through to the caller. Callers use the result to
// decide on follow-up work, such as putting back the old texts or merging commands.
bool ThumbsPanel::runCommand(const Commands::CommandPtr& cmd)
{
    try {
        return Commands::theCommandsManager.execute(cmd);
    } catch (const Utils::Exceptions::SLException& e) {
        showCommandError(e);
        return false;
    }
}

void ThumbsPanel::showCommandError(const Utils::Exceptions::SLException& e)
{
    Logging::logException(Logging::getCategory("ThumbsPanel::runCommand"), e, L"A command failed");
    // The box shows the exception's message, or its description when the message is empty; the log
    // gets the exception itself.
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(UI::Views::IDS_PRODUCT_NAME),
                                       e.getMessage().empty() ? e.getDescription() : e.getMessage(),
                                       Utils::UI::MessageIcon::Stop);
}

QSize ThumbsPanel::largestImageSize()
{
    // The saved setting is an index into the size table. Clamping it keeps an out-of-range value
    // from reading past the table: -1 gives the first size, and NUM_THUMBNAIL_SIZES gives the
    // last.
    const int index = std::clamp(Options::theThumbOptions.thumbnailSize, 0, Options::NUM_THUMBNAIL_SIZES - 1);
    return QSize(Options::THUMBNAIL_SIZES[index].width, Options::THUMBNAIL_SIZES[index].height);
}

// Empties the panel. The request IDs are collected first because the drawers that hold them are
// deleted by removeAllItems(true), and an open edit is dropped rather than committed. The cached
// cell size is reset so that the next image drawer is measured afresh. A failed cancellation is
// logged and does not stop the clearing.
void ThumbsPanel::clearItems()
{
    std::vector<int32_t> requestIDs;
    for (DrawableItem* item : items) {
        if (auto* drawer = dynamic_cast<BaseImageDrawer*>(item)) {
            const int32_t id = drawer->takeThumbnailRequestID();
            if (id != Data::INVALID_ID)
                requestIDs.push_back(id);
        }
    }
    cancelInplaceEdit();
    removeAllItems(true);
    imageCellSize = QSize(0, 0);
    if (!requestIDs.empty() && Data::DataManager::getConnection()) {
        try {
            Data::theDataManager.cancelThumbnailRequests(requestIDs);
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("ThumbsPanel::clearItems"), e,
                                  L"The thumbnail requests could not be cancelled");
        }
    }
}

// Builds the drawer that fits the item's type, with its content and user data but without a size
// or a place in the panel: addDrawer() does that part, and until then the caller owns the returned
// object. Image and subsection drawers are given the panel's own thumbnail budget before their
// image, so that a thumbnail they obtain is counted there and not in the shared one. Subsections
// are accepted in the used category only.
DrawableItem* ThumbsPanel::createItem(Data::SectionContentItem* item, int32_t sectionID, Data::SectionCategory categ)
{
    DrawableItem* drawer = nullptr;
    switch (item->getItemType()) {
    case Data::SectionContentItem::IMAGE_INSTANCE: {
        auto* imgInst = dynamic_cast<Data::ImageInstance*>(item);
        SL_ASSERT_MSG(imgInst != NULL, L"imgInst != NULL");
        auto* imageDrawer = new ImageDrawer();
        imageDrawer->setThumbnailBudget(&budget);
        imageDrawer->setImage(imgInst->getImage());
        drawer = imageDrawer;
        break;
    }
    case Data::SectionContentItem::INLINE_NOTE: {
        auto* noteInst = dynamic_cast<Data::InlineNoteInstance*>(item);
        SL_ASSERT_MSG(noteInst != NULL, L"noteInst!= NULL");
        auto* noteDrawer = new NoteDrawer();
        noteDrawer->setNote(noteInst->note);
        drawer = noteDrawer;
        break;
    }
    case Data::SectionContentItem::SUBSECTION: {
        SL_ASSERT_MSG(categ == Data::CATEG_USED, L"categ == CATEG_USED");
        auto* placeholder = dynamic_cast<Data::SubsectionPlaceholder*>(item);
        // The placeholder holds just the ID of the subsection, so the section itself is fetched
        // here; its name, note and title image fill the drawer.
        Data::Section* subsection = placeholder ? Data::theDataManager.getSection(placeholder->sectionID) : nullptr;
        SL_ASSERT_MSG(subsection != NULL, L"subsection != NULL");
        auto* sectionDrawer = new SubsectionDrawer(subsection->getID());
        sectionDrawer->setThumbnailBudget(&budget);
        if (subsection->hasTitleImage())
            sectionDrawer->setImage(subsection->getTitleImage().getImage());
        sectionDrawer->setTexts(subsection->getName(), subsection->getNote());
        drawer = sectionDrawer;
        break;
    }
    default:
        SL_ASSERT_MSG(false, L"false");
    }
    // The section and category are those passed in, that is where the item was found.
    // collectContentItems() and ItemUserData::getContentItem() later rely on them to reach the
    // item again.
    drawer->setUserData(std::make_unique<ItemUserData>(sectionID, categ, item->getContentItemID()));
    return drawer;
}

// Sizes the drawer for the current thumbnail setting and adds it to the panel. Image drawers share
// one cell size, measured on the first of them and cached in imageCellSize until clearItems() or a
// new thumbnail size resets it. Subsection drawers are measured one by one, and notes and section
// titles get no size here.
void ThumbsPanel::addDrawer(DrawableItem* drawer)
{
    const QSize largest = largestImageSize();
    if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(drawer)) {
        const QSize cell = sectionDrawer->getCellSizeForImage(largest.width(), largest.height());
        sectionDrawer->setMaxImageSize(cell.width(), cell.height());
    } else if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(drawer)) {
        if (imageCellSize.isEmpty()) {
            imageCellSize = imageDrawer->getCellSizeForImage(largest.width(), largest.height());
            SL_ASSERT_MSG(imageCellSize.width() != 0, L"itemsSize.Width != 0");
        }
        imageDrawer->setMaxImageSize(imageCellSize.width(), imageCellSize.height());
    } else if (!dynamic_cast<NoteDrawer*>(drawer) && !dynamic_cast<SectionTitleDrawer*>(drawer)) {
        SL_ASSERT_MSG(false, L"false");
    }
    addItem(drawer);
}

// Gives null for a null item, for an item without user data and for user data of another type, so
// callers can pass a lookup result straight in.
ItemUserData* ThumbsPanel::userDataOf(const DrawableItem* item)
{
    return item ? dynamic_cast<ItemUserData*>(item->getUserData()) : nullptr;
}

int32_t ThumbsPanel::getContentItemID(int index) const
{
    SL_ASSERT_MSG(index >= 0 && index < (int)items.size(), L"index >= 0 && index < (int) items.size()");
    const ItemUserData* data = userDataOf(items[size_t(index)]);
    return data ? data->contentItemID : Data::INVALID_ID;
}

Data::SectionContentItem* ThumbsPanel::getContentItem(int index) const
{
    SL_ASSERT_MSG(index >= 0 && index < (int)items.size(), L"index >= 0 && index < (int) items.size()");
    const ItemUserData* data = userDataOf(items[size_t(index)]);
    return data ? data->getContentItem() : nullptr;
}

// Content item IDs are looked up within a section and category, so a bare ID can name an item only
// while the pane shows a single section. With none shown, nothing is found, even if a drawer
// happens to carry the same number.
int ThumbsPanel::findContentItem(int32_t contentItemID) const
{
    if (getShownSection(nullptr) == Data::INVALID_ID)
        return NO_ITEM;
    for (size_t i = 0; i < items.size(); ++i) {
        const ItemUserData* data = userDataOf(items[i]);
        if (data && data->contentItemID == contentItemID)
            return int(i);
    }
    return NO_ITEM;
}

// The selected indices without the section's title, which can be selected like other items but is
// no content. Looking at the front alone relies on getSelectedIndices() giving ascending order and
// on the title standing before the content. The result is built in a local list and then replaces
// whatever `out` held.
void ThumbsPanel::getSelectedContentIndices(std::vector<int>& out) const
{
    std::vector<int> indices;
    getSelectedIndices(indices);
    const int title = getTitleItemIndex();
    if (title != NO_ITEM && !indices.empty() && indices.front() == title)
        indices.erase(indices.begin());
    out = std::move(indices);
}

// Groups the items by section, with two ID lists for each: `first` for the used category, `second`
// for the other. With `allInstances`, an image stands for its placements wherever they are, not
// just the one shown. An image used in section 5 and unused in section 8 adds one ID to the first
// list of 5 and one to the second list of 8. Notes and subsections are entered as shown. The
// indices must not include the title.
void ThumbsPanel::collectContentItems(const std::vector<int>& indices, bool allInstances, ContentItemsMap& out) const
{
    out.clear();
    for (int index : indices) {
        const ItemUserData* data = userDataOf(getItem(index));
        SL_ASSERT_MSG(data != NULL && data->contentItemID != 0, L"contentItem != NULL");
        auto* imageDrawer = dynamic_cast<ImageDrawer*>(getItem(index));
        if (allInstances && imageDrawer) {
            std::vector<Data::DataManager::ImgInstInfo> placements;
            Data::theDataManager.getImageInstances(imageDrawer->getImage().imageID, Data::INVALID_ID, false,
                                                   placements);
            for (const auto& placement : placements) {
                Data::Section* section = Data::theDataManager.getSection(placement.sectionID);
                if (!section)
                    continue;
                // A placement is known by its image instance ID, but the map holds content item
                // IDs, so it is translated through its section. A placement that its section no
                // longer has is left out.
                const int32_t id = section->findImageInstance(placement.categ, placement.imageInstanceID);
                if (id == Data::INVALID_ID)
                    continue;
                auto& lists = out[placement.sectionID];
                (placement.categ == Data::CATEG_USED ? lists.first : lists.second).push_back(id);
            }
            continue;
        }
        auto& lists = out[data->sectionID];
        (data->categ == Data::CATEG_USED ? lists.first : lists.second).push_back(data->contentItemID);
    }
}

void ThumbsPanel::getSelectedImages(std::vector<Data::Image>& out) const
{
    out.clear();
    for (DrawableItem* item : items) {
        if (!item->getSelected())
            continue;
        if (auto* drawer = dynamic_cast<ImageDrawer*>(item))
            out.push_back(drawer->getImage());
    }
}

// The image a single-image command applies to: the focused drawer if it is a selected image, else
// the first selected image in panel order. A focused image that is not selected does not count,
// and null means that no image is selected.
ImageDrawer* ThumbsPanel::getCurrentImageDrawer() const
{
    if (focusedItem != NO_ITEM) {
        auto* drawer = dynamic_cast<ImageDrawer*>(items[size_t(focusedItem)]);
        if (drawer && drawer->getSelected())
            return drawer;
    }
    for (DrawableItem* item : items) {
        auto* drawer = dynamic_cast<ImageDrawer*>(item);
        if (drawer && drawer->getSelected())
            return drawer;
    }
    return nullptr;
}

// Makes the given drawers the whole selection. Items touched by the clearing or the selecting are
// marked in `changed` and redrawn together at the end. The focus stays if it is on one of the
// drawers; otherwise it goes to the lowest index, whatever the order of the list: drawers at 7, 3
// and 5 with the focus at 1 move it to 3. An empty list clears the selection and leaves the focus
// alone. The drawers must belong to this panel.
void ThumbsPanel::selectDrawers(const std::vector<DrawableItem*>& drawers)
{
    if (items.empty())
        return;
    std::vector<bool> changed(items.size(), false);
    selectRange(false, 0, (int)items.size() - 1, NO_ITEM, changed);
    int lowest = NO_ITEM;
    bool focusAmong = false;
    for (DrawableItem* drawer : drawers) {
        const int index = getItemIndex(drawer);
        SL_ASSERT_MSG(index != NO_ITEM, L"index != NO_ITEM");
        setItemSelected(drawer, true);
        changed[size_t(index)] = true;
        if (index == focusedItem)
            focusAmong = true;
        if (lowest == NO_ITEM || index < lowest)
            lowest = index;
    }
    if (!focusAmong && lowest != NO_ITEM)
        setFocusedItem(lowest);
    invalidateItems(changed);
}

// Selects and focuses the first drawer of the image, so of several placements the earliest in the
// panel wins. Scrolling comes after endUpdate(), once the batched changes are done. If the image
// is not here, the selection stays as it was and the result is false.
bool ThumbsPanel::selectImage(int32_t imageID)
{
    for (DrawableItem* item : items) {
        auto* drawer = dynamic_cast<ImageDrawer*>(item);
        if (drawer && drawer->getImage().imageID == imageID) {
            beginUpdate();
            selectDrawers({drawer});
            setFocusedItem(getItemIndex(drawer));
            endUpdate(true);
            ensureItemVisible(focusedItem, false);
            return true;
        }
    }
    return false;
}

// False means that the item has nothing to open, as with the title and notes. True means that the
// request was dealt with, which includes a subsection while no observer is set and the message
// shown when there are no images.
bool ThumbsPanel::openItem(int index)
{
    SL_ASSERT_MSG(index != NO_ITEM, L"itemIndex != NO_ITEM");
    DrawableItem* item = getItem(index);
    if (index == getTitleItemIndex() || dynamic_cast<NoteDrawer*>(item))
        return false;
    if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item)) {
        if (observer)
            observer->openSection(this, sectionDrawer->getSectionID());
        return true;
    }
    if (!editImages(index)) {
        Utils::UI::MessageBoxService::show(Utils::StringTable::load(UI::Views::IDS_PRODUCT_NAME),
                                           Utils::StringTable::get(IDS_NO_IMAGES_TO_EDIT),
                                           Utils::UI::MessageIcon::Exclamation);
    }
    return true;
}

// Hands the observer all images of the panel, not just the selected ones, and starts at the one
// nearest to `index`. NO_ITEM stands for the focused item. False means that the panel has no
// images; otherwise an observer must be set.
bool ThumbsPanel::editImages(int index)
{
    if (index == NO_ITEM)
        index = focusedItem;
    std::vector<Data::Image> images;
    int start = NO_ITEM;
    int bestDistance = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        auto* drawer = dynamic_cast<ImageDrawer*>(items[i]);
        if (!drawer)
            continue;
        const int distance = std::abs(int(i) - index);
        // Only a smaller distance replaces the candidate, so the earlier image wins a tie. With
        // images at 1 and 3 and a note at 2, opening from 2 finds distance 1 twice and starts at
        // the image at 1. `start` counts images, not panel items, because the observer gets the
        // image list.
        if (start == NO_ITEM || distance < bestDistance) {
            start = int(images.size());
            bestDistance = distance;
        }
        images.push_back(drawer->getImage());
    }
    if (images.empty())
        return false;
    SL_ASSERT_MSG(start != NO_ITEM, L"startingImage != NO_ITEM");
    SL_ASSERT_MSG(observer != NULL, L"observer != NULL");
    observer->editImage(this, images, start);
    return true;
}

void ThumbsPanel::assignTag(int32_t tagID, bool assign)
{
    // A set, so an image that is selected in several placements is passed to the command once.
    Data::IDSet imageIDs;
    for (DrawableItem* item : items) {
        auto* drawer = dynamic_cast<ImageDrawer*>(item);
        if (drawer && drawer->getSelected())
            imageIDs.insert(drawer->getImage().imageID);
    }
    if (imageIDs.empty())
        return;
    beginUpdate();
    runCommand(std::make_shared<Commands::AssignTagCmd>(tagID, assign, imageIDs));
    endUpdate(true);
}

// Maps each tag found on a selected image to whether all selected images have it. With three
// images selected, a tag on all three gives true and a tag on two gives false; a tag on none of
// them is absent from the map. An image selected in two placements counts twice on both sides of
// the comparison, so the answer stays right.
void ThumbsPanel::getTagsMembership(bool& anyImageSelected, std::map<int32_t, bool>& membership) const
{
    std::map<int32_t, int> counts;
    int selected = 0;
    for (DrawableItem* item : items) {
        auto* drawer = dynamic_cast<ImageDrawer*>(item);
        if (!drawer || !drawer->getSelected())
            continue;
        ++selected;
        for (int32_t tag : drawer->getImage().tags)
            ++counts[tag];
    }
    anyImageSelected = selected > 0;
    membership.clear();
    for (const auto& [tag, count] : counts)
        membership[tag] = count == selected;
}

bool ThumbsPanel::hasImages() const
{
    return std::any_of(items.begin(), items.end(),
                       [](DrawableItem* item) { return dynamic_cast<ImageDrawer*>(item) != nullptr; });
}

// A panel without a host counts as shown, since there is no caption that could hide it; with a
// host, a caption state of 0 means hidden.
bool ThumbsPanel::isPaneShown() const
{
    return hostPanel == nullptr || hostPanel->getCaptionState() != 0;
}

bool ThumbsPanel::isActive() const
{
    // The window's focus widget, whether or not the window is the active
    // one right now.
    QWidget* focus = window()->focusWidget();
    return isPaneShown() && focus && (focus == this || isAncestorOf(focus));
}

void ThumbsPanel::getStatusInfo(int& itemCount, int& selectedCount, tstring& text)
{
    itemCount = getItemCount();
    std::vector<int> selected;
    getSelectedIndices(selected);
    selectedCount = (int)selected.size();
    text.clear();
}

void ThumbsPanel::imageTooltip(const Data::Image& image, tstring& text) const
{
    // A description may hold stretches of raw HTML: the tip shows its text.
    tstring description = image.description;
    // convert() rewrites its argument, which is why the tip works on a copy of the description and
    // the image keeps its own. The emptiness test follows the conversion because markup without
    // text may leave nothing to show.
    WebAlbums::HtmlConverter(WebAlbums::HtmlConverter::OUTPUT_TEXT).convert(description);
    if (!description.empty())
        description = wrapTextWithEllipsis(description, DESCRIPTION_TIP_WIDTH) + L"\n";
    const Data::Revision revision = image.getCurrentRevision();
    // A file whose picture could not be read has no dimensions: the tip
    // says why instead.
    tstring picture = Utils::UI::getUnreadableImageText(image, revision);
    if (picture.empty())
        picture = Utils::formatted(L"%s: %s", Utils::StringTable::get(IDS_THUMBS_PANEL_DIMENSIONS),
                                   Utils::formatImageDimensions(revision.width, revision.height));
    text = Utils::formatted(L"%s%s: %s\n%s\n%s: %s", description, Utils::StringTable::get(IDS_THUMBS_PANEL_FILE),
                            image.getFileName(), picture, Utils::StringTable::get(IDS_DATE_TAKEN),
                            Utils::formatDateTime(image.timeCreated, true, false, true));
    if (!image.tags.empty()) {
        tstring names;
        Data::theTagsManager.getTagNamesText(image.tags, names);
        text += Utils::formatted(L"\n%s: ", Utils::StringTable::get(IDS_THUMBS_PANEL_TAGS)) + names;
    }
}

void ThumbsPanel::getToolTipText(DrawableItem* item, tstring& text)
{
    text.clear();
    if (dynamic_cast<SectionTitleDrawer*>(item) || dynamic_cast<NoteDrawer*>(item))
        return;
    if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item)) {
        Data::Section* subsection = Data::theDataManager.getSection(sectionDrawer->getSectionID());
        SL_ASSERT_MSG(subsection != NULL, L"subsection != NULL");
        int count = 0;
        {
            // The section stays locked while its contents are walked, and the inner braces release
            // it before the text is formatted. Only images directly in the used category are
            // counted, not those of nested subsections.
            Data::SectionLocker lock(*subsection);
            for (Data::SectionContentItem* content : subsection->getContents(Data::CATEG_USED)) {
                if (content->getItemType() == Data::SectionContentItem::IMAGE_INSTANCE)
                    ++count;
            }
        }
        text = Utils::formatted(L"%s: %s\n%d %s", Utils::StringTable::get(IDS_ALBUM), subsection->getName(), count,
                                Utils::StringTable::get(count == 1 ? IDS_IMAGE : IDS_IMAGES));
        return;
    }
    auto* imageDrawer = dynamic_cast<ImageDrawer*>(item);
    SL_ASSERT_MSG(imageDrawer != NULL, L"item != NULL");
    imageTooltip(imageDrawer->getImage(), text);
}

void ThumbsPanel::onDoubleClick(int, int, int itemIndex)
{
    if (itemIndex != NO_ITEM)
        openItem(itemIndex);
}

void ThumbsPanel::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (focusedItem != NO_ITEM)
            openItem(focusedItem);
        // Accepted even when no item has the focus, so that the key does not travel on to the
        // parent widget.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        removeSelectedItems();
        event->accept();
        return;
    }
    DrawableItemsPanel::keyPressEvent(event);
}

// Nothing may be dropped before the title, so a drop on it means the place after it. If the title
// is the only item, there is no such place and the result is NO_ITEM.
int ThumbsPanel::getDropIndex(int x, int y)
{
    int index = DrawableItemsPanel::getDropIndex(x, y);
    const int title = getTitleItemIndex();
    if (title != NO_ITEM && index == title)
        index = title + 1 < (int)items.size() ? title + 1 : NO_ITEM;
    return index;
}

// Fills the drag with two forms of the same items: their IDs for the program's own panes, with a
// flag for whether this pane shows a section, and file URLs for other programs. Indices of notes
// and subsections give IDs but no URLs. The indices must not include the title, which
// collectContentItems() refuses.
void ThumbsPanel::fillDragData(const std::vector<int>& indices, QMimeData& data)
{
    ContentItemsMap contentItems;
    collectContentItems(indices, false, contentItems);
    DragContentItems::putContentItems(&data, contentItems, getShownSection(nullptr) != Data::INVALID_ID);
    // For the desktop: the files of the dragged images that are at hand, so
    // that a file manager or a mail composer copies them.
    QList<QUrl> urls;
    for (int index : indices) {
        auto* drawer = dynamic_cast<ImageDrawer*>(getItem(index));
        if (!drawer || drawer->getImage().activeFileID == Data::INVALID_ID)
            continue;
        try {
            const std::filesystem::path path = drawer->getImage().getActiveFile().getFullPath();
            std::error_code error;
            // This overload reports trouble through `error` instead of throwing, so a path that
            // cannot be examined simply counts as no file. The catch below handles just the
            // catalogue's own exceptions.
            if (std::filesystem::is_regular_file(path, error))
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        } catch (const Utils::Exceptions::SLException&) {
            // A file the catalogue cannot place is left out.
        }
    }
    if (!urls.isEmpty())
        data.setUrls(urls);
}

// Refuses to drag when the focus is on the title, even if other items are selected, or when no
// content is selected. True means that a drag was run, not that something was dropped.
bool ThumbsPanel::startDrag()
{
    if (focusedItem != NO_ITEM && focusedItem == getTitleItemIndex())
        return false;
    std::vector<int> indices;
    getSelectedContentIndices(indices);
    if (indices.empty())
        return false;
    std::vector<uint32_t> panelIndices(indices.begin(), indices.end());
    QMimeData* data = putPanelItemsData(panelIndices);
    fillDragData(indices, *data);
    execDrag(data, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    return true;
}

// Switches a note to its editing state before the text box opens. repaint() draws at once, where
// update() would wait for the event loop. newNoteEditing is cleared by this call, so code that
// opens a box for a new note has to set the flag afterwards.
void ThumbsPanel::prepareInplaceEdit(int itemIndex, int textBoxID, bool before)
{
    if (before && itemIndex != NO_ITEM) {
        if (auto* noteDrawer = dynamic_cast<NoteDrawer*>(getItem(itemIndex))) {
            noteDrawer->setEditing(true);
            viewport()->repaint();
        }
    }
    (void)textBoxID;
    newNoteEditing = false;
}

// Handles the end of an edit, by the kind of item and the text box within it. A text that did not
// change runs no command, which keeps empty steps out of the command history. The drawers are not
// given the new text here: they keep the old one until the command changes the data and the
// callbacks bring it back, so a failed command leaves them with what is stored.
void ThumbsPanel::onTextBoxEdited(int itemIndex, int textBoxID, bool accepted, tstring& text, bool& moveOn)
{
    (void)moveOn;
    const bool wasNewNote = newNoteEditing;
    // Cleared before anything else runs, so that neither a rejected edit nor a later one is taken
    // for the first text of a new note.
    newNoteEditing = false;
    // Null stands for the title from here on, for both the title's index and NO_ITEM.
    DrawableItem* item = itemIndex == getTitleItemIndex() || itemIndex == NO_ITEM ? nullptr : getItem(itemIndex);
    Data::SectionCategory shownCateg = Data::CATEG_USED;
    const int32_t shownSection = getShownSection(&shownCateg);
    if (!accepted) {
        if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item)) {
            if (textBoxID == BaseImageDrawer::SECOND_TEXT_BOX && sectionDrawer->getNote().empty())
                sectionDrawer->setTexts(sectionDrawer->getName(), tstring());
        } else if (auto* noteDrawer = dynamic_cast<NoteDrawer*>(item)) {
            noteDrawer->setEditing(false);
        }
        return;
    }
    // The text box may deliver CRLF line ends. They are reduced before the comparisons below,
    // where they would make an untouched text with line breaks look changed, and before
    // singleLine(), which would turn each pair into two blanks.
    text = crlfToLf(text);
    if (item == nullptr) {
        // The title.
        SL_ASSERT_MSG(textBoxID == BaseImageDrawer::CAPTION_TEXT_BOX, L"textBoxID == CAPTION_TEXT_BOX");
        SL_ASSERT_MSG(shownSection != Data::INVALID_ID, L"sectionID != INVALID_ID");
        const tstring name = singleLine(text);
        Data::Section* section = Data::theDataManager.findSection(shownSection);
        // An empty name is ignored, so a section cannot lose its name this way; the old one simply
        // stays. The same holds for subsections below, whereas an empty note is a valid change.
        if (section && !name.empty() && name != section->getName()) {
            runCommand(std::make_shared<Commands::UpdateSectionCmd>(Commands::UpdateSectionCmd::NAME, shownSection,
                                                                     name, tstring(), Data::INVALID_ID,
                                                                     Data::INVALID_ID));
        }
        return;
    }
    if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item)) {
        if (textBoxID == BaseImageDrawer::CAPTION_TEXT_BOX) {
            const tstring name = singleLine(text);
            if (!name.empty() && name != sectionDrawer->getName()) {
                runCommand(std::make_shared<Commands::UpdateSectionCmd>(
                    Commands::UpdateSectionCmd::NAME, sectionDrawer->getSectionID(), name, tstring(),
                    Data::INVALID_ID, shownSection));
            }
        } else if (textBoxID == BaseImageDrawer::SECOND_TEXT_BOX) {
            if (text != sectionDrawer->getNote()) {
                if (!runCommand(std::make_shared<Commands::UpdateSectionCmd>(
                        Commands::UpdateSectionCmd::NOTE, sectionDrawer->getSectionID(), tstring(), text,
                        Data::INVALID_ID, shownSection)))
                    sectionDrawer->setTexts(sectionDrawer->getName(), sectionDrawer->getNote());
            } else if (text.empty()) {
                sectionDrawer->setTexts(sectionDrawer->getName(), tstring());
            }
        } else {
            SL_ASSERT_MSG(false, L"false");
        }
        return;
    }
    if (auto* noteDrawer = dynamic_cast<NoteDrawer*>(item)) {
        noteDrawer->setEditing(false);
        if (text != noteDrawer->getNote().getText()) {
            // The new text goes into a copy. The drawer's own note stays as stored, and
            // onInlineNoteChanged() replaces it when the change is reported.
            Data::InlineNote note = noteDrawer->getNote();
            note.setText(text);
            auto cmd = std::make_shared<Commands::UpdateInlineNoteCmd>(note);
            if (shownSection != Data::INVALID_ID)
                cmd->setShowResultInfo(shownSection, shownCateg);
            // The first text of a new note is merged with the command before it, so that the two
            // count as one. This must not happen after a failed update: the newest commands would
            // then be older ones that have nothing to do with this edit.
            if (runCommand(cmd) && wasNewNote)
                Commands::theCommandsManager.mergeNewestCommands();
        }
        return;
    }
    auto* imageDrawer = dynamic_cast<ImageDrawer*>(item);
    SL_ASSERT_MSG(imageDrawer != NULL, L"imageDrawer != NULL");
    if (text == imageDrawer->getImage().description)
        return;
    Data::Image image = imageDrawer->getImage();
    image.description = text;
    auto cmd = std::make_shared<Commands::UpdateImageCmd>(Commands::UpdateImageCmd::DESCRIPTION, 0);
    const ItemUserData* data = userDataOf(item);
    Data::SectionContentItem* content = data ? data->getContentItem() : nullptr;
    // The instance ID tells the command which placement was edited. If the item can no longer be
    // found, the cast of null gives null and the command gets INVALID_ID, so the description is
    // still changed.
    auto* instance = dynamic_cast<Data::ImageInstance*>(content);
    cmd->addImage(image, instance ? instance->imageInstanceID : Data::INVALID_ID);
    if (shownSection != Data::INVALID_ID)
        cmd->setShowResultInfo(shownSection, shownCateg);
    runCommand(cmd);
}

// Brings a changed note to its drawer. A pane that shows a section ignores changes from other
// sections or the other category; a pane without one compares the note ID alone. The search ends
// at the first match.
void ThumbsPanel::onInlineNoteChanged(const Data::InlineNote& note, int32_t sectionID, Data::SectionCategory categ)
{
    Data::SectionCategory shownCateg = Data::CATEG_USED;
    const int32_t shown = getShownSection(&shownCateg);
    if (shown != Data::INVALID_ID && (shown != sectionID || shownCateg != categ))
        return;
    for (DrawableItem* item : items) {
        auto* drawer = dynamic_cast<NoteDrawer*>(item);
        if (drawer && drawer->getNote().getNoteID() == note.getNoteID()) {
            drawer->setNote(note);
            return;
        }
    }
}

// The changed section may be the one shown, whose title drawer is updated, or a subsection in this
// pane, whose drawer gets the new name and note. A pane that shows the other category of the
// section ignores the change. If neither case applies, nothing happens.
void ThumbsPanel::onSectionChanged(const Data::Section& section)
{
    Data::SectionCategory shownCateg = Data::CATEG_USED;
    const int32_t shown = getShownSection(&shownCateg);
    BaseImageDrawer* drawer = nullptr;
    if (section.getID() == shown) {
        if (shownCateg != Data::CATEG_USED)
            return;
        const int title = getTitleItemIndex();
        SL_ASSERT_MSG((int)items.size() > title, L"(int)items.size() > getTitleItemIndex()");
        auto* titleDrawer = dynamic_cast<SectionTitleDrawer*>(getItem(title));
        SL_ASSERT_MSG(titleDrawer != NULL, L"titleDrawer != NULL");
        titleDrawer->setName(section.getName());
        drawer = titleDrawer;
    } else {
        for (DrawableItem* item : items) {
            auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item);
            if (sectionDrawer && sectionDrawer->getSectionID() == section.getID()) {
                sectionDrawer->setTexts(section.getName(), section.getNote());
                drawer = sectionDrawer;
                break;
            }
        }
    }
    if (!drawer)
        return;
    const int32_t titleImageID = section.hasTitleImage() ? section.getTitleImage().getImageID() : Data::INVALID_ID;
    // The image is set only when its ID differs, so a mere change of name does not make the drawer
    // start over with the same picture.
    if (drawer->getImage().imageID != titleImageID)
        drawer->setImage(section.hasTitleImage() ? section.getTitleImage().getImage() : Data::Image());
}

// Takes several drawers out in one step. One drawer is left to removeItem(); for more, the panel
// is emptied and the kept drawers are added again in their old order, which saves a separate
// removal for each. The list must hold drawers of this panel without duplicates, because each
// entry is deleted. Pointers to them are invalid afterwards.
void ThumbsPanel::removeDrawers(const std::vector<DrawableItem*>& gone)
{
    if (gone.empty())
        return;
    std::vector<int32_t> requestIDs;
    for (DrawableItem* item : gone) {
        if (auto* drawer = dynamic_cast<BaseImageDrawer*>(item)) {
            // Taken now because the drawers are gone by the time the jobs are cancelled below.
            const int32_t id = drawer->takeThumbnailRequestID();
            if (id != Data::INVALID_ID)
                requestIDs.push_back(id);
        }
    }
    beginUpdate();
    if (gone.size() == 1) {
        removeItem(gone.front());
    } else {
        const std::unordered_set<DrawableItem*> goneSet(gone.begin(), gone.end());
        // The focus stays on its item, or goes to the next one left.
        DrawableItem* focus = nullptr;
        if (focusedItem != NO_ITEM) {
            // The search runs forward from the focused item and falls back to the last one kept.
            // With A, B, C, D and the focus on B, removing B and C moves it to D; removing B, C
            // and D moves it to A.
            for (size_t i = size_t(focusedItem); i < items.size() && !focus; ++i) {
                if (!goneSet.count(items[i]))
                    focus = items[i];
            }
        }
        std::vector<DrawableItem*> kept;
        // The min() keeps the unsigned subtraction from wrapping to a huge size if `gone` were
        // longer than the panel's list.
        kept.reserve(items.size() - std::min(items.size(), gone.size()));
        for (DrawableItem* item : items) {
            if (!goneSet.count(item))
                kept.push_back(item);
        }
        if (!focus && focusedItem != NO_ITEM && !kept.empty())
            focus = kept.back();
        cancelInplaceEdit();
        // With false the drawers survive, since the kept ones are used again; those in `gone` are
        // deleted by hand right after.
        removeAllItems(false);
        for (DrawableItem* item : gone)
            delete item;
        for (DrawableItem* item : kept) {
            // The selection is noted and cleared before the drawer is added, then set through the
            // panel, so that it goes in like a fresh item. The focus mark is cleared too and set
            // once at the end, for the single item chosen above.
            const bool selected = item->getSelected();
            item->setSelected(false);
            item->setFocused(false);
            addItem(item);
            if (selected)
                setItemSelected(item, true);
        }
        if (focus)
            setFocusedItem(getItemIndex(focus));
    }
    if (!requestIDs.empty() && Data::DataManager::getConnection())
        Data::theDataManager.cancelThumbnailRequests(requestIDs);
    endUpdate(true);
}

// Setting the same image again makes the drawers build their captions anew. The record is copied
// first, so setImage() does not work from data that belongs to the drawer it is changing.
void ThumbsPanel::rebuildImageCaptions()
{
    beginUpdate();
    for (DrawableItem* item : items) {
        if (auto* drawer = dynamic_cast<ImageDrawer*>(item)) {
            const Data::Image record = drawer->getImage();
            drawer->setImage(record);
        }
    }
    endUpdate(true);
}

void ThumbsPanel::onTagsChanged()
{
    // Tags matter to the drawers only while the captions show them; otherwise a change of tags
    // needs no work here.
    if (items.empty() || !Options::theThumbOptions.showTags)
        return;
    // An open edit is committed before the rebuild, so its text is stored and not lost when the
    // drawers are set again.
    commitInplaceEdit();
    rebuildImageCaptions();
}

void ThumbsPanel::onTagChanged(int32_t)
{
    onTagsChanged();
}

void ThumbsPanel::onTagMoved(int32_t, int32_t, int32_t, int32_t)
{
    onTagsChanged();
}

void ThumbsPanel::onMediaChanged(int32_t)
{
    viewport()->update();
}

void ThumbsPanel::onThumbnailCaptionsChanged()
{
    if (items.empty())
        return;
    commitInplaceEdit();
    rebuildImageCaptions();
}

// Applies a new thumbnail size, a new font scale or both to the drawers already in the panel. The
// old size's thumbnail requests are cancelled before the drawers are resized, since their results
// would no longer fit. The position is restored at the end by scrolling to the focused item.
void ThumbsPanel::onSettingsChanged(bool thumbSizeChanged, bool fontScaleChanged)
{
    // Reset before the test for an empty panel, so that drawers added later are also measured for
    // the new size.
    if (thumbSizeChanged)
        imageCellSize = QSize(0, 0);
    if (items.empty())
        return;
    commitInplaceEdit();
    if (thumbSizeChanged) {
        std::vector<int32_t> requestIDs;
        for (DrawableItem* item : items) {
            if (auto* drawer = dynamic_cast<BaseImageDrawer*>(item)) {
                const int32_t id = drawer->takeThumbnailRequestID();
                if (id != Data::INVALID_ID)
                    requestIDs.push_back(id);
            }
        }
        if (!requestIDs.empty())
            Data::theDataManager.cancelThumbnailRequests(requestIDs);
        Data::theDataManager.suspendBackgroundTasks(false, false);
    }
    // The option is a percentage: 125 gives 1.25, and zero or a negative value counts as unset and
    // gives 1.0.
    const double scale = Options::theOtherOptions.textFontScaling > 0
                             ? Options::theOtherOptions.textFontScaling / 100.0
                             : 1.0;
    const QSize largest = largestImageSize();
    beginUpdate();
    for (DrawableItem* item : items) {
        // The font scale comes before the cell size, because the measuring below should see the
        // drawer with its new text height when both settings change at once.
        if (fontScaleChanged) {
            if (auto* drawer = dynamic_cast<BaseImageDrawer*>(item))
                drawer->setTextScale(scale);
            else if (auto* noteDrawer = dynamic_cast<NoteDrawer*>(item))
                noteDrawer->setTextScale(scale);
        }
        if (!thumbSizeChanged)
            continue;
        if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item)) {
            const QSize cell = sectionDrawer->getCellSizeForImage(largest.width(), largest.height());
            sectionDrawer->setMaxImageSize(cell.width(), cell.height());
        } else if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(item)) {
            // As in addDrawer(), the first image drawer is measured and the others reuse its cell,
            // so images stay on one grid.
            if (imageCellSize.isEmpty())
                imageCellSize = imageDrawer->getCellSizeForImage(largest.width(), largest.height());
            imageDrawer->setMaxImageSize(imageCellSize.width(), imageCellSize.height());
            const Data::Image record = imageDrawer->getImage();
            imageDrawer->setImage(record);
        }
    }
    endUpdate(true);
    if (thumbSizeChanged)
        Data::theDataManager.suspendBackgroundTasks(true, false);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// Offers the command to the image commands first, then to the external editors, then handles
// editing itself and passes the rest to the base class. onUpdateCommand() asks in the same order,
// so a command's state comes from the handler that will run it.
bool ThumbsPanel::onCommand(uint32_t id)
{
    if (onImageCommand(id))
        return true;
    if (ExternalEditorsManager::isPanelCommand(id)) {
        const ImageDrawer* drawer = getCurrentImageDrawer();
        // INVALID_ID tells the editors' manager that no image is selected; the decision what to do
        // then is left to it.
        return theExternalEditorsManager.onPanelCommand(id, drawer ? drawer->getImage().imageID : Data::INVALID_ID);
    }
    if (id == ID_EDIT_IMAGE) {
        if (!editImages(NO_ITEM))
            Utils::UI::MessageBoxService::show(Utils::StringTable::load(UI::Views::IDS_PRODUCT_NAME),
                                               Utils::StringTable::get(IDS_NO_IMAGES_TO_EDIT),
                                               Utils::UI::MessageIcon::Exclamation);
        return true;
    }
    return DrawableItemsPanel::onCommand(id);
}

bool ThumbsPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (onUpdateImageCommand(id, state))
        return true;
    if (ExternalEditorsManager::isPanelCommand(id))
        return theExternalEditorsManager.onUpdatePanelCommand(id, getCurrentImageDrawer() != nullptr, state);
    if (id == ID_EDIT_IMAGE) {
        // Any item is enough to enable the command, even in a pane of notes alone; onCommand()
        // then shows the message that there are no images. An observer is required because
        // editImages() hands the images to it.
        state.enabled = observer != nullptr && getItemCount() > 0;
        return true;
    }
    return DrawableItemsPanel::onUpdateCommand(id, state);
}
