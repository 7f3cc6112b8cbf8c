// The name under which a source folder or disk is shown and after which the
// import names the folders and albums it creates.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Data {

// A folder: its own name. The root of a volume: the volume's label, or
// "Drive <name>" (string 10020) when it has none, <name> being the mount
// point's own name ("/" for the file-system root).
tstring getFolderDisplayName(const std::filesystem::path& folder);

} // namespace Data
