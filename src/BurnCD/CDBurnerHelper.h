// What every burner shares: the disc image as a planned folder tree, valid
// and unique names in it, the staging folder on a hard disk for files that
// cannot be burned from where they are (files given as bytes, files on
// removable, optical or network volumes, names a disc cannot hold), and
// the verification of a burned disc against the sources.
//
// Files are never read whole into memory: a staged copy is streamed, its
// signature computed while the bytes pass, and verification compares both
// files piece by piece, reporting progress and noticing a cancel after each
// piece. Verification reads both files on a thread of its own, a bounded
// number of pieces ahead, and hands the pieces over: a read that blocks on
// a busy disk or a slow drive never keeps the progress window waiting, and
// a Cancel returns at once (the reading thread ends after its read). Every
// failure of a file is a BurnCDException naming the file, with the file
// removed from the image first. User-interface thread only.
#pragma once

#include "Utils/FileUtils.h"
#include "Utils/RunFolder.h"
#include "Utils/Utils.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace Data {
class FileContents;
}
namespace Utils {
class FilenameValidator;
class VirtualDirectory;
} // namespace Utils
namespace Utils::UI {
class ProgressThread;
}

namespace BurnCD {

class BurnedFile;
class VerificationReads;

// Reads a burned file back from the disc, in order.
class BurnedFileReader {
public:
    virtual ~BurnedFileReader() = default;
    // Up to `length` bytes; 0 at the end. A read error is a SystemException.
    virtual size_t read(void* buffer, size_t length) = 0;
};

// The burned disc as verification reads it back. Its burner makes it on
// the user-interface thread; from then on only the thread that reads uses
// it, which also destroys it. It keeps what it needs by itself: it may
// outlive its burner when a cancelled verification leaves a read to end.
class BurnedDisc {
public:
    virtual ~BurnedDisc() = default;
    // The size and times of the file at the path (as the image names it);
    // false when it is not there or cannot be read.
    virtual bool getFileInfo(const std::filesystem::path& path, uint64_t& size, int64_t& modifiedTime,
                             int64_t& rawModifiedTime) = 0;
    // The file opened for reading; a SystemException when it cannot be.
    virtual std::unique_ptr<BurnedFileReader> openFile(const std::filesystem::path& path) = 0;
};

class CDBurnerHelper {
public:
    // What the helper needs of its burner (the burner's second base).
    class HelperOwner {
    public:
        virtual ~HelperOwner() = default;
        // Whether the image has room for the file; when it has, the owner
        // counts the file's space as its caller adds it.
        virtual bool reserveSpace(BurnedFile& file) = 0;
        // The file must be copied to the staging folder before burning.
        virtual bool needsStagingCopy(const std::filesystem::path& path) = 0;
        virtual bool acceptsAllCharacters() = 0;
        virtual Utils::VirtualDirectory* getRootDirectory() = 0;
        virtual Utils::UI::ProgressThread* getProgress() = 0;
        // The burned disc, for verification to read on its own thread.
        virtual std::unique_ptr<BurnedDisc> openBurnedDisc() = 0;
        // Starts verification's reads on a thread of their own, which the
        // caller does not wait for; by default a plain thread.
        virtual void runReadsAside(std::function<void()> reads);
        // How messages name the burned file.
        virtual tstring getBurnedFileName(const BurnedFile& file) = 0;
    };

    // The staging folder gets this much more room than the disc holds.
    static constexpr uint64_t STAGING_MARGIN = 104857600;

    explicit CDBurnerHelper(HelperOwner& owner);
    ~CDBurnerHelper();
    CDBurnerHelper(const CDBurnerHelper&) = delete;
    CDBurnerHelper& operator=(const CDBurnerHelper&) = delete;

    // A new directory under the parent with a valid, unique name made from
    // the requested one (must be that name with mustKeepName).
    Utils::VirtualDirectory* addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                          bool mustKeepName);
    // A new file from the path, or from the contents' bytes when the path is
    // empty. BurnCDFullException when the owner has no room for it. The
    // caller's record holds the file's signature afterwards when the file
    // was staged; its bytes may be released once this returns.
    BurnedFile* addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                        const std::filesystem::path& filePath, Data::FileContents& fileContents,
                        uint32_t attributes);

    // A fresh staging folder with room for `requiredBytes`; asks the user
    // for another folder (BurnDialogs) when the set one has too little room
    // or cannot be used.
    void createStagingArea(uint64_t requiredBytes);
    // Removes the staging folder and everything in it.
    void deleteStagingArea();
    // The staging folders and the catalogue copies that runs killed in the
    // middle left in `base` (the folder set for staging), recognised by
    // their names; a live run's, of this or another instance, are locked
    // and stay (Utils::RunFolder). Nothing else is touched. Each run calls
    // it before it makes its own; the count removed.
    static int removeStagingLeftovers(const std::filesystem::path& base);
    static bool isStagingLeftoverName(const std::string& name);
    // A backup's copy of the catalogue lies in `base` in a folder of this
    // name and six random characters (Utils::RunFolder::createRandom).
    static constexpr const char* DATABASE_COPY_PREFIX = "Orvanel Backup Database-";
    // An export's copies read back from discs, burned from there.
    static constexpr const char* EXPORT_COPIES_PREFIX = "Orvanel Export Copies-";
    const std::filesystem::path& getStagingFolder() const { return stagingRun.path(); }

    // Compares every burned file of the image with its source.
    void verifyAll();

    // The path lies on a removable, optical or network volume, or on none
    // known: its files are copied to the staging folder before burning.
    static bool isOnStagedVolume(const std::filesystem::path& path);
    // The same, asked once per source folder while a disc is filled (a new
    // staging area starts afresh): the volume is looked up in the mount
    // table and the device folders, too slow for each of many thousands of
    // files. A link is asked on its own, as it may lead to another volume.
    bool isSourceOnStagedVolume(const std::filesystem::path& path);

    // The space a file and a directory take on a disc.
    static uint64_t burnedSize(const BurnedFile& file);
    static uint64_t directorySize(const tstring& name);

private:
    void stageFile(BurnedFile& file, const std::filesystem::path& filePath, Data::FileContents& fileContents);
    // A source's size and times, its volume's times looked up once per
    // source folder while a disc is filled (a link on its own).
    bool readSourceFacts(const std::filesystem::path& path, BurnedFile& file);
    // Whether the path is a symbolic link; the last path looked at is
    // remembered with its facts, as adding a file asks twice.
    bool isLink(const std::filesystem::path& path);
    void verifyDirectory(Utils::VirtualDirectory& directory, bool isRoot, VerificationReads& reads);
    void verifyFile(BurnedFile& file, VerificationReads& reads);

    HelperOwner& owner;
    // The staging folder, locked while it is in use.
    Utils::RunFolder stagingRun;
    std::unique_ptr<Utils::FilenameValidator> stagingValidator;
    // isSourceOnStagedVolume's answers by source folder.
    std::unordered_map<std::string, bool> stagedFolders;
    // The volumes' times by source folder.
    std::unordered_map<std::string, Utils::VolumeTimes> folderTimes;
    std::filesystem::path lastLooked;
    struct stat lastLookedFacts {};
    bool lastLookedIsLink = false;
    bool lastLookedExists = false;
};

} // namespace BurnCD
