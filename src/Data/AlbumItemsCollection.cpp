/*
 * Gathers section IDs and turns them into a list of distinct images. getImageIDs walks the whole
 * tree from the root and picks out the chosen sections, so the result follows the tree and not the
 * order of the IDs. The helpers share one set of images already taken, which keeps an image at its
 * first place.
 */
#include "Data/AlbumItemsCollection.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Utils/Exceptions.h"

namespace Data {

namespace {

void addImage(int32_t imageID, std::set<int32_t>& taken, std::vector<int32_t>& imageIDs)
{
    // insert tells whether the ID is new: images 5, 7, 5 give the list 5, 7.
    if (taken.insert(imageID).second)
        imageIDs.push_back(imageID);
}

void addCategoryImages(Section& section, SectionCategory categ, std::set<int32_t>& taken,
                       std::vector<int32_t>& imageIDs)
{
    for (const SectionContentItem* item : section.getContents(categ)) {
        if (item->getItemType() != SectionContentItem::IMAGE_INSTANCE)
            continue;
        const auto* imageInst = dynamic_cast<const ImageInstance*>(item);
        SL_ASSERT(imageInst != NULL);
        addImage(imageInst->getImageID(), taken, imageIDs);
    }
}

} // namespace

void AlbumItemsCollection::addSectionTree(int32_t sectionID)
{
    // The tree is read once, here; a subsection created later is not part of the collection.
    std::vector<int32_t> ids;
    theDataManager.getSectionTree(sectionID, ids);
    sections.insert(ids.begin(), ids.end());
}

void AlbumItemsCollection::getImageIDs(std::vector<int32_t>& imageIDs, bool includeShoeboxes) const
{
    imageIDs.clear();
    std::set<int32_t> taken;
    std::vector<int32_t> tree;
    theDataManager.getSectionTree(theDataManager.getRootSectionID(), tree);
    for (int32_t sectionID : tree) {
        // A chosen section that is no longer in the tree is never reached, and so adds no images.
        if (!contains(sectionID))
            continue;
        Section* section = theDataManager.getSection(sectionID);
        // Reading the page first reads the section's details (title included).
        section->getContents(CATEG_USED);
        SectionLocker locker(*section);
        if (section->hasTitleImage())
            addImage(section->getTitleImage().getImageID(), taken, imageIDs);
        addCategoryImages(*section, CATEG_USED, taken, imageIDs);
        if (includeShoeboxes)
            addCategoryImages(*section, CATEG_NOT_USED, taken, imageIDs);
    }
}

} // namespace Data
