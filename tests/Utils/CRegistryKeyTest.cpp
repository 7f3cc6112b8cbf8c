/*
 * Checks registry keys and values that are kept in a file: opening, reading, writing, listing and
 * the errors each step reports. testKey() supplies a writable key, setBytes() stores raw bytes
 * through a key, and valueOf() builds a value without any key, so odd data can be tried both ways.
 * Failed key operations throw a SystemException carrying the call and an errno code, while a value
 * of the wrong type or size throws a RegistryException. The iterator test needs the key to be
 * empty when it starts, so it cannot share a store with values left by other tests.
 */
#include "Utils/CRegistryKey.h"
#include "Utils/RegistryException.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace Utils::RegistryType;
using Utils::Exceptions::SystemException;

namespace {

// Creates the key on first use and afterwards opens the same stored one.
CRegistryKey testKey()
{
    return CRegistryKey(CRegistryKey::HKEY_CURRENT_USER).createOrOpenKey(L"Software\\Test");
}

// Stores the bytes as given, so a test can leave out the terminator or put a zero in the middle.
void setBytes(const CRegistryKey& key, const tstring& name, uint32_t type,
              std::vector<uint8_t> bytes)
{
    key.setValue(name, type, bytes.data(), bytes.size());
}

CRegistryKey::Value valueOf(uint32_t type, std::vector<uint8_t> bytes, const tstring& name = L"V")
{
    Utils::Buffer data(bytes.size());
    // An empty Buffer has a null data pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(data.data(), bytes.data(), bytes.size());
    return CRegistryKey::Value(name, type, std::move(data));
}

} // namespace

TEST(CRegistryKey, OpeningAMissingKeyThrowsWithTheCallAndNotFound)
{
    CRegistryKey root(CRegistryKey::HKEY_CURRENT_USER);
    try {
        root.openKey(L"Software\\Nope", CRegistryKey::KEY_READ);
        FAIL() << "opened a missing key";
    } catch (const SystemException& e) {
        // The message names the call and the path as the caller wrote it, and the code is a plain
        // errno value.
        EXPECT_EQ(e.getMessage(), L"CRegistryKey.RegOpenKeyEx(Software\\Nope)");
        EXPECT_EQ(e.getErrorCode(), uint32_t(ENOENT));
    }
}

TEST(CRegistryKey, CreateOrOpenTellsWhatItDidAndNamesIgnoreCase)
{
    CRegistryKey root(CRegistryKey::HKEY_CURRENT_USER);
    uint32_t disposition = 0;
    root.createOrOpenKey(L"Software\\Orvanel\\Test", &disposition);
    EXPECT_EQ(disposition, CRegistryKey::REG_CREATED_NEW_KEY);
    // Differs from the first path only in case, so it must find the existing key and not create a
    // second one.
    const auto again = root.createOrOpenKey(L"SOFTWARE\\orvanel\\Test", &disposition);
    EXPECT_EQ(disposition, CRegistryKey::REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(again.getPath(), L"Software\\Orvanel\\Test"); // the names as first written

    again.createStringValue(L"Colour", L"blue");
    EXPECT_EQ(root.openKey(L"software\\ORVANEL\\test", CRegistryKey::KEY_READ)
                  .queryValue(L"COLOUR")
                  .getString(),
              L"blue");
    // The doubled separator leaves an empty key name in the middle of the path, which is refused.
    EXPECT_THROW(root.createOrOpenKey(L"Software\\\\Empty"), SystemException);
}

TEST(CRegistryKey, StringValuesKeepTheirUtf16FormAndTerminator)
{
    const auto key = testKey();
    // The last character lies outside the 16-bit range, so it takes two UTF-16 units; the whole
    // value is 9 units, or 18 bytes.
    const tstring text = L"Grüße \U0001F600";
    key.createStringValue(L"Text", text);
    const auto value = key.queryValue(L"Text");
    EXPECT_EQ(value.getType(), REG_SZ);
    EXPECT_EQ(value.getString(), text);
    // 6 characters, one surrogate pair and the terminating zero.
    EXPECT_EQ(value.getData().length(), (6u + 2u + 1u) * 2u);

    // The empty name is the key's default value and is written and read like a named one.
    key.createStringValue(L"", L"default");
    EXPECT_EQ(key.queryValue(L"").getString(), L"default");
    // Text without a terminator is read to its end; text stops at a zero.
    setBytes(key, L"Raw", REG_SZ, {'a', 0, 'b', 0});
    // All four bytes are text here: reading must stop at the stored length and not look for a zero
    // beyond it.
    EXPECT_EQ(key.queryValue(L"Raw").getString(), L"ab");
    setBytes(key, L"Cut", REG_SZ, {'a', 0, 0, 0, 'b', 0});
    EXPECT_EQ(key.queryValue(L"Cut").getString(), L"a");
}

TEST(CRegistryKey, ValuesSurviveInTheFileAndMissingValuesThrow)
{
    const auto key = testKey();
    setBytes(key, L"Blob", REG_BINARY, {1, 2, 3});
    EXPECT_THROW(key.queryValue(L"Missing"), SystemException);
    EXPECT_THROW(key.deleteValue(L"Missing"), SystemException);

    // A new reader of the same file, as the next run of the program.
    Utils::RegistryFile again(Utils::RegistryFile::forCurrentUser()->getPath());
    // The file layer is asked directly, with narrow names, so the result does not depend on the
    // key object that wrote the value.
    const auto* stored = Utils::RegistryFile::find(*again.read(), {"Software", "Test"});
    ASSERT_NE(stored, nullptr);
    // Stored as "Blob"; the file layer ignores case in value names too.
    ASSERT_NE(stored->findValue("blob"), nullptr);
    EXPECT_EQ(stored->findValue("blob")->data, (std::vector<uint8_t>{1, 2, 3}));

    key.deleteValue(L"Blob");
    EXPECT_THROW(key.queryValue(L"Blob"), SystemException);
}

TEST(CRegistryKey, TryQueryAnswersAMissingValueButAGoneOrUnreadableKeyStillThrows)
{
    const auto key = testKey();
    key.createStringValue(L"Here", L"yes");
    const auto found = key.tryQueryValue(L"HERE");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->getString(), L"yes");
    EXPECT_FALSE(key.tryQueryValue(L"Missing").has_value());

    // Only a missing value is an answer: a key opened without reading, or
    // one removed behind its handle, is still a failure, as for queryValue.
    const auto writeOnly = CRegistryKey(CRegistryKey::HKEY_CURRENT_USER)
                               .openKey(L"Software\\Test", CRegistryKey::KEY_WRITE);
    const auto gone = CRegistryKey(CRegistryKey::HKEY_CURRENT_USER).createOrOpenKey(L"Software\\Gone");
    // Removes the key from the file while the handle gone stays open, which then points to
    // nothing.
    Utils::RegistryFile::forCurrentUser()->modify([](Utils::RegistryFile::Key& root) {
        auto& software = *root.findSubkey("Software");
        std::erase_if(software.subkeys, [](const auto& k) { return k->name == "Gone"; });
        return true;
    });
    struct Case {
        const CRegistryKey* key;
        uint32_t error;
    };
    // Each key is read both ways, four reads in all. The write-only handle gives EACCES although
    // the value exists, and the removed key gives ENOENT.
    for (const Case& c : {Case{&writeOnly, uint32_t(EACCES)}, Case{&gone, uint32_t(ENOENT)}}) {
        for (const bool tryOnly : {true, false}) {
            try {
                if (tryOnly)
                    c.key->tryQueryValue(L"Here");
                else
                    c.key->queryValue(L"Here");
                // Does not return, unlike FAIL(), so the remaining combinations are still tried.
                ADD_FAILURE() << "read through " << c.key->getPath();
            } catch (const SystemException& e) {
                EXPECT_EQ(e.getErrorCode(), c.error) << c.key->getPath();
                // Both ways of reading report under the same call name, so the message does not
                // tell which one was used.
                EXPECT_EQ(e.getMessage(), L"queryValue.RegQueryValueEx(Here)");
            }
        }
    }
    try {
        key.queryValue(L"Missing");
        ADD_FAILURE() << "queryValue answered a missing value";
    } catch (const SystemException& e) {
        // The same code as for a removed key: a caller of queryValue() cannot tell the two apart
        // by the code alone.
        EXPECT_EQ(e.getErrorCode(), uint32_t(ENOENT));
        EXPECT_EQ(e.getMessage(), L"queryValue.RegQueryValueEx(Missing)");
    }
}

TEST(CRegistryKey, KeysOpenedForReadingRefuseWrites)
{
    // Makes sure the key exists, since openKey() throws for a missing one.
    testKey();
    const auto readOnly = CRegistryKey(CRegistryKey::HKEY_CURRENT_USER)
                              .openKey(L"Software\\Test", CRegistryKey::KEY_READ);
    try {
        readOnly.createStringValue(L"Name", L"x");
        FAIL() << "wrote through a read-only key";
    } catch (const SystemException& e) {
        EXPECT_EQ(e.getErrorCode(), uint32_t(EACCES));
        // For a failed write the message holds the value's name and also its text.
        EXPECT_EQ(e.getMessage(), L"createStringValue.RegSetValueEx(Name, x)");
    }
    // Creating a subkey counts as a write to the parent key.
    EXPECT_THROW(readOnly.createOrOpenKey(L"Sub"), SystemException);
}

TEST(CRegistryKeyValue, NumbersByTypeAndSize)
{
    // Low byte first: 0x02 + 0x01 * 256 = 258. The big-endian type below stores the same number
    // with its bytes reversed.
    EXPECT_EQ(valueOf(REG_DWORD, {0x02, 0x01, 0, 0}).getDWORD(), 258u);
    EXPECT_EQ(valueOf(REG_DWORD_BIG_ENDIAN, {0, 0, 0x01, 0x02}).getDWORD(), 258u);
    // As text the number is signed, so all bits set reads as -1.
    EXPECT_EQ(valueOf(REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}).toString(), L"-1");
    // Two bytes are too few for this type. getDWORD() throws, while toString() gives a
    // placeholder, so describing a damaged value does not fail.
    EXPECT_THROW(valueOf(REG_DWORD, {1, 2}).getDWORD(), Utils::RegistryException);
    EXPECT_EQ(valueOf(REG_DWORD, {1, 2}).toString(), L"<invalid>");
    // The size would fit, but the type alone decides: a blob is not read as a number.
    EXPECT_THROW(valueOf(REG_BINARY, {1, 0, 0, 0}).getDWORD(), Utils::RegistryException);
}

TEST(CRegistryKeyValue, WrongTypeDescribesTheValue)
{
    try {
        valueOf(REG_BINARY, {1, 0, 0, 0}, L"Shell").getString();
        FAIL() << "a blob read as text";
    } catch (const Utils::RegistryException& e) {
        // The description includes the whole value, so a log line is enough to see what was
        // stored.
        EXPECT_EQ(e.getDescription(), L"RegistryException: Invalid Type. Value = Name: Shell, "
                                      L"Type: REG_BINARY, Length: 4 bytes, Value: 01 00 00 00");
        // clone() hands over a new object that the caller must delete; the copy has to keep the
        // full description.
        std::unique_ptr<Utils::Exceptions::SLException> copy(e.clone());
        EXPECT_EQ(copy->getDescription(), e.getDescription());
    }
}

TEST(CRegistryKeyValue, Descriptions)
{
    struct Case {
        CRegistryKey::Value value;
        const wchar_t* expected;
    };
    // Covers the edges of the format: an empty name is shown as (Default), 11 bytes are cut to the
    // first 10 and "...", text appears without its terminator, and an unknown type with no data
    // still gets a line.
    const Case cases[] = {
        {valueOf(REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, L""),
         L"Name: (Default), Type: REG_QWORD, Length: 8 bytes, Value: 01 02 03 04 05 06 07 08"},
        {valueOf(REG_BINARY, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAB}, L"B"),
         L"Name: B, Type: REG_BINARY, Length: 11 bytes, Value: 00 01 02 03 04 05 06 07 08 09 ..."},
        {valueOf(REG_SZ, {'h', 0, 'i', 0, 0, 0}, L"T"),
         L"Name: T, Type: REG_SZ, Length: 6 bytes, Value: hi"},
        {valueOf(12, {}, L"X"), L"Name: X, Type: <invalid value type>, Length: 0 bytes, Value: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.describe(), c.expected);
}

TEST(CRegistryKeyValue, ExpandableTextReadsTheEnvironment)
{
    // Changes the environment of the whole test process, and nothing here restores it afterwards.
    setenv("ORVANEL_TEST_FOLDER", "/srv/photos", 1);
    unsetenv("ORVANEL_TEST_UNSET");
    // Turns text into stored form: two bytes per unit, low byte first, then a two-byte zero. 'A'
    // becomes 0x41, 0x00.
    const auto text = [](const std::u16string& s) {
        std::vector<uint8_t> bytes;
        for (char16_t c : s) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    EXPECT_EQ(valueOf(REG_EXPAND_SZ, text(u"%ORVANEL_TEST_FOLDER%/2024")).getString(),
              L"/srv/photos/2024");
    // An unset variable stays as written, and so does a lone percent sign. Pairing the signs
    // strictly two by two would join the one after 50 with the one that opens the next name, shift
    // all later pairs and leave the folder unexpanded.
    EXPECT_EQ(valueOf(REG_EXPAND_SZ, text(u"50% %ORVANEL_TEST_UNSET% %ORVANEL_TEST_FOLDER%"))
                  .getString(),
              L"50% %ORVANEL_TEST_UNSET% /srv/photos");
    // Plain text is never expanded.
    EXPECT_EQ(valueOf(REG_SZ, text(u"%ORVANEL_TEST_FOLDER%")).getString(), L"%ORVANEL_TEST_FOLDER%");
}

TEST(CRegistryKey, IteratorsListSubkeysAlphabeticallyAndValuesInOrder)
{
    const auto key = testKey();
    // An iterator starts before the first entry, so next() must be called before getName(), and on
    // an empty key it returns false at once.
    EXPECT_FALSE(key.getSubkeyIterator().next());
    EXPECT_FALSE(key.getValueIterator().next());

    // Created out of order, so the sorted list expected below cannot come from the order of
    // creation.
    for (const wchar_t* name : {L"gamma", L"Alpha", L"beta"})
        key.createOrOpenKey(name);
    key.createOrOpenKey(L"beta").createStringValue(L"Inside", L"yes");
    // Each value holds its own name as text, which lets the loop below check that names and data
    // stay paired.
    for (const wchar_t* name : {L"Zed", L"Ann", L"Moe"})
        key.createStringValue(name, name);

    std::vector<tstring> subkeys;
    auto it = key.getSubkeyIterator();
    while (it.next()) {
        subkeys.push_back(it.getName());
        if (it.getName() == L"beta") {
            // Opens the subkey the iterator stands on; the value inside proves it is beta and not
            // a neighbour.
            EXPECT_EQ(it.openCurrentKey(CRegistryKey::KEY_READ).queryValue(L"Inside").getString(),
                      L"yes");
        }
    }
    EXPECT_EQ(subkeys, (std::vector<tstring>{L"Alpha", L"beta", L"gamma"}));

    std::vector<tstring> values;
    auto vit = key.getValueIterator();
    while (vit.next()) {
        values.push_back(vit.getName());
        EXPECT_EQ(vit.getValue().getString(), vit.getName());
    }
    // Values keep the order they were created in; sorted, Ann would come first.
    EXPECT_EQ(values, (std::vector<tstring>{L"Zed", L"Ann", L"Moe"}));
}
