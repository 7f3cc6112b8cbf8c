// The walk over the user's folder choice: tells an observer of every folder
// entered and left and of every file found.
//
// What the walk honours:
// - the choice (FoldersCollection of PathFolders): the files of a folder are
//   handed over only when the folder is in the choice; a folder out of it
//   is entered only when a ticked folder lies below it;
// - the ignored folders: a full path matches that folder only, a bare name
//   ("Thumbs") a folder of that name anywhere; an ignored folder and
//   everything below it are skipped, except what the user ticked itself;
// - regular files only: devices, pipes, sockets and dangling links are
//   never handed over; a link to a regular file is not handed over when the
//   walk takes the file it leads to under its real path (so that file is
//   catalogued once), and otherwise under the link's own path;
// - links to folders are not entered: a folder a link leads to is walked
//   under its real path when it lies inside the choice (so its files are
//   catalogued once, under one path, and the ignored folders and the mount
//   barrier apply to where the link leads), and not at all when it lies
//   outside (a link to "/" stays a link); each real folder (device and
//   inode) is walked at most once;
// - below a ticked folder, the mount point of a volume that is not a fixed
//   local disk (removable, optical, network, pseudo or FUSE file systems)
//   is not entered unless the user ticked it or a folder below it, and then
//   only what is ticked there is taken; mount points and ignored full paths
//   are matched where a folder really is, so a ticked folder that is a link
//   (or lies below one) walks as its target would;
// - a folder disc (a folder holding a disc's description, see
//   Data::SimulatedDrive::isFolderDisc) and everything below it are left
//   out, even when the user ticked it or a folder inside it, and so is a
//   loose file or a link to a file inside one: a disc is no part of the disk
//   that holds its folder (the observer hears of each, folderDiscLeftOut);
// - hidden files and folders are visited.
//
// Paths keep the bytes the file system gives. One folder listing is held per
// level of depth. The observer's checkCancelled runs after every entry
// listed; its exception leaves the walk at once, through every level.
#pragma once

#include "HLFeatures/FoldersCollection.h"
#include "HLFeatures/PathFolder.h"
#include "Utils/FileInfo.h"
#include "Utils/FolderEntries.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>



class FilesVisitor {
public:
    class FilesVisitorObserver {
    public:
        virtual ~FilesVisitorObserver() = default;
        // Calls come in properly nested pairs; the loose files come first,
        // as a folder with an empty path.
        virtual void startFolder(const Utils::FileInfo& folder) = 0;
        virtual void leaveFolder() = 0;
        virtual void handleFile(const Utils::FileInfo& file) = 0;
        // The same for an entry the walk is done with: the observer may
        // take what it keeps from it.
        virtual void takeFile(Utils::FileInfo&& file) { handleFile(file); }
        // The same for an entry of the folder whose path is not built yet.
        virtual void takeListedFile(const std::filesystem::path& folder, Utils::FolderEntry&& entry)
        {
            entry.info.path = Utils::entryPath(folder, entry.name);
            takeFile(std::move(entry.info));
        }
        // A folder disc the walk left out (`disc`, where it really lies),
        // with what led the walk there: the disc itself (through a link:
        // the path walked), or a folder, file or link in it.
        virtual void folderDiscLeftOut(const std::filesystem::path& disc, const std::filesystem::path& path)
        {
            (void)disc;
            (void)path;
        }
        // Throws ActivityException when the user cancelled.
        virtual void checkCancelled() = 0;
    };

    // Entries are full paths or bare folder names.
    void setIgnoredFolders(const std::vector<tstring>& ignoredFolders);

    void visit(const std::vector<std::filesystem::path>& looseFiles,
               const FoldersCollection& chosenFolders, FilesVisitorObserver& observer);

    // Lists one folder: subfolders (links to folders included) and every
    // other entry (by name, its path not built), in name order. A folder
    // that cannot be listed gives nothing.
    void listEntries(const std::filesystem::path& folder, std::vector<Utils::FolderEntry>& files,
                     std::vector<Utils::FileInfo>& folders);

    // The matching rule of the ignored folders.
    bool isIgnored(const Utils::FileInfo& folder) const;

private:
    void visitFolder(const Utils::FileInfo& folder, bool parentIgnored);
    bool isBarrier(const Utils::FileInfo& folder) const;
    // The ignored folders matched against the path walked and against
    // where the folder really is.
    bool isIgnoredInWalk(const Utils::FileInfo& folder) const;
    bool matchesIgnored(const std::string& form) const;
    // The normal form of where a folder walked below a chosen root really
    // is (the walked form when no link leads there).
    std::string realFormOf(const std::string& walkedForm) const;
    void skipLinkedFolder(const Utils::FileInfo& link) const;
    bool isSelectedHere(const PathFolder& folder) const;
    bool isSelectedHere(const PathFolder& folder, const std::vector<PathFolder>& barriers) const;
    bool takesFilesOfRealFolder(const std::filesystem::path& realFolder) const;
    void readBarriers();

    std::vector<std::string> ignoredForms; // normal forms with a trailing "/"
    FoldersCollection folders;
    FilesVisitorObserver* observer = nullptr;
    // The chosen roots, each with its real path (links resolved), and their
    // normal forms.
    struct RealRoot {
        std::filesystem::path root;
        std::filesystem::path real;
        std::string rootForm;
        std::string realForm;
    };
    std::vector<RealRoot> realRoots;
    // Mount points not to enter uninvited, as normal forms without "/".
    std::set<std::string> barrierMounts;
    // Barrier folders on the current branch, innermost last.
    std::vector<PathFolder> activeBarriers;
    std::set<std::pair<uint64_t, uint64_t>> walkedFolders;
};
