/*
 * Draws a section's title cell and lets dragged items supply its title image. The hover check in
 * getDropPositions and the drop itself both ask titleImageFromItems, so the cell offers a drop on
 * itself by the same test that onDrop applies. Dropping only runs a command on the section; what
 * the cell shows follows from noTitleImage, which onImageSet keeps in step with the image. The
 * placeholder function is shared with the subsection cells.
 */
#include "UI/Views/SectionTitleDrawer.h"

#include "Commands/UpdateSectionCmd.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "UI/Views/ThumbsPanel.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace {

constexpr uint32_t IDS_NO_TITLE_IMAGE = 184;

} // namespace

int32_t titleImageFromItems(const DragContentItems::ContentItems& items)
{
    for (const auto& [sectionID, lists] : items) {
        Data::Section* section = Data::theDataManager.findSection(sectionID);
        // Sections and items that can no longer be found are passed over, and the search goes on
        // with the next one.
        if (!section)
            continue;
        for (Data::SectionCategory categ : {Data::CATEG_USED, Data::CATEG_NOT_USED}) {
            for (int32_t id : categ == Data::CATEG_USED ? lists.first : lists.second) {
                Data::SectionContentItem* item = section->getItem(categ, id);
                if (!item)
                    continue;
                // Starts afresh for each item, so one that gives no image leaves INVALID_ID and
                // the loops continue. For a note, a subsection without a title image and then an
                // instance of image 12, the answer is 12.
                int32_t imageID = Data::INVALID_ID;
                if (item->getItemType() == Data::SectionContentItem::IMAGE_INSTANCE) {
                    auto* imageInst = dynamic_cast<Data::ImageInstance*>(item);
                    SL_ASSERT_MSG(imageInst != NULL, L"imageInst!= NULL");
                    imageID = imageInst->getImageID();
                } else if (item->getItemType() == Data::SectionContentItem::SUBSECTION) {
                    auto* placeholder = dynamic_cast<Data::SubsectionPlaceholder*>(item);
                    SL_ASSERT_MSG(placeholder != NULL, L"subsectionPlaceholder!= NULL");
                    // The placeholder is used only for its section ID; the title image belongs to
                    // the section itself, which has to be looked up and may be absent.
                    Data::Section* subsection = Data::theDataManager.findSection(placeholder->sectionID);
                    if (subsection && subsection->hasTitleImage())
                        imageID = subsection->getTitleImage().getImageID();
                }
                if (imageID != Data::INVALID_ID)
                    return imageID;
            }
        }
    }
    return Data::INVALID_ID;
}

void noTitleImagePlaceholder(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    bitmap = nullptr;
    isPlaceholder = true;
    message = Utils::StringTable::get(IDS_NO_TITLE_IMAGE);
}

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
    // Has to follow the creation of captionBox, so that the rebuilt list takes the box in.
    rebuildTextBoxList();
}

// The caption is read from name through getCaptionText, so the layout is reset after the name is
// stored and before the change is announced.
void SectionTitleDrawer::setName(const tstring& newName)
{
    name = newName;
    resetLayout();
    notifyChanged();
}

void SectionTitleDrawer::getDisplayBitmap(const QImage*& bitmap, bool& isPlaceholder, tstring& message)
{
    // noTitleImage is true from the start, so the cell shows the text until an image with a valid
    // ID is set.
    if (noTitleImage)
        noTitleImagePlaceholder(bitmap, isPlaceholder, message);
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
    // Data without content items fails the first test, and the image search is not run. The
    // position after the title is offered in either case.
    if (DragContentItems::getContentItems(data, items, flag) && titleImageFromItems(items) != Data::INVALID_ID)
        positions |= RP_ONITEM;
}

// Handles only a drop on the cell itself. The effect, the point and the mouse button are ignored,
// and no item is moved here: the dragged items merely name an image. False means that nothing
// usable was dropped or that the command did not go through.
bool SectionTitleDrawer::onDrop(const QMimeData* data, Qt::DropAction, const QPoint&, bool)
{
    DragContentItems::ContentItems items;
    bool flag = false;
    if (!DragContentItems::getContentItems(data, items, flag))
        return false;
    const int32_t imageID = titleImageFromItems(items);
    if (imageID == Data::INVALID_ID)
        return false;
    // TITLE_IMAGE selects what the command updates, so the two texts are passed empty and only
    // imageID carries a value.
    return ThumbsPanel::runCommand(std::make_shared<Commands::UpdateSectionCmd>(
        Commands::UpdateSectionCmd::TITLE_IMAGE, sectionID, tstring(), tstring(), imageID, Data::INVALID_ID));
}
