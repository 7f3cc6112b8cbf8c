// The media library: every disk, removable disk, network share and disc that
// ever held catalogued files, which of them are present now, and the prompt
// that asks the user to connect a missing one.
//
// A medium is recognised wherever it is mounted by the GUID in its
// identification file "Orvanel Media Information.txt" (in its root), or,
// where no such file can be written (a disc, a read-only disk), by drive type
// and serial number. Records live in memory (allMedias) and in the Medias
// table; nothing about connection is stored, so after a start only the fixed
// disks are connected until other media are detected.
//
// Every operation holds the data lock (theDataManager's) for its whole
// length. Observers are told on the user-interface thread only: a change
// made on another thread is posted there.
//
// Roots are mount points with a trailing "/" and are compared exactly
// (Linux names are case-sensitive).
#pragma once

#include "Data/DataBasic.h"
#include "Data/Media.h"
#include "Utils/AsyncCaller.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <map>
#include <functional>
#include <vector>

namespace Utils {
class Buffer;
}

namespace Data {

class Drive;

class MediasManager : public Utils::DeviceChangeNotifier::DeviceChangeObserver {
public:
    static constexpr size_t MAX_MEDIA_ROOT_PATH = 255;
    static constexpr size_t MAX_MEDIA_DESCRIPTION = 255;
    static constexpr const wchar_t* UMI_FILE_NAME = L"Orvanel Media Information.txt";

    enum ConnectMediaResult {
        CONNECT_MEDIA_CONNECTED = 0,
        CONNECT_MEDIA_CANCELLED = 1,
        CONNECT_MEDIA_SKIPPED = 2,
    };

    // Told on the user-interface thread. Observers register while they live.
    class MediasObserver {
    public:
        // A record changed, or a medium was connected or disconnected.
        virtual void onMediaChanged(int32_t mediaID) { (void)mediaID; }
        // True just before the connect prompt shows, false just after.
        virtual void onMediaPrompt(bool shown) { (void)shown; }

    protected:
        ~MediasObserver() = default;
    };

    // Registers an observer for the lifetime of a block.
    class ScopedObserver {
    public:
        ScopedObserver(MediasManager& manager, MediasObserver* observer);
        ~ScopedObserver();
        ScopedObserver(const ScopedObserver&) = delete;
        ScopedObserver& operator=(const ScopedObserver&) = delete;

    private:
        MediasManager& manager;
        MediasObserver* observer;
    };

    MediasManager();
    ~MediasManager() override;
    MediasManager(const MediasManager&) = delete;
    MediasManager& operator=(const MediasManager&) = delete;

    // Lookups. An unknown id fails the assertion check in getMedia.
    void getMedia(int32_t mediaID, Media& media);
    bool mediaExists(int32_t mediaID);
    bool isMediaConnected(int32_t mediaID);
    // Everything but a CD or DVD.
    bool isMediaWriteable(int32_t mediaID);
    // The medium connected at that root, or else the one detected there.
    bool getMediaByRootPath(const tstring& rootPath, Media& media);
    // Every record, by ascending id.
    void getAllMedias(std::vector<Media>& medias);
    // The medium's catalogued files and the sum of their sizes.
    void getMediaUsage(int32_t mediaID, int32_t& numFiles, int64_t& totalSize);
    struct MediaUsage {
        int32_t numFiles = 0;
        int64_t totalSize = 0;
    };
    // The same for every medium that holds files, in one query.
    void getAllMediaUsage(std::map<int32_t, MediaUsage>& usage);

    // Changes; database errors pass to the caller as COMException.
    // A new record (its id and date taken from the database), not connected.
    int32_t addMedia(const Media& media);
    // Replaces a record; its connected state and umi must stay as they are.
    void updateMedia(const Media& media, bool notify);
    // Forgets the medium and its catalogued files.
    void deleteMedia(int32_t mediaID);
    // Counted: while above 0, refreshMedias does nothing.
    void suppressRefreshing(bool suppress);
    bool isRefreshingSuppressed() const { return countSuppressRefreshing > 0; }

    // Identifies the medium in the drive at the root; INVALID_ID when there
    // is none. A medium seen for the first time becomes a new record.
    int32_t detectMedia(const tstring& rootPath);
    // Detects again every connected medium that can change (not discs, but
    // discs in folders, which may have been moved away).
    void refreshMedias();
    // Loads the table, detects the fixed disks and the discs in folders
    // that are where they were written, and follows device changes.
    void init();
    // Forgets every record and stops following device changes.
    void uninit();

    // Asks the user to connect a medium that is not connected; a disc in a
    // folder that is where it was written, or beside another disc in a
    // folder that is connected elsewhere (discs moved together), is
    // connected without asking.
    ConnectMediaResult askToConnectMedia(int32_t mediaID, bool canCancel);
    // The user interface's connect prompt: it returns CONNECTED only once
    // the medium was identified at its root. Without one (null), a message
    // box asks. User-interface thread.
    using ConnectPrompt = std::function<ConnectMediaResult(int32_t mediaID, bool canCancel)>;
    void setConnectPrompt(ConnectPrompt prompt) { connectPrompt = std::move(prompt); }

    void addObserver(MediasObserver* observer);
    void removeObserver(MediasObserver* observer);
    void notifyMediaChanged(int32_t mediaID);

    // A volume that was unmounted disconnects the medium there (handled
    // after the notice through a posted call); other events are ignored.
    bool onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& mountPoint) override;

    // The identification file: a fresh GUID and the file's UTF-8 bytes.
    static void makeUMIFile(tstring& umi, Utils::Buffer& contents);
    static bool writeUMI(const tstring& rootPath, const Utils::Buffer& contents);
    // The GUID of the medium's file, or empty.
    static tstring readUMI(const tstring& rootPath);
    // The GUID in an identification file's bytes, or empty when they hold
    // none (the file read back from a disc).
    static tstring parseUMI(const Utils::Buffer& contents);
    // The first medium with that GUID (any letter case), or INVALID_ID. A
    // malformed GUID fails the assertion check.
    int32_t findMediaByUMI(const tstring& umi);

    // The medium is now connected at its root; any other medium connected
    // there is disconnected first.
    void setConnected(int32_t mediaID, bool notify);
    // The first connected medium at that root becomes disconnected.
    void markDisconnected(const tstring& rootPath, bool notify);

    // A disc burned into a folder (a simulated drive of the user's), not a
    // volume of its own: it is looked for where it was written whenever it
    // is needed, without asking the user.
    static bool isDiscInFolder(const Media& media);

    // The form in which roots are compared; empty or longer than
    // MAX_MEDIA_ROOT_PATH fails the assertion check.
    static tstring normalizeRootPath(const tstring& rootPath);

private:
    bool updateMediaFromDrive(Drive& drive, Media& media);
    // Looks for a disc in a folder in the folders that hold the other
    // connected discs in folders, and connects it where its identification
    // file is found.
    bool findBesideOtherDiscs(const Media& media);
    void onVolumeRemoved(tstring rootPath);
    bool isOnUserInterfaceThread() const { return asyncCaller.isInMyThread(); }

    std::map<int32_t, Media> allMedias;
    ConnectPrompt connectPrompt;
    std::vector<MediasObserver*> observers;
    int32_t countSuppressRefreshing = 0;
    bool followingDevices = false;
    Utils::AsyncCaller<MediasManager> asyncCaller;
};

extern MediasManager theMediasManager;

} // namespace Data
