/*
 * Keeps the image records an operation changes and, at the end, brings the copies held by sections
 * up to date. Each report stores the record and notifies the data manager at once. end() then
 * groups the instances of these images by section, refreshes title images and loaded items, and
 * only afterwards announces the images as changed, so that listeners find refreshed sections.
 */
#include "Data/ImageChangesNotifier.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/ImagesTable.h"
#include "Data/Section.h"
#include "Utils/Exceptions.h"

namespace Data {

void ImageChangesNotifier::addImageChange(const Image& image)
{
    SL_ASSERT(image.imageID != INVALID_ID);
    auto i = allImages.find(image.imageID);
    SL_ASSERT(i == allImages.end());
    allImages.emplace(image.imageID, image);
    theDataManager.notifyImageUpdated(image);
}

void ImageChangesNotifier::end()
{
    Utils::Synchronize::Lock lock(theDataManager);
    // The pointers lead into allImages, whose nodes do not move; it is cleared only after the last
    // use.
    std::map<int32_t, const Image*> instanceImages;
    std::map<int32_t, SectionItems> sectionItems;
    for (const auto& [imageID, image] : allImages) {
        std::vector<DataManager::ImgInstInfo> instances;
        theImagesTable.getImageInstances(imageID, INVALID_ID, true, instances);
        for (const DataManager::ImgInstInfo& instance : instances) {
            instanceImages[instance.imageInstanceID] = &image;
            // A section showing a changed image as its title and in two used items gets
            // titleInstanceID set and two ids in usedInstances.
            SectionItems& items = sectionItems[instance.sectionID];
            if (instance.categ == IS_TITLE)
                items.titleInstanceID = instance.imageInstanceID;
            else if (instance.categ == CATEG_USED)
                items.usedInstances.insert(instance.imageInstanceID);
            else
                items.notUsedInstances.insert(instance.imageInstanceID);
        }
    }
    for (const auto& [sectionID, items] : sectionItems)
        refreshSection(sectionID, items, instanceImages);
    for (const auto& [imageID, image] : allImages)
        theDataManager.notifyImageChanged(imageID, nullptr, -1, nullptr);
    allImages.clear();
}

void ImageChangesNotifier::refreshSection(int32_t sectionID, const SectionItems& items,
                                          const std::map<int32_t, const Image*>& instanceImages)
{
    Section* section = theDataManager.getSection(sectionID);
    // 0, the default, means that the section's title is not among the changed images.
    if (items.titleInstanceID != 0) {
        SL_ASSERT(section->getTitleImage().imageInstanceID == items.titleInstanceID);
        // The title is edited as a local value and takes effect through setTitleImage.
        ImageInstance title = section->getTitleImage();
        title.shareImage(theImagesTable.shareRecord(*instanceImages.at(items.titleInstanceID)));
        section->setTitleImage(title);
    }
    auto refresh = [&](SectionCategory categ, const std::set<int32_t>& ids) {
        if (ids.empty())
            return;
        for (SectionContentItem* item : section->getLoadedContents(categ)) {
            // Contents that are not image instances give null here and are passed over.
            auto* imgInst = dynamic_cast<ImageInstance*>(item);
            if (imgInst != nullptr && ids.count(imgInst->imageInstanceID) != 0)
                imgInst->shareImage(theImagesTable.shareRecord(*instanceImages.at(imgInst->imageInstanceID)));
        }
    };
    refresh(CATEG_USED, items.usedInstances);
    refresh(CATEG_NOT_USED, items.notUsedInstances);
}

} // namespace Data
