// Helpers of the tag commands over saved tag subtrees.
#pragma once

#include <cstdint>

namespace Data {
class IDSet;
class SavedTag;
} // namespace Data

namespace Commands::SavedTagTrees {

// An estimate of the memory a saved subtree holds, for the undo budget.
uint64_t getSize(const Data::SavedTag& saved);
// The images assigned to any tag of the saved subtree, as saved.
void collectImages(const Data::SavedTag& saved, Data::IDSet& imageIDs);

} // namespace Commands::SavedTagTrees
