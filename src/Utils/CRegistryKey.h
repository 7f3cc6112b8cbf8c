// Keys of the program's registry (RegistryFile): an open key shared by its
// copies, typed values, iteration over subkeys and values.
//
// Subkey names may hold several levels separated by "\" (Software\Orvanel);
// an empty name is the key itself. A failing call throws SystemException
// naming the call and its argument, with an errno code (ENOENT for a missing
// key or value, EACCES for a write through a key opened for reading); a value
// read as the wrong type or size throws Utils::RegistryException.
#pragma once

#include "Utils/Buffer.h"
#include "Utils/RegistryFile.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <optional>

class CRegistryKey {
public:
    // The predefined root: the current user's registry. It is never closed.
    enum PredefinedKey { HKEY_CURRENT_USER };

    // Access rights of an opened key.
    static constexpr uint32_t KEY_READ = 1;
    static constexpr uint32_t KEY_WRITE = 2;
    static constexpr uint32_t KEY_ALL_ACCESS = KEY_READ | KEY_WRITE;

    // What createOrOpenKey did.
    static constexpr uint32_t REG_CREATED_NEW_KEY = 1;
    static constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

    // One value as read: name (empty for the key's default value), type and
    // exactly its bytes.
    class Value {
    public:
        Value() = default;
        Value(tstring name, uint32_t type, Utils::Buffer data);

        const tstring& getName() const { return _name; }
        uint32_t getType() const { return _type; }
        Utils::Buffer& getData() { return _data; }
        const Utils::Buffer& getData() const { return _data; }

        // REG_SZ and REG_EXPAND_SZ (with %VARIABLES% expanded) only.
        tstring getString() const;
        // REG_DWORD (little-endian) and REG_DWORD_BIG_ENDIAN of 4 bytes only.
        uint32_t getDWORD() const;
        // The value rendered for a log or a message; "<invalid>" when it
        // cannot be read as its type says.
        tstring toString() const;
        // "Name: %s, Type: %s, Length: %d bytes, Value: %s".
        tstring describe() const;

    private:
        tstring _name;
        uint32_t _type = Utils::RegistryType::REG_NONE;
        Utils::Buffer _data;
    };

    class SubkeyIterator;
    class ValueIterator;

    explicit CRegistryKey(PredefinedKey root);
    CRegistryKey(const CRegistryKey& parent, const tstring& subkeyName, uint32_t access);

    CRegistryKey openKey(const tstring& subkeyName, uint32_t access) const;
    // Opens the subkey, creating it (and missing levels) first when needed.
    // `disposition`, when given, receives REG_CREATED_NEW_KEY or
    // REG_OPENED_EXISTING_KEY.
    CRegistryKey createOrOpenKey(const tstring& subkeyName, uint32_t* disposition = nullptr,
                                 uint32_t access = KEY_ALL_ACCESS) const;

    Value queryValue(const tstring& valueName) const;
    // As queryValue, but a missing value is an answer, not an error: nothing
    // is returned. A key that is gone or not readable still throws.
    std::optional<Value> tryQueryValue(const tstring& valueName) const;
    void deleteValue(const tstring& valueName) const;
    // Stores the text as REG_SZ, with its terminating zero.
    void createStringValue(const tstring& valueName, const tstring& text) const;
    // Stores any type of value from its bytes.
    void setValue(const tstring& valueName, uint32_t type, const uint8_t* data, size_t length) const;

    SubkeyIterator getSubkeyIterator() const;
    ValueIterator getValueIterator() const;

    // The key's path below its root, levels separated by "\".
    tstring getPath() const;

private:
    struct Handle {
        std::shared_ptr<Utils::RegistryFile> file;
        Utils::RegistryFile::KeyPath path;
        uint32_t access = KEY_ALL_ACCESS;
    };

    explicit CRegistryKey(std::shared_ptr<const Handle> handle) : _handle(std::move(handle)) {}
    // The key as it is in the file now; throws when it is gone.
    const Utils::RegistryFile::Key& currentKey(std::shared_ptr<const Utils::RegistryFile::Key>& tree,
                                               const wchar_t* operation, const tstring& argument) const;
    void checkWritable(const wchar_t* operation, const tstring& argument) const;

    std::shared_ptr<const Handle> _handle;
};

// A cursor over the subkeys of one key, in alphabetical order. It keeps the
// key open by itself.
class CRegistryKey::SubkeyIterator {
public:
    explicit SubkeyIterator(const CRegistryKey& key) : _key(key) {}
    // Fetches the next subkey's name; false when there are no more.
    bool next();
    const tstring& getName() const { return _name; }
    CRegistryKey openCurrentKey(uint32_t access) const;

private:
    CRegistryKey _key;
    uint32_t _index = 0;
    tstring _name;
};

// A cursor over the values of one key, in the order they were first stored.
class CRegistryKey::ValueIterator {
public:
    explicit ValueIterator(const CRegistryKey& key) : _key(key) {}
    bool next();
    tstring getName() const { return _value.getName(); }
    Value getValue() const { return _value; }

private:
    CRegistryKey _key;
    uint32_t _index = 0;
    Value _value;
};
