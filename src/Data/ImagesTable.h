// The catalogue's images in memory: where each image stands in the albums
// (its image instances), a cached copy of its Images row, and the columns
// the search reads (ImageSearchTexts). The cached record is shared with the
// placements that show the image (ImageInstance): it is replaced, never
// changed in place.
//
// The instances are loaded at start-up from the ImageInstances table (their
// categories as the sections' load placed them) and the searched columns in
// one pass over the Images table; both follow every change the album
// database makes, after its commit. An image's whole row is read on first
// use and cached; the metadata column enters the cache only when asked for.
// Every operation holds the data lock.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/ImageSearchTexts.h"
#include "Data/SharedImage.h"

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Utils::DB {
class Connection;
class Recordset;
}

namespace Data {

class ImagesTable {
public:
    using PlacementRow = DataManager::PlacementRow;
    // Reads every placement on `db`, ascending instance ids. Touches no
    // table in memory and takes no lock: the start-up runs it on a
    // connection and a thread of its own while it loads the sections.
    static void readPlacements(Utils::DB::Connection& db, std::vector<PlacementRow>& placements);
    // Every image's id, ascending, read from the narrowest index that holds
    // them all. Touches no table in memory and takes no lock.
    static std::vector<int32_t> readImageIDs(Utils::DB::Connection& db);
    // Builds the instance lists from the placements read, each with the
    // category the sections' load gave it (rows not placed are logged and
    // left out), and every image's id; runs once, after the sections are
    // loaded.
    void load(const std::vector<PlacementRow>& placements, const std::vector<DataManager::PlacedAs>& placedAs,
              const IdIndex& images);
    // Reads every image's searched columns on `db` into an empty store,
    // ascending ids, and lists the images whose thumbnail could not be made
    // (ascending). Touches no table in memory and takes no lock: the
    // start-up runs it on a connection and a thread of its own while it
    // loads the rest.
    static void readSearchedColumns(Utils::DB::Connection& db, ImageSearchTexts& texts,
                                    std::vector<int32_t>& thumbnailFailed);
    // Takes the store just read, after load(): every image of the store is
    // entered, with or without instances.
    void takeSearchedColumns(ImageSearchTexts&& texts);
    void clear();

    // The image's record, from the cache or else from its row; false (and
    // the record left as it was) when there is no such image. A record that
    // carries read metadata gets the image's metadata too.
    bool getImage(int32_t imageID, Image& image);
    // The cached record itself, to be shared by the image's placements,
    // read from its row when not cached; null when there is no such image.
    SharedImage getImageRecord(int32_t imageID);
    // A record equal to `image` (its EXIF data left out) to be shared: the
    // cached one when it equals `image`, else a new one.
    SharedImage shareRecord(const Image& image);
    // The image's active file as getImage gives it, without copying the
    // record or reading its row; INVALID_ID when there is no such image.
    int32_t getActiveFileID(int32_t imageID);
    // The record of the image of the recordset's current row, from a query
    // that selects the Images columns (the image id and the note under the
    // given column names); cached unless `keep` is false (the search, which
    // reads many records once, leaves the table as it is).
    void readImageFromRecord(Image& image, const Utils::DB::Recordset& recSet,
                             const char* idColumn, const char* noteColumn, bool keep = true);
    // The images whose searched columns pass the query, ascending ids; the
    // query's tests run on several threads.
    void findImages(const ImageSearchTexts::Query& query, std::vector<int32_t>& imageIDs);
    // The record of a found image as its row and its tags stand, without
    // metadata; false when there is no such image.
    bool getSearchedImage(int32_t imageID, Image& image);
    // The same two steps without taking the lock, for the search's threads
    // while its caller holds it: the image's placements (title images too;
    // null for an unknown image) and its slot; then the record of the slot.
    const std::vector<DataManager::ImgInstInfo>* peekInstances(int32_t imageID,
                                                               ImageSearchTexts::Slot& slot) const;
    void peekSearchedImage(ImageSearchTexts::Slot slot, Image& image) const;
    // The folded texts the search looks in, for tests: description, note,
    // last file name (0, 1, 2); empty when the image is not known.
    std::string getSearchedText(int32_t imageID, int which);

    // The image's metadata; left not initialised when there is no such image.
    void readExtendedMetadata(int32_t imageID, Images::ImageMetadata& metadata);

    // The image's instances in one section (or in all, for INVALID_ID);
    // title images only when asked for.
    void getImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle,
                           std::vector<DataManager::ImgInstInfo>& instances);
    bool hasImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle);
    // The images placed in any of the sections (ascending ids): on a page or
    // as a title image, and in a shoebox when asked for. From the
    // placements in memory: no section's page is read.
    void getImagesPlacedIn(const std::set<int32_t>& sectionIDs, bool includeShoeboxes,
                           std::vector<int32_t>& imageIDs);
    void getImageInstance(int32_t imageID, int32_t imageInstanceID,
                          DataManager::ImgInstInfo& instance);

    // A new image without instances, its row as committed.
    void addImage(const Image& image);
    // Replaces the cached record and the searched columns with the row as
    // committed (an unknown image is entered).
    void updateImage(const Image& image);
    void removeImage(int32_t imageID);
    // A record with an id replaces the cached one.
    void addImageInstance(int32_t imageID, int32_t sectionID, SectionCategory categ,
                          int32_t imageInstanceID, const Image& image);
    void removeImageInstance(int32_t imageID, int32_t sectionID, int32_t imageInstanceID);
    // Whether memory holds that placement in that section: a row that the
    // load left out (its image missing) is held nowhere.
    bool holdsImageInstance(int32_t imageID, int32_t imageInstanceID, int32_t sectionID);
    void moveImageInstance(int32_t imageID, int32_t imageInstanceID, int32_t srcSectionID,
                           SectionCategory srcCateg, int32_t dstSectionID,
                           SectionCategory dstCateg);

private:
    // The placement of the image, which must be in that section.
    std::vector<DataManager::ImgInstInfo>::iterator findInstance(int32_t imageID, int32_t imageInstanceID,
                                                                 int32_t sectionID);
    struct ImageInfo {
        // None, or an imageID INVALID_ID: the row has not been read yet.
        // Most images stay unread, so the record is made when first read.
        SharedImage image;
        std::vector<DataManager::ImgInstInfo> instances;
        ImageSearchTexts::Slot textsSlot = ImageSearchTexts::NO_SLOT;

        bool isRead() const { return image && image->imageID != INVALID_ID; }
        // An equal record is kept, and with it its sharing.
        void setImage(const Image& record)
        {
            if (isRead() && *image == record)
                return;
            image = recordWithoutMetadata(record);
        }
    };

    static SharedImage recordWithoutMetadata(const Image& image);
    void setSearchedColumns(ImageInfo& info, const Image& image);
    static void readMetadataColumn(const Utils::DB::Recordset& recSet,
                                   Images::ImageMetadata& metadata);

    // Hashed: a search looks up every hit's instances, and a walk down a
    // tree of a million nodes costs a cache miss a level.
    std::unordered_map<int32_t, ImageInfo> allImages;
    ImageSearchTexts searchTexts;
};

extern ImagesTable theImagesTable;

} // namespace Data
