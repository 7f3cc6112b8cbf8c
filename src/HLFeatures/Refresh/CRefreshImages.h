// Brings the catalogue up to date with the image files of the chosen albums:
// files deleted or rewritten outside the program are found and the catalogue
// follows them (a vanished file is dropped or found again, a rewritten one
// gets a new version), then every image without a valid thumbnail gets one.
//
// Checking asks the file system for each file's size and time only; a file
// that did not change is never read. Files on read-only media (discs) are
// not checked. The missing thumbnails are made by reader threads in the
// order they will be stored; the user-interface thread stores them under
// the data lock (the cache's write, which may wait on the disk, aside while
// the window is answered) and makes on its own any that a reader could
// not. The run ends with the number of thumbnails made of those missing
// and of images skipped, and says it completed only when none was skipped.
// User-interface thread; a run holds its own progress session.
#pragma once

#include "HLFeatures/Refresh/RefreshImagesOptions.h"

#include <cstdint>
#include <vector>

namespace Utils::UI {
class ProgressThread;
}

class CRefreshImages {
public:
    CRefreshImages() = default;

    // Over the images of the chosen albums; with none, says so. True when
    // both passes ran to the end.
    bool run(const RefreshImagesOptions& options);

    // The two passes, inside a run's progress session.
    void checkFiles(const std::vector<int32_t>& imageIDs);
    void createMissingThumbnails(const std::vector<int32_t>& imageIDs);

    // Readers making thumbnails ahead; 0 chooses by the number of cores.
    void setReaderThreads(unsigned threads) { readerThreads = threads; }

private:
    RefreshImagesOptions options;
    Utils::UI::ProgressThread* prog = nullptr;
    unsigned readerThreads = 0;
    // The run's missing thumbnails, those made, and the images skipped
    // (their file on a medium that was not inserted, or unreadable).
    int thumbnailsMissing = 0;
    int thumbnailsMade = 0;
    int thumbnailsSkipped = 0;
};
