/*
 * Draws three kinds of item: a text note beside a coloured strip, a section's title with its
 * image, and a subsection as an image with a caption and a note box that comes and goes. A change
 * of text or text scale is stored first, then the layout is made anew, then notifyChanged is sent,
 * so listeners find the new size. In a drag, getDropPositions says where a drop may land and
 * onDrop carries it out: on a section title it sets the title image through a command, on a
 * subsection it goes through dropHelper. Both title methods rely on titleImageFromItems, so
 * hovering and dropping judge the same items alike.
 */
#include "UI/Views/ContentDrawers.h"

#include "Commands/UpdateSectionCmd.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Options/OtherOptions.h"
#include "UI/Views/ThumbsPanel.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr uint32_t IDS_NO_TITLE_IMAGE = 184;

// The option is a percentage, so 150 gives 1.5; zero or a negative value counts as unset and gives
// 1.0.
double optionsTextScale()
{
    const int32_t percent = Options::theOtherOptions.textFontScaling;
    return percent > 0 ? percent / 100.0 : 1.0;
}

// The size is cut to a whole number, so a scale of 1.25 gives 12. The tiny addend keeps a product
// that rounding left just below a whole number from losing a full unit.
Utils::UI::FontInfo noteFont(double scale)
{
    return Utils::UI::FontInfo(L"Arial", int32_t(scale * 10 + 1e-9), 400, false, false);
}

// Weights are parts of 256: with weight 80, channel values 200 and 100 give (16000 + 17600) / 256
// = 131. Alpha is not carried over; the result is opaque.
QColor blend(const QColor& a, const QColor& b, int weightOfA)
{
    auto mix = [weightOfA](int x, int y) { return (x * weightOfA + y * (256 - weightOfA)) / 256; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

void placeholderMessage(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    bitmap = nullptr;
    isPlaceholder = true;
    message = Utils::StringTable::get(IDS_NO_TITLE_IMAGE);
}

} // namespace

// Returns the first image found, looking in each section at the used items before the unused ones.
// Sections and items that no longer exist are passed over, and INVALID_ID means that nothing
// dragged gives an image.
int32_t titleImageFromItems(const DragContentItems::ContentItems& items)
{
    for (const auto& [sectionID, lists] : items) {
        Data::Section* section = Data::theDataManager.getSection(sectionID);
        if (!section)
            continue;
        for (Data::SectionCategory categ : {Data::CATEG_USED, Data::CATEG_NOT_USED}) {
            for (int32_t id : categ == Data::CATEG_USED ? lists.first : lists.second) {
                Data::SectionContentItem* item = section->getItem(categ, id);
                if (!item)
                    continue;
                int32_t imageID = Data::INVALID_ID;
                if (item->getItemType() == Data::SectionContentItem::IMAGE_INSTANCE) {
                    auto* imageInst = dynamic_cast<Data::ImageInstance*>(item);
                    SL_ASSERT_MSG(imageInst != NULL, L"imageInst!= NULL");
                    imageID = imageInst->image.imageID;
                } else if (item->getItemType() == Data::SectionContentItem::SUBSECTION) {
                    auto* placeholder = dynamic_cast<Data::SubsectionPlaceholder*>(item);
                    SL_ASSERT_MSG(placeholder != NULL, L"subsectionPlaceholder!= NULL");
                    // A subsection stands for its own title image. One without such an image
                    // leaves imageID invalid, so the search goes on with the next item.
                    Data::Section* subsection = Data::theDataManager.getSection(placeholder->sectionID);
                    if (subsection && subsection->hasTitleImage())
                        imageID = subsection->getTitleImage().image.imageID;
                }
                if (imageID != Data::INVALID_ID)
                    return imageID;
            }
        }
    }
    return Data::INVALID_ID;
}

// -- NoteDrawer ----------------------------------------------------------------------------

NoteDrawer::NoteDrawer()
{
    // Both fields are set directly: setOnePerLine asserts in this class, and setLineSpacing would
    // lay out a text box that does not exist yet.
    isOnePerLine = true;
    lineSpacing = 10;
    noteBox = std::make_unique<TextBox>(this, NOTE_TEXT_BOX);
    noteBox->font = noteFont(optionsTextScale());
    noteBox->frameWhileEditing = true;
    noteBox->multiLine = true;
    noteBox->newlineNeedsShift = true;
    noteBox->maxChars = 10000;
}

NoteDrawer::~NoteDrawer() = default;

// The base fills in all colours first; only text and background are then replaced, so the order
// matters.
void NoteDrawer::getTextBoxColors(int textBoxID, TextBoxColors& colors)
{
    SL_ASSERT_MSG(textBoxID == NOTE_TEXT_BOX, L"textBoxId == NOTE_TEXT_BOX");
    DrawableItem::getTextBoxColors(textBoxID, colors);
    colors.text = Qt::black;
    colors.background = QColor::fromRgb(BACKGROUND);
}

// A note takes a line of its own for good, so calling this at all is a programming error.
void NoteDrawer::setOnePerLine(bool)
{
    SL_ASSERT_MSG(false, L"false");
}

void NoteDrawer::setLineSpacing(int spacing)
{
    if (spacing == lineSpacing)
        return;
    lineSpacing = spacing;
    updateLayout();
    notifyChanged();
}

// Unlike the other setters this sends no notifyChanged, so a caller that changes the width has to
// take up the new size itself.
void NoteDrawer::setAvailableWidth(int width)
{
    if (width == availableWidth)
        return;
    availableWidth = width;
    updateLayout();
}

void NoteDrawer::setTextScale(double scale)
{
    noteBox->font = noteFont(scale);
    updateLayout();
    notifyChanged();
}

// Works out the box and the item's size from the note, the width and the editing state; whatever
// changes one of these must call it. The strip and a gap on both sides of the text come off the
// width: with 500 available, a strip of 20 and gaps of 5, the text gets 470, unless the limits
// step in. minWidth is applied last and so wins, even if the item then grows wider than the space
// available.
void NoteDrawer::updateLayout()
{
    const int width = std::max(minWidth, std::min(maxWidth, availableWidth - (stripWidth + 2 * textGap)));
    int leastHeight = 0;
    if (editing) {
        // Three short lines serve as a measure, so that a note being edited has room for at least
        // three lines even when it is empty.
        noteBox->setText(L"1\n2\n3");
        leastHeight = noteBox->computeSize(width, 0).height();
    }
    // The real text must go in after the measuring text, or the box would keep showing the latter.
    noteBox->setText(note.getText());
    int height = noteBox->computeSize(width, 0).height();
    height = std::max(height, leastHeight);
    // The box lies relative to the item's own corner; draw adds the origin.
    noteBox->setRect(QRect(stripWidth + textGap, verticalMargin, width, height), -1, -1);
    _size = QSize(stripWidth + 2 * textGap + width, height + 2 * verticalMargin);
}

void NoteDrawer::setNote(const Data::InlineNote& newNote)
{
    note = newNote;
    updateLayout();
    notifyChanged();
}

void NoteDrawer::setEditing(bool newEditing)
{
    if (newEditing == editing)
        return;
    editing = newEditing;
    updateLayout();
    notifyChanged();
}

// The area that reacts to the mouse is the full stripWidth, wider by textGap than the strip that
// draw paints.
QRect NoteDrawer::stripRect(const QPoint& origin) const
{
    return QRect(origin.x(), origin.y(), stripWidth, _size.height());
}

// The clip is in the item's own coordinates, hence the translation by origin when the ground is
// filled. A layout must have been made before, since an empty text box asserts.
void NoteDrawer::draw(QPainter& g, const QPoint& origin, const QRect& clip)
{
    if (clip.isEmpty())
        return;
    SL_ASSERT_MSG(container != NULL, L"container != NULL");
    SL_ASSERT_MSG(!noteBox->getRect().isEmpty(), L"!textBox->getRect().IsEmptyArea()");
    const PanelColors colors = container->getPanelColors();
    QColor ground = QColor::fromRgb(BACKGROUND);
    if (getSelected())
        ground = container->hasFocus() ? colors.selection : colors.inactiveSelection;
    g.fillRect(clip.intersected(QRect(QPoint(0, 0), _size)).translated(origin), ground);

    // The mouse over the strip outranks the mouse over the rest of the item.
    const QColor strip = QColor::fromRgba(mouseOverStrip ? STRIP_HOT : mouseOverItem ? STRIP_ITEM_HOT : STRIP_NORMAL);
    const QRect stripArea(origin.x(), origin.y(), stripWidth - textGap, _size.height());
    g.fillRect(stripArea, strip);
    // Softened ends: the corner pixels lean to the ground, their
    // neighbours half way.
    if (stripArea.width() > 2 && stripArea.height() > 2) {
        const int left = stripArea.left();
        const int right = stripArea.right();
        for (int y : {stripArea.top(), stripArea.bottom()}) {
            // The neighbouring row towards the middle: for a strip covering rows 0 to 9 it is row
            // 1 at the top and row 8 at the bottom.
            const int inner = y == stripArea.top() ? y + 1 : y - 1;
            g.setPen(blend(strip, ground, 80));
            g.drawPoint(left, y);
            g.drawPoint(right, y);
            g.setPen(blend(strip, ground, 128));
            g.drawPoint(left + 1, y);
            g.drawPoint(right - 1, y);
            g.drawPoint(left, inner);
            g.drawPoint(right, inner);
        }
    }
    noteBox->draw(g, origin, getSelected(), getFocused(), container->hasFocus(), getDropHighlighted());
}

// Being called means the mouse is over the item. The strip is repainted only on entering the item
// or on crossing the strip's edge, and its area is joined to what the base already asked for.
void NoteDrawer::onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint)
{
    DrawableItem::onMouseMove(origin, mouse, repaint);
    const bool wasOverItem = mouseOverItem;
    const bool wasOverStrip = mouseOverStrip;
    mouseOverItem = true;
    mouseOverStrip = stripRect(origin).contains(mouse);
    if (wasOverItem && wasOverStrip == mouseOverStrip)
        return;
    repaint = repaint.isEmpty() ? stripRect(origin) : repaint.united(stripRect(origin));
}

void NoteDrawer::onMouseLeave(const QPoint& origin, QRect& repaint)
{
    DrawableItem::onMouseLeave(origin, repaint);
    mouseOverItem = false;
    mouseOverStrip = false;
    repaint = repaint.isEmpty() ? stripRect(origin) : repaint.united(stripRect(origin));
}

// There is a single box, so the direction does not matter: after it comes nothing, and from
// anywhere else, null included, it is the next.
TextBox* NoteDrawer::getNextTextBox(TextBox* after, bool, bool)
{
    SL_ASSERT_MSG(noteBox != NULL, L"noteBox != NULL");
    return after == noteBox.get() ? nullptr : noteBox.get();
}

// -- SectionTitleDrawer --------------------------------------------------------------------

SectionTitleDrawer::SectionTitleDrawer(int32_t section) : sectionID(section)
{
    setOnePerLine(true);
    setLineSpacing(20);
    shadowSize = 0;
    leadingGap = 0;
    setFrame(2, 0xFF000000);
    layoutMode = LAYOUT_BESIDE;
    captionBox = std::make_unique<TextBox>(this, CAPTION_TEXT_BOX);
    captionBox->font = Utils::UI::FontInfo(messageFace(), 20, 400, false, false);
    captionBox->boxMarginX = 1;
    captionBox->boxMarginY = 2;
    captionBox->multiLine = false;
    captionBox->newlineNeedsShift = false;
    captionBox->maxChars = 255;
    // The list has to be rebuilt whenever a box is made or removed, here and in SubsectionDrawer.
    rebuildTextBoxList();
}

void SectionTitleDrawer::setName(const tstring& newName)
{
    name = newName;
    resetLayout();
    notifyChanged();
}

void SectionTitleDrawer::getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    if (noTitleImage)
        placeholderMessage(bitmap, isPlaceholder, message);
    else
        BaseImageDrawer::getDisplayBitmap(bitmap, isPlaceholder, message);
}

void SectionTitleDrawer::getDropPositions(const QMimeData* data, Qt::KeyboardModifiers, int& positions,
                                          Qt::DropAction& effect)
{
    // Items go after the title, never before it; items that give an image
    // may be dropped on it.
    positions = RP_ITEMRIGHT;
    effect = Qt::MoveAction;
    DragContentItems::ContentItems items;
    bool flag = false;
    if (DragContentItems::getContentItems(data, items, flag) && titleImageFromItems(items) != Data::INVALID_ID)
        positions |= RP_ONITEM;
}

// Only the image's ID goes into the command, so the dropped items are not moved here and the drop
// action is not looked at. False means that the data held no items or none that gives an image.
bool SectionTitleDrawer::onDrop(const QMimeData* data, Qt::DropAction, const QPoint&, bool)
{
    DragContentItems::ContentItems items;
    bool flag = false;
    if (!DragContentItems::getContentItems(data, items, flag))
        return false;
    const int32_t imageID = titleImageFromItems(items);
    if (imageID == Data::INVALID_ID)
        return false;
    return ThumbsPanel::runCommand(std::make_shared<Commands::UpdateSectionCmd>(
        Commands::UpdateSectionCmd::TITLE_IMAGE, sectionID, tstring(), tstring(), imageID, Data::INVALID_ID));
}

// -- SubsectionDrawer ----------------------------------------------------------------------

SubsectionDrawer::SubsectionDrawer(int32_t section) : sectionID(section)
{
    setOnePerLine(true);
    setLineSpacing(10);
    setFrame(3, FRAME_COLOUR);
    layoutMode = LAYOUT_BESIDE;
    captionBox = std::make_unique<TextBox>(this, CAPTION_TEXT_BOX);
    captionBox->font = Utils::UI::FontInfo(messageFace(), 14, 400, false, false);
    captionBox->boxMarginX = 1;
    captionBox->boxMarginY = 2;
    captionBox->multiLine = false;
    captionBox->newlineNeedsShift = false;
    captionBox->maxChars = 255;
    rebuildTextBoxList();
}

SubsectionDrawer::~SubsectionDrawer() = default;

// Must not be called while the box exists. It takes captionFont as it is now, so a box made late
// matches the current text scale.
void SubsectionDrawer::makeNoteBox()
{
    SL_ASSERT_MSG(!secondBox, L"noteBox == NULL");
    secondBox = std::make_unique<TextBox>(this, SECOND_TEXT_BOX);
    secondBox->font = captionFont;
    secondBox->boxMarginX = 1;
    secondBox->boxMarginY = 2;
    secondBox->multiLine = true;
    secondBox->newlineNeedsShift = true;
    secondBox->maxChars = 2000;
    rebuildTextBoxList();
}

// The box follows the note: an empty note removes it, also one that showNoteBox opened, and a
// first text creates it. Otherwise the existing box is kept.
void SubsectionDrawer::setTexts(const tstring& newName, const tstring& newNote)
{
    name = newName;
    note = newNote;
    if (note.empty() && secondBox) {
        secondBox.reset();
        rebuildTextBoxList();
    } else if (!note.empty() && !secondBox) {
        makeNoteBox();
    }
    resetLayout();
    notifyChanged();
}

// Gives an empty note a box too; it stays until setTexts is called with an empty note.
void SubsectionDrawer::showNoteBox()
{
    if (!secondBox)
        makeNoteBox();
    resetLayout();
    notifyChanged();
}

void SubsectionDrawer::setMaxImageSize(int width, int height)
{
    // The frame's width depends on the image width and is set first, so that the base already
    // works with the new value.
    frameWidth = frameWidthFor(width);
    BaseImageDrawer::setMaxImageSize(width, height);
}

// Answers for a size that is not in use: the frame width is swapped for the calculation only and
// put back afterwards, so the item itself keeps its look.
QSize SubsectionDrawer::getCellSizeForImage(int width, int height)
{
    const int former = frameWidth;
    frameWidth = frameWidthFor(width);
    const QSize size = BaseImageDrawer::getCellSizeForImage(width, height);
    frameWidth = former;
    return size;
}

void SubsectionDrawer::setTextScale(double scale)
{
    BaseImageDrawer::setTextScale(scale);
    // Copied after the base call, so that a caption font changed there reaches the note box as
    // well.
    if (secondBox)
        secondBox->font = captionFont;
    resetLayout();
    notifyChanged();
}

void SubsectionDrawer::getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    if (noTitleImage)
        placeholderMessage(bitmap, isPlaceholder, message);
    else
        BaseImageDrawer::getDisplayBitmap(bitmap, isPlaceholder, message);
}

void SubsectionDrawer::getStatusIcons(std::vector<const QImage*>& icons)
{
    icons.clear();
    icons.push_back(&picture(PICTURE_ALBUM));
}

void SubsectionDrawer::onDragEnter(const QMimeData*)
{
    // The data is read once per drag, at the first getDropPositions after entering, and not again
    // on every mouse move.
    reReadDropData = true;
}

void SubsectionDrawer::getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState, int& positions,
                                        Qt::DropAction& effect)
{
    // Dropping beside the subsection is always offered, as a move. Dropping on it is added only
    // when dropHelper accepts the items for this section, and its answer then replaces the action.
    positions = RP_ITEMLEFT | RP_ITEMRIGHT;
    effect = Qt::MoveAction;
    if (reReadDropData) {
        dropHelper.readData(data);
        reReadDropData = false;
    }
    bool bothAllowed = false;
    DragContentItems::ContentItems itemsToDrop;
    const Qt::DropAction answer = dropHelper.decide(data, keyState, sectionID, Data::CATEG_USED, Qt::IgnoreAction,
                                                    bothAllowed, itemsToDrop);
    if (answer != Qt::IgnoreAction) {
        positions |= RP_ONITEM;
        effect = answer;
    }
}

bool SubsectionDrawer::onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                              bool rightButtonDrag)
{
    // The helper has to know about the right button before it handles the drop.
    dropHelper.setRightDrag(rightButtonDrag);
    try {
        // A drop on the subsection names no place among its items, so the position is left
        // unspecified. An SLException is shown to the user and counts as a failed drop; other
        // exceptions pass through.
        return dropHelper.handleDrop(data, effect, screenPoint, sectionID, Data::CATEG_USED,
                                     Data::DataManager::POSITION_UNSPECIFIED);
    } catch (const Utils::Exceptions::SLException& e) {
        ThumbsPanel::showCommandError(e);
        return false;
    }
}
