/*
 * Brings an album folder on disk into line with a planned tree of folders and files, reusing what
 * is already there. examineOutputFolder comes first and turns the record files and folder listings
 * into a tree of existing items; the plan is then filled through the add methods; createFiles
 * matches the two trees, renames or keeps what still fits, makes the rest and deletes what nothing
 * claimed. A record passes from the existing tree to its planned file once that file is in place,
 * so what stays behind is what may be deleted. The record files written at the end are what the
 * next examination goes by.
 */
#include "WebAlbums/WebAlbumBuilder.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/ImageGopher.h"
#include "Data/MediasManager.h"
#include "Data/RevisionsManager.h"
#include "Images/ImageUtils.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/UniqueNamesManager.h"
#include "WebAlbums/FTPItems.h"
#include "WebAlbums/ImageConversionPool.h"
#include "WebAlbums/WebAlbumNameValidator.h"
#include "WebAlbums/WebAlbumOptions.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <list>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace WebAlbums;

namespace {

// Syncs the file system of `folder` on a thread of its own, not waited for.
// The thread touches nothing of the program's: it owns the descriptor.
void syncInTheBackground(const fs::path& folder)
{
    // A folder that cannot be opened is passed over in silence, since nobody waits for this sync
    // or hears of its outcome.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    // The thread's constructor throws when the system has no thread to give. The lambda then never
    // runs, so the descriptor has to be closed in the handler instead.
    try {
        std::thread([fd] {
            ::syncfs(fd);
            ::close(fd);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the system writes the files in its own time.
        ::close(fd);
    }
}

bool sameBytes(const Utils::Buffer& a, const Utils::Buffer& b)
{
    // Two empty buffers are equal without a call to memcmp, which must not be given null pointers
    // even for a length of zero.
    return a.length() == b.length() && (a.length() == 0 || std::memcmp(a.data(), b.data(), a.length()) == 0);
}

// Percent-encodes one segment of a link: unreserved characters and the
// bytes of non-ASCII letters stay, everything else is escaped.
std::string encodeSegment(const std::string& segment)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : segment) {
        // The bytes of a multi-byte UTF-8 letter are all 0x80 or above, so such a letter passes
        // whole. "a b#1.html" becomes "a%20b%231.html", while "." and ".." stay as they are, which
        // relative links rely on.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c >= 0x80;
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // gives "2" and "0".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

bool isRecordFileName(const tstring& name)
{
    // Compared by the names manager's key and not letter by letter, so a name that the manager
    // counts as equal to a record file's is also taken for one.
    const tstring key = ::UniqueNamesManager::keyOf(name);
    return key == ::UniqueNamesManager::keyOf(FILES_LIST_NAME) ||
           key == ::UniqueNamesManager::keyOf(FTP_FILES_LIST_NAME);
}

// The folder holds nothing but, perhaps, temporary files of this program.
bool isEmptyFolder(const fs::path& folder)
{
    // A folder that cannot be opened or listed counts as not empty, which makes
    // examineOutputFolder refuse it instead of taking it over.
    Utils::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!fd || !Utils::listFolderNames(fd.get(), names))
        return false;
    return std::all_of(names.begin(), names.end(),
                       [](const std::string& name) { return Utils::isTemporaryFileName(name); });
}

} // namespace

WebAlbumBuilder::WebAlbumBuilder(const WebAlbumOptions& options, Utils::UI::ProgressThread* progress)
    : sectionID(options.sectionID), albumFolder(options.getAlbumFolder()), progress(progress)
{
}

WebAlbumBuilder::~WebAlbumBuilder() = default;

// ---- reading the album folder ----

void WebAlbumBuilder::examineOutputFolder()
{
    if (progress)
        progress->setLine(0, IDS_EXAMINING_EXISTING_FILES);
    // A new root starts an empty plan for the album folder. The validator is set before any name
    // is asked for.
    root = std::make_unique<Directory>(albumFolder);
    root->setValidator(std::make_shared<WebAlbums::WebAlbumNameValidator>());
    struct stat st {};
    // lstat does not follow a link, so a symbolic link at the album's path fails the folder check
    // below and is refused. When nothing is there at all, baseExistingDirectory stays null and
    // createFiles skips the matching.
    if (::lstat(albumFolder.c_str(), &st) == 0) {
        const tstring path = Utils::pathToText(albumFolder);
        if (S_ISREG(st.st_mode))
            ErrorHandler::reportSystemError(true, false, IDS_FILE_BLOCKS_ALBUM, path);
        // The folder is accepted if it holds a record file or nothing of the user's. Later steps
        // delete and rename inside it, so this check is what keeps them out of a folder that
        // merely has the same path.
        if (!S_ISDIR(st.st_mode) || !(hasFilesList(albumFolder) || isEmptyFolder(albumFolder)))
            ErrorHandler::reportSystemError(true, false, IDS_FOLDER_NOT_OURS, path);
        try {
            Utils::ensureThisCapitalization(albumFolder);
        } catch (const Utils::Exceptions::SystemException& e) {
            ErrorHandler::reportException(e, IDS_CANT_MODIFY_FOLDER, path);
        }
        baseExistingDirectory = std::make_unique<ExistingDirectory>(path, nullptr);
        baseExistingDirectory->setRootPath(albumFolder);
        findExistingFiles(*baseExistingDirectory);
    }
    // Has to follow the scan, which fills foreignNames. The root is handled here, the other
    // planned folders in addDirectory as they are named.
    reserveForeignNames(*root);
}

void WebAlbumBuilder::noteForeign(ExistingDirectory& directory, const std::string& name, const char* why)
{
    static const auto category = Logging::getCategory("WebAlbumBuilder::findExistingFiles");
    const fs::path folder = directory.getFullPath();
    Logging::warn(category, L"Not made by this program, left alone: %s (%hs)", Utils::pathToText(folder / name),
                  why);
    // The name is kept under its folder's path so that reserveForeignNames can block it in the
    // plan. One that is not UTF-8 cannot be held as text and is just logged.
    if (Utils::isValidUtf8(name))
        foreignNames[folder].push_back(Utils::fromUtf8(name));
}

void WebAlbumBuilder::findExistingFiles(ExistingDirectory& directory)
{
    static const auto category = Logging::getCategory("WebAlbumBuilder::findExistingFiles");
    const fs::path folder = directory.getFullPath();
    // What a killed build left half-written goes first.
    Utils::removeLeftoverTemporaryFiles(folder);
    // Read before the listing, because each regular file below is judged by its record. The raw
    // bytes are kept as well: writeFilesList compares with them to tell whether the record file
    // has to be rewritten.
    std::map<tstring, std::unique_ptr<ExistingFile>> records =
        readFilesList(folder / Utils::pathFromText(FILES_LIST_NAME), &directory, &directory.recordBytes);

    Utils::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!fd || !Utils::listFolderNames(fd.get(), names)) {
        ErrorHandler::reportSystemError(true, true, IDS_CANT_READ_FILE, Utils::pathToText(folder));
        return;
    }
    // A listing comes in no particular order. Sorting makes the scan repeatable, including which
    // of two clashing folders is entered and the order of candidates of equal name.
    std::sort(names.begin(), names.end());
    const Utils::VolumeTimes volume = Utils::getVolumeTimes(folder);
    for (const std::string& name : names) {
        ErrorHandler::throwIfCancelled(progress);
        if (!Utils::isValidUtf8(name)) {
            noteForeign(directory, name, "a name that is not UTF-8");
            continue;
        }
        const tstring text = Utils::fromUtf8(name);
        if (isRecordFileName(text) || Utils::isTemporaryFileName(name))
            continue;
        struct stat st {};
        // The link itself is examined and not its target, so the scan cannot be led out of the
        // album folder.
        if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const fs::path path = folder / name;
        if (S_ISLNK(st.st_mode)) {
            noteForeign(directory, name, "a symbolic link");
        } else if (S_ISDIR(st.st_mode)) {
            // A subfolder without a record file is the user's: it is neither entered nor searched,
            // and its name is blocked in the plan.
            if (!hasFilesList(path)) {
                noteForeign(directory, name, "a folder without a record file");
                continue;
            }
            // The plain pointer is taken before the move, as the unique pointer is empty
            // afterwards and the recursion still needs the folder.
            auto sub = std::make_unique<ExistingDirectory>(text, &directory);
            ExistingDirectory* subFolder = sub.get();
            if (!directory.addItem(std::move(sub))) {
                noteForeign(directory, name, "a second folder of that name");
                continue;
            }
            findExistingFiles(*subFolder);
        } else if (S_ISREG(st.st_mode)) {
            auto record = records.find(text);
            uint64_t size = 0;
            int64_t corrected = 0, modified = 0;
            // A file is the program's own if it has a record and still has the recorded size and
            // modification time. If the record says 2048 bytes and the disk 2050, somebody has
            // changed the file, and it is treated as the user's.
            const bool matches = record != records.end() &&
                                 Utils::getFileSizeAndTime(path, volume, &size, &corrected, &modified) &&
                                 record->second->size == size && record->second->modified == modified;
            if (!matches) {
                Logging::warn(category, L"Unrecognized file: %s", Utils::pathToText(path));
                // Not blocked as a foreign name is: addDirectory avoids these names for folders,
                // but a planned file may still take one.
                usersFileNames[folder].push_back(text);
                continue;
            }
            // Moving the record out leaves an empty pointer in the map, so the plain pointer is
            // fetched first for the indexes below.
            ExistingFile* file = record->second.get();
            if (!directory.addItem(std::move(record->second)))
                continue;
            // Photos are looked up by image, so a photo whose file name has changed in the plan is
            // still found and can be renamed. Pages and copies are looked up by file name, in
            // whatever folder of the album they lie.
            if (file->kind == FILE_KIND_IMAGE) {
                auto* image = dynamic_cast<ExistingImageFile*>(file);
                SL_ASSERT(image != NULL);
                // One of unknown source is entered under INVALID_ID, which
                // no planned image has: it is deleted and made again.
                existingImages.emplace(image->source.imageID, image);
            } else {
                existingFiles.emplace(file->getName(), file);
            }
        } else {
            noteForeign(directory, name, "a device, a pipe or a socket");
        }
    }
}

void WebAlbumBuilder::reserveForeignNames(Directory& directory)
{
    // The lookup is by full path, so the planned folder must already have its final name when this
    // is called.
    auto found = foreignNames.find(directory.getFullPath());
    if (found == foreignNames.end())
        return;
    for (const tstring& name : found->second)
        directory.registerName(name, true);
}

// ---- planning ----

template <typename File>
File* WebAlbumBuilder::addFile(Directory* directory, File* file, const tstring& requestedName, bool exactName)
{
    SL_ASSERT(directory != NULL);
    // The folder may settle on a different name if the requested one is taken or not allowed. With
    // exactName such a file is taken out of the plan again and reported, since the caller cannot
    // work with a substitute.
    directory->addFile(file, requestedName);
    if (exactName && file->getName() != requestedName) {
        directory->deleteFile(file);
        ErrorHandler::reportSystemError(true, false, IDS_CANT_CREATE_FILE, requestedName);
    }
    return file;
}

Directory* WebAlbumBuilder::addDirectory(Directory* parent, const tstring& requestedName)
{
    SL_ASSERT(parent != NULL);
    auto* directory = new Directory(parent->getFullPath());
    {
        // The user's files keep their names: the folder takes the next free
        // one. Only while it is named, since a planned file of such a name
        // replaces the user's file.
        std::list<Utils::ReservedName> usersFiles;
        // A list keeps its elements where they are as it grows, so each reservation stays at one
        // address until the block ends and gives the names back.
        const auto found = usersFileNames.find(parent->getFullPath());
        if (found != usersFileNames.end()) {
            for (const tstring& name : found->second)
                usersFiles.emplace_back().reserve(parent, name);
        }
        parent->addSubdirectory(directory, requestedName);
    }
    // Only now does the folder have its final name, and with it the path under which its foreign
    // names were noted.
    reserveForeignNames(*directory);
    return directory;
}

ConstructedFile* WebAlbumBuilder::addConstructedFile(Directory* directory, const tstring& requestedName,
                                                     bool exactName)
{
    auto* file = addFile(directory, new ConstructedFile(directory), requestedName, exactName);
    // The order of this list is the order in which pages and copies are matched and later written.
    pagesAndCopies.push_back(file);
    return file;
}

CopiedFile* WebAlbumBuilder::addCopiedFile(const fs::path& source, Directory* directory,
                                           const tstring& requestedName, bool exactName)
{
    auto* file = addFile(directory, new CopiedFile(directory, source), requestedName, exactName);
    pagesAndCopies.push_back(file);
    return file;
}

ImageFile* WebAlbumBuilder::addImageFile(int32_t imageID, const ImageOutputOptions& options, Directory* directory,
                                         const tstring& requestedName, bool exactName)
{
    fs::path name = Utils::pathFromText(requestedName);
    // The extension follows the output format before the name is requested, so exactName compares
    // with the adjusted name and not with the one the caller passed.
    ImageUtils::adjustPathExtension(name, options.formatSpec.fileFormat);
    auto* file = addFile(directory, new ImageFile(directory, imageID, options), Utils::pathToText(name), exactName);
    // Filed under the image, so several files of one photo, such as its thumbnail and its large
    // version, can be made from a single reading of the source.
    images.emplace(imageID, file);
    return file;
}

tstring WebAlbumBuilder::getRelativeURL(const Directory* from, const GeneratedFile* to)
{
    // Worked out from the two paths alone, without touching the disk. From "/data/Album/Sub" to
    // "/data/Album/common/style.css" gives "../common/style.css".
    const fs::path relative = to->getFullPath().lexically_relative(from->getFullPath());
    SL_ASSERT(!relative.empty());
    std::string url;
    for (const fs::path& segment : relative) {
        if (!url.empty())
            url += '/';
        // Each segment is encoded by itself and joined with a plain slash, because encodeSegment
        // would turn the slashes into %2F.
        url += encodeSegment(segment.string());
    }
    return Utils::fromUtf8(url);
}

// ---- matching ----

void WebAlbumBuilder::matchExistingFiles()
{
    // Needs an existing tree, which createFiles checks for. Folders are paired by position, but
    // files are searched for throughout the album, so a file can be reused even if its old folder
    // has no counterpart.
    matchDirectories(*root, *baseExistingDirectory);
    for (GeneratedFile* file : pagesAndCopies) {
        if (auto* page = dynamic_cast<ConstructedFile*>(file)) {
            matchConstructedFile(*page);
        } else {
            auto* copy = dynamic_cast<CopiedFile*>(file);
            SL_ASSERT(copy != NULL);
            matchCopiedFile(*copy);
        }
    }
    for (auto& [id, file] : images)
        matchImageFile(*file);
}

void WebAlbumBuilder::matchDirectories(Directory& directory, ExistingDirectory& existing)
{
    // Pairs are followed downwards from the root, so a matched folder always lies in a matched
    // parent. deleteUnmatchedDirectories relies on this: below an unmatched folder there is no
    // matched one.
    directory.matchedExisting = &existing;
    existing.setMatched();
    for (const auto& sub : directory.getSubdirectories()) {
        auto& planned = static_cast<Directory&>(*sub);
        for (const auto& [key, item] : existing.items) {
            auto* folder = dynamic_cast<ExistingDirectory*>(item.get());
            if (folder != nullptr && !folder->isMatched() && folder->getName() == planned.getName()) {
                matchDirectories(planned, *folder);
                break;
            }
        }
    }
}

void WebAlbumBuilder::chooseCandidate(GeneratedFile& file, const std::vector<ExistingFile*>& qualifying)
{
    if (qualifying.empty())
        return;
    // Any candidate will do, but one that already lies at the planned path saves a rename. With
    // equal "index.html" files in two folders, each planned page thus takes the one in its own
    // folder.
    ExistingFile* chosen = qualifying.back();
    const fs::path target = file.getFullPath();
    for (ExistingFile* candidate : qualifying) {
        if (candidate->getFullPath() == target) {
            chosen = candidate;
            break;
        }
    }
    file.matchedExisting = chosen;
    // The mark keeps the candidate from being given to a second planned file and from being
    // deleted as unmatched.
    chosen->setMatched();
}

void WebAlbumBuilder::matchConstructedFile(ConstructedFile& file)
{
    std::vector<ExistingFile*> qualifying;
    const auto range = existingFiles.equal_range(file.getName());
    for (auto i = range.first; i != range.second; ++i) {
        // Size is compared first, so the disk is read only for pages that could be equal. The
        // contents then decide, as a page has no source file whose date could stand for it.
        ExistingFile* candidate = i->second;
        if (candidate->isMatched() || candidate->kind != FILE_KIND_PAGE ||
            candidate->size != file.getContent().length())
            continue;
        Utils::Buffer bytes;
        const fs::path path = candidate->getFullPath();
        try {
            Utils::readFile(path, bytes, nullptr);
        } catch (const Utils::Exceptions::SystemException& e) {
            ErrorHandler::reportException(e, IDS_CANT_READ_FILE, Utils::pathToText(path));
        }
        if (sameBytes(bytes, file.getContent()))
            qualifying.push_back(candidate);
    }
    chooseCandidate(file, qualifying);
}

void WebAlbumBuilder::matchCopiedFile(CopiedFile& file)
{
    std::vector<ExistingFile*> qualifying;
    const auto range = existingFiles.equal_range(file.getName());
    for (auto i = range.first; i != range.second; ++i) {
        ExistingFile* candidate = i->second;
        if (candidate->isMatched() || candidate->kind != FILE_KIND_COPIED)
            continue;
        auto* copy = dynamic_cast<ExistingCopiedFile*>(candidate);
        SL_ASSERT(copy != NULL);
        uint64_t size = 0;
        int64_t corrected = 0, modified = 0;
        // The size and time are those of the source as it is now. A copy still stands if its
        // recorded size and source time agree with them, so the contents need not be compared.
        if (!Utils::getFileSizeAndTime(file.getSource(), &size, &corrected, &modified))
            ErrorHandler::reportSystemError(true, false, IDS_FILE_NOT_FOUND, Utils::pathToText(file.getSource()));
        if (copy->size == size && copy->sourceModified == modified)
            qualifying.push_back(candidate);
    }
    chooseCandidate(file, qualifying);
}

void WebAlbumBuilder::matchImageFile(ImageFile& file)
{
    std::vector<ExistingFile*> qualifying;
    // Only a file made from the image's current revision stands for it:
    // its record names the image, the revision and the revision's
    // signature that the conversion read.
    const ImageSource current = ImageFile::currentSource(file.getImageID());
    const auto range = existingImages.equal_range(file.getImageID());
    for (auto i = range.first; i != range.second; ++i) {
        ExistingImageFile* candidate = i->second;
        SL_ASSERT(candidate != NULL);
        // The output options must agree too, so a change of size or quality makes the file anew.
        // isKnown keeps two unknown sources, which might compare as equal, from passing as the
        // same photo.
        if (!candidate->isMatched() && candidate->options == file.getOptions() && current.isKnown() &&
            candidate->source == current)
            qualifying.push_back(candidate);
    }
    chooseCandidate(file, qualifying);
}

void WebAlbumBuilder::deleteIfUnmatched(ExistingFile* file)
{
    if (file->isMatched())
        return;
    // The parent folder owns the record, so the pointers in the lookup maps must not be used after
    // this. Both callers empty their map when they are through.
    file->getParent()->deleteItem(file);
    ++counts.filesDeleted;
}

void WebAlbumBuilder::deleteUnmatchedImages()
{
    for (auto& [id, file] : existingImages)
        deleteIfUnmatched(file);
    existingImages.clear();
}

void WebAlbumBuilder::deleteUnmatchedPagesAndCopies()
{
    for (auto& [name, file] : existingFiles)
        deleteIfUnmatched(file);
    existingFiles.clear();
}

// ---- writing ----

void WebAlbumBuilder::createDirectories(Directory& directory)
{
    const fs::path path = directory.getFullPath();
    if (directory.matchedExisting != nullptr) {
        struct stat st {};
        const bool ok = ::lstat(path.c_str(), &st) == 0;
        // A matched folder was seen by the scan, so it should still be there and be a real folder.
        SL_ASSERT(ok && S_ISDIR(st.st_mode));
        // Starts from the bytes the scan read, so a folder whose records come out the same is not
        // written again.
        directory.recordOnDisk = directory.matchedExisting->recordBytes;
        directory.haveRecordOnDisk = !directory.recordOnDisk.empty();
    } else {
        // Only the root can lack its parents; a subfolder's parent was made or checked by the call
        // that leads here.
        if (&directory == root.get()) {
            try {
                Utils::createDirectoryPath(path.parent_path());
            } catch (const Utils::Exceptions::SystemException& e) {
                ErrorHandler::reportException(e, IDS_CANT_CREATE_FOLDER, Utils::pathToText(path));
            }
        }
        if (::mkdir(path.c_str(), 0777) != 0)
            ErrorHandler::reportSystemError(true, true, IDS_CANT_CREATE_FOLDER, Utils::pathToText(path));
        // The folder is known as the program's own from now on, even when
        // the build is killed before its records are written.
        const Utils::Buffer empty = emptyFilesList();
        if (writeFilesListBytes(path, empty)) {
            directory.recordOnDisk = empty;
            directory.haveRecordOnDisk = true;
        } else {
            ErrorHandler::reportIgnorableSystemError(true, true, IDS_CANT_CREATE_FILE,
                                                     Utils::pathToText(path / Utils::pathFromText(FILES_LIST_NAME)));
        }
    }
    for (const auto& sub : directory.getSubdirectories()) {
        auto& planned = static_cast<Directory&>(*sub);
        // In a kept folder something old, such as a file, may hold the new subfolder's name. It is
        // moved aside first, or mkdir would fail.
        if (directory.matchedExisting != nullptr && planned.matchedExisting == nullptr)
            directory.matchedExisting->moveAside(planned.getName());
        createDirectories(planned);
    }
}

int64_t WebAlbumBuilder::sortImages(std::vector<int32_t>& toFetch, std::vector<int32_t>& ready)
{
    int64_t total = 0;
    // The inner loop moves on over all files of one image, so the outer one has no step of its
    // own. An image with two files, one of them matched, adds both files' costs and one reading
    // cost and is fetched once.
    for (auto i = images.begin(); i != images.end();) {
        const int32_t id = i->first;
        bool needsSource = false;
        ImageFile* first = i->second;
        for (; i != images.end() && i->first == id; ++i) {
            total += i->second->getCost();
            // One file without a match is enough to need the source. In "ready" there are
            // therefore only images whose files all have a match, which createImages later
            // asserts.
            needsSource = needsSource || i->second->matchedExisting == nullptr;
        }
        if (needsSource) {
            total += first->getReadCost();
            toFetch.push_back(id);
        } else {
            ready.push_back(id);
        }
    }
    return total;
}

bool WebAlbumBuilder::placeMatched(GeneratedFile& file)
{
    ExistingFile* existing = file.matchedExisting;
    if (existing == nullptr)
        return false;
    const fs::path target = file.getFullPath();
    if (existing->getFullPath() != target) {
        auto* folder = static_cast<Directory*>(file.getParent());
        // Whatever holds the target name is moved out of the way first. If two photos swap names,
        // the first placement moves the second one's file aside, and that file is later renamed
        // from there.
        if (folder->matchedExisting != nullptr)
            folder->matchedExisting->moveAside(file.getName());
        // Asked for again and not taken from above, because moveAside may have changed where
        // things lie.
        const fs::path from = existing->getFullPath();
        if (::rename(from.c_str(), target.c_str()) != 0)
            ErrorHandler::reportSystemError(true, true, IDS_CANT_RENAME_FILE, Utils::pathToText(from),
                                            Utils::pathToText(target));
        ++counts.filesMoved;
    }
    // Ownership goes from the existing tree to the planned file. From here on the clean-up of the
    // old tree no longer sees this file and cannot delete it.
    std::unique_ptr<ExistingItem> item = existing->getParent()->takeItem(existing);
    // The record is serialized later and must carry the new name, or the next scan would not
    // recognize the file.
    item->setName(file.getName());
    file.reusedRecord.reset(static_cast<ExistingFile*>(item.release()));
    file.matchedExisting = nullptr;
    // Files marked done are the ones that enter the record files and the upload's tree.
    file.done = true;
    return true;
}

void WebAlbumBuilder::writeFile(GeneratedFile& file)
{
    if (placeMatched(file))
        return;
    auto* folder = static_cast<Directory*>(file.getParent());
    // Frees the name in the old tree before anything is written there, so an old file that is
    // still wanted elsewhere is not overwritten.
    if (folder->matchedExisting != nullptr)
        folder->matchedExisting->moveAside(file.getName());
    auto* image = dynamic_cast<ImageFile*>(&file);
    if (image != nullptr && failedImages.count(image->getImageID()) != 0)
        return;
    // A file whose writing fails stays not done, so no record claims it and it is not uploaded.
    if (file.write()) {
        file.done = true;
        ++counts.filesWritten;
    } else if (image != nullptr) {
        failedImages.insert(image->getImageID());
    }
}

void WebAlbumBuilder::createImages(const std::vector<int32_t>& toFetch, const std::vector<int32_t>& ready)
{
    // This thread fetches sources, places matched files and handles results, while the pool's
    // workers convert. There is one job per photo, however many files are made from it.
    struct InFlight {
        std::vector<ImageFile*> files;
        int32_t readCost = 0;
        ImageSource source;
    };
    std::map<int64_t, InFlight> inFlight;
    ImageConversionPool pool(workers > 0 ? workers : ImageConversionPool::defaultWorkers());

    // What a finished job placed is done; with `report`, its failures are
    // shown as the files' own writes would show them.
    const auto handle = [&](ConversionResult& result, bool report) {
        // The key is the image's number. The job is taken out of the map before anything is
        // reported, so a report that throws does not leave it there to be handled a second time.
        auto found = inFlight.find(result.key);
        SL_ASSERT(found != inFlight.end());
        const InFlight job = std::move(found->second);
        inFlight.erase(found);
        bool failed = false;
        for (size_t i = 0; i < result.outputs.size(); ++i) {
            const ConversionResult::Output& output = result.outputs[i];
            // Outputs and files pair up by index, because the loop below adds to both lists
            // together.
            ImageFile& file = *job.files.at(i);
            switch (output.outcome) {
            case ConversionOutcome::Placed:
                // The file notes the source revision it was made from. This goes into its record,
                // and matchImageFile compares it in the next build.
                file.setMadeFrom(job.source);
                file.done = true;
                ++counts.filesWritten;
                if (report && progress)
                    progress->incProgress(file.getCost());
                break;
            case ConversionOutcome::BadSource:
            case ConversionOutcome::EncodeError:
                failedImages.insert(file.getImageID());
                // A bad source spoils each output of the job alike, so the user is told once per
                // photo and not once per file.
                if (report && !failed) {
                    failed = true;
                    const Utils::Exceptions::AppErrorException error(output.error);
                    ErrorHandler::reportIgnorableException(error, IDS_BAD_OR_MISSING_FILE,
                                                           Utils::pathToText(result.source));
                }
                break;
            case ConversionOutcome::WriteError:
                failedImages.insert(file.getImageID());
                if (report) {
                    // errno belongs to the thread that failed, here a worker. The job carries the
                    // value over, and it is put back just before the report that uses it.
                    errno = output.errorCode;
                    ErrorHandler::reportSystemError(true, true, IDS_CANT_CREATE_FILE,
                                                    Utils::pathToText(file.getFullPath()));
                }
                break;
            case ConversionOutcome::Cancelled:
                break;
            }
        }
        // The cost of reading is counted once per job, as sortImages did when it added up the
        // total.
        if (report && progress)
            progress->incProgress(job.readCost);
    };
    // On every way out: the workers stop, and what they placed counts.
    struct Drain {
        ImageConversionPool& pool;
        const decltype(handle)& handleResult;
        ~Drain()
        {
            // Declared after the pool and the handler, this object is destroyed before them, so
            // both still work here. Failures are not reported, because an exception may be on its
            // way already and a dialog or a second throw would be out of place.
            pool.cancel();
            ConversionResult result;
            while (pool.takeResult(result, std::chrono::milliseconds(0)))
                handleResult(result, false);
        }
    } drain{pool, handle};
    const auto collect = [&](std::chrono::milliseconds wait) {
        ConversionResult result;
        // Takes one result at most and then looks for a cancel, so every wait for the pool is also
        // a point at which the user can stop the build.
        if (pool.takeResult(result, wait))
            handle(result, true);
        ErrorHandler::throwIfCancelled(progress);
    };

    Data::ImageGopher gopher;
    // A copy read back from a disc is converted from the bytes checked.
    gopher.setKeepCheckedBytes(true);
    if (!toFetch.empty()) {
        gopher.setImages(toFetch);
        gopher.setProgressLine(1);
    }
    // One loop runs over both lists. With three images to fetch and five ready, rounds 0 to 2
    // fetch and rounds 3 to 7 take ready[0] to ready[4], which need no source and merely put their
    // files in place.
    for (size_t n = 0; n < toFetch.size() + ready.size(); ++n) {
        const bool fetch = n < toFetch.size();
        fs::path source;
        InFlight files;
        int32_t imageID = Data::INVALID_ID;
        std::shared_ptr<const Utils::Buffer> checked;
        if (fetch) {
            // The gopher answers in an order of its own (by medium, images
            // without a file last), not in the order it was given: each
            // answer is for the image it names next, whatever went before.
            imageID = gopher.getNextImageID();
            Data::Image image;
            const Data::ImageGopher::FetchStatus status = gopher.fetchNextImage(image, source);
            ++counts.imagesFetched;
            if (failedCopies && image.imageID != Data::INVALID_ID)
                failedCopies->noteFetch(gopher, imageID, image.getFileName(),
                                        status == Data::ImageGopher::IMAGE_READY);
            if (status == Data::ImageGopher::IMAGE_READY) {
                SL_ASSERT(image.imageID == imageID);
                files.source = ImageFile::sourceOf(image);
                // If the gopher still holds the bytes it checked, the job converts those and does
                // not read the file a second time.
                if (Utils::Buffer bytes; gopher.takeCheckedBytes(bytes))
                    checked = std::make_shared<const Utils::Buffer>(std::move(bytes));
            } else {
                source.clear();
                // The files of this photo that have a match are still placed below; the others are
                // skipped by the test on failedImages.
                failedImages.insert(imageID);
            }
        } else {
            imageID = ready[n - toFetch.size()];
        }
        ConversionJob job;
        job.key = imageID;
        job.source = source;
        job.sourceBytes = std::move(checked);
        const auto range = images.equal_range(imageID);
        for (auto i = range.first; i != range.second; ++i) {
            ImageFile& file = *i->second;
            if (progress)
                progress->setLine(1, file.getName(), true);
            if (placeMatched(file)) {
                if (progress)
                    progress->incProgress(file.getCost());
                continue;
            }
            // A file without a match puts its image into toFetch, so an image from "ready" cannot
            // get here.
            SL_ASSERT(fetch);
            auto* folder = static_cast<Directory*>(file.getParent());
            if (folder->matchedExisting != nullptr)
                folder->matchedExisting->moveAside(file.getName());
            if (failedImages.count(imageID) != 0)
                continue;
            // The first file that needs converting sets what belongs to the photo as a whole.
            if (job.outputs.empty()) {
                job.sourceSize = file.getSourceSize();
                files.readCost = file.getReadCost();
            }
            job.outputs.push_back({file.getOptions(), file.getFullPath()});
            files.files.push_back(&file);
        }
        if (!job.outputs.empty()) {
            // Holds back when the pool is full, so fetched sources do not pile up. The wait is cut
            // into slices of 100 milliseconds so that a cancel is noticed soon.
            while (!pool.canSubmit())
                collect(std::chrono::milliseconds(100));
            // Entered before the job is submitted, as the handler asserts that it finds the key of
            // each result.
            inFlight.emplace(imageID, std::move(files));
            pool.submit(std::move(job));
            ++counts.imagesDecoded;
        } else if (fetch && progress) {
            // Nothing to convert, because the fetch failed or the photo had failed before. Its
            // reading cost is part of the total all the same and is counted here.
            progress->incProgress(range.first->second->getReadCost());
        }
        // A wait of zero picks up a finished result if there is one and otherwise goes straight on
        // to the next photo.
        collect(std::chrono::milliseconds(0));
    }
    // All jobs are submitted; the rest of the results must be in before the caller looks at
    // failedImages.
    while (pool.inFlight() > 0)
        collect(std::chrono::milliseconds(100));
}

void WebAlbumBuilder::deleteUnmatchedDirectories(ExistingDirectory& directory)
{
    for (auto i = directory.items.begin(); i != directory.items.end();) {
        auto* folder = dynamic_cast<ExistingDirectory*>(i->second.get());
        if (folder == nullptr) {
            ++i;
            continue;
        }
        // The innermost folders go first, so an unmatched folder has lost its unmatched subfolders
        // by the time its own turn comes. Matched folders are entered too, since they may hold
        // unmatched ones.
        deleteUnmatchedDirectories(*folder);
        if (folder->isMatched()) {
            ++i;
            continue;
        }
        // What is left of the program's own files in it goes too.
        for (auto j = folder->items.begin(); j != folder->items.end();)
            j = folder->deleteItem(j->second.get());
        // deleteItem gives the next position, so the loop must not step on by itself after a
        // deletion.
        i = directory.deleteItem(folder);
    }
}

bool WebAlbumBuilder::createFiles()
{
    // Returns whether the plan still stands. "False" means that further photos could not be made:
    // the pages are not written then, as they would show photos that do not exist, and the album
    // has to be planned again without them.
    Data::theMediasManager.refreshMedias();
    if (baseExistingDirectory)
        matchExistingFiles();
    // The pages and copies that nothing stands for go only once the photos
    // are placed: a build that must be planned again without some photos
    // may still reuse them.
    deleteUnmatchedImages();
    createDirectories(*root);

    int64_t total = 0;
    // The total counts the same costs that the later steps report one by one, so the bar reaches
    // its end when all the work is done.
    for (GeneratedFile* file : pagesAndCopies)
        total += file->getCost();
    std::vector<int32_t> toFetch, ready;
    total += sortImages(toFetch, ready);

    // From here on the record files are written on every way out, before
    // the trees go, and the album's disk is synced when anything was
    // written. A build ended by a cancel or a failure does not wait for
    // the sync: the disk may hold much else to write, and the user is
    // waiting for the window to go. The sync then runs on its own; a file
    // that a crash loses before it reaches the disk no longer matches its
    // record and is made again by the next build.
    listsDue = true;
    struct ListsGuard {
        WebAlbumBuilder& builder;
        bool finished = false;
        bool wroteAnything() const
        {
            const Counts& counts = builder.counts;
            return counts.filesWritten != 0 || counts.filesMoved != 0 || counts.filesDeleted != 0;
        }
        ~ListsGuard()
        {
            if (finished)
                return;
            // The records come before the check, because writing them counts as writing a file and
            // can itself be the reason for a sync.
            builder.writeFilesLists();
            if (wroteAnything())
                syncInTheBackground(builder.albumFolder);
        }
    } guard{*this};

    if (progress) {
        progress->setLine(0, IDS_CREATING_FILES);
        progress->setProgressAndMax(0, total);
    }
    // The photos first: the pages must show only those that were made.
    createImages(toFetch, ready);
    bool planStands = true;
    for (int32_t imageID : failedImages) {
        // insert tells whether the photo is new to the set. If photo 12 fails for the first time,
        // the plan falls; if it was left out already, the plan stands, so one photo cannot force a
        // new round again and again.
        if (leftOutImages.insert(imageID).second)
            planStands = false;
    }
    if (planStands) {
        // The matched files are taken by now and the pages are about to be written, so the
        // leftovers can go and free their names.
        deleteUnmatchedPagesAndCopies();
        for (GeneratedFile* file : pagesAndCopies) {
            if (progress)
                progress->setLine(1, file->getName(), true);
            writeFile(*file);
            if (progress)
                progress->incProgress(file->getCost());
            ErrorHandler::throwIfCancelled(progress);
        }
        if (baseExistingDirectory) {
            // Has to come last. Until each matched file has been moved to its place, a folder
            // without a counterpart may still hold files that are wanted.
            deleteUnmatchedDirectories(*baseExistingDirectory);
            SL_ASSERT(baseExistingDirectory->isMatched());
        }
    }
    // A complete build waits for its disk: one that could not store the
    // files is reported, as a file that could not be written is, and ends
    // the creation (neither the browser nor the upload runs). The records
    // are written first, as on every other way out.
    guard.finished = true;
    writeFilesLists();
    if (guard.wroteAnything())
        ErrorHandler::syncWrittenFiles({albumFolder}, progress);
    return planStands;
}

// ---- records ----

void WebAlbumBuilder::writeFilesLists() noexcept
{
    static const auto category = Logging::getCategory("WebAlbumBuilder::writeFilesLists");
    // Before createFiles has begun to place files there is nothing to record, and writing now
    // could replace good records with empty ones.
    if (!listsDue || !root)
        return;
    // Runs from the guard's destructor as well, possibly while another exception is under way, so
    // nothing may leave this method; failures are logged instead.
    try {
        writeFilesList(*root);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"The record files were not all written");
    } catch (...) {
        Logging::error(category, L"The record files were not all written");
    }
}

void WebAlbumBuilder::writeFilesList(Directory& directory)
{
    static const auto category = Logging::getCategory("WebAlbumBuilder::writeFilesList");
    const fs::path folder = directory.getFullPath();
    struct stat st {};
    // A build that ended early may not have made this folder yet. Its subfolders cannot exist
    // either, so the whole branch is skipped.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // The records in the order of their names, so that the same files give
    // the same bytes however the build placed them.
    std::map<tstring, const ExistingFile*> records;
    // The map holds plain pointers, so the records made here need an owner that lasts until they
    // have been serialized.
    std::vector<std::unique_ptr<ExistingFile>> made;
    const Utils::VolumeTimes volume = Utils::getVolumeTimes(folder);
    for (const auto& entry : directory.getFiles()) {
        auto& file = static_cast<GeneratedFile&>(*entry);
        // A file that was planned but not placed gets no record, or the next build would take
        // whatever lies there for the program's own.
        if (!file.done)
            continue;
        if (file.reusedRecord) {
            // A reused file keeps the record it came with, which placeMatched has renamed, and is
            // not examined on disk again.
            records.emplace(file.getName(), file.reusedRecord.get());
            continue;
        }
        std::unique_ptr<ExistingFile> record = file.createExistingItem(&volume);
        if (!record) {
            Logging::warn(category, L"A file placed by this build is gone: %s", Utils::pathToText(file.getFullPath()));
            continue;
        }
        records.emplace(file.getName(), record.get());
        made.push_back(std::move(record));
    }
    // Files of the last build that this one has not moved into place yet.
    if (directory.matchedExisting != nullptr) {
        // Without their records these files would look like the user's in the next build and be
        // left lying about. emplace does not replace an entry, so a file placed by this build wins
        // over an old one of the same name.
        for (const auto& [key, item] : directory.matchedExisting->items)
            if (auto* file = dynamic_cast<ExistingFile*>(item.get()))
                records.emplace(file->getName(), file);
    }
    Utils::Buffer bytes = emptyFilesList();
    for (const auto& [name, record] : records)
        record->serialize(bytes);
    // Nothing is written if the bytes are the ones already on disk. An album without changes thus
    // keeps its record files untouched and needs no sync.
    if (!(directory.haveRecordOnDisk && sameBytes(bytes, directory.recordOnDisk))) {
        if (writeFilesListBytes(folder, bytes)) {
            directory.recordOnDisk = bytes;
            directory.haveRecordOnDisk = true;
            ++counts.recordFilesWritten;
            // Counted among the files written too, because that is the count that decides about
            // the sync.
            ++counts.filesWritten;
        } else {
            ErrorHandler::reportIgnorableSystemError(true, true, IDS_CANT_CREATE_FILE,
                                                     Utils::pathToText(folder / Utils::pathFromText(FILES_LIST_NAME)));
        }
    }
    for (const auto& sub : directory.getSubdirectories())
        writeFilesList(static_cast<Directory&>(*sub));
}

// ---- the upload's local tree ----

namespace {

// Files that were not placed are left out, so the tree holds what is really there to upload.
// Folders are entered even when they turn out empty.
void fillLocalDir(FTP::LocalDir& localDir, const Directory& directory)
{
    for (const auto& item : directory.getFiles()) {
        const auto* file = dynamic_cast<const GeneratedFile*>(item.get());
        if (!file || !file->done)
            continue;
        const fs::path path = file->getFullPath();
        uint64_t size = 0;
        int64_t corrected = 0;
        const bool found = Utils::getFileSizeAndTime(path, &size, &corrected, nullptr);
        // The size lookup only says yes or no, so the reason shown to the user is set by hand. The
        // report is passed the outcome as its condition and is meant for the case where the file
        // is gone.
        if (!found)
            errno = ENOENT;
        ErrorHandler::reportSystemError(!found, true, IDS_FILE_NOT_FOUND, Utils::pathToText(path));
        localDir.addItem(std::make_unique<FTP::LocalFile>(file->getName(), size, corrected));
    }
    for (const auto& sub : directory.getSubdirectories()) {
        const auto* subdirectory = dynamic_cast<const Directory*>(sub.get());
        SL_ASSERT(subdirectory != NULL);
        auto child = std::make_unique<FTP::LocalDir>(subdirectory->getName());
        fillLocalDir(*child, *subdirectory);
        localDir.addItem(std::move(child));
    }
}

} // namespace

std::unique_ptr<FTP::LocalDir> WebAlbumBuilder::createLocalDir() const
{
    // Requires examineOutputFolder to have run, since that is what creates the root.
    SL_ASSERT(root != NULL);
    const fs::path full = root->getFullPath();
    // A path that ends in a slash has no file name. For "/data/Album/" the parent path
    // "/data/Album" supplies the name "Album", the same as for the path without the slash.
    const fs::path name = full.has_filename() ? full.filename() : full.parent_path().filename();
    auto localRoot = std::make_unique<FTP::LocalDir>(Utils::pathToText(name));
    tstring base = Utils::pathToText((full.has_filename() ? full : full.parent_path()).parent_path());
    // The base path must end in exactly one slash. "/data/Album" gives "/data/", while an album
    // directly under the root already has "/" and gets no second one.
    if (base.empty() || base.back() != L'/')
        base += L'/';
    localRoot->setBaseLocalPath(base);
    fillLocalDir(*localRoot, *root);
    return localRoot;
}
