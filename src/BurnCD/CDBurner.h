// A burner: the disc image being prepared for one drive, and the steps that
// write it. Per disc the burn controller calls startDisc, lets its client
// add directories and files, then burn, verify (when asked) and finish.
// Adding throws BurnCDFullException when the image has no room left, with
// nothing of the refused entry kept in the image.
#pragma once

#include "BurnCD/CDBurnerHelper.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace BurnCD {

class CDBurnerInfo;

class CDBurner : public CDBurnerHelper::HelperOwner {
public:
    ~CDBurner() override = default;

    // A copy of the burner's drive record.
    virtual std::shared_ptr<CDBurnerInfo> getBurnerInfo() = 0;
    // Once at the start of a run, before its first disc is examined: what
    // runs killed earlier left at the burner's destination goes.
    virtual void beginRun() {}
    // Begins a new disc image of that label and capacity and makes its
    // staging folder.
    virtual void startDisc(const tstring& volumeLabel, uint64_t capacity) = 0;
    virtual Utils::VirtualDirectory* addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                                  bool mustKeepName) = 0;
    // From the path, or from the contents' bytes when the path is empty.
    virtual BurnedFile* addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                                const std::filesystem::path& filePath, Data::FileContents& fileContents,
                                uint32_t attributes) = 0;
    // The disc in the drive: its status (CDBurnerInfo::DiscStatus), the
    // capacity of a blank disc (0 otherwise) and its write speeds.
    virtual void examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds) = 0;
    // Waits until the drive is free of earlier work (a cancelled write
    // still ending), answering the progress window; a Cancel there ends in
    // ActivityException. Called right before the drive is examined, which
    // then answers the window the same way.
    virtual void waitForDrive(Utils::UI::ProgressThread* /*progress*/) {}
    // Writes the image to the disc.
    virtual void burn(Utils::UI::ProgressThread* progress) = 0;
    // Compares every burned file with its source.
    virtual void verify(Utils::UI::ProgressThread* progress) = 0;
    // Removes the staging folder and releases the disc.
    virtual void finish(Utils::UI::ProgressThread* progress) = 0;
    // The medium of the disc just burned, as the media library knows it (a
    // new record when it is new), read from its identification file;
    // INVALID_ID when the disc cannot be read.
    virtual int32_t detectBurnedMedia() = 0;

    // The folders of a relative path ("/" separators) in the image, made
    // where missing; an existing folder whose valid name matches, in any
    // letter case, is reused. Returns the deepest; the parent itself for an
    // empty path.
    Utils::VirtualDirectory* createDirectoryPath(Utils::VirtualDirectory* parent, const tstring& relativePath);
};

} // namespace BurnCD
