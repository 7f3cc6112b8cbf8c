// Takes an image back to one of its earlier revisions: in place (the newer
// revisions and their files go) or as a new image made from that revision.
//
// A revert in place is one unit: the revision's bytes are written beside
// the image's files through a swap, and the catalogue's changes (the new
// file, the newer revisions and their rows gone, the new active file) run
// in one transaction; when anything fails or is cancelled before that
// transaction committed, the new file goes again, any name reserved for it
// is freed and the image is as it was. Only after the commit are the files
// of the dropped revisions deleted (to the trash; files on discs stay).
//
// Building a reverter suspends the data layer's background tasks (and waits
// until they are idle); destroying it ends its progress window and resumes
// them. Every reported failure offers OK only, which ends the operation
// with ActivityException. User-interface thread.
#pragma once

#include "Data/FilesDeleter.h"
#include "Data/Revision.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace Utils::UI {
class ProgressThread;
}

namespace Data {

class FileContents;

class ImageReverter {
public:
    // Asks the user where to save (proposed path in, chosen path out);
    // false when the user cancelled. The views supply it (the system's save
    // dialog, owned by their window).
    using AskSavePath = std::function<bool(const std::filesystem::path& proposed,
                                           std::filesystem::path& chosen)>;

    ImageReverter();
    ~ImageReverter();
    ImageReverter(const ImageReverter&) = delete;
    ImageReverter& operator=(const ImageReverter&) = delete;

    // The revision becomes the image's current one again. False: the revert
    // stopped after a message or because the user skipped a medium.
    bool revertReplace(int32_t imageID, int32_t revisionID);
    // The revision as a new image in a file the user chooses.
    bool revertToNewImage(int32_t imageID, int32_t revisionID, int32_t& newImageID,
                          const AskSavePath& askSavePath);
    // The bytes of the revision, read or rebuilt, with medium prompts.
    bool getRevisionContents(int32_t revisionID, FileContents& contents, bool& produced);
    // The revisions newer than the given one, newest first, and their
    // files that lie on writeable media (the others are only dropped from
    // the catalogue).
    static void collectNewerRevisions(int32_t imageID, int32_t revisionID, std::vector<Revision>& revisions,
                                      std::vector<FilesDeleter::FileRec>& files);

private:
    // The rows of the newer revisions and their files, in the caller's
    // transaction.
    static void deleteNewerRevisionRows(int32_t imageID, int32_t revisionID);
    void beginProgress(const std::filesystem::path& target);
    template <typename... Args>
    void report(uint32_t stringID, const Args&... args);

    Utils::UI::ProgressThread* progress = nullptr;
    bool allowAbort = false;
    bool allowIgnore = false;
};

} // namespace Data
