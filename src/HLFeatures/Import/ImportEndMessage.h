// What an import that added nothing to the albums says at its end.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Import::ImportEndMessage {

// The progress window's two lines.
struct Lines {
    tstring first;
    tstring second;
};

// `imageFiles`: the image files the run's walk found. None: the run's own
// "nothing found" text (nothingFoundId). Otherwise the files are looked up
// in the catalogue: those it holds with a readable picture are already in
// the albums; the others (not catalogued, or catalogued without a picture
// because their bytes could not be decoded) could not be read, and the
// second line counts them.
Lines nothingImported(const std::vector<std::filesystem::path>& imageFiles, uint32_t nothingFoundId);

} // namespace Import::ImportEndMessage
