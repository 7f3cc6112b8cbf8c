// A folder that one run of an operation makes for its work files (the
// copies a disc is burned from, a copy of the catalogue) and removes when it
// ends. While the run lives it holds an exclusive flock on the folder
// itself, so that a run killed in the middle (SIGKILL, a power cut) leaves
// an unlocked folder that the next run in the same place removes
// (removeLeftoverRunFolders), while the folders of a run of another
// instance of the program working there at the same time are locked and
// stay.
//
// A folder comes to exist before its maker can lock it: a cleaner that
// locks and removes it first makes the maker take another name (the maker
// checks, once it holds the lock, that the name still leads to its
// folder). On a file system that refuses flock (some network ones) a run
// keeps its folder unlocked, and no cleaner removes such a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace Utils {

class RunFolder {
public:
    RunFolder() = default;
    // Lets the lock go; the folder stays unless it was removed.
    ~RunFolder();
    RunFolder(RunFolder&& other) noexcept;
    RunFolder& operator=(RunFolder&& other) noexcept;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // A new folder under the first free name made from `requested`: the
    // name itself, then "name-1", "name-2", ... A SystemException naming
    // the call when none can be made.
    static RunFolder createNumbered(const std::filesystem::path& requested);
    // A new folder in `base` named `prefix` and six random letters or
    // digits, as mkdtemp makes them.
    static RunFolder createRandom(const std::filesystem::path& base, const std::string& prefix);
    // The name is one createRandom makes with that prefix.
    static bool isRandomName(const std::string& name, const std::string& prefix);

    const std::filesystem::path& path() const { return folder; }
    bool empty() const { return folder.empty(); }
    // Removes the folder with everything in it (links removed, never
    // followed), then lets the lock go. False, logged, when the folder
    // itself could not be removed.
    bool remove();
    // The same on a thread of its own, without waiting (RemovalsAside).
    void removeAside();
    // The run's work became a folder of the user's: gives it the mode a new
    // folder gets (as the umask allows) and the name `target`, never
    // replacing anything there, writes the new name to the disk (fsync of
    // the folder that holds it; a failure there is logged) and lets the
    // lock go. The object is then empty. False with errno set (EEXIST:
    // `target` exists), the folder keeping its name and its lock.
    bool keepAs(const std::filesystem::path& target);

private:
    RunFolder(std::filesystem::path folder, int lockedFd);

    std::filesystem::path folder;
    // The open folder, flock'ed (or -1).
    int lockFd = -1;
};

// Removes from `base` the folders whose names `isRunFolderName` accepts and
// that no run holds: real folders (a link is never followed) of this user
// on the same file system as `base`, each with everything in it. Nothing
// else in `base` is touched, nor `base` itself, nor what holds it. The
// number of folders removed.
int removeLeftoverRunFolders(const std::filesystem::path& base,
                             const std::function<bool(const std::string& name)>& isRunFolderName);

} // namespace Utils
