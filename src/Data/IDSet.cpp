/*
 * Collects the ids of the images that section items show. Items are fetched through theDataManager
 * and told apart by their item type; only image instances yield an id directly. Whole sections are
 * gathered by two methods that call each other, one going through a list of items, the other
 * through a section's title image and both categories. No visited section is remembered, so the
 * descent relies on sections nesting as a tree.
 */
#include "Data/IDSet.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Utils/Exceptions.h"

namespace Data {

namespace {

// The caller has checked the item type first; any other kind of item fails the assertion.
int32_t imageOf(const SectionContentItem* item)
{
    auto* imgInst = dynamic_cast<const ImageInstance*>(item);
    SL_ASSERT(imgInst != NULL);
    return imgInst->getImageID();
}

} // namespace

void IDSet::addImageOfItem(int32_t sectionID, SectionCategory categ, int32_t contentItemID)
{
    SL_ASSERT(contentItemID != DataManager::POSITION_UNSPECIFIED);
    if (contentItemID == INVALID_ID)
        return;
    SectionContentItem* item = theDataManager.getSection(sectionID)->getItem(categ, contentItemID);
    if (item->getItemType() == SectionContentItem::IMAGE_INSTANCE)
        addID(imageOf(item));
}

void IDSet::addImagesOfItems(int32_t sectionID, SectionCategory categ,
                             const std::vector<int32_t>& contentItemIDs, bool recursive)
{
    Section* section = theDataManager.getSection(sectionID);
    for (int32_t id : contentItemIDs) {
        if (id == INVALID_ID)
            continue;
        SectionContentItem* item = section->getItem(categ, id);
        if (item->getItemType() == SectionContentItem::IMAGE_INSTANCE) {
            addID(imageOf(item));
            continue;
        }
        if (!recursive || item->getItemType() != SectionContentItem::SUBSECTION)
            continue;
        auto* placeholder = dynamic_cast<SubsectionPlaceholder*>(item);
        SL_ASSERT(placeholder != NULL);
        addImagesOfSection(placeholder->sectionID);
    }
    // The successors take one step only: a following subsection adds nothing, even with
    // `recursive`. With items 5, 6, 7 in order and 5 and 6 listed, the successors are 6 and 7, and
    // the set absorbs the repeat of 6.
    for (int32_t id : contentItemIDs) {
        if (id == INVALID_ID)
            continue;
        const int32_t successorID = section->getSuccessorItemID(categ, id);
        if (successorID == INVALID_ID)
            continue;
        SectionContentItem* successor = section->getItem(categ, successorID);
        if (successor->getItemType() == SectionContentItem::IMAGE_INSTANCE)
            addID(imageOf(successor));
    }
}

void IDSet::addImagesOfSection(int32_t sectionID)
{
    Section* section = theDataManager.getSection(sectionID);
    // addID drops INVALID_ID, so a title image without an id adds nothing.
    addID(section->getTitleImage().getImageID());
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        section->getItemIDs(categ, ids);
        addImagesOfItems(sectionID, categ, ids, true);
    }
}

} // namespace Data
