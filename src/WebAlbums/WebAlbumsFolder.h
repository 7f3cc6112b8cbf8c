// Where web albums are written unless the user chose another folder.
#pragma once

#include <filesystem>

namespace WebAlbums {

// The program's documents folder + "Web Albums" + "/".
std::filesystem::path getDefaultWebAlbumsFolder();

} // namespace WebAlbums
