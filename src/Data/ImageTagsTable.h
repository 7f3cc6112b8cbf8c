// Which image carries which tag: the ImageTags table and its copy in memory.
//
// Tag assignments write the rows first and change memory only when they
// succeeded; each changed image is announced through one image-change
// scope. Every operation holds the data lock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Utils::DB {
class Connection;
}

namespace Data {

class IDSet;

class ImageTagsTable {
public:
    // Reads the ImageTags table on `db`; the copy must be empty. Takes no
    // lock: it runs at start-up, on a thread of its own, while the loading
    // thread holds the data lock for it.
    void load(Utils::DB::Connection& db);
    void clear();

    // The image's tags (the set is emptied first).
    void getImageTags(int32_t imageID, IDSet& tagIDs);
    // The same without taking the lock, for threads that work for a caller
    // that holds it (the search's).
    void peekImageTags(int32_t imageID, IDSet& tagIDs) const;
    // Marks the images that carry one of the tags in a set of bits by image
    // id, grown as needed: one walk over the pairs in memory.
    void markImagesOfTags(const IDSet& tagIDs, std::vector<bool>& images);
    // Adds the images that carry the tag, as the table lists them.
    void getImagesOfTag(int32_t tagID, IDSet& imageIDs);
    // Makes the image's tags the given ones, rows and memory; not announced
    // (the image update that calls it announces the image).
    void setImageTags(int32_t imageID, const IDSet& tagIDs);
    // Gives the tag to each image (none may have it yet) and announces each.
    void assignTag(int32_t tagID, const IDSet& imageIDs);
    // Takes the tag from each image (each must have it) and announces each.
    void unassignTag(int32_t tagID, const IDSet& imageIDs);
    // Forgets the image's pairs in memory (the caller deletes the rows).
    void removeImage(int32_t imageID);

    // The most images one DELETE statement names.
    static constexpr size_t MAX_IMAGES_PER_DELETE = 50;

private:
    using Pairs = std::unordered_multimap<int32_t, int32_t>;
    Pairs::iterator findPair(int32_t imageID, int32_t tagID);

    // (image id, tag id), hashed by image: an image's tags are looked up
    // for every image a search finds.
    Pairs allTags;
};

extern ImageTagsTable theImageTagsTable;

} // namespace Data
