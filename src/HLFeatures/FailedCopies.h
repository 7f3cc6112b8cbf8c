// The copies that failed their read-back, told to the user photo by photo
// with where they lie: "p.jpg: the copy on the disc "D1"", "p.jpg: the
// copies on the discs "D1", "D2", in /home/ann/Pictures". Delete Unneeded
// Files and the restore tell them alike.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Data {
class RevisionFile;
}

namespace FailedCopies {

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
Place placeOf(const Data::RevisionFile& file);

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

} // namespace FailedCopies
