#include "HLFeatures/FilesVisitor.h"

#include "Data/SimulatedDrive.h"
#include "HLFeatures/PathFolder.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// The path without a trailing "/" (the root stays "/").
std::string withoutSlash(std::string form)
{
    if (form.size() > 1 && form.back() == '/')
        form.pop_back();
    return form;
}

void leaveOutFolderDisc(FilesVisitor::FilesVisitorObserver& observer, const fs::path& path, const fs::path& disc)
{
    static const auto category = Logging::getCategory("FilesVisitor::visit");
    Logging::info(category, L"Left out, it lies in the folder disc \"%s\": \"%s\"", Utils::pathToText(disc),
                  Utils::pathToText(path));
    observer.folderDiscLeftOut(disc, path);
}

bool isFixedLocalDisk(const Utils::MountEntry& mount)
{
    if (Utils::VolumeTable::isPseudoFileSystem(mount) || mount.fsType.compare(0, 4, "fuse") == 0)
        return false;
    const Utils::VolumeKind kind = Utils::VolumeTable::describe(mount).kind;
    return kind == Utils::VolumeKind::Fixed || kind == Utils::VolumeKind::RamDisk;
}

} // namespace

void FilesVisitor::setIgnoredFolders(const std::vector<tstring>& ignoredFolders)
{
    ignoredForms.clear();
    for (const tstring& entry : ignoredFolders) {
        if (entry.empty())
            continue;
        const std::string text = Utils::toUtf8(entry);
        const bool isPath = text[0] == '/';
        std::string form = PathFolder(text).getComparableForm();
        // A bare name is matched as written, without a leading "/".
        if (!isPath && !form.empty() && form[0] == '/')
            form.erase(0, 1);
        ignoredForms.push_back(form);
    }
}

bool FilesVisitor::isIgnored(const Utils::FileInfo& folder) const
{
    if (!folder.exists())
        return true;
    return matchesIgnored(PathFolder(folder.path).getComparableForm());
}

bool FilesVisitor::isIgnoredInWalk(const Utils::FileInfo& folder) const
{
    if (!folder.exists())
        return true;
    const std::string walked = PathFolder(folder.path).getComparableForm();
    const std::string real = realFormOf(walked);
    return matchesIgnored(walked) || (real != walked && matchesIgnored(real));
}

bool FilesVisitor::matchesIgnored(const std::string& path) const
{
    for (const std::string& entry : ignoredForms) {
        if (entry.size() > path.size() ||
            path.compare(path.size() - entry.size(), entry.size(), entry) != 0)
            continue;
        // A full path matches that folder only; a bare name a whole name.
        const size_t start = path.size() - entry.size();
        if (start == 0 || (entry[0] != '/' && path[start - 1] == '/'))
            return true;
    }
    return false;
}

void FilesVisitor::listEntries(const fs::path& folder, std::vector<Utils::FolderEntry>& files,
                               std::vector<Utils::FileInfo>& subfolders)
{
    static const auto category = Logging::getCategory("FilesVisitor::listEntries");
    if (Logging::isDebugEnabled())
        Logging::debug(category, L"Searching: \"%s\"", Utils::pathToText(folder));
    files.clear();
    subfolders.clear();
    Utils::listFolderEntries(folder, files, [this] {
        if (observer != nullptr)
            observer->checkCancelled();
    });
    // The subfolders leave the list; the rest keeps its order.
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].info.isDirectory()) {
            files[i].info.path = Utils::entryPath(folder, files[i].name);
            subfolders.push_back(std::move(files[i].info));
        } else if (kept != i) {
            files[kept++] = std::move(files[i]);
        } else {
            ++kept;
        }
    }
    files.resize(kept);
    Logging::debug(category, L"Done");
}

void FilesVisitor::visit(const std::vector<fs::path>& looseFiles,
                         const FoldersCollection& chosenFolders, FilesVisitorObserver& visitObserver)
{
    observer = &visitObserver;
    folders = chosenFolders;
    walkedFolders.clear();
    activeBarriers.clear();
    if (!looseFiles.empty()) {
        observer->startFolder(Utils::FileInfo());
        for (const fs::path& path : looseFiles) {
            const Utils::FileInfo file(path);
            if (!file.isRegularFile())
                continue;
            // A file of a disc, or a link to one, or a path through a link
            // into one.
            const fs::path disc = Data::SimulatedDrive::folderDiscOf(path);
            if (!disc.empty()) {
                leaveOutFolderDisc(*observer, path, disc);
                continue;
            }
            observer->handleFile(file);
        }
        observer->leaveFolder();
    }
    std::vector<fs::path> roots;
    folders.getSelectedRoots(roots);
    if (!roots.empty())
        readBarriers();
    realRoots.clear();
    for (const fs::path& root : roots) {
        std::error_code ec;
        const fs::path real = fs::canonical(root, ec);
        if (!ec)
            realRoots.push_back({root, real, PathFolder(root).getComparableForm(),
                                 PathFolder(real).getComparableForm()});
    }
    for (const fs::path& root : roots) {
        const Utils::FileInfo info(root);
        if (!info.isDirectory())
            continue;
        // Below a folder disc even a folder the user ticked is the disc's.
        const fs::path disc = Data::SimulatedDrive::folderDiscOf(root);
        if (!disc.empty()) {
            leaveOutFolderDisc(*observer, root, disc);
            continue;
        }
        visitFolder(info, false);
    }
}

void FilesVisitor::readBarriers()
{
    barrierMounts.clear();
    for (const Utils::MountEntry& mount : Utils::MountTable::read()) {
        if (!isFixedLocalDisk(mount))
            barrierMounts.insert(withoutSlash(PathFolder(mount.mountPoint).getComparableForm()));
    }
}

std::string FilesVisitor::realFormOf(const std::string& walkedForm) const
{
    // Below a root the walk enters no link, so only the root's own path
    // (the ticked folder or a folder above it being a link) can differ from
    // where the folder really is.
    const RealRoot* nearest = nullptr;
    for (const RealRoot& root : realRoots) {
        if (walkedForm.compare(0, root.rootForm.size(), root.rootForm) == 0 &&
            (nearest == nullptr || root.rootForm.size() > nearest->rootForm.size()))
            nearest = &root;
    }
    if (nearest == nullptr || nearest->rootForm == nearest->realForm)
        return walkedForm;
    return nearest->realForm + walkedForm.substr(nearest->rootForm.size());
}

bool FilesVisitor::isBarrier(const Utils::FileInfo& folder) const
{
    if (barrierMounts.empty())
        return false;
    // The mount table names real paths: a folder walked under a ticked
    // folder that is (or lies below) a link is looked up where it really is.
    const std::string walked = PathFolder(folder.path).getComparableForm();
    return barrierMounts.count(withoutSlash(walked)) != 0 ||
           barrierMounts.count(withoutSlash(realFormOf(walked))) != 0;
}

void FilesVisitor::skipLinkedFolder(const Utils::FileInfo& link) const
{
    // A link to a folder is never walked under its own path: what it leads
    // to inside the chosen folders is walked under its real path, and
    // nothing outside them is entered. Only the reason is logged.
    static const auto category = Logging::getCategory("FilesVisitor::visitFolder");
    const wchar_t* reason = L"it leads outside the chosen folders";
    std::error_code ec;
    const fs::path target = fs::canonical(link.path, ec);
    if (ec) {
        reason = L"its target cannot be resolved";
    } else if (walkedFolders.count({link.deviceID, link.inode}) != 0) {
        reason = L"its target is already being walked";
    } else {
        const PathFolder real(target);
        if (folders.hasSelectedBelow(real) && !isSelectedHere(real))
            reason = L"it leads to a folder above the chosen ones";
        else if (isSelectedHere(real))
            reason = L"its target is walked under its own path";
    }
    Logging::info(category, L"Link not entered: \"%s\" -> \"%s\": %s", Utils::pathToText(link.path),
                  Utils::pathToText(target), reason);
}

bool FilesVisitor::takesFilesOfRealFolder(const fs::path& realFolder) const
{
    // Follows the walk's own decisions from the chosen root down to the
    // folder: entered at every step, and its files taken at the end.
    for (const RealRoot& realRoot : realRoots) {
        const fs::path& root = realRoot.root;
        const fs::path rel = realFolder.lexically_relative(realRoot.real);
        if (rel.empty() || *rel.begin() == "..")
            continue;
        fs::path current = root;
        std::vector<PathFolder> barriers;
        bool ignored = false;
        bool takesFiles = false;
        auto step = [&](const Utils::FileInfo& info) {
            const PathFolder folder(info.path);
            ignored = ignored || isIgnoredInWalk(info);
            if (folders.isExplicitlySelected(folder))
                ignored = false;
            takesFiles = isSelectedHere(folder, barriers) && !ignored;
            return takesFiles || folders.hasSelectedBelow(folder);
        };
        bool reached = step(Utils::FileInfo(current));
        for (auto part = rel.begin(); reached && part != rel.end(); ++part) {
            if (*part == ".")
                continue;
            current /= *part;
            const Utils::FileInfo info(current);
            if (info.isSymlink || !info.isDirectory()) {
                reached = false;
                break;
            }
            if (isBarrier(info)) {
                const PathFolder sub(current);
                if (!folders.isExplicitlySelected(sub) && !folders.hasSelectedBelow(sub)) {
                    reached = false;
                    break;
                }
                barriers.push_back(sub);
            }
            reached = step(info);
        }
        if (reached && takesFiles)
            return true;
    }
    return false;
}

bool FilesVisitor::isSelectedHere(const PathFolder& folder) const
{
    return isSelectedHere(folder, activeBarriers);
}

bool FilesVisitor::isSelectedHere(const PathFolder& folder, const std::vector<PathFolder>& barriers) const
{
    int distance = 0;
    const FoldersCollection::FolderEntry* nearest = folders.findNearest(folder, distance);
    if (nearest == nullptr || nearest->state != FoldersCollection::SELECTED)
        return false;
    // A volume entered uninvited gives only what is ticked on it.
    int barrierDistance = 0;
    return barriers.empty() || !folder.isDescendantOf(barriers.back(), barrierDistance) ||
           barrierDistance >= distance;
}

void FilesVisitor::visitFolder(const Utils::FileInfo& folderInfo, bool parentIgnored)
{
    const PathFolder folder(folderInfo.path);
    bool ignored = parentIgnored || isIgnoredInWalk(folderInfo);
    if (folders.isExplicitlySelected(folder))
        ignored = false;
    const bool selected = isSelectedHere(folder);
    const bool takesFiles = selected && !ignored;
    if (!takesFiles && !folders.hasSelectedBelow(folder))
        return;
    // A disc saved as a folder, and everything below it, is no part of the
    // disk that holds it.
    if (Data::SimulatedDrive::isFolderDisc(folderInfo.path)) {
        // Walked below a link, the disc is named by where it really lies;
        // the path walked tells the link.
        const fs::path real = Data::SimulatedDrive::linkedRealPath(folderInfo.path);
        leaveOutFolderDisc(*observer, folderInfo.path, real.empty() ? folderInfo.path : real);
        return;
    }
    // A folder reached again (a link loop, or through a link and directly)
    // is walked once.
    if (!walkedFolders.insert({folderInfo.deviceID, folderInfo.inode}).second)
        return;
    std::vector<Utils::FolderEntry> files;
    std::vector<Utils::FileInfo> subfolders;
    observer->startFolder(folderInfo);
    listEntries(folderInfo.path, files, subfolders);
    if (takesFiles) {
        for (Utils::FolderEntry& file : files) {
            if (!file.info.isRegularFile())
                continue;
            // A link to a file the walk takes anyway: that file is
            // catalogued once, under its real path.
            if (file.info.isSymlink) {
                const fs::path path = Utils::entryPath(folderInfo.path, file.name);
                std::error_code ec;
                const fs::path target = fs::canonical(path, ec);
                // A link into a folder disc does not bring the disc's file in.
                const fs::path disc = Data::SimulatedDrive::folderDiscOf(path);
                if (!disc.empty()) {
                    leaveOutFolderDisc(*observer, path, disc);
                    continue;
                }
                if (!ec && takesFilesOfRealFolder(target.parent_path())) {
                    static const auto category = Logging::getCategory("FilesVisitor::visitFolder");
                    Logging::info(category,
                                  L"Link not handed over: \"%s\" -> \"%s\": its target is taken under its own path",
                                  Utils::pathToText(path), Utils::pathToText(target));
                    continue;
                }
            }
            observer->takeListedFile(folderInfo.path, std::move(file));
        }
    }
    files.clear();
    files.shrink_to_fit();
    for (const Utils::FileInfo& subfolder : subfolders) {
        const PathFolder sub(subfolder.path);
        if (subfolder.isSymlink) {
            skipLinkedFolder(subfolder);
            continue;
        }
        if (!isBarrier(subfolder)) {
            visitFolder(subfolder, ignored);
            continue;
        }
        if (!folders.isExplicitlySelected(sub) && !folders.hasSelectedBelow(sub))
            continue;
        activeBarriers.push_back(sub);
        visitFolder(subfolder, ignored);
        activeBarriers.pop_back();
    }
    observer->leaveFolder();
}
