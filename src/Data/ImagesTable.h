// The catalogue's images in memory: which images have which placements, and
// the image records read so far. Every operation runs under the data lock.
#pragma once

namespace Data {

class Image;

class ImagesTable {
public:
    // Reads the image placements; runs once, after the sections are loaded.
    void load();
    // Replaces the in-memory record of the image.
    void updateImage(const Image& image);
};

extern ImagesTable theImagesTable;

} // namespace Data
