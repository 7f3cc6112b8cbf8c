// The catalogue's images in memory: which images have which placements, and
// the image records read so far. Every operation runs under the data lock.
#pragma once

#include "Data/DataManager.h"

#include <cstdint>
#include <vector>

namespace Utils::DB {
class Recordset;
}

namespace Data {

class Image;

class ImagesTable {
public:
    // Reads the image placements; runs once, after the sections are loaded.
    void load();
    // Replaces the in-memory record of the image.
    void updateImage(const Image& image);

    // The record of the image: from memory when read before, else from its
    // row; false when there is no such image.
    bool getImage(int32_t imageID, Image& image);
    // Reads the image of the recordset's current row (the columns named
    // `idColumn` and `noteColumn` and the other Images columns by their
    // names), through the record already in memory when there is one.
    void readImageRow(Image& image, const Utils::DB::Recordset& recSet, const char* idColumn,
                      const char* noteColumn);

    // The placements of an image, in one section or (INVALID_ID) in all;
    // title placements only when asked for.
    void getImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle,
                           std::vector<DataManager::ImgInstInfo>& placements);
    bool imageHasInstances(int32_t imageID, int32_t sectionID, bool includeTitle);
    void addImageInstance(int32_t imageID, int32_t sectionID, SectionCategory categ,
                          int32_t imageInstanceID, const Image& image);
    void removeImageInstance(int32_t imageID, int32_t sectionID, int32_t imageInstanceID);
    void moveImageInstance(int32_t imageID, int32_t imageInstanceID, int32_t srcSectionID,
                           SectionCategory srcCateg, int32_t dstSectionID,
                           SectionCategory dstCateg);
};

extern ImagesTable theImagesTable;

} // namespace Data
