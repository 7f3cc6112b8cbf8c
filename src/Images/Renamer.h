// Batch renaming of catalogued images: every image gets the name
// <base name><suffix>.<extension>, the suffix being a four-digit counter or
// the date and time the picture was taken, and the catalogue's file records
// follow. The single rename of one image's file uses the same step with its
// error dialog. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

class UniqueNamesManager;

namespace Images {

class BatchCatalogue;
struct BatchImage;

// The settings of the batch rename dialog (node "Dialogs/Rename").
struct RenameOptions {
    enum Suffix : int32_t { SUFFIX_COUNTER = 0, SUFFIX_DATE_TIME = 1 };

    tstring baseName;
    int32_t suffix = SUFFIX_COUNTER;

    void load();
    void save() const;
};

class Renamer {
public:
    explicit Renamer(BatchCatalogue& catalogue);
    ~Renamer();

    // The new name (name and extension) of one image.
    void makeNewName(const BatchImage& image, tstring& name, const RenameOptions& options);
    // The new names of a batch, unique within it (the counter restarts at 1).
    void computeNewNames(const std::vector<int32_t>& imageIds, const RenameOptions& options,
                         std::map<int32_t, tstring>& newNames);
    // Renames the images' files with the saved options, under a progress
    // window; stops at the user's word, keeping the renames done.
    void renameImages(const std::vector<int32_t>& imageIds);

private:
    BatchCatalogue& _catalogue;
    int32_t _counter = 1;
    std::unique_ptr<UniqueNamesManager> _usedNames;
};

// Results of renameImageWithErrorHandling.
enum RenameResult : int32_t { RENAME_DONE = 0, RENAME_IGNORED = 1, RENAME_STOP = 2 };

// Renames the active file of an image to `targetPath` and records the new
// path; a failure is shown with Retry, Ignore (when allowed) and Abort (when
// allowed, else Cancel).
RenameResult renameImageWithErrorHandling(BatchCatalogue& catalogue, int32_t imageId,
                                          const std::filesystem::path& targetPath, bool allowAbort,
                                          bool allowIgnore);

// Renames the active file of an image on disk; the background tasks must be
// suspended. A file already at the target is moved aside and removed only
// once the rename succeeded; a file that is another image's only file is
// never replaced. Failures throw SystemException.
void renameImageFile(BatchCatalogue& catalogue, int32_t imageId, const std::filesystem::path& targetPath);

} // namespace Images
