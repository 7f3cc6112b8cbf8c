// The undo copy of an image instance.
#pragma once

#include "Data/ImageInstance.h"
#include "Data/SavedSectionItem.h"

#include <memory>

namespace Data {

// Owns the copy it is given, whose image instance id and content item id are the ones restore()
// reinserts it under. getInstance() only lends the copy, which lives as long as this object.
class SavedImageInstance : public SavedSectionItem {
public:
    SavedImageInstance(int32_t sectionID, SectionCategory categ, int32_t successorItemID,
                       ImageInstance* copy)
        : SavedSectionItem(sectionID, categ, successorItemID), imgInst(copy)
    {
    }

    int32_t getContentItemID() const override;
    void restore() override;
    int32_t getSize() const override;

    const ImageInstance* getInstance() const { return imgInst.get(); }

private:
    std::unique_ptr<ImageInstance> imgInst;
};

} // namespace Data
