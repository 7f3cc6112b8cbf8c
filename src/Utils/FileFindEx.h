// Lists a folder, or the entries of a folder that match a wildcard pattern,
// or finds one path:
//
//   Utils::UI::CFileFindEx finder;
//   finder.findFile(folder / "*.jpg");
//   while (finder.findNext()) { Utils::FileInfo info; finder.getFileInfo(info); ... }
//
// "." and ".." are never listed; entries come in name order. The listing is
// taken when findFile runs.
#pragma once

#include "Utils/FileInfo.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Utils::UI {

class CFileFindEx {
public:
    CFileFindEx() = default;
    virtual ~CFileFindEx() = default;

    // A path whose last part holds "*" or "?" lists the matching entries of
    // its folder; any other path finds that entry itself. True when
    // something was found (an entry is pending).
    bool findFile(const std::filesystem::path& pathOrPattern);
    // Moves to the pending entry; false when none is left.
    bool findNext();
    void close();

    // The current entry (assertion check "curFile != NULL" without one).
    void getFileInfo(FileInfo& info) const;
    std::filesystem::path getFilePath() const;
    tstring getFileName() const;
    bool isDirectory() const;
    // The modified time as a time value; false without a current entry.
    virtual bool getLastWriteTime(int64_t& time) const;

private:
    std::filesystem::path _root;
    std::vector<std::string> _names;
    size_t _next = 0;
    bool _hasCurrent = false;
};

} // namespace Utils::UI
