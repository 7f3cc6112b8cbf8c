// What the finders of missing and unused files search: whether their wizard
// opens on its welcome page, kept in the wizard's own preferences section
// ("Find Missing Files" or "Find Unused Files"), and the folder choice of an
// import, whose ignored folders are shared with the import ("Import"). The
// import's type is always CATALOG_FOLDERS.
#pragma once

#include "HLFeatures/Import/ImportOptions.h"

class FindFilesOptions {
public:
    static constexpr const wchar_t* FIND_MISSING_FILES = L"/Find Missing Files";
    static constexpr const wchar_t* FIND_UNUSED_FILES = L"/Find Unused Files";

    // The record of the wizard whose preferences section is given.
    explicit FindFilesOptions(const wchar_t* section = FIND_MISSING_FILES) : section(section) {}

    bool showWelcomePage = true;
    Import::ImportOptions importOptions;

    void load();
    void save() const;

    const tstring& getSection() const { return section; }

private:
    tstring section;
};

