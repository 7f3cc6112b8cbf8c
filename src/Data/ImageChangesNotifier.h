// One operation's changes of image records, announced once per image.
//
// Made on the stack by an operation that holds the data lock. Each changed
// record is reported once (addImageChange: the cached record is replaced
// and onImageUpdated sent at once); end() then refreshes the copies of the
// records held by the sections' items and title images and announces each
// image once as changed. end() is an explicit call because it can fail (a
// section whose title no longer is the listed instance); a scope left
// without it, by an exception, announces nothing more and never throws.
#pragma once

#include "Data/Image.h"

#include <cstdint>
#include <map>
#include <set>

namespace Data {

class ImageChangesNotifier {
public:
    ImageChangesNotifier() = default;
    ImageChangesNotifier(const ImageChangesNotifier&) = delete;
    ImageChangesNotifier& operator=(const ImageChangesNotifier&) = delete;

    // The record must have an id and not have been reported to this scope.
    void addImageChange(const Image& image);
    // Refreshes the sections' copies and announces every reported image.
    void end();

private:
    struct SectionItems {
        int32_t titleInstanceID = 0;
        std::set<int32_t> usedInstances;
        std::set<int32_t> notUsedInstances;
    };

    void refreshSection(int32_t sectionID, const SectionItems& items,
                        const std::map<int32_t, const Image*>& instanceImages);

    std::map<int32_t, Image> allImages;
};

} // namespace Data
