/*
 * Drives one upload from the password to the last file. upload() connects, then either deletes the
 * album's remote folder or reads the records of the previous upload and pairs them with the local
 * tree; uploadDir() walks that tree from the top, checks each folder it enters against the server,
 * deletes what has no partner and sends what is due. The state they share is the remote tree in
 * _baseUploadedRemoteDir, which follows each file sent or deleted and is what flushUploadRecords()
 * saves. Thin wrappers around the connection turn its exceptions into messages.
 */
#include "WebAlbums/FTPUploader.h"

#include "Utils/Buffer.h"
#include "Utils/DateTime.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPItems.h"
#include "WebAlbums/FTPPasswords.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

using FTP::LocalDir;
using FTP::LocalFile;
using FTP::LocalItem;
using FTP::RemoteDir;
using FTP::RemoteFile;
using FTP::RemoteItem;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::InternetException;
using Utils::Exceptions::SLException;

namespace {

constexpr uint32_t IDS_CANT_CONNECT = 10100;
constexpr uint32_t IDS_CANT_CREATE_DIRECTORY = 10101;
constexpr uint32_t IDS_CANT_CHANGE_DIRECTORY = 10102;
constexpr uint32_t IDS_CANT_GET_CURRENT_DIRECTORY = 10103;
constexpr uint32_t IDS_CANT_DELETE_DIRECTORY = 10104;
constexpr uint32_t IDS_CANT_LIST = 10105;
constexpr uint32_t IDS_CANT_UPLOAD = 10106;
constexpr uint32_t IDS_DIRECTORY = 10107;
constexpr uint32_t IDS_UPLOADING = 10108;
constexpr uint32_t IDS_CANT_DELETE_FILE = 10109;
constexpr uint32_t IDS_DELETING = 10110;
constexpr uint32_t IDS_DELETING_REMOTE_DIRECTORY = 10111;
constexpr uint32_t IDS_CONNECTING = 10112;
constexpr uint32_t IDS_KEYRING_FAILED = 11103;

// Milliseconds cut to 32 bits, so the count wraps after about 49.7 days. Only the difference
// between two readings means anything.
uint32_t tickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A fatal failure: the message (with what the server said on a second
// line) and OK, which ends the upload.
template <typename... Args>
[[noreturn]] void reportFatal(const InternetException& e, uint32_t stringId, const Args&... args)
{
    tstring text = Utils::formatted(ErrorHandler::loadFormat(stringId), args...);
    if (!e.getDisplayText().empty())
        text += L"\n" + e.getDisplayText();
    ErrorHandler::reportErrorText(true, e.getErrorCode(), &e, true, text);
    // Keeps the [[noreturn]] promise whatever the message call does. Callers such as
    // getCurrentDirectory() have no return after their catch and depend on it.
    throw ActivityException(text, &e, Utils::Exceptions::REASON_SYSTEM_ERROR, e.getErrorCode());
}

// Unlike reportFatal() this comes back to its caller, so removeFile() and removeDirectory() can
// answer false and the upload goes on. While ignore-all is set, no message is shown.
template <typename... Args>
void reportIgnorable(const InternetException& e, uint32_t stringId, const Args&... args)
{
    if (ErrorHandler::isIgnoreAllSet())
        return;
    tstring text = Utils::formatted(ErrorHandler::loadFormat(stringId), args...);
    if (!e.getDisplayText().empty())
        text += L"\n" + e.getDisplayText();
    ErrorHandler::reportErrorText(true, e.getErrorCode(), &e, false, text);
}

// The records file's bytes: little-endian; a string is a 16-bit byte count
// and UTF-8.
class RecordsWriter {
public:
    void u16(uint16_t v) { put(&v, 2); }
    void u32(uint32_t v) { put(&v, 4); }
    void u64(uint64_t v) { put(&v, 8); }
    void i64(int64_t v) { put(&v, 8); }
    void text(const tstring& t)
    {
        std::string utf8 = Utils::toUtf8(t);
        if (utf8.size() > FTPUploader::MAX_RECORD_STRING)
            utf8.resize(FTPUploader::MAX_RECORD_STRING);
        // The cut above keeps the size at 4096 or less, so it fits 16 bits. The text "abc" is
        // stored as the bytes 3, 0, then the three letters.
        u16(static_cast<uint16_t>(utf8.size()));
        put(utf8.data(), utf8.size());
    }
    const std::vector<uint8_t>& bytes() const { return _bytes; }

private:
    void put(const void* data, size_t n)
    {
        // put() copies values as they lie in memory, so the file is little-endian only because the
        // machine is. RecordsReader::get() depends on the same thing.
        static_assert(std::endian::native == std::endian::little);
        const auto* p = static_cast<const uint8_t*>(data);
        _bytes.insert(_bytes.end(), p, p + n);
    }
    std::vector<uint8_t> _bytes;
};

// Thrown by the reader for anything but a well-formed records file.
struct BadRecords {
    const wchar_t* why;
};

// A cursor over bytes it does not own, so the buffer must outlive it. Each read calls need()
// first, and a damaged length therefore ends in BadRecords instead of a read past the end. seek()
// checks nothing: give it only what position() returned.
class RecordsReader {
public:
    RecordsReader(const uint8_t* data, size_t length) : _data(data), _length(length) {}

    bool atEnd() const { return _pos == _length; }
    size_t position() const { return _pos; }
    void seek(size_t pos) { _pos = pos; }

    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int64_t i64() { return get<int64_t>(); }
    tstring text(size_t maxBytes)
    {
        const uint16_t n = u16();
        if (n > maxBytes)
            throw BadRecords{L"a text longer than allowed"};
        need(n);
        tstring out;
        if (!Utils::fromUtf8Strict(std::string(reinterpret_cast<const char*>(_data + _pos), n), out))
            throw BadRecords{L"a text that is not UTF-8"};
        _pos += n;
        return out;
    }

private:
    template <typename T>
    T get()
    {
        need(sizeof(T));
        T v;
        // Copied rather than cast, because values lie unaligned: a record starts with a 2-byte
        // depth and its 4-byte flag follows directly.
        std::memcpy(&v, _data + _pos, sizeof(T));
        _pos += sizeof(T);
        return v;
    }
    void need(size_t n)
    {
        // Compares with what is left, since _pos + n could overflow. _pos never passes _length, so
        // the subtraction cannot wrap: at 8 of 10 bytes, asking for 4 compares 2 < 4 and throws.
        if (_length - _pos < n)
            throw BadRecords{L"the file ends early"};
    }

    const uint8_t* _data;
    size_t _length;
    size_t _pos = 0;
};

// Recorded names become parts of remote paths that may be deleted. A slash or ".." would lead out
// of the recorded folder, and a line break would end an FTP command early. The length 3 is needed
// to get the null character into the search set; without it the string would stop before it.
bool isOneComponent(const tstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == tstring::npos &&
           name.find_first_of(tstring(L"\r\n\0", 3)) == tstring::npos;
}

// The record at the expected depth, or null when the next record belongs
// higher up (or the file ends).
std::unique_ptr<RemoteItem> readRemoteItem(RecordsReader& in, int depth)
{
    if (in.atEnd())
        return nullptr;
    // The file has no end-of-folder marks; the depths alone give the shape. With depths 1, 2, 3, 2
    // the first depth-2 folder reads the 3 as its child, then expects another 3 and finds 2. It
    // steps back to the start of that record and returns null, which ends its loop, and the root's
    // loop reads the same record again as its second child.
    const size_t start = in.position();
    const uint16_t recordDepth = in.u16();
    if (recordDepth != depth) {
        if (recordDepth > depth)
            throw BadRecords{L"a record deeper than its folder"};
        in.seek(start);
        return nullptr;
    }
    // Each folder level is one more recursive call, so this limit keeps a damaged file from using
    // up the stack.
    if (depth > FTPUploader::MAX_RECORD_DEPTH)
        throw BadRecords{L"records nested too deep"};
    const uint32_t isDir = in.u32();
    if (isDir > 1)
        throw BadRecords{L"a bad folder flag"};
    const tstring name = in.text(FTPUploader::MAX_RECORD_NAME);
    if (!isOneComponent(name))
        throw BadRecords{L"a name that is not one path component"};
    if (!isDir) {
        const uint64_t size = in.u64();
        const int64_t time = in.i64();
        return std::make_unique<RemoteFile>(name, size, time);
    }
    auto dir = std::make_unique<RemoteDir>(name);
    // The loop ends on null, which means either the end of the file or a record that belongs to a
    // folder further up.
    while (auto item = readRemoteItem(in, depth + 1)) {
        if (!dir->addItem(std::move(item)))
            throw BadRecords{L"a name recorded twice"};
    }
    return dir;
}

// Writes a folder before its children and each child one level deeper, the order readRemoteItem()
// rebuilds the tree from. The fields must stay in step with the reader: depth, folder flag, name,
// then size and time for files only.
void writeRemoteItem(RecordsWriter& out, const RemoteItem& item, int depth)
{
    out.u16(static_cast<uint16_t>(depth));
    out.u32(item.isDir() ? 1 : 0);
    out.text(item.getName());
    if (!item.isDir()) {
        const auto& file = static_cast<const RemoteFile&>(item);
        out.u64(file.getRecordedSize());
        out.i64(file.getRecordedTime());
        return;
    }
    for (const auto& [name, child] : static_cast<const RemoteDir&>(item).getItems())
        writeRemoteItem(out, *child, depth + 1);
}

// Gives "/photos/" for "/photos" and for "/photos/", and "/" for an empty path.
tstring withTrailingSlash(tstring path)
{
    if (path.empty() || path.back() != L'/')
        path += L'/';
    return path;
}

// Gives "/photos" for "/photos/Trip/" and "/" for "/photos". The parent of "/" is "/" again, so a
// caller climbing upwards has to stop there itself.
tstring parentOf(const tstring& path)
{
    tstring p = path;
    if (p.size() > 1 && p.back() == L'/')
        p.pop_back();
    const size_t slash = p.rfind(L'/');
    if (slash == tstring::npos || slash == 0)
        return L"/";
    return p.substr(0, slash);
}

// Gives "Trip" for "/photos/Trip" and for "/photos/Trip/". deleteRemoteDirectoryTree() uses it as
// the key into the parent's listing.
tstring lastComponent(const tstring& path)
{
    tstring p = path;
    if (p.size() > 1 && p.back() == L'/')
        p.pop_back();
    const size_t slash = p.rfind(L'/');
    return slash == tstring::npos ? p : p.substr(slash + 1);
}

} // namespace

FTPUploader::FTPUploader(std::unique_ptr<LocalDir> localRoot, Utils::UI::ProgressThread* progress,
                         PasswordPrompt prompt)
    : _baseLocalDir(std::move(localRoot)), _progress(progress), _prompt(std::move(prompt)), _lastFlushTime(tickCount())
{
    SL_ASSERT(_baseLocalDir != nullptr);
    // The settings are read once, here, so preferences changed later do not reach this uploader.
    // _lastFlushTime starts at the present moment, so the first unforced flush writes nothing
    // until a minute has passed.
    _settings.load();
}

FTPUploader::~FTPUploader()
{
    // Has to come before the trees are released, because the records are written from both. It
    // also runs after upload() was left by an exception, which is how files sent before a failure
    // are remembered.
    if (_recordsDue)
        flushUploadRecords(true);
    stopConnection();
    // Remote items unlink their local items as they go.
    _baseUploadedRemoteDir.reset();
    _baseLocalDir.reset();
}

std::filesystem::path FTPUploader::getRecordsPath() const
{
    return Utils::pathFromText(_baseLocalDir->getFullLocalPath()) / UPLOAD_RECORDS_FILENAME;
}

void FTPUploader::stopConnection()
{
    if (!_ftpConnection)
        return;
    // The object deletes itself once its thread has ended.
    _ftpConnection->signalStop();
    // Dropped without a delete, and not to be used after signalStop(), since the object may be
    // gone at any moment. The null also makes a second call do nothing, as when the destructor
    // follows a finished upload().
    _ftpConnection = nullptr;
}

void FTPUploader::upload()
{
    static const auto category = Logging::getCategory("FTPUploader::upload");
    // Stays false until the login has worked and the base path is known. If the connection fails
    // before that, the destructor writes nothing and the records of the last upload remain as they
    // were.
    _recordsDue = false;
    _progress->setCaption(IDS_UPLOADING);
    _progress->setProgressAndMax(0, 100);
    // Done before the connection object exists, so a cancelled prompt leaves nothing to stop.
    obtainPassword();
    if (!_settings.useTls)
        Logging::warn(category, L"Uploading to %s without encryption", _settings.server);
    try {
        _ftpConnection = new FTP::ActiveFTPConnection(_progress, _timeouts);
        connect();
        const tstring base = getBaseRemotePath();
        _baseLocalDir->setBaseRemotePath(base);
        _recordsDue = true;
        if (_settings.deleteBaseDirectory) {
            _progress->setLine(0, IDS_DELETING_REMOTE_DIRECTORY);
            deleteRemoteDirectoryTree(_baseLocalDir->getFullRemotePath());
            // The option works once. It is cleared and saved as soon as the deletion is through,
            // so a failure while sending does not delete the folder again next time; an exception
            // from the deletion leaves it set.
            _settings.deleteBaseDirectory = false;
            _settings.save();
        } else {
            readUploadRecords();
            // readUploadRecords() compares the base path but not the album's own folder. If the
            // album was "Trip" and is now "Trip 2", the full paths differ, the old tree is dropped
            // and nothing is matched against it.
            if (_baseUploadedRemoteDir &&
                _baseUploadedRemoteDir->getFullPath() == _baseLocalDir->getFullRemotePath()) {
                _baseLocalDir->setRemoteItem(_baseUploadedRemoteDir.get());
                matchRemoteItems(*_baseLocalDir);
            } else {
                _baseUploadedRemoteDir.reset();
            }
        }
        // Computed after the matching so that the pairs are in place. uploadDir() corrects the
        // total when a listing changes a folder's weight.
        _uploadWeightTotal = _baseLocalDir->computeUploadWeight();
        _progress->setProgressAndMax(0, _uploadWeightTotal);
        int64_t position = 0;
        uploadDir(*_baseLocalDir, position);
    } catch (...) {
        // No smart pointer owns the connection, so an exception of whatever kind has to pass
        // through here for its thread to be told to stop.
        stopConnection();
        throw;
    }
    stopConnection();
}

void FTPUploader::obtainPassword()
{
    const auto found = FTP::FTPPasswords::lookup(_settings);
    // A password that is found is used as it is, and only a missing one leads to the prompt. A
    // keyring that fails ends the upload, because there may be a password in it that could not be
    // read.
    switch (found.source) {
    case FTP::FTPPasswords::Source::Found:
        _settings.password = found.password;
        return;
    case FTP::FTPPasswords::Source::KeyringFailed: {
        const tstring text = Utils::formatted(ErrorHandler::loadFormat(IDS_KEYRING_FAILED), found.error);
        ErrorHandler::reportErrorText(false, 0, nullptr, true, text);
        throw ActivityException(text, Utils::Exceptions::REASON_OTHER_ERROR);
    }
    case FTP::FTPPasswords::Source::Missing:
        break;
    }
    tstring password;
    // No login is ever tried with an empty password.
    if (!_prompt || !_prompt(_settings.server, _settings.userName, password) || password.empty())
        throw ActivityException(tstring(), Utils::Exceptions::REASON_USER_CANCELLED);
    _settings.password = password;
    if (found.keyringReachable)
        FTP::FTPPasswords::save(_settings);
    else
        FTP::FTPPasswords::holdForThisRun(_settings);
}

// ---------------------------------------------------------------------------
// The connection's calls, with their messages.

void FTPUploader::connect()
{
    _progress->setLine(0, IDS_CONNECTING);
    try {
        _ftpConnection->connect(_settings.server, _settings.userName, _settings.password, _settings.port,
                                _settings.passive, _settings.useTls, _settings.caFile);
    } catch (const InternetException& e) {
        // Not done through reportFatal(), which would add the server's answer on a second line:
        // this message takes that answer as its argument and would show it twice.
        const tstring text = Utils::formatted(ErrorHandler::loadFormat(IDS_CANT_CONNECT), e.getDisplayText());
        ErrorHandler::reportErrorText(true, e.getErrorCode(), &e, true, text);
        throw ActivityException(text, &e, Utils::Exceptions::REASON_SYSTEM_ERROR, e.getErrorCode());
    }
}

tstring FTPUploader::getCurrentDirectory()
{
    try {
        return _ftpConnection->getCurrentDirectory();
    } catch (const InternetException& e) {
        reportFatal(e, IDS_CANT_GET_CURRENT_DIRECTORY);
    }
}

// With reportFailure false a refusal is an answer rather than an error: makeRemoteDirectory() and
// deleteRemoteDirectoryTree() use it to find out whether a folder can be entered. With true it
// returns only on success, since reportFatal() throws.
bool FTPUploader::setCurrentDirectory(const tstring& path, bool reportFailure)
{
    try {
        _ftpConnection->setCurrentDirectory(path, !reportFailure);
        return true;
    } catch (const InternetException& e) {
        if (reportFailure)
            reportFatal(e, IDS_CANT_CHANGE_DIRECTORY, path);
        return false;
    }
}

void FTPUploader::listDirectory(const tstring& path, FTP::DirectoryListing& listing)
{
    try {
        _ftpConnection->listDirectory(path, listing);
    } catch (const InternetException& e) {
        reportFatal(e, IDS_CANT_LIST, path);
    }
}

void FTPUploader::putFile(const tstring& localPath, const tstring& remotePath)
{
    try {
        _ftpConnection->putFile(localPath, remotePath);
    } catch (const InternetException& e) {
        reportFatal(e, IDS_CANT_UPLOAD, localPath, remotePath);
    }
}

void FTPUploader::createDirectory(const tstring& path)
{
    try {
        _ftpConnection->createDirectory(path);
    } catch (const InternetException& e) {
        reportFatal(e, IDS_CANT_CREATE_DIRECTORY, path);
    }
}

bool FTPUploader::removeFile(const tstring& path, const tstring& fullPath)
{
    const tstring shown = fullPath.empty() ? path : fullPath;
    try {
        _ftpConnection->removeFile(path, shown);
        return true;
    } catch (const InternetException& e) {
        reportIgnorable(e, IDS_CANT_DELETE_FILE, shown);
        return false;
    }
}

bool FTPUploader::removeDirectory(const tstring& path, const tstring& fullPath)
{
    const tstring shown = fullPath.empty() ? path : fullPath;
    try {
        _ftpConnection->removeDirectory(path, shown);
        return true;
    } catch (const InternetException& e) {
        reportIgnorable(e, IDS_CANT_DELETE_DIRECTORY, shown);
        return false;
    }
}

// ---------------------------------------------------------------------------

tstring FTPUploader::getBaseRemotePath()
{
    // An absolute base such as "/photos" becomes "/photos/" without asking the server. A relative
    // "web" with the login folder "/home/user" becomes "/home/user/web/".
    const tstring& base = _settings.baseDirectory;
    if (!base.empty() && base.front() == L'/')
        return withTrailingSlash(base);
    // Below the login folder; an empty base is the login folder itself.
    const tstring login = getCurrentDirectory();
    tstring path = withTrailingSlash(login) + base;
    return withTrailingSlash(path);
}

void FTPUploader::readUploadRecords()
{
    static const auto category = Logging::getCategory("FTPUploader::upload");
    // Each early return below leaves this pointer null, which upload() takes as nothing recorded:
    // no local item gets a partner, so the album is sent as if for the first time.
    SL_ASSERT(_baseUploadedRemoteDir == nullptr);
    Utils::Buffer buffer;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(getRecordsPath(), sizeError);
    // Checked before reading, so that an oversized file is never loaded into memory. An error in
    // getting the size is left for readFile() to run into.
    if (!sizeError && size > MAX_RECORDS_FILE_SIZE) {
        Logging::error(category, L"Error in readUploadRecords(): %s is too large",
                       Utils::pathToText(getRecordsPath()));
        return;
    }
    try {
        Utils::readFile(getRecordsPath(), buffer);
    } catch (const SLException& e) {
        Logging::error(category, L"Error in readUploadRecords(): %s", e.getFullDescription());
        return;
    }
    try {
        RecordsReader in(buffer.data(), buffer.length());
        // The fields are read in the order writeUploadRecords() writes them. A change of layout
        // needs a new RECORDS_VERSION, so that older files are refused at this first number and
        // not misread.
        if (in.u32() != RECORDS_VERSION)
            throw BadRecords{L"another version"};
        // The records describe this server and folder only.
        const tstring server = in.text(MAX_RECORD_STRING);
        const uint16_t port = in.u16();
        const tstring user = in.text(MAX_RECORD_STRING);
        const tstring base = in.text(MAX_RECORD_STRING);
        // Records of another place would make files count as sent that are not there, and would
        // name files for deletion that this upload never put there.
        if (server != _settings.server || port != _settings.port || user != _settings.userName ||
            base != _baseLocalDir->getBaseRemotePath()) {
            Logging::info(category, L"The upload records name another server or folder; uploading everything");
            return;
        }
        auto root = readRemoteItem(in, 1);
        if (!in.atEnd())
            throw BadRecords{L"bytes after the records"};
        // A file holding only the header, as written when there is no remote tree yet, ends here:
        // root is null although every byte was read.
        if (!root || !root->isDir())
            throw BadRecords{L"no folder at the top"};
        root->setBaseRemotePath(base);
        // isDir() was checked above, which makes the cast valid. release() hands the ownership
        // over to the pointer of the derived type.
        _baseUploadedRemoteDir.reset(static_cast<RemoteDir*>(root.release()));
    } catch (const BadRecords& bad) {
        Logging::error(category, L"Error in readUploadRecords(): %s: %s", Utils::pathToText(getRecordsPath()),
                       bad.why);
    }
}

void FTPUploader::matchRemoteItems(LocalDir& dir)
{
    // The folder must already have its remote partner: upload() sets the root's, and the loop sets
    // each subfolder's before going into it.
    auto* remoteDir = static_cast<RemoteDir*>(dir.getRemoteItem());
    for (const auto& [name, item] : dir.getItems()) {
        const auto found = remoteDir->getItems().find(name);
        if (found == remoteDir->getItems().end())
            continue;
        RemoteItem* remote = found->second.get();
        // Items of different kinds are not paired. If "a" was recorded as a folder and is now a
        // file, the recorded folder stays unmatched and deleteRemoteItems() removes it before the
        // file is sent.
        if (remote->getMatchingLocalItem() || remote->isDir() != item->isDir())
            continue;
        item->setRemoteItem(remote);
        if (item->isDir())
            matchRemoteItems(static_cast<LocalDir&>(*item));
    }
}

void FTPUploader::uploadDir(LocalDir& dir, int64_t& position)
{
    // Skips the whole branch, including its listing, its deletions and its subfolders, so
    // needsUpload() of a folder has to answer for everything below it.
    if (!dir.needsUpload())
        return;
    _progress->setLine(0, Utils::formatted(ErrorHandler::loadFormat(IDS_DIRECTORY), dir.getName()));
    const tstring fullPath = dir.getFullRemotePath();
    const bool created = makeRemoteDirectory(fullPath);
    auto* remoteDir = static_cast<RemoteDir*>(dir.getRemoteItem());
    if (remoteDir) {
        SL_ASSERT(remoteDir->getFullPath() == fullPath);
        // A folder that had to be made again holds none of what was recorded.
        if (created)
            remoteDir->deleteItems();
    } else {
        auto made = std::make_unique<RemoteDir>(dir.getName());
        // The plain pointer is taken before the move. From then on the tree owns the folder:
        // through _baseUploadedRemoteDir for the root, through the parent's items for the others.
        remoteDir = made.get();
        if (!dir.getParentDir()) {
            made->setBaseRemotePath(dir.getBaseRemotePath());
            _baseUploadedRemoteDir = std::move(made);
        } else {
            // The parent's call has set its remote item before it reaches its subfolders, so the
            // pointer is there.
            auto* parentRemote = static_cast<RemoteDir*>(dir.getParentDir()->getRemoteItem());
            SL_ASSERT(parentRemote != nullptr);
            parentRemote->addItem(std::move(made));
        }
        dir.setRemoteItem(remoteDir);
    }
    // A folder just made is empty and needs no listing. In an existing one the records may be out
    // of date, and they must be corrected before the deletions and the sending below, which both
    // go by them.
    if (!created) {
        FTP::DirectoryListing listing;
        listDirectory(fullPath, listing);
        applyListing(*remoteDir, listing);
        removeLinksInTheWay(dir, listing);
    }
    const int64_t previous = dir.getUploadWeight();
    const int64_t current = dir.computeUploadWeight();
    if (current != previous) {
        // Moves the total by the change in this folder: if its weight goes from 200 to 350, a
        // total of 1000 becomes 1150. The maximum keeps the total from falling below what is
        // already done.
        _uploadWeightTotal = std::max(position, _uploadWeightTotal + current - previous);
        _progress->setProgressAndMax(position, _uploadWeightTotal);
    }
    // Comes before the sending so that names are free again, as when a recorded folder has given
    // way to a file of the same name.
    deleteRemoteItems(*remoteDir, true);
    for (const auto& [name, item] : dir.getItems()) {
        if (item->isDir() || !item->needsUpload())
            continue;
        auto& file = static_cast<LocalFile&>(*item);
        _progress->setLine(1, file.getName(), true);
        const tstring remotePath = file.getFullRemotePath();
        // Returns only when the file was sent, as a failure throws. The record below is therefore
        // never updated for a file that did not arrive.
        putFile(file.getFullLocalPath(), remotePath);
        if (auto* remoteFile = static_cast<RemoteFile*>(file.getRemoteItem())) {
            SL_ASSERT(remoteFile->getFullPath() == remotePath);
            remoteFile->updateFromLocalFile(file);
        } else {
            auto made = std::make_unique<RemoteFile>(file.getName(), file.getSize(), file.getTime());
            RemoteFile* added = made.get();
            // addItem() refuses a name that is already there, and the refused object would be
            // destroyed while added still points to it. Removing a possible old entry first
            // prevents that.
            remoteDir->removeItem(file.getName());
            remoteDir->addItem(std::move(made));
            file.setRemoteItem(added);
        }
        flushUploadRecords(false);
        position = std::min(position + file.getUploadWeight(), _uploadWeightTotal);
        _progress->setProgress(position);
    }
    for (const auto& [name, item] : dir.getItems()) {
        if (item->isDir())
            uploadDir(static_cast<LocalDir&>(*item), position);
    }
}

void FTPUploader::removeLinksInTheWay(const LocalDir& dir, const FTP::DirectoryListing& listing)
{
    static const auto category = Logging::getCategory("FTPUploader::uploadDir");
    for (const auto& [name, item] : dir.getItems()) {
        const auto entry = listing.find(name);
        // Relies on applyListing() having run: a recorded file or folder that is now a link has
        // lost its record by then, and its local item no longer has a partner.
        if (!item->needsUpload() || entry == listing.end() || entry->second.kind != FTP::RemoteKind::Link)
            continue;
        // Sending through it, or making a folder of it, would write where
        // it leads: another album, another site. DELE removes the link
        // itself.
        const tstring path = item->getFullRemotePath();
        Logging::warn(category, L"A link on the server stands where the album has %s: removing the link", path);
        _progress->setLine(1, Utils::formatted(ErrorHandler::loadFormat(IDS_DELETING), path), true);
        removeFile(path, path);
    }
}

// Returns true only if this call created the folder itself. With nothing but "/" on the server,
// "/photos/Trip" is refused, then "/photos", then "/" is entered; on the way back "/photos" is
// created and after it "/photos/Trip".
bool FTPUploader::makeRemoteDirectory(const tstring& path)
{
    SL_ASSERT(!path.empty() && path.front() == L'/');
    if (setCurrentDirectory(path, false))
        return false;
    if (path == L"/") {
        // The root always exists: its refusal is the server's answer.
        setCurrentDirectory(path, true);
        return false;
    }
    makeRemoteDirectory(parentOf(path));
    createDirectory(path);
    return true;
}

void FTPUploader::applyListing(RemoteDir& dir, const FTP::DirectoryListing& listing)
{
    // The names are copied first because removeItem() changes the map, which must not happen while
    // a loop runs over it.
    std::vector<tstring> names;
    for (const auto& [name, item] : dir.getItems())
        names.push_back(name);
    for (const auto& name : names) {
        RemoteItem* item = dir.getItems().at(name).get();
        const auto entry = listing.find(name);
        // A link or an entry of unknown kind equals neither, so its record is dropped like that of
        // a missing entry. This changes the records only; nothing is deleted on the server here.
        const bool sameKind = entry != listing.end() &&
                              (item->isDir() ? entry->second.kind == FTP::RemoteKind::Directory
                                             : entry->second.kind == FTP::RemoteKind::File);
        if (!sameKind) {
            dir.removeItem(name);
            continue;
        }
        if (!item->isDir())
            static_cast<RemoteFile*>(item)->setListedSize(entry->second.size);
    }
}

void FTPUploader::deleteRemoteItems(RemoteDir& dir, bool onlyUnmatched)
{
    // Called with true for a folder the album still has, it takes only the items without a local
    // partner. Below a folder that goes entirely it is called with false and takes every recorded
    // item. The names are collected first, since the second loop removes entries.
    std::vector<tstring> names;
    for (const auto& [name, item] : dir.getItems()) {
        if (!onlyUnmatched || !item->getMatchingLocalItem())
            names.push_back(name);
    }
    for (const auto& name : names) {
        const auto found = dir.getItems().find(name);
        if (found == dir.getItems().end())
            continue;
        RemoteItem* item = found->second.get();
        const tstring fullPath = item->getFullPath();
        if (item->isDir()) {
            auto& sub = static_cast<RemoteDir&>(*item);
            // What is there now, not what was recorded: a recorded folder
            // turned into a link is never entered.
            if (!sub.getItems().empty()) {
                FTP::DirectoryListing listing;
                listDirectory(fullPath, listing);
                applyListing(sub, listing);
            }
            // The contents go before the folder, because servers commonly refuse to remove one
            // that is not empty. Files no record names are not touched, so the folder may be
            // refused for their sake; that failure can be ignored.
            deleteRemoteItems(sub, false);
            _progress->setLine(1, Utils::formatted(ErrorHandler::loadFormat(IDS_DELETING), fullPath), true);
            removeDirectory(fullPath, fullPath);
        } else {
            _progress->setLine(1, Utils::formatted(ErrorHandler::loadFormat(IDS_DELETING), fullPath), true);
            removeFile(fullPath, fullPath);
        }
        // Gone from the records even when the deletion failed and was
        // ignored: later uploads delete only what they recorded.
        dir.removeItem(name);
        flushUploadRecords(false);
    }
}

void FTPUploader::deleteRemoteDirectoryTree(const tstring& path)
{
    static const auto category = Logging::getCategory("FTPUploader::deleteRemoteDirectoryTree");
    // The path is about to be deleted with all its contents, so the server's root must never get
    // this far.
    SL_ASSERT(!path.empty() && path != L"/");
    _progress->setLine(1, path, true);
    // The album's folder is looked up in its parent's listing: a link in its
    // place is removed as a link, never followed.
    const tstring parent = parentOf(path);
    // A parent that cannot be entered, like a name missing from its listing further down, means
    // there is nothing to delete; uploadDir() creates the folders afterwards.
    if (!setCurrentDirectory(parent, false))
        return;
    FTP::DirectoryListing listing;
    listDirectory(parent, listing);
    const auto entry = listing.find(lastComponent(path));
    if (entry == listing.end())
        return;
    switch (entry->second.kind) {
    case FTP::RemoteKind::Directory:
        // Goes by what the server lists and not by the records, so unlike deleteRemoteItems() it
        // also removes files that no upload put there.
        deleteRemoteTreeBelow(path, 1);
        removeDirectory(path, path);
        break;
    case FTP::RemoteKind::File:
    case FTP::RemoteKind::Link:
        removeFile(path, path);
        break;
    case FTP::RemoteKind::Unknown:
        Logging::warn(category, L"Left alone, of unknown kind: %s", path);
        break;
    }
}

void FTPUploader::deleteRemoteTreeBelow(const tstring& path, int depth)
{
    static const auto category = Logging::getCategory("FTPUploader::deleteRemoteDirectoryTree");
    // Folders at depths 1 to 64 are listed and emptied; one at 65 is not entered, and its contents
    // stay. The caller still asks the server to remove it.
    if (depth > MAX_DELETE_DEPTH) {
        Logging::warn(category, L"Left alone, nested too deep: %s", path);
        return;
    }
    FTP::DirectoryListing listing;
    listDirectory(path, listing);
    for (const auto& [name, entry] : listing) {
        const tstring full = path + L"/" + name;
        switch (entry.kind) {
        case FTP::RemoteKind::Directory:
            deleteRemoteTreeBelow(full, depth + 1);
            _progress->setLine(1, full, true);
            removeDirectory(full, full);
            break;
        case FTP::RemoteKind::File:
        case FTP::RemoteKind::Link:
            // DELE removes a link itself, never what it points to.
            _progress->setLine(1, full, true);
            removeFile(full, full);
            break;
        case FTP::RemoteKind::Unknown:
            Logging::warn(category, L"Left alone, of unknown kind: %s", full);
            break;
        }
    }
}

void FTPUploader::flushUploadRecords(bool force)
{
    static const auto category = Logging::getCategory("FTPUploader::flushUploadRecords");
    const uint32_t now = tickCount();
    // Called after each file sent or item deleted, so the tree is written at most once a minute;
    // the forced call in the destructor saves what came after the last write.
    if (!force && Utils::getElapsedTicks(_lastFlushTime, now) < RECORDS_FLUSH_INTERVAL_MS)
        return;
    try {
        writeUploadRecords();
    } catch (const SLException& e) {
        // A failed write is only logged: the upload itself can go on without records, and the
        // destructor must not let an exception out.
        Logging::error(category, L"writeUploadRecords() failed: %s", e.getFullDescription());
    } catch (const std::exception& e) {
        Logging::error(category, L"writeUploadRecords() failed: %hs", e.what());
    }
    // Set after a failure too, so that a file that cannot be written is tried again a minute later
    // and not after each item.
    _lastFlushTime = tickCount();
}

void FTPUploader::writeUploadRecords()
{
    // The content is put together in memory first, so an error in building it leaves the existing
    // file untouched.
    RecordsWriter out;
    out.u32(RECORDS_VERSION);
    out.text(_settings.server);
    out.u16(_settings.port);
    out.text(_settings.userName);
    out.text(_baseLocalDir->getBaseRemotePath());
    // Without a remote tree only the header is written, which readUploadRecords() takes as no
    // records.
    if (_baseUploadedRemoteDir)
        writeRemoteItem(out, *_baseUploadedRemoteDir, 1);
    Utils::Buffer buffer(out.bytes().size());
    if (!out.bytes().empty())
        std::memcpy(buffer.data(), out.bytes().data(), out.bytes().size());
    Utils::writeFile(getRecordsPath(), buffer);
}
