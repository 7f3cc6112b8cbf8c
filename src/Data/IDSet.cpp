#include "Data/IDSet.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Utils/Exceptions.h"

namespace Data {

using Utils::Synchronize::Lock;

void IDSet::addImageOfItem(int32_t sectionID, SectionCategory categ, int32_t contentItemID)
{
    SL_ASSERT(contentItemID != DataManager::POSITION_UNSPECIFIED);
    if (contentItemID == INVALID_ID)
        return;
    Lock lock(theDataManager);
    Section* section = theDataManager.getSection(sectionID);
    section->getContents(categ);
    const auto* instance = dynamic_cast<const ImageInstance*>(section->getItem(categ, contentItemID));
    if (instance != nullptr)
        addID(instance->image.imageID);
}

void IDSet::addImagesOfItems(int32_t sectionID, SectionCategory categ,
                             const std::vector<int32_t>& contentItemIDs, bool recursive)
{
    Lock lock(theDataManager);
    Section* section = theDataManager.getSection(sectionID);
    section->getContents(categ);
    std::vector<int32_t> subsections;
    for (int32_t id : contentItemIDs) {
        SectionContentItem* item = section->getItem(categ, id);
        if (const auto* instance = dynamic_cast<const ImageInstance*>(item))
            addID(instance->image.imageID);
        else if (const auto* placeholder = dynamic_cast<const SubsectionPlaceholder*>(item))
            subsections.push_back(placeholder->sectionID);
    }
    if (!recursive)
        return;
    for (int32_t subsectionID : subsections)
        addImagesOfSection(subsectionID);
}

void IDSet::addImagesOfSection(int32_t sectionID)
{
    Lock lock(theDataManager);
    Section* section = theDataManager.getSection(sectionID);
    if (section->hasTitleImage())
        addID(section->getTitleImage().image.imageID);
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        section->getContents(categ);
        section->getItemIDs(categ, ids);
        addImagesOfItems(sectionID, categ, ids, true);
    }
}

} // namespace Data
