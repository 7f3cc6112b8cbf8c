// The copies that failed their read-back, told to the user photo by photo
// with where they lie: "p.jpg: the copy on the disc "D1"", "p.jpg: the
// copies on the discs "D1", "D2", in /home/ann/Pictures". Delete Unneeded
// Files, the restore and every other user of the image gopher tell them
// alike.
#pragma once

#include "Utils/Utils.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Data {

class ImageGopher;
class RevisionFile;

namespace FailedCopies {

// "1 photo has no intact copy left: ..." and the same of several, for a
// run that has no words of its own for the photos it left out.
constexpr uint32_t STR_NO_INTACT_COPY = 14352;
constexpr uint32_t STR_NO_INTACT_COPIES = 14353;
// At most this many photos are named one by one at the end of a run.
constexpr size_t MAX_PHOTOS_NAMED = 10;

struct Place {
    // The disc's label, or the folder of a copy on a disk.
    tstring place;
    bool onDisc = false;

    bool operator==(const Place&) const = default;
};

struct Photo {
    // The image's file name.
    tstring photo;
    // Where its failed copies lie, each place once, in the order they
    // were read.
    std::vector<Place> places;
    // How many of its copies failed.
    int32_t copies = 0;
};

// Where the copy lies: a disc by its label; a copy on a disk, or on a disc
// without a label, by its folder. Takes the data lock.
Place placeOf(const RevisionFile& file);

// The photos with failed copies, each once, in the order their first
// failed copy was met.
class Collector {
public:
    void add(int32_t imageID, const tstring& photo, const Place& where);
    const std::vector<Photo>& getPhotos() const { return photos; }

private:
    std::vector<Photo> photos;
    std::map<int32_t, size_t> indexOfImage;
};

// "<photo>: the copy on the disc "D1"" and the like.
tstring describePhoto(const Photo& photo);
// The photos whose failed copies others made good: a line "Also failed,
// other copies served: <photo>: ..." for each of the first `maxPhotos`,
// then "and N more photos"; empty for none.
tstring describeServed(const std::vector<Photo>& photos, size_t maxPhotos);
// The lines of the first `maxPhotos` photos, then "and N more photos";
// each line starts with a line break.
tstring describeEach(const std::vector<Photo>& photos, size_t maxPhotos);

// What a run that takes photos through the gopher tells of their copies.
class RunCopies {
public:
    // After each fetch: the copies it passed over, for a photo another copy
    // served or one left out because no intact copy was left. A photo the
    // run fetches again (printed in several cells) is told of once.
    void noteFetch(const ImageGopher& gopher, int32_t imageID, const tstring& photo, bool served);
    // One failed copy of a photo noted later than its fetch (a restore
    // tells of a photo once its copy is written or has failed).
    void noteFailedCopy(int32_t imageID, const tstring& photo, const Place& where, bool served);
    // The photos left out with every copy damaged.
    const std::vector<Photo>& getLeftOut() const { return leftOut.getPhotos(); }
    bool empty() const { return leftOut.getPhotos().empty() && served.getPhotos().empty(); }
    // Lines for the end of the run, each starting with a line break: the
    // count of the photos left out (the string ids of one and of several,
    // "%d" for the count) and each of them, then those another copy served;
    // empty when there is nothing to tell.
    tstring describe(uint32_t oneLeftOutID, uint32_t manyLeftOutID, size_t maxPhotos) const;

private:
    Collector leftOut;
    Collector served;
    std::set<int32_t> noted;
};

} // namespace FailedCopies
} // namespace Data
