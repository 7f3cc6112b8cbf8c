/*
 * Turns node paths into key paths below the current user's profile key and keeps the settings
 * there as text or binary values. The typed methods build on get and put; byte blobs go straight
 * to the two binary helpers. The helpers in the unnamed namespace catch SLException, so a failed
 * read becomes the default or false and a failed write is dropped. The profile names are the
 * shared state, and the key path is built anew for each access, so setProfile takes effect from
 * the next one.
 */
#include "Utils/Preferences.h"

#include "Utils/Buffer.h"
#include "Utils/CRegistryKey.h"
#include "Utils/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <mutex>

using Utils::RegistryType::REG_BINARY;
using Utils::RegistryType::REG_SZ;

namespace {

// Guards the two names below, which setProfile changes together: without it a path could pair a
// new company with an old application.
std::mutex profileLock;
tstring profileCompany = L"Orvanel";
tstring profileApplication = L"Orvanel Photo Album";

// The profile functions: values of a section of the profile. Opening a
// section makes its key when it is missing, as reading always did.
CRegistryKey openSection(const tstring& section)
{
    tstring path = Preferences::getProfileKeyPath();
    // The root node's section is empty and means the profile key itself, so no separator may
    // follow it.
    if (!section.empty())
        path += L'\\' + section;
    return CRegistryKey(CRegistryKey::HKEY_CURRENT_USER).createOrOpenKey(path);
}

tstring getProfileString(const tstring& section, const tstring& name, const tstring& defaultValue)
{
    try {
        // A missing value is the common case (a fresh profile, a setting
        // never changed): answered without an exception.
        const auto value = openSection(section).tryQueryValue(name);
        // A value of another type counts as missing, so a blob under this name gives the default.
        if (!value || value->getType() != REG_SZ)
            return defaultValue;
        return value->getString();
    } catch (const Utils::Exceptions::SLException&) {
        return defaultValue;
    }
}

void writeProfileString(const tstring& section, const tstring& name, const tstring& value)
{
    try {
        openSection(section).createStringValue(name, value);
    } catch (const Utils::Exceptions::SLException&) {
        // A setting that cannot be stored is not worth stopping for.
    }
}

bool getProfileBinary(const tstring& section, const tstring& name, Utils::Buffer& out)
{
    try {
        auto value = openSection(section).tryQueryValue(name);
        if (!value || value->getType() != REG_BINARY)
            return false;
        // The buffer is first touched here, after the type check, so a missing value leaves it as
        // it was.
        out.takeOver(value->getData());
        return true;
    } catch (const Utils::Exceptions::SLException&) {
        return false;
    }
}

void writeProfileBinary(const tstring& section, const tstring& name, const Utils::Buffer& value)
{
    try {
        openSection(section).setValue(name, REG_BINARY, value.data(), value.length());
    } catch (const Utils::Exceptions::SLException&) {
        // As writeProfileString.
    }
}

} // namespace

Preferences::Batch::Batch()
    : _scope(std::make_unique<Utils::RegistryFile::BatchScope>(Utils::RegistryFile::forCurrentUser()))
{
}

Preferences::Batch::~Batch() = default;

void Preferences::setProfile(const tstring& company, const tstring& application)
{
    std::lock_guard guard(profileLock);
    profileCompany = company;
    profileApplication = application;
}

tstring Preferences::getProfileKeyPath()
{
    std::lock_guard guard(profileLock);
    return L"Software\\" + profileCompany + L'\\' + profileApplication;
}

Preferences::Preferences(const tstring& nodeAbsolutePath) : _path(nodeAbsolutePath)
{
    SL_ASSERT(nodeAbsolutePath.length() > 0 && nodeAbsolutePath[0] == '/');
}

Preferences Preferences::node(const tstring& pathName) const
{
    SL_ASSERT(pathName.length() > 0);
    SL_ASSERT(pathName.find('\\') == pathName.npos);
    if (pathName[0] == L'/')
        return Preferences(pathName);
    tstring path = _path;
    // Only the root's path already ends in "/": "/" and "Dialogs" give "/Dialogs", while
    // "/Dialogs" and "Rename" need the separator to give "/Dialogs/Rename".
    if (path.back() != L'/')
        path += L'/';
    return Preferences(path + pathName);
}

tstring Preferences::getSectionName() const
{
    // Relies on the leading "/" that the constructor asks for: "/Dialogs/Rename" gives
    // "Dialogs\Rename".
    tstring section = _path.substr(1);
    std::replace(section.begin(), section.end(), L'/', L'\\');
    return section;
}

tstring Preferences::get(const tstring& name, const tstring& defaultValue) const
{
    return getProfileString(getSectionName(), name, defaultValue);
}

void Preferences::put(const tstring& name, const tstring& value) const
{
    writeProfileString(getSectionName(), name, value);
}

bool Preferences::getBoolean(const tstring& name, bool defaultValue) const
{
    // The empty default makes a missing value look like an empty text, which matches neither word
    // below.
    const tstring text = get(name, L"");
    if (text == L"true")
        return true;
    if (text == L"false")
        return false;
    return defaultValue;
}

void Preferences::putBoolean(const tstring& name, bool value) const
{
    put(name, value ? L"true" : L"false");
}

int32_t Preferences::getInt(const tstring& name, int32_t defaultValue) const
{
    const tstring text = get(name, L"");
    if (text.empty())
        return defaultValue;
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so an earlier ERANGE would
    // spoil a good number.
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    // "12x" stops at the "x" and is refused; "abc" leaves end at the start of the text and is
    // refused too.
    const bool wholeText = end != text.c_str() && *end == L'\0';
    // 3000000000 fits a long long without ERANGE, so the 32-bit limits need a test of their own.
    if (!wholeText || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return defaultValue;
    return static_cast<int32_t>(value);
}

int32_t Preferences::getIntInRange(const tstring& name, int32_t defaultValue, int32_t minimum,
                                   int32_t maximum) const
{
    if (get(name, L"").empty()) {
        putInt(name, defaultValue);
        return defaultValue;
    }
    const int32_t value = getInt(name, defaultValue);
    // With minimum 1 and maximum 0 only the lower bound counts: 500 is kept, 0 is replaced by the
    // default.
    const bool noUpperBound = maximum < minimum;
    if (value < minimum || (!noUpperBound && value > maximum)) {
        putInt(name, defaultValue);
        return defaultValue;
    }
    return value;
}

void Preferences::putInt(const tstring& name, int32_t value) const
{
    put(name, Utils::formatted(L"%d", value));
}

int64_t Preferences::getInt64(const tstring& name, int64_t defaultValue) const
{
    if (get(name, L"").empty()) {
        putInt64(name, defaultValue);
        return defaultValue;
    }
    // Starts as the default because tryGetInt64 leaves it alone when the text is no number; its
    // result needs no check.
    int64_t value = defaultValue;
    tryGetInt64(name, value);
    return value;
}

bool Preferences::tryGetInt64(const tstring& name, int64_t& value) const
{
    const tstring text = get(name, L"");
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long long parsed = std::wcstoll(text.c_str(), &end, 10);
    const bool wholeText = end != text.c_str() && *end == L'\0';
    if (!wholeText || errno == ERANGE)
        return false;
    value = static_cast<int64_t>(parsed);
    return true;
}

int64_t Preferences::getInt64InRange(const tstring& name, int64_t defaultValue, int64_t minimum,
                                     int64_t maximum) const
{
    if (get(name, L"").empty()) {
        putInt64(name, defaultValue);
        return defaultValue;
    }
    // Unlike in getIntInRange, a maximum below the minimum has no special meaning: with 1 and 0
    // every number fails one of the two tests and is replaced.
    const int64_t value = getInt64(name, defaultValue);
    if (value < minimum || value > maximum) {
        putInt64(name, defaultValue);
        return defaultValue;
    }
    return value;
}

void Preferences::putInt64(const tstring& name, int64_t value) const
{
    put(name, Utils::formatted(L"%I64d", value));
}

bool Preferences::getByteArray(const tstring& name, Utils::Buffer& out) const
{
    return getProfileBinary(getSectionName(), name, out);
}

void Preferences::putByteArray(const tstring& name, const Utils::Buffer& value) const
{
    writeProfileBinary(getSectionName(), name, value);
}
