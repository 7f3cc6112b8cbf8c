// The folders a copy import writes into, kept in the preferences ("/Import",
// "Unfinished Copies") while the run lasts, each with the process that
// writes there. A run that is killed leaves its partial copies there (the
// hidden ".orvanel-<pid>-<n>.tmp" files of Utils::createTemporaryFileIn),
// and its entries: the next start of the program, or the next import,
// whichever comes first, removes those files and forgets the entries. Only
// files whose writer is no longer running are removed, so a second
// program's import that is still under way keeps its files, and its
// entries stay until they are done with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace Import::UnfinishedCopies {

// Before this process (or, for tests, `writer`) writes its first temporary
// file into the folder; `madeByRun`: the run made the folder for its
// copies, so that, left empty, it goes with the partial copies.
void note(const std::filesystem::path& folder, bool madeByRun, pid_t writer = 0);
// The run is over (its temporary files are gone): this process's entries
// of these folders are forgotten.
void forget(const std::vector<std::filesystem::path>& folders);
// Removes the leftovers in the folders of the entries whose process is no
// longer running (and such a folder the run made, when that leaves it
// empty), and forgets those entries; the count of files removed.
int removeLeftovers();

} // namespace Import::UnfinishedCopies
