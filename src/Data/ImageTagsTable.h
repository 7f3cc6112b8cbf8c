// Which image carries which tag: the ImageTags table and its copy in memory.
// Every operation runs under the data lock.
#pragma once

#include <cstdint>

namespace Data {

class IDSet;

class ImageTagsTable {
public:
    // Reads the ImageTags table into memory; runs once.
    void load();
    // Adds the ids of the images that carry the tag, as the table lists them.
    void getTagImages(int32_t tagID, IDSet& imageIDs);
    // Gives the tag to each image (rows, memory, image records) and
    // announces each changed image.
    void assignTag(int32_t tagID, const IDSet& imageIDs);
    // Takes the tag from each image and announces each changed image.
    void unassignTag(int32_t tagID, const IDSet& imageIDs);
};

extern ImageTagsTable theImageTagsTable;

} // namespace Data
