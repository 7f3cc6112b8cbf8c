// Lists of folders kept in one preference text: the entries joined with
// "|". A "|" or "\" inside an entry is written "\|" or "\\", so any Linux
// name survives; splitting undoes it and drops empty parts.
#pragma once

#include "Utils/Utils.h"

#include <vector>

namespace FolderLists {

tstring join(const std::vector<tstring>& entries);
std::vector<tstring> split(const tstring& text);

} // namespace FolderLists
