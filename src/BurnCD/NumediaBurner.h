// The burner of real CDs and DVDs, and of ISO image files, over the
// disc-writing library. The image is planned as the burn core's tree with
// Joliet names (kept as UCS-2, so every character a validated name holds is
// written) and written as one closed session with Joliet and Rock Ridge
// names, ISO level 3 (files of 4 GiB and more), the label as volume id and
// a creation time that differs for every disc (the disc's UUID).
//
// Drives: the writers the library finds ("/dev/sr0") and the image files
// listed in the preference "Burn CD"/"Image File Drives" ("<MiB>:<path>"
// entries joined as folder lists are), whose drive is "stdio:<path>". An
// image file counts as a DVD of the configured capacity that reports no
// speeds; a written image is a disc with data until it is moved away.
#pragma once

#include "BurnCD/CDBurner.h"
#include "BurnCD/CDBurnerHelper.h"
#include "BurnCD/CDBurnerInfo.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace Platform::DiscWriting {
class Reader;
}

namespace BurnCD {

class CNumediaWrapper;

class NumediaBurnerInfo : public CDBurnerInfo {
public:
    // imageCapacity: the configured size of an image file drive (0 for a
    // real drive).
    NumediaBurnerInfo(const tstring& drive, const tstring& description, uint64_t imageCapacity = 0);

    std::shared_ptr<CDBurner> createBurner() const override;
    bool acceptsAllCharacters() const override { return true; }
    std::shared_ptr<CDBurnerInfo> clone() const override;

    bool isImageFile() const;
    uint64_t imageCapacity;
};

class NumediaBurnerProvider : public CDBurnerProvider {
public:
    std::vector<std::shared_ptr<CDBurnerInfo>> getBurners() override;

    struct ImageFileDrive {
        uint64_t capacityMiB;
        tstring path;
    };
    static std::vector<ImageFileDrive> getImageFileDrives();
    static void setImageFileDrives(const std::vector<ImageFileDrive>& drives);
};

class NumediaBurner : public CDBurner {
public:
    explicit NumediaBurner(const NumediaBurnerInfo& info);
    ~NumediaBurner() override;

    // CDBurner
    std::shared_ptr<CDBurnerInfo> getBurnerInfo() override;
    void startDisc(const tstring& volumeLabel, uint64_t capacity) override;
    Utils::VirtualDirectory* addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                          bool mustKeepName) override;
    BurnedFile* addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                        const std::filesystem::path& filePath, Data::FileContents& fileContents,
                        uint32_t attributes) override;
    void examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds) override;
    void waitForDrive(Utils::UI::ProgressThread* progress) override;
    void burn(Utils::UI::ProgressThread* progress) override;
    void verify(Utils::UI::ProgressThread* progress) override;
    void finish(Utils::UI::ProgressThread* progress) override;
    int32_t detectBurnedMedia() override;

    // CDBurnerHelper::HelperOwner
    bool reserveSpace(BurnedFile& file) override;
    bool needsStagingCopy(const std::filesystem::path& path) override;
    bool acceptsAllCharacters() override { return true; }
    Utils::VirtualDirectory* getRootDirectory() override { return rootDirectory.get(); }
    Utils::UI::ProgressThread* getProgress() override { return progress; }
    std::unique_ptr<BurnedDisc> openBurnedDisc() override;
    void runReadsAside(std::function<void()> reads) override;
    tstring getBurnedFileName(const BurnedFile& file) override;

    // The conservative size the image takes so far.
    uint64_t getUsedBytes() const { return usedBytes; }
    // The disc's UUID as udev shows it ("YYYY-MM-DD-hh-mm-ss-cc"), set by
    // the last burn.
    const std::string& getLastUUID() const { return lastUUID; }

    // Libburn's kB/s and the program's speed units.
    static int32_t fromLibburnSpeed(int kiloBytes, bool dvd);
    static int toLibburnSpeed(int32_t units, bool dvd);

private:
    std::string address() const;
    Platform::DiscWriting::Reader& reader();
    // Gives the drive back; under the session's lock.
    void closeReader();

    NumediaBurnerInfo info;
    std::shared_ptr<CNumediaWrapper> wrapper;
    CDBurnerHelper helper;
    Utils::UI::ProgressThread* progress = nullptr;
    // The progress window the next examination answers (waitForDrive).
    Utils::UI::ProgressThread* checkProgress = nullptr;
    std::unique_ptr<Utils::VirtualDirectory> rootDirectory;
    tstring volumeLabel;
    uint64_t curDiskCapacity = 0;
    uint64_t usedBytes = 0;
    std::unique_ptr<Platform::DiscWriting::Reader> discReader;
    std::string lastUUID;
};

} // namespace BurnCD
