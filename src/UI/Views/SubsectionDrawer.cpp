/*
 * Shows a subsection as a cell with its title image, name and optional note, and takes drops into
 * that subsection. The note box exists only on demand: setTexts and showNoteBox create it through
 * makeNoteBox, and setTexts removes it again. The frame width depends on the image width and is
 * set ahead of the base class's size calculations. For drags, onDragEnter marks the data as
 * unread, getDropPositions reads it once and asks dropHelper for an answer, and onDrop hands the
 * work to the same helper.
 */
#include "UI/Views/SubsectionDrawer.h"

#include "UI/Views/SectionTitleDrawer.h"
#include "UI/Views/ThumbsPanel.h"
#include "Utils/Exceptions.h"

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

// Callers must check that secondBox is null first. The box list is rebuilt here, so they need not
// do it themselves.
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

void SubsectionDrawer::setTexts(const tstring& newName, const tstring& newNote)
{
    name = newName;
    note = newNote;
    // The box follows the note: from "a" to "" it is dropped, from "" to "b" it is made, and from
    // "a" to "b" it is kept.
    if (note.empty() && secondBox) {
        secondBox.reset();
        rebuildTextBoxList();
    } else if (!note.empty() && !secondBox) {
        makeNoteBox();
    }
    resetLayout();
    notifyChanged();
}

// The box may stand here while the note is still empty; a later setTexts with an empty note
// removes it.
void SubsectionDrawer::showNoteBox()
{
    if (!secondBox)
        makeNoteBox();
    resetLayout();
    notifyChanged();
}

void SubsectionDrawer::setMaxImageSize(int width, int height)
{
    frameWidth = frameWidthFor(width);
    BaseImageDrawer::setMaxImageSize(width, height);
}

QSize SubsectionDrawer::getCellSizeForImage(int width, int height)
{
    // The base calculation works with the frameWidth member, so the width for the asked size is
    // put in for the call and the cell's own is restored afterwards. An image width of 100 gives a
    // frame of 2, and 101 gives 3.
    const int former = frameWidth;
    frameWidth = frameWidthFor(width);
    const QSize size = BaseImageDrawer::getCellSizeForImage(width, height);
    frameWidth = former;
    return size;
}

void SubsectionDrawer::setTextScale(double scale)
{
    BaseImageDrawer::setTextScale(scale);
    // The note box holds its own copy of captionFont, so it is assigned again once the base class
    // has applied the scale.
    if (secondBox)
        secondBox->font = captionFont;
    resetLayout();
    notifyChanged();
}

void SubsectionDrawer::getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    if (noTitleImage)
        noTitleImagePlaceholder(bitmap, isPlaceholder, message);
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
    reReadDropData = true;
}

void SubsectionDrawer::getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState, int& positions,
                                        Qt::DropAction& effect)
{
    positions = RP_ITEMLEFT | RP_ITEMRIGHT;
    effect = Qt::MoveAction;
    // This can be asked repeatedly during one drag, so the data is read only on the first call
    // after onDragEnter.
    if (reReadDropData) {
        dropHelper.readData(data);
        reReadDropData = false;
    }
    bool bothAllowed = false;
    const Qt::DropAction answer =
        dropHelper.decide(data, keyState, sectionID, Data::CATEG_USED, Qt::IgnoreAction, bothAllowed);
    // IgnoreAction leaves just the places before and after the cell, with a move. Any other answer
    // also allows dropping on the cell, and its action then becomes the effect for all the offered
    // positions.
    if (answer != Qt::IgnoreAction) {
        positions |= RP_ONITEM;
        effect = answer;
    }
}

bool SubsectionDrawer::onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                              bool rightButtonDrag)
{
    // The helper must know which button was used before it handles the drop.
    dropHelper.setRightDrag(rightButtonDrag);
    try {
        return dropHelper.handleDrop(data, effect, screenPoint, sectionID, Data::CATEG_USED,
                                     Data::DataManager::POSITION_UNSPECIFIED);
    } catch (const Utils::Exceptions::SLException& e) {
        // A refused drop is shown to the user and reported as false; exceptions of other types
        // pass through to the caller.
        ThumbsPanel::showCommandError(e);
        return false;
    }
}
