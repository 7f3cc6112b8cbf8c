// An ordered set of ids (images, sections, tags) without duplicates.
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Data {

class IDSet : public std::set<int32_t> {
public:
    // Enters the id unless it is INVALID_ID.
    void addID(int32_t id)
    {
        if (id != INVALID_ID)
            insert(id);
    }

    bool contains(int32_t id) const { return find(id) != end(); }

    // The set becomes the union of itself and the other.
    void addAll(const IDSet& other) { insert(other.begin(), other.end()); }

    // The image of the item of a section when it is an image instance
    // (nothing for other items or INVALID_ID, the end of a list). A position
    // of DataManager::POSITION_UNSPECIFIED is a caller's error.
    void addImageOfItem(int32_t sectionID, SectionCategory categ, int32_t contentItemID);
    // The images of the listed items and of the items that follow them;
    // with `recursive`, also of every item of listed subsections (both
    // categories, their own subsections and their title images). These are
    // the images a command needs when it puts the items back or puts
    // something before them.
    void addImagesOfItems(int32_t sectionID, SectionCategory categ,
                          const std::vector<int32_t>& contentItemIDs, bool recursive);
    // Every image of a section and its subtree, title images included.
    void addImagesOfSection(int32_t sectionID);
};

} // namespace Data
