/*
 * Gives the user's wording for a picture problem by loading a string table entry.
 */
#include "Images/PictureProblem.h"

#include "Utils/StringTable.h"

namespace Images {

namespace {

constexpr uint32_t IDS_EMPTY_FILE = 13650;
constexpr uint32_t IDS_NOT_A_PICTURE = 13651;
constexpr uint32_t IDS_DAMAGED_PICTURE = 13652;

} // namespace

tstring describePictureProblem(PictureProblem problem)
{
    switch (problem) {
    case PictureProblem::EMPTY_FILE:
        return Utils::StringTable::load(IDS_EMPTY_FILE);
    case PictureProblem::NOT_A_PICTURE:
        return Utils::StringTable::load(IDS_NOT_A_PICTURE);
    case PictureProblem::DAMAGED_PICTURE:
        return Utils::StringTable::load(IDS_DAMAGED_PICTURE);
    // NONE, and a value outside the enum, end in the empty string. Without a default label the
    // compiler can warn about an enumerator that has no case.
    case PictureProblem::NONE:
        break;
    }
    return {};
}

} // namespace Images
