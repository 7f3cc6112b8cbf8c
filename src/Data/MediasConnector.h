// Asks for the media of a batch of files, one medium at a time, and
// remembers the media that the user chose to skip, so that a batch asks for
// each missing medium at most once.
#pragma once

#include <cstdint>
#include <set>

namespace Data {

class MediasConnector {
public:
    // True when the medium is connected (now or after the prompt); false
    // when the user skipped it, now or earlier in the batch. Cancel throws
    // ActivityException (user cancelled).
    bool connectMedia(int32_t mediaID);
    // The same for the medium of a catalogued file.
    bool connectMediaOfFile(int32_t fileID);

private:
    std::set<int32_t> skippedMedias;
};

} // namespace Data
