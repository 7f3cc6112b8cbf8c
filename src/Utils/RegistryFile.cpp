/*
 * Keeps a tree of registry keys and values in one JSON file that several threads and processes may
 * share. Readers get a cached tree, reloaded when the file's stamp changes. Writers take the
 * in-process mutex, then a lock file, load the current tree, change it and replace the file by a
 * rename. A BatchScope holds both locks for its whole life and gathers its thread's changes in one
 * tree, which read() and modify() on that thread then use.
 */
#include "Utils/RegistryFile.h"

#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace Utils {

namespace {

const QString FORMAT_NAME = QStringLiteral("Orvanel registry");
constexpr int FORMAT_VERSION = 1;

// The default argument reads errno at the call, before formatting the message can change it.
// create_directories reports through an error_code instead, so its code is passed in.
[[noreturn]] void throwErrno(const wchar_t* operation, const std::filesystem::path& path,
                             int error = errno)
{
    throw Exceptions::SystemException(formatted(L"RegistryFile.%s(%s)", operation, Utils::pathToText(path)),
                                      static_cast<uint32_t>(error));
}

// Key and value names that differ only in case are the same name, as in the Windows registry.
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Text values are kept readable in the file when their bytes are exactly a
// UTF-16 text with one terminating zero; anything else is kept as bytes.
bool asReadableText(const RegistryFile::Value& value, QString& text)
{
    using namespace RegistryType;
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return false;
    const size_t n = value.data.size();
    // An odd byte count or a missing terminator cannot be rebuilt by textBytes, so such data stays
    // as bytes. "Hi" is 48 00 69 00 00 00: six bytes, two units.
    if (n < 2 || n % 2 != 0 || value.data[n - 1] != 0 || value.data[n - 2] != 0)
        return false;
    std::u16string units((n - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        // The low byte comes first, whatever the processor's byte order; textBytes writes them the
        // same way.
        units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
        if (units[i] == 0)
            return false;
    }
    text = QString::fromStdU16String(units);
    // Unpaired surrogates would not come back the same.
    return text.toStdU16String() == units && text.isValidUtf16();
}

// The inverse of asReadableText: two bytes per UTF-16 unit, then the terminating zero that the
// file leaves out. An empty text gives two zero bytes.
std::vector<uint8_t> textBytes(const QString& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

QJsonObject keyToJson(const RegistryFile::Key& key)
{
    QJsonObject out;
    out[QStringLiteral("name")] = key.name;
    QJsonArray subkeys;
    for (const auto& subkey : key.subkeys)
        subkeys.append(keyToJson(*subkey));
    out[QStringLiteral("keys")] = subkeys;
    QJsonArray values;
    for (const auto& value : key.values) {
        QJsonObject v;
        v[QStringLiteral("name")] = value.name;
        // The type is stored beside the text, so REG_SZ and REG_EXPAND_SZ stay distinct although
        // both are written as "text".
        v[QStringLiteral("type")] = static_cast<qint64>(value.type);
        QString text;
        if (asReadableText(value, text)) {
            v[QStringLiteral("text")] = text;
        } else {
            const QByteArray raw(reinterpret_cast<const char*>(value.data.data()),
                                 static_cast<qsizetype>(value.data.size()));
            v[QStringLiteral("data")] = QString::fromLatin1(raw.toBase64());
        }
        values.append(v);
    }
    out[QStringLiteral("values")] = values;
    return out;
}

// Rebuilds a key and, by recursion, its subkeys. One malformed entry makes the whole result false,
// and the key may then be half filled, so the caller must drop it. A missing "keys" or "values"
// array reads as an empty one.
bool keyFromJson(const QJsonObject& in, RegistryFile::Key& key)
{
    if (!in.value(QStringLiteral("name")).isString())
        return false;
    key.name = in.value(QStringLiteral("name")).toString();
    for (const auto& item : in.value(QStringLiteral("keys")).toArray()) {
        auto subkey = std::make_unique<RegistryFile::Key>();
        if (!item.isObject() || !keyFromJson(item.toObject(), *subkey))
            return false;
        key.subkeys.push_back(std::move(subkey));
    }
    for (const auto& item : in.value(QStringLiteral("values")).toArray()) {
        const QJsonObject v = item.toObject();
        // A missing or non-integer type becomes -1 and is refused by the range test below.
        const qint64 type = v.value(QStringLiteral("type")).toInteger(-1);
        if (!v.value(QStringLiteral("name")).isString() || type < 0 || type > 0xFFFFFFFFLL)
            return false;
        RegistryFile::Value value;
        value.name = v.value(QStringLiteral("name")).toString();
        value.type = static_cast<uint32_t>(type);
        if (v.value(QStringLiteral("text")).isString()) {
            value.data = textBytes(v.value(QStringLiteral("text")).toString());
        } else if (v.value(QStringLiteral("data")).isString()) {
            const auto decoded = QByteArray::fromBase64Encoding(
                v.value(QStringLiteral("data")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return false;
            value.data.assign(decoded.decoded.begin(), decoded.decoded.end());
        } else {
            return false;
        }
        key.values.push_back(std::move(value));
    }
    return true;
}

} // namespace

// Subkeys are held by unique_ptr, so a copy has to clone each one; the result is a deep copy that
// shares no key with the original.
RegistryFile::Key::Key(const Key& other) : name(other.name), values(other.values)
{
    for (const auto& subkey : other.subkeys)
        subkeys.push_back(std::make_unique<Key>(*subkey));
}

RegistryFile::Key* RegistryFile::Key::findSubkey(const QString& subkeyName) const
{
    for (const auto& subkey : subkeys) {
        if (sameName(subkey->name, subkeyName))
            return subkey.get();
    }
    return nullptr;
}

const RegistryFile::Value* RegistryFile::Key::findValue(const QString& valueName) const
{
    for (const auto& value : values) {
        if (sameName(value.name, valueName))
            return &value;
    }
    return nullptr;
}

RegistryFile::Value* RegistryFile::Key::findValue(const QString& valueName)
{
    return const_cast<Value*>(std::as_const(*this).findValue(valueName));
}

RegistryFile::Key& RegistryFile::Key::subkey(const QString& subkeyName, bool& created)
{
    created = false;
    // The reference returned stays good when further subkeys are inserted, because the vector
    // holds pointers and the keys themselves do not move.
    if (Key* existing = findSubkey(subkeyName))
        return *existing;
    auto key = std::make_unique<Key>();
    key->name = subkeyName;
    // Kept in alphabetical order, the order in which they are listed.
    auto at = std::find_if(subkeys.begin(), subkeys.end(), [&](const auto& k) {
        return k->name.compare(subkeyName, Qt::CaseInsensitive) > 0;
    });
    created = true;
    return **subkeys.insert(at, std::move(key));
}

void RegistryFile::Key::setValue(Value value)
{
    if (Value* existing = findValue(value.name)) {
        // Only type and data are replaced: the name keeps the spelling it was first stored with.
        existing->type = value.type;
        existing->data = std::move(value.data);
        return;
    }
    values.push_back(std::move(value));
}

bool RegistryFile::Key::removeValue(const QString& valueName)
{
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Value& v) { return sameName(v.name, valueName); });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

// The inode and change time are included so that a replacement by rename is noticed even when size
// and modification time happen to agree.
RegistryFile::FileStamp RegistryFile::FileStamp::of(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

bool RegistryFile::FileStamp::operator==(const FileStamp& o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

// One object per path for the whole process: the cache, the write mutex and the pointer test in
// batchOf only work if all callers share it. The path is worked out at each call, so a changed
// configuration directory gets an object of its own.
std::shared_ptr<RegistryFile> RegistryFile::forCurrentUser()
{
    static std::mutex lock;
    static std::map<std::filesystem::path, std::shared_ptr<RegistryFile>> files;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const auto path = std::filesystem::path(config.toStdString()) / "Orvanel" / "registry.json";
    std::lock_guard guard(lock);
    auto& file = files[path];
    if (!file)
        file = std::make_shared<RegistryFile>(path);
    return file;
}

RegistryFile::RegistryFile(std::filesystem::path path) : _path(std::move(path)) {}

RegistryFile::FileStamp RegistryFile::stamp() const
{
    struct stat st {};
    // A file that cannot be examined gets the default stamp, the one load leaves for a missing
    // file, so the empty tree cached for it stays valid.
    if (::stat(_path.c_str(), &st) != 0)
        return FileStamp();
    return FileStamp::of(st);
}

// Three outcomes: a missing file is an empty tree, an unreadable one throws, and content that is
// too large, malformed or of another format or version gives nullopt. The callers decide what to
// do with the last: read() shows an empty tree, lockAndLoad() moves the file aside.
std::optional<std::shared_ptr<RegistryFile::Key>> RegistryFile::load(FileStamp& loadedStamp) const
{
    loadedStamp = FileStamp();
    FileDescriptor fd(open(_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::make_shared<Key>();
        throwErrno(L"open", _path);
    }
    struct stat st {};
    // Taken from the open descriptor, not the path, so that the stamp belongs to the bytes read
    // even if the file is replaced meanwhile.
    if (fstat(fd.get(), &st) != 0)
        throwErrno(L"fstat", _path);
    loadedStamp = FileStamp::of(st);
    if (st.st_size > MAX_FILE_SIZE)
        return std::nullopt;

    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno(L"read", _path);
        // The file may have become shorter since fstat; the buffer is cut to what really arrived.
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    if (top.value(QStringLiteral("format")).toString() != FORMAT_NAME ||
        top.value(QStringLiteral("version")).toInt() != FORMAT_VERSION ||
        !top.value(QStringLiteral("root")).isObject())
        return std::nullopt;
    auto root = std::make_shared<Key>();
    if (!keyFromJson(top.value(QStringLiteral("root")).toObject(), *root))
        return std::nullopt;
    return root;
}

// The batch of changes a thread gathers inside a BatchScope.
struct RegistryFile::Batch {
    RegistryFile* file = nullptr;
    std::shared_ptr<Key> root;
    bool dirty = false;
    int lockFd = -1;
};

// One per thread: other threads do not see this batch and go through the cache and the locks
// instead.
thread_local RegistryFile::Batch* RegistryFile::currentBatch = nullptr;

RegistryFile::Batch* RegistryFile::batchOf(const RegistryFile* file)
{
    return currentBatch && currentBatch->file == file ? currentBatch : nullptr;
}

std::shared_ptr<const RegistryFile::Key> RegistryFile::read()
{
    // Inside a batch the thread gets the working tree, so it sees its own changes before they are
    // stored.
    if (Batch* batch = batchOf(this))
        return batch->root;
    std::lock_guard guard(_cacheLock);
    const FileStamp now = stamp();
    if (_cached && now == _cachedStamp)
        return _cached;
    FileStamp loadedStamp;
    auto loaded = load(loadedStamp);
    // Damaged content is cached as an empty tree under the file's own stamp, so it is not parsed
    // again until the file changes. If load throws, the earlier cache stays.
    _cached = loaded ? std::shared_ptr<const Key>(std::move(*loaded)) : std::make_shared<Key>();
    _cachedStamp = loadedStamp;
    return _cached;
}

void RegistryFile::setCache(std::shared_ptr<const Key> root, const FileStamp& loadedStamp)
{
    std::lock_guard guard(_cacheLock);
    _cached = std::move(root);
    _cachedStamp = loadedStamp;
}

// Walks down one name at a time. An empty path gives the root itself; the pointer points into the
// tree and is good only while the caller keeps that tree.
const RegistryFile::Key* RegistryFile::find(const Key& root, const KeyPath& path)
{
    const Key* key = &root;
    for (const auto& name : path) {
        key = key->findSubkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

// Returns the descriptor that holds the lock: the caller owns it, and closing it lets other
// processes in. Call it with _writeLock held.
int RegistryFile::lockAndLoad(std::shared_ptr<Key>& root, FileStamp& loadedStamp)
{
    std::error_code ec;
    std::filesystem::create_directories(_path.parent_path(), ec);
    if (ec)
        throwErrno(L"create_directories", _path.parent_path(), ec.value());

    // A separate file is locked because the registry file is replaced at each write: a lock on the
    // old inode would not stop a process that opens the new one.
    const auto lockPath = _path.parent_path() / "registry.lock";
    FileDescriptor lockFd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0)
        throwErrno(L"open", lockPath);
    while (flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throwErrno(L"flock", lockPath);
    }

    // Another process may have written since this one last read: start from
    // the file as it is now.
    auto loaded = load(loadedStamp);
    if (!loaded) {
        // Moving the damaged file away keeps its content from being overwritten by the next write.
        // An earlier ".damaged" file is replaced.
        const auto damaged = std::filesystem::path(_path.native() + ".damaged");
        if (::rename(_path.c_str(), damaged.c_str()) != 0)
            throwErrno(L"rename", damaged);
        loaded = std::make_shared<Key>();
        loadedStamp = FileStamp();
    }
    root = std::move(*loaded);
    return lockFd.release();
}

// Applies one change to the latest tree. The callback returns whether it changed anything; false
// saves the write. Inside this thread's batch it only edits the batch's tree and takes no lock,
// since the scope already holds _writeLock and locking it again would hang.
void RegistryFile::modify(const std::function<bool(Key& root)>& change)
{
    if (Batch* batch = batchOf(this)) {
        if (change(*batch->root))
            batch->dirty = true;
        return;
    }
    std::lock_guard guard(_writeLock);
    std::shared_ptr<Key> root;
    FileStamp loadedStamp;
    FileDescriptor lockFd(lockAndLoad(root, loadedStamp));
    if (!change(*root)) {
        // Nothing is written, but the tree just loaded is the newest known, so it serves later
        // reads.
        setCache(root, loadedStamp);
        return;
    }
    writeAtomically(*root);
    // The stamp is taken while the lock file is still held, so no other process using that lock
    // can write in between and have its stamp paired with this tree.
    setCache(root, stamp());
}

RegistryFile::BatchScope::BatchScope(std::shared_ptr<RegistryFile> file) : _file(std::move(file))
{
    // A nested scope stays inactive and leaves gathering and storing to the outer one.
    if (currentBatch)
        return;
    // Held until the destructor, so other threads' changes to this file wait for the whole batch.
    _file->_writeLock.lock();
    auto batch = std::make_unique<Batch>();
    batch->file = _file.get();
    try {
        FileStamp loadedStamp;
        batch->lockFd = _file->lockAndLoad(batch->root, loadedStamp);
    } catch (...) {
        // Without the lock the changes go one by one, as outside a batch.
        _file->_writeLock.unlock();
        return;
    }
    currentBatch = batch.release();
    _active = true;
}

RegistryFile::BatchScope::~BatchScope()
{
    if (!_active)
        return;
    std::unique_ptr<Batch> batch(currentBatch);
    // Cleared first, so that from here on this thread uses the cache and the file again.
    currentBatch = nullptr;
    // Takes ownership of the lock's descriptor, so the lock is released on leaving, after any
    // write.
    FileDescriptor lockFd(batch->lockFd);
    try {
        if (batch->dirty) {
            _file->writeAtomically(*batch->root);
            _file->setCache(batch->root, _file->stamp());
        }
    } catch (const Exceptions::SLException&) {
        // Lost, like any preference that cannot be written.
    }
    _file->_writeLock.unlock();
}

void RegistryFile::writeAtomically(const Key& root)
{
    QJsonObject top;
    top[QStringLiteral("format")] = FORMAT_NAME;
    top[QStringLiteral("version")] = FORMAT_VERSION;
    top[QStringLiteral("root")] = keyToJson(root);
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);

    // The fixed name is enough because both callers hold the write mutex and the lock file.
    // O_TRUNC discards what an interrupted write left behind.
    const auto temp = std::filesystem::path(_path.native() + ".new");
    {
        FileDescriptor fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            throwErrno(L"open", temp);
        if (!Utils::writeAll(fd.get(), bytes.constData(), size_t(bytes.size())))
            throwErrno(L"write", temp);
        // The data must reach the disk before the rename; otherwise a crash could leave the
        // registry's name on an empty or partial file.
        if (fsync(fd.get()) != 0)
            throwErrno(L"fsync", temp);
        if (!fd.close())
            throwErrno(L"close", temp);
    }
    // The rename swaps the files in one step, so a reader, which takes no lock, opens either the
    // old content or the new, never a mixture.
    if (::rename(temp.c_str(), _path.c_str()) != 0)
        throwErrno(L"rename", _path);
    FileDescriptor dir(open(_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Makes the rename itself survive a power loss. The new content is already in place, so a
    // failure here is not reported.
    if (dir.get() >= 0)
        fsync(dir.get());
}

} // namespace Utils
