// Change notices for a set of folders through one descriptor (inotify).
//
// A watched folder reports files created, deleted, renamed into or out of
// it, written and with changed attributes, not the changes in its
// subfolders. A folder on the way to one (an ancestor) reports only entries
// created, deleted or renamed, and its own move or deletion. The descriptor
// becomes readable when notices are pending; readActivity() takes them all
// and says which folders had any. Nothing here throws: failures return
// false or -1 with the errno value.
#pragma once

#include <set>
#include <string>
#include <utility>

namespace Platform::Watcher {

class DirectoryNotifier {
public:
    DirectoryNotifier();
    ~DirectoryNotifier();
    DirectoryNotifier(const DirectoryNotifier&) = delete;
    DirectoryNotifier& operator=(const DirectoryNotifier&) = delete;

    // False when the system gave no notifier; the errno value is in `err`.
    bool isValid(int& err) const;
    int fd() const { return _fd; }

    // A handle for the folder, or -1 with `err` set (ENOSPC: the system's
    // limit of watched folders is reached).
    int addFolder(const std::string& path, int& err);
    // The same for an ancestor. One folder has one handle whatever it is
    // watched as; watching it as an ancestor never narrows what it reports.
    int addAncestor(const std::string& path, int& err);
    void removeFolder(int handle);

    // Reads every pending notice without waiting. `active` receives the
    // handles of the folders that had one; `overflow` is set when the system
    // dropped notices (then every folder may have changed); `gone` receives
    // handles whose folder was deleted or moved (the system's watch then
    // follows it elsewhere or ends); `entries` receives each handle with the
    // name of an entry created, deleted or renamed in its folder.
    void readActivity(std::set<int>& active, bool& overflow, std::set<int>& gone,
                      std::set<std::pair<int, std::string>>& entries);

private:
    int _fd = -1;
    int _initErrno = 0;
};

} // namespace Platform::Watcher
