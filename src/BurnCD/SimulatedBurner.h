// The simulated burner: a folder that plays a disc. Its "Simulated Drive
// Info.txt" (Data::SimulatedDrive) gives the disc's kind, capacity, fastest
// speed, label and serial number; the disc is blank while the label is
// "(none)", the serial number 0 and the folder holds nothing else. Burning
// copies the image's files into the folder and records the label and a new
// serial number. It runs the whole burn (staging, verification, the media
// identification file, the clients' records) without a disc writer.
//
// Simulated drives are the folders listed in the preference "Burn CD" /
// "Simulated Drives" (joined as folder lists are) and every mount point
// whose root holds a valid description. A drive is its folder with a
// trailing "/".
#pragma once

#include "BurnCD/CDBurner.h"
#include "BurnCD/CDBurnerHelper.h"
#include "BurnCD/CDBurnerInfo.h"

#include <memory>

namespace BurnCD {

class SimulatedBurnerInfo : public CDBurnerInfo {
public:
    // "Simulated Burner" for the folder (a trailing "/" is added).
    explicit SimulatedBurnerInfo(const tstring& folder);

    std::shared_ptr<CDBurner> createBurner() const override;
    bool acceptsAllCharacters() const override { return true; }
    std::shared_ptr<CDBurnerInfo> clone() const override;
};

class SimulatedBurnerProvider : public CDBurnerProvider {
public:
    std::vector<std::shared_ptr<CDBurnerInfo>> getBurners() override;

    // The folder holds a valid simulated-drive description.
    static bool isSimulatedDrive(const tstring& folder);
    // The preference's folders.
    static std::vector<tstring> getListedFolders();
    static void setListedFolders(const std::vector<tstring>& folders);
};

class SimulatedBurner : public CDBurner {
public:
    explicit SimulatedBurner(const SimulatedBurnerInfo& info);
    ~SimulatedBurner() override;

    // CDBurner
    std::shared_ptr<CDBurnerInfo> getBurnerInfo() override;
    void startDisc(const tstring& volumeLabel, uint64_t capacity) override;
    Utils::VirtualDirectory* addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                          bool mustKeepName) override;
    BurnedFile* addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                        const std::filesystem::path& filePath, Data::FileContents& fileContents,
                        uint32_t attributes) override;
    void examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds) override;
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
    tstring getBurnedFileName(const BurnedFile& file) override;

    // The space the image takes so far.
    uint64_t getUsedBytes() const { return usedBytes; }

private:
    void burnDirectory(Utils::VirtualDirectory& directory, bool isRoot);
    void burnFile(BurnedFile& file);

    SimulatedBurnerInfo info;
    CDBurnerHelper helper;
    Utils::UI::ProgressThread* progress = nullptr;
    std::unique_ptr<Utils::VirtualDirectory> rootDirectory;
    tstring volumeLabel;
    uint64_t curDiskCapacity = 0;
    uint64_t usedBytes = 0;
};

} // namespace BurnCD
