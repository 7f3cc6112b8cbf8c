/*
 * Reads and changes registry keys held in a RegistryFile. An open key is a shared, constant
 * Handle: the file, the key's path and its access rights. It holds no pointer into the tree, so an
 * operation reads the current tree and looks the path up again, and a key deleted meanwhile gives
 * ENOENT. Queries and iterators go through currentKey; writes go through checkWritable and then a
 * callback given to the file's modify, which returns whether anything changed. Values leave as
 * copies in Value objects, whose getters decode the stored bytes.
 */
#include "Utils/CRegistryKey.h"

#include "Utils/Exceptions.h"
#include "Utils/RegistryException.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace Utils::RegistryType;
using Utils::RegistryFile;
using Utils::formatted;
using Utils::Exceptions::SystemException;

namespace {

[[noreturn]] void throwError(const tstring& text, int error)
{
    throw SystemException(text, static_cast<uint32_t>(error));
}

// "A\B\C" as key names; "" is the key itself. Empty levels are refused.
RegistryFile::KeyPath splitSubkeyName(const tstring& name, const tstring& errorText)
{
    RegistryFile::KeyPath path;
    if (name.empty())
        return path;
    // "A\B" gives A, then B from start 2. "A\" reaches start 2 as well, where substr yields an
    // empty part, so a trailing, leading or doubled backslash ends in EINVAL.
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(L'\\', start);
        const tstring part = name.substr(start, end == tstring::npos ? tstring::npos : end - start);
        if (part.empty())
            throwError(errorText, EINVAL);
        path.push_back(QString::fromStdWString(part));
        if (end == tstring::npos)
            return path;
        start = end + 1;
    }
}

// The const_cast is allowed because root itself is not const here. Use it on the tree that modify
// hands to its callback, not on one from read, which is shared and constant.
RegistryFile::Key* findMutable(RegistryFile::Key& root, const RegistryFile::KeyPath& path)
{
    return const_cast<RegistryFile::Key*>(RegistryFile::find(root, path));
}

const wchar_t* typeName(uint32_t type)
{
    // The type number is the index, so the names must stand in the order of the numbers, with
    // REG_QWORD last because it is the bound checked below.
    static const wchar_t* const names[] = {
        L"REG_NONE", L"REG_SZ", L"REG_EXPAND_SZ", L"REG_BINARY", L"REG_DWORD",
        L"REG_DWORD_BIG_ENDIAN", L"REG_LINK", L"REG_MULTI_SZ", L"REG_RESOURCE_LIST",
        L"REG_FULL_RESOURCE_DESCRIPTOR", L"REG_RESOURCE_REQUIREMENTS_LIST", L"REG_QWORD",
    };
    return type <= REG_QWORD ? names[type] : L"<invalid value type>";
}

// %NAME% replaced by the environment variable's value; names that are not
// set stay as they are.
tstring expandEnvironmentStrings(const tstring& text)
{
    tstring out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find(L'%', pos);
        const size_t close = open == tstring::npos ? tstring::npos : text.find(L'%', open + 1);
        if (close == tstring::npos) {
            out.append(text, pos);
            break;
        }
        out.append(text, pos, open - pos);
        const tstring name = text.substr(open + 1, close - open - 1);
        // The empty name in "%%" is not looked up and so counts as not set; both signs stay.
        const char* value = name.empty() ? nullptr : std::getenv(Utils::toUtf8(name).c_str());
        if (value) {
            out += Utils::fromUtf8(value);
            pos = close + 1;
        } else {
            // The closing sign may open the next name.
            out.append(text, open, close - open);
            // With A unset and B set to x, "%A%B%" first copies "%A" and goes on at the second
            // sign, which opens B: the result is "%Ax".
            pos = close;
        }
    }
    return out;
}

CRegistryKey::Value makeValue(const RegistryFile::Value& stored)
{
    Utils::Buffer data(stored.data.size());
    // An empty value may have null pointers on both sides, which memcpy must not get even for zero
    // bytes.
    if (!stored.data.empty())
        std::memcpy(data.data(), stored.data.data(), stored.data.size());
    return CRegistryKey::Value(stored.name.toStdWString(), stored.type, std::move(data));
}

} // namespace

// ----- Value -----

CRegistryKey::Value::Value(tstring name, uint32_t type, Utils::Buffer data)
    : _name(std::move(name)), _type(type), _data(std::move(data))
{
}

tstring CRegistryKey::Value::getString() const
{
    if (_type != REG_SZ && _type != REG_EXPAND_SZ)
        throw Utils::RegistryException(nullptr, Utils::RegistryException::INVALID_TYPE, describe());
    std::u16string units;
    const uint8_t* bytes = _data.data();
    // Units are read low byte first. The condition drops an odd last byte, and a missing
    // terminating zero is no error: 41 00 42 00 00 00 and 41 00 42 00 both give "AB".
    for (size_t i = 0; i + 1 < _data.length(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        units += unit;
    }
    const tstring text = QString::fromStdU16String(units).toStdWString();
    return _type == REG_EXPAND_SZ ? expandEnvironmentStrings(text) : text;
}

uint32_t CRegistryKey::Value::getDWORD() const
{
    if ((_type != REG_DWORD && _type != REG_DWORD_BIG_ENDIAN) || _data.length() != 4)
        throw Utils::RegistryException(nullptr, Utils::RegistryException::INVALID_TYPE, describe());
    // The bytes 01 00 00 00 are 1 as REG_DWORD and 16777216 as REG_DWORD_BIG_ENDIAN. The casts
    // come before the shifts because a byte shifted by 24 as int could reach the sign bit.
    const uint8_t* b = _data.data();
    if (_type == REG_DWORD)
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
}

tstring CRegistryKey::Value::toString() const
{
    switch (_type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        try {
            return getString();
        } catch (const Utils::Exceptions::SLException&) {
            return L"<invalid>";
        }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        // Checked here: getDWORD's own error would describe this value again.
        if (_data.length() != 4)
            return L"<invalid>";
        // Shown as signed: 0xFFFFFFFF appears as -1.
        return formatted(L"%d", static_cast<int32_t>(getDWORD()));
    default:
        return Utils::bytesToHex(_data.data(), _data.length(), 10);
    }
}

tstring CRegistryKey::Value::describe() const
{
    return formatted(L"Name: %s, Type: %s, Length: %d bytes, Value: %s",
                     _name.empty() ? tstring(L"(Default)") : _name, typeName(_type),
                     static_cast<int>(_data.length()), toString());
}

// ----- CRegistryKey -----

CRegistryKey::CRegistryKey(PredefinedKey)
{
    // Filled while still mutable, then stored as a pointer to const because copies of the key
    // share it. The path stays empty, which stands for the root.
    auto handle = std::make_shared<Handle>();
    handle->file = RegistryFile::forCurrentUser();
    _handle = std::move(handle);
}

CRegistryKey::CRegistryKey(const CRegistryKey& parent, const tstring& subkeyName, uint32_t access)
{
    const tstring errorText = formatted(L"CRegistryKey.RegOpenKeyEx(%s)", subkeyName);
    auto handle = std::make_shared<Handle>();
    handle->file = parent._handle->file;
    handle->path = parent._handle->path;
    for (auto& name : splitSubkeyName(subkeyName, errorText))
        handle->path.push_back(std::move(name));
    handle->access = access;
    const auto tree = handle->file->read();
    const auto* key = RegistryFile::find(*tree, handle->path);
    if (!key)
        throwError(errorText, ENOENT);
    // Keep the names as stored, whatever their case was here.
    const RegistryFile::Key* level = tree.get();
    // findSubkey finds each level here, because find has just followed the same path in the same
    // tree. With a key stored as "Software", opening "software" leaves "Software" in the path,
    // which getPath then returns.
    for (auto& name : handle->path) {
        level = level->findSubkey(name);
        name = level->name;
    }
    _handle = std::move(handle);
}

CRegistryKey CRegistryKey::openKey(const tstring& subkeyName, uint32_t access) const
{
    return CRegistryKey(*this, subkeyName, access);
}

CRegistryKey CRegistryKey::createOrOpenKey(const tstring& subkeyName, uint32_t* disposition,
                                           uint32_t access) const
{
    const tstring errorText = formatted(L"createOrOpenKey.RegCreateKeyEx(%s)", subkeyName);
    const auto relative = splitSubkeyName(subkeyName, errorText);
    auto path = _handle->path;
    path.insert(path.end(), relative.begin(), relative.end());

    uint32_t localDisposition = REG_OPENED_EXISTING_KEY;
    // A key that exists is opened without needing KEY_WRITE on this one and without calling
    // modify.
    if (!RegistryFile::find(*_handle->file->read(), path)) {
        checkWritable(L"createOrOpenKey.RegCreateKeyEx", subkeyName);
        _handle->file->modify([&](RegistryFile::Key& root) {
            // Looked up again because the tree may have changed since the read above. The key this
            // starts from must still exist; it is not created anew.
            RegistryFile::Key* key = findMutable(root, _handle->path);
            if (!key)
                throwError(errorText, ENOENT);
            // Missing levels are made one by one: for "A\B" with only A present, created is false
            // and then true, which reports REG_CREATED_NEW_KEY. If both were made since the first
            // lookup, nothing is created and the callback returns false.
            bool anyCreated = false;
            for (const auto& name : relative) {
                bool created = false;
                key = &key->subkey(name, created);
                anyCreated = anyCreated || created;
            }
            localDisposition = anyCreated ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
            return anyCreated;
        });
    }
    if (disposition)
        *disposition = localDisposition;
    return CRegistryKey(*this, subkeyName, access);
}

// The result points into the tree, so the caller must keep its tree pointer for as long as it uses
// the key; dropping it could free the key. operation and argument only serve the error text.
const RegistryFile::Key& CRegistryKey::currentKey(std::shared_ptr<const RegistryFile::Key>& tree,
                                                  const wchar_t* operation,
                                                  const tstring& argument) const
{
    tree = _handle->file->read();
    const auto* key = RegistryFile::find(*tree, _handle->path);
    if (!key)
        throwError(formatted(L"%s(%s)", operation, argument), ENOENT);
    return *key;
}

void CRegistryKey::checkWritable(const wchar_t* operation, const tstring& argument) const
{
    if (!(_handle->access & KEY_WRITE))
        throwError(formatted(L"%s(%s)", operation, argument), EACCES);
}

CRegistryKey::Value CRegistryKey::queryValue(const tstring& valueName) const
{
    auto value = tryQueryValue(valueName);
    if (!value)
        throwError(formatted(L"queryValue.RegQueryValueEx(%s)", valueName), ENOENT);
    return std::move(*value);
}

std::optional<CRegistryKey::Value> CRegistryKey::tryQueryValue(const tstring& valueName) const
{
    const wchar_t* operation = L"queryValue.RegQueryValueEx";
    if (!(_handle->access & KEY_READ))
        throwError(formatted(L"%s(%s)", operation, valueName), EACCES);
    std::shared_ptr<const RegistryFile::Key> tree;
    const auto& key = currentKey(tree, operation, valueName);
    const auto* stored = key.findValue(QString::fromStdWString(valueName));
    if (!stored)
        return std::nullopt;
    return makeValue(*stored);
}

void CRegistryKey::deleteValue(const tstring& valueName) const
{
    const wchar_t* operation = L"deleteValue.RegDeleteValue";
    checkWritable(operation, valueName);
    _handle->file->modify([&](RegistryFile::Key& root) {
        RegistryFile::Key* key = findMutable(root, _handle->path);
        if (!key || !key->removeValue(QString::fromStdWString(valueName)))
            throwError(formatted(L"%s(%s)", operation, valueName), ENOENT);
        return true;
    });
}

void CRegistryKey::createStringValue(const tstring& valueName, const tstring& text) const
{
    // Stored as UTF-16, low byte first, as getString reads it: "AB" becomes 41 00 42 00 00 00, and
    // an empty text the two zero bytes alone.
    const std::u16string units = QString::fromStdWString(text).toStdU16String();
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2 + 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    try {
        setValue(valueName, REG_SZ, bytes.data(), bytes.size());
    } catch (const SystemException& e) {
        throwError(formatted(L"createStringValue.RegSetValueEx(%s, %s)", valueName, text),
                   static_cast<int>(e.getErrorCode()));
    }
}

void CRegistryKey::setValue(const tstring& valueName, uint32_t type, const uint8_t* data,
                            size_t length) const
{
    const wchar_t* operation = L"setValue.RegSetValueEx";
    checkWritable(operation, valueName);
    RegistryFile::Value value;
    value.name = QString::fromStdWString(valueName);
    value.type = type;
    value.data.assign(data, data + length);
    _handle->file->modify([&](RegistryFile::Key& root) {
        RegistryFile::Key* key = findMutable(root, _handle->path);
        if (!key)
            throwError(formatted(L"%s(%s)", operation, valueName), ENOENT);
        // The type counts as well: the same bytes under another type are a change and are stored.
        if (const auto* old = key->findValue(value.name);
            old && old->type == value.type && old->data == value.data)
            return false; // unchanged: nothing to write
        key->setValue(std::move(value));
        return true;
    });
}

tstring CRegistryKey::getPath() const
{
    tstring path;
    for (const auto& name : _handle->path) {
        if (!path.empty())
            path += L'\\';
        path += name.toStdWString();
    }
    return path;
}

CRegistryKey::SubkeyIterator CRegistryKey::getSubkeyIterator() const
{
    return SubkeyIterator(*this);
}

CRegistryKey::ValueIterator CRegistryKey::getValueIterator() const
{
    return ValueIterator(*this);
}

// ----- Iterators -----

bool CRegistryKey::SubkeyIterator::next()
{
    // Cleared first, so the name is empty once the end is reached or currentKey throws.
    _name.clear();
    std::shared_ptr<const RegistryFile::Key> tree;
    const auto& key = _key.currentKey(tree, L"SubkeyIterator::next.RegEnumKeyEx",
                                      formatted(L"%d", static_cast<int>(_index)));
    // _index is a position in the tree as read by this call, so it continues where it left off
    // only while the subkeys before it stay the same.
    if (_index >= key.subkeys.size())
        return false;
    _name = key.subkeys[_index]->name.toStdWString();
    ++_index;
    return true;
}

CRegistryKey CRegistryKey::SubkeyIterator::openCurrentKey(uint32_t access) const
{
    // Before the first next, and after it returned false, the name is empty and this opens the
    // iterated key itself.
    return CRegistryKey(_key, _name, access);
}

bool CRegistryKey::ValueIterator::next()
{
    std::shared_ptr<const RegistryFile::Key> tree;
    const auto& key = _key.currentKey(tree, L"ValueIterator::next.RegEnumValue",
                                      formatted(L"%d", static_cast<int>(_index)));
    if (_index >= key.values.size())
        return false;
    // Replaced only when there is a next value: after the end, _value still holds the last one,
    // unlike the name in SubkeyIterator.
    _value = makeValue(key.values[_index]);
    ++_index;
    return true;
}
