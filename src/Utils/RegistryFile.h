// The registry of our own: one file per user, a tree of keys holding named,
// typed values, shared safely by the main program and the crash-report
// program.
//
// The file is $XDG_CONFIG_HOME/Orvanel/registry.json. Key and value names are
// matched without regard to letter case and kept as first written. Every
// change is made under an exclusive lock on registry.lock beside the file:
// the file is read afresh, changed, written to a temporary file, flushed to
// the disk and renamed over the old one. Two processes writing at once
// therefore keep each other's values, and a process killed in the middle of
// a write leaves the previous file whole. Reads take no lock: they see the
// last complete file (cached until the file changes).
//
// A file that cannot be read as a registry reads as empty; the next change
// moves it aside as registry.json.damaged before it writes a new one.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace Utils {

// The registry's value types, by their codes.
namespace RegistryType {
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_LINK = 6;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_RESOURCE_LIST = 8;
constexpr uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr uint32_t REG_QWORD = 11;
} // namespace RegistryType

class RegistryFile {
public:
    struct Value {
        QString name;
        uint32_t type = RegistryType::REG_NONE;
        std::vector<uint8_t> data;
    };

    struct Key {
        QString name;
        std::vector<std::unique_ptr<Key>> subkeys;
        std::vector<Value> values;

        Key() = default;
        Key(const Key& other);
        Key& operator=(const Key&) = delete;

        Key* findSubkey(const QString& name) const;
        const Value* findValue(const QString& name) const;
        Value* findValue(const QString& name);
        // The subkey, made when missing; `created` tells which.
        Key& subkey(const QString& name, bool& created);
        void setValue(Value value);
        bool removeValue(const QString& name);
    };

    // Names of the keys from the root down.
    using KeyPath = std::vector<QString>;

    // The largest file read; a larger one counts as damaged.
    static constexpr int64_t MAX_FILE_SIZE = 64 * 1024 * 1024;

    // The current user's registry ($XDG_CONFIG_HOME is read at each call).
    static std::shared_ptr<RegistryFile> forCurrentUser();

    explicit RegistryFile(std::filesystem::path path);

    const std::filesystem::path& getPath() const { return _path; }

    // The tree as last written (any thread). Never null.
    std::shared_ptr<const Key> read();
    // The key at `path` in a tree, or null.
    static const Key* find(const Key& root, const KeyPath& path);

    // Applies `change` to the current tree under the lock and writes the
    // result when `change` returns true. Errors while writing throw
    // SystemException; the file then stays as it was.
    void modify(const std::function<bool(Key& root)>& change);

    // Gathers the changes that the constructing thread makes to the file
    // into one write when the scope ends (saving a whole options record, for
    // instance, costs one write instead of one per value). The file stays
    // locked meanwhile: other writers, in this process or another, wait.
    // Reads on this thread see the gathered changes. A scope inside another
    // one on the same thread adds nothing. A write that fails when the scope
    // ends is lost, as a failed preference write always is.
    class BatchScope {
    public:
        explicit BatchScope(std::shared_ptr<RegistryFile> file);
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;

    private:
        std::shared_ptr<RegistryFile> _file;
        bool _active = false;
    };

private:
    struct Batch;
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        static FileStamp of(const struct stat& st);
        bool operator==(const FileStamp& o) const;
    };

    FileStamp stamp() const;
    // Parses the file; nullopt when it exists but is no registry.
    std::optional<std::shared_ptr<Key>> load(FileStamp& loadedStamp) const;
    void writeAtomically(const Key& root);
    // Takes the lock file (returned) and reads the file as it is now; a
    // damaged file is moved aside and read as empty.
    int lockAndLoad(std::shared_ptr<Key>& root, FileStamp& loadedStamp);
    void setCache(std::shared_ptr<const Key> root, const FileStamp& loadedStamp);
    static Batch* batchOf(const RegistryFile* file);
    static thread_local Batch* currentBatch; // the calling thread's open batch

    const std::filesystem::path _path;
    std::mutex _cacheLock;
    std::mutex _writeLock; // one writer of this process at a time
    std::shared_ptr<const Key> _cached;
    FileStamp _cachedStamp;
};

} // namespace Utils
