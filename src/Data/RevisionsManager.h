// The versions of every image, kept in memory beside the Revisions table.
#pragma once

namespace Data {

class RevisionsManager {
public:
    // Reads the Revisions table into the in-memory indexes.
    void load();
};

extern RevisionsManager theRevisionsManager;

} // namespace Data
