// The preferences store: every subsystem's settings.
//
// A tree of nodes addressed by absolute paths with "/" separators (the node
// /Dialogs/Rename), each holding named values: texts, integers and booleans
// (stored as texts: "-12", "true", "false") and byte blobs. The tree lies in
// the registry under Software\<company>\<application>: the node /A/B is the
// key A\B there, its section.
//
// Reads never fail: a missing node or value, or one that cannot be read,
// gives the caller's default. Only getIntInRange writes back: the default
// replaces a value that is missing or out of range. Writes that fail are
// ignored. A Preferences object is only a path; every read and write goes
// to the registry at once. Any thread.
#pragma once

#include "Utils/RegistryFile.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <memory>

namespace Utils {
class Buffer;
}

class Preferences {
public:
    // Within its scope the calling thread's writes of preferences are
    // gathered and stored at once when it ends (RegistryFile::BatchScope).
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        std::unique_ptr<Utils::RegistryFile::BatchScope> _scope;
    };

    // The profile: Software\<company>\<application> in the current user's
    // registry. The application sets it first thing; until then it is
    // "Orvanel" and "Orvanel Photo Album".
    static void setProfile(const tstring& company, const tstring& application);
    // The profile's key path ("Software\Orvanel\Orvanel Photo Album").
    static tstring getProfileKeyPath();

    // An absolute path: not empty, beginning with "/".
    explicit Preferences(const tstring& nodeAbsolutePath);

    static Preferences root() { return Preferences(L"/"); }
    // The node named by an absolute path, or by a path relative to this node
    // (which may hold further "/"). Paths never contain "\"; "." and ".."
    // are plain names.
    Preferences node(const tstring& pathName) const;
    const tstring& getPath() const { return _path; }
    // The node's key below the profile: the path without its leading "/",
    // with "\" for "/". The root's section is empty.
    tstring getSectionName() const;

    tstring get(const tstring& name, const tstring& defaultValue) const;
    void put(const tstring& name, const tstring& value) const;

    // Exactly "true" or "false"; anything else gives the default.
    bool getBoolean(const tstring& name, bool defaultValue) const;
    void putBoolean(const tstring& name, bool value) const;

    // A decimal text of a signed 32-bit integer (leading blanks and a sign
    // allowed, nothing after the digits); anything else gives the default.
    int32_t getInt(const tstring& name, int32_t defaultValue) const;
    // getInt, but a missing value, or one below the minimum or above the
    // maximum, is replaced by the default, which is stored and returned. A
    // maximum below the minimum means no upper bound. A stored text that is
    // no number gives the default and stays as it is.
    int32_t getIntInRange(const tstring& name, int32_t defaultValue, int32_t minimum,
                          int32_t maximum) const;
    void putInt(const tstring& name, int32_t value) const;
    // A 64-bit integer (a time, a size), stored as a decimal text too. As
    // getIntInRange without a range: a missing value is replaced by the
    // default, which is stored; a text that is no number gives the default
    // and stays.
    int64_t getInt64(const tstring& name, int64_t defaultValue) const;
    // Reads a 64-bit integer and writes nothing: false, with the value left
    // as it was, when it is missing or no number.
    bool tryGetInt64(const tstring& name, int64_t& value) const;
    // getInt64 with getIntInRange's rule: a missing value, or one below the
    // minimum or above the maximum, is replaced by the default, which is
    // stored and returned; a text that is no number gives the default and
    // stays. A value stored as a 32-bit integer reads the same.
    int64_t getInt64InRange(const tstring& name, int64_t defaultValue, int64_t minimum,
                            int64_t maximum) const;
    void putInt64(const tstring& name, int64_t value) const;

    // False when the value is missing or no blob (the buffer stays as it
    // was); true with the bytes otherwise (none for an empty blob).
    bool getByteArray(const tstring& name, Utils::Buffer& out) const;
    // Stores the buffer's bytes (its length, not its capacity).
    void putByteArray(const tstring& name, const Utils::Buffer& value) const;

private:
    tstring _path;
};
