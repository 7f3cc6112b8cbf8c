// The catalogue's stored files of revisions, kept in memory beside the
// Files table.
#pragma once

namespace Data {

class FilesManager {
public:
    // Reads the Files table into the in-memory tables, which must be empty.
    void load();
};

extern FilesManager theFilesManager;

} // namespace Data
