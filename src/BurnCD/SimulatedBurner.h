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
//
// A folder of discs is the destination of a user without a disc writer: a
// folder the user picked ("Burn CD"/"Disc Folder"), where every disc burned
// becomes a new subfolder named by its label, which is a simulated drive
// from then on (a disc of the media library, found again wherever it is
// moved). It always holds a blank disc of the chosen size ("Disc Folder
// Size"), or of the destination's free space when that is less, so a
// backup of several discs writes them one after the other.
//
// A disc of a folder of discs is written into a hidden folder of its own
// whose name says it is unfinished (isUnfinishedDiscName), locked while the
// run lives (Utils::RunFolder), and takes its label's name, never replacing
// anything, only once its last file is written (and read back, when
// verifying). A run killed meanwhile leaves that folder unlocked: the next
// run into the same folder of discs removes it (beginRun), and nothing else.
#pragma once

#include "BurnCD/CDBurner.h"
#include "BurnCD/CDBurnerHelper.h"
#include "BurnCD/CDBurnerInfo.h"
#include "Utils/RunFolder.h"

#include <memory>
#include <string>

namespace BurnCD {

class SimulatedBurnerInfo : public CDBurnerInfo {
public:
    // "Simulated Burner" for the folder (a trailing "/" is added).
    explicit SimulatedBurnerInfo(const tstring& folder);
    // A folder of discs of that size; without a folder (none chosen yet) it
    // holds no disc.
    static std::shared_ptr<SimulatedBurnerInfo> discFolders(const tstring& folder, uint64_t discSize);

    std::shared_ptr<CDBurner> createBurner() const override;
    bool acceptsAllCharacters() const override { return true; }
    std::shared_ptr<CDBurnerInfo> clone() const override;
    bool isDiscFolders() const override { return folderOfDiscs; }

    uint64_t discSize = 0;

private:
    bool folderOfDiscs = false;
};

class SimulatedBurnerProvider : public CDBurnerProvider {
public:
    std::vector<std::shared_ptr<CDBurnerInfo>> getBurners() override;

    // The folder holds a valid simulated-drive description.
    static bool isSimulatedDrive(const tstring& folder);
    // The preference's folders.
    static std::vector<tstring> getListedFolders();
    static void setListedFolders(const std::vector<tstring>& folders);

    // The sizes a folder's discs may have, smallest first.
    struct DiscSize {
        uint32_t nameID; // its text in the string table
        uint64_t bytes;
    };
    static const std::vector<DiscSize>& discSizes();
    // The user's folder of discs (empty when none was chosen) and the index
    // of the disc size in discSizes.
    static tstring getDiscFolder();
    static void setDiscFolder(const tstring& folder);
    // Why the folder cannot take the discs: it is a disc saved as a folder
    // (it holds a disc's description), or lies inside one, and a disc is
    // never written into another. Empty when it can. A stored folder of
    // discs that is refused reads as none chosen.
    static tstring refusalOfDiscFolder(const tstring& folder);
    static size_t getDiscSizeIndex();
    static void setDiscSizeIndex(size_t index);
    // The folder of discs as the preferences give it.
    static std::shared_ptr<SimulatedBurnerInfo> makeDiscFoldersInfo();
};

class SimulatedBurner : public CDBurner {
public:
    explicit SimulatedBurner(const SimulatedBurnerInfo& info);
    ~SimulatedBurner() override;

    // CDBurner
    std::shared_ptr<CDBurnerInfo> getBurnerInfo() override;
    void beginRun() override;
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
    // The folder the current disc is burned into: with a folder of discs,
    // its unfinished folder until finish, then the disc's own.
    const tstring& getDiscFolder() const { return discFolder; }

    // The name of a disc's folder while it is written.
    static bool isUnfinishedDiscName(const std::string& name);
    // Removes the unfinished discs in a folder of discs that no live run
    // holds; the number removed.
    static int removeUnfinishedDiscs(const std::filesystem::path& folder);

private:
    void examineDiscFolders(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds);
    // A free name in the folder of discs for a disc of that label.
    tstring makeDiscFolderName(const tstring& label) const;
    // Makes the unfinished folder of the disc being prepared.
    void createUnfinishedDisc();
    // Gives the unfinished disc its label's name.
    void publishDisc();
    void describeBlankDisc();
    // The folder that plays the current disc.
    const tstring& discRoot() const;
    // The folder the drive writes into, for messages about its disk.
    std::filesystem::path destination() const;
    // Labels the disc in the folder and copies the image there.
    void burnInto(const tstring& folder);
    void burnDirectory(Utils::VirtualDirectory& directory, bool isRoot);
    void burnFile(BurnedFile& file);

    SimulatedBurnerInfo info;
    CDBurnerHelper helper;
    Utils::UI::ProgressThread* progress = nullptr;
    std::unique_ptr<Utils::VirtualDirectory> rootDirectory;
    tstring volumeLabel;
    uint64_t curDiskCapacity = 0;
    uint64_t usedBytes = 0;
    // With a folder of discs: the current disc's folder ("/" at the end),
    // its unfinished folder while it is written, and whether it was started
    // and not yet finished.
    tstring discFolder;
    Utils::RunFolder unfinished;
    bool discStarted = false;
};

} // namespace BurnCD
