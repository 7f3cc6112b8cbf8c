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
#include <string>
#include <vector>

namespace Import::UnfinishedCopies {

// Who writes into a folder: the process, and where it runs (the machine's
// name, its boot and the process's pid namespace, stored beside the pid).
// A writer is known to be gone only on this machine: in this boot and
// namespace when its process has ended, or in an earlier boot. One on
// another machine sharing the folder, or in another pid namespace, may
// still be writing: its partial copies stay.
struct Writer {
    pid_t pid = 0;
    std::string host;
    std::string boot;
    std::string pidNamespace;
};
// This process.
Writer thisWriter();

// Before this process (or, for tests, `writer`) writes its first temporary
// file into the folder; `madeByRun`: the run made the folder for its
// copies, so that, left empty, it goes with the partial copies.
void note(const std::filesystem::path& folder, bool madeByRun, pid_t writer = 0);
// The same for a writer elsewhere (tests).
void note(const std::filesystem::path& folder, bool madeByRun, const Writer& writer);
// The run is over (its temporary files are gone): this process's entries
// of these folders are forgotten.
void forget(const std::vector<std::filesystem::path>& folders);
// Removes the leftovers of the entries whose writer is known to be gone
// (its own partial copies only, and such a folder the run made, when that
// leaves it empty), and forgets those entries; the count of files removed.
int removeLeftovers();

} // namespace Import::UnfinishedCopies
