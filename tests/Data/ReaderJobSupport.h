// A file's job as the thumbnail reader thread finishes it, for tests that
// hand it to the catalogue.
#pragma once

#include "Data/FileSig.h"
#include "Support/TempDir.h"
#include "Thumbnails/GetThumbnailJob.h"
#include "Utils/FileUtils.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace Testing {

// The file's bytes, their signature, its size and time, as the reader read
// them; the thumbnail's state is the caller's to set.
inline std::unique_ptr<Thumbnails::GetThumbnailJob> readerJobOf(Data::DataManager* manager,
                                                                const std::filesystem::path& path,
                                                                int32_t imageID, int32_t requestID)
{
    auto job = std::make_unique<Thumbnails::GetThumbnailJob>(manager, imageID,
                                                               imageID == Data::INVALID_ID ? path : std::filesystem::path());
    job->addRequestID(requestID);
    job->filePath = path;
    const std::string bytes = readWholeFile(path);
    job->fileContents.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), job->fileContents.data());
    job->fileContentsIsValid = true;
    const Data::FileSig sig = Data::FileSig::ofBytes(bytes.data(), bytes.size());
    std::copy(sig.data(), sig.data() + Data::FileSig::SIZE, job->fileSig.begin());
    job->fileSigIsValid = true;
    uint64_t size = 0;
    int64_t time = 0;
    Utils::getFileSizeAndTime(path, &size, &time, nullptr);
    job->fileSize = int64_t(size);
    job->fileTime = time;
    return job;
}

} // namespace Testing
