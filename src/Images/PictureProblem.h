// Why a file gives no picture, as the user is told it: an empty file, a file
// that is no picture at all (a text file named .jpg), or a picture whose
// bytes are damaged.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace Utils {
class Buffer;
}

namespace Images {

enum class PictureProblem : int32_t {
    NONE = 0,
    EMPTY_FILE,
    NOT_A_PICTURE,
    DAMAGED_PICTURE,
};

// Whether file bytes give a picture, judged by their header (the pixels
// are not decoded): none, an empty file, no picture at all (the bytes carry
// no picture format's signature), or a damaged picture (they do, but the
// header cannot be read). The path gives the format.
PictureProblem checkPicture(const Utils::Buffer& bytes, const std::filesystem::path& path);

// "empty file", "not a picture", "damaged picture"; empty for NONE.
tstring describePictureProblem(PictureProblem problem);

} // namespace Images
