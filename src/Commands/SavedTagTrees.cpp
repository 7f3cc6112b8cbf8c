/*
 * Walks a saved tag and its children recursively, adding up memory or gathering image ids; a tag
 * without children ends the descent.
 */
#include "Commands/SavedTagTrees.h"

#include "Data/IDSet.h"
#include "Data/SavedTag.h"

namespace Commands::SavedTagTrees {

uint64_t getSize(const Data::SavedTag& saved)
{
    // Each image id counts 4 bytes: 10 images and a name capacity of 15 give 40 + 15 + 40 = 95.
    uint64_t size = 40 + saved.name.capacity() + 4 * uint64_t(saved.imageIDs.size());
    for (const auto& child : saved.children)
        size += getSize(*child);
    return size;
}

void collectImages(const Data::SavedTag& saved, Data::IDSet& imageIDs)
{
    imageIDs.addAll(saved.imageIDs);
    for (const auto& child : saved.children)
        collectImages(*child, imageIDs);
}

} // namespace Commands::SavedTagTrees
