// The name under which a source folder or disk is shown and after which the
// import names the folders and albums it creates.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Data {

// A folder: its own name. The root of a volume: the volume's label, or the
// mount point's own name when it has none ("/" for the file-system root).
tstring getFolderDisplayName(const std::filesystem::path& folder);

} // namespace Data
