/*
 * Writes preferences through nodes and then looks at the registry through CRegistryKey, so a test
 * sees both what a getter answers and what is really stored. storedValue and storedText are that
 * second view; they bypass the getters, some of which write a default back while reading. The
 * table tests put a text, read it with a typed getter and compare the stored text afterwards. Rows
 * for a missing value count on nothing being stored under that name yet.
 */
#include "Utils/Buffer.h"
#include "Utils/CRegistryKey.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using Utils::Exceptions::AssertException;
using Utils::Exceptions::SystemException;

namespace {

// The registry value behind a preference, or nullopt when there is none.
std::optional<CRegistryKey::Value> storedValue(const tstring& section, const tstring& name)
{
    // A missing key, a missing value and whatever else raises a SystemException here all come back
    // as nullopt, so a caller cannot tell them apart.
    try {
        return CRegistryKey(CRegistryKey::HKEY_CURRENT_USER)
            .openKey(Preferences::getProfileKeyPath() + (section.empty() ? L"" : L"\\" + section),
                     CRegistryKey::KEY_READ)
            .queryValue(name);
    } catch (const SystemException&) {
        return std::nullopt;
    }
}

std::optional<tstring> storedText(const tstring& section, const tstring& name)
{
    const auto value = storedValue(section, name);
    if (!value)
        return std::nullopt;
    // A value of another type fails the test here without ending it, and the code goes on to
    // getString.
    EXPECT_EQ(value->getType(), Utils::RegistryType::REG_SZ);
    return value->getString();
}

} // namespace

TEST(Preferences, NodePathsAndSections)
{
    struct Case {
        tstring from;
        tstring path;
        tstring expectedPath;
        tstring expectedSection;
    };
    // An absolute path replaces the starting node: /Dialogs with /UI gives /UI. A relative one is
    // appended with a single slash, whether or not the start ends in one, and `..` is kept as a
    // plain name. The section is the path without its leading slash, with backslashes between the
    // parts.
    const Case cases[] = {
        {L"/", L"Log", L"/Log", L"Log"},
        {L"/Dialogs", L"Rename", L"/Dialogs/Rename", L"Dialogs\\Rename"},
        {L"/Dialogs/", L"Rename", L"/Dialogs/Rename", L"Dialogs\\Rename"},
        {L"/Dialogs", L"/UI", L"/UI", L"UI"},
        {L"/", L"Dialogs/Rename", L"/Dialogs/Rename", L"Dialogs\\Rename"},
        {L"/A", L"../B", L"/A/../B", L"A\\..\\B"},
    };
    for (const auto& c : cases) {
        const auto node = Preferences(c.from).node(c.path);
        EXPECT_EQ(node.getPath(), c.expectedPath) << c.from << L" + " << c.path;
        EXPECT_EQ(node.getSectionName(), c.expectedSection);
    }
    EXPECT_EQ(Preferences::root().getSectionName(), L"");
}

TEST(Preferences, MalformedPathsFailTheCheck)
{
    // A constructor path must begin with a slash. node() takes relative paths too, but neither an
    // empty one nor one with a backslash, which is the separator in section names.
    EXPECT_THROW(Preferences(L""), AssertException);
    EXPECT_THROW(Preferences(L"Log"), AssertException);
    EXPECT_THROW(Preferences::root().node(L""), AssertException);
    EXPECT_THROW(Preferences::root().node(L"A\\B"), AssertException);
}

TEST(Preferences, ValuesAreStoredAsTextUnderTheProfile)
{
    const auto node = Preferences::root().node(L"Dialogs/Rename");
    node.putInt(L"Count", -5);
    node.putBoolean(L"Flag", true);
    node.put(L"Name", L"Émile");
    // Numbers and booleans land as REG_SZ text; storedText checks the type along with the content.
    EXPECT_EQ(storedText(L"Dialogs\\Rename", L"Count"), L"-5");
    EXPECT_EQ(storedText(L"Dialogs\\Rename", L"Flag"), L"true");
    EXPECT_EQ(node.get(L"Name", L"x"), L"Émile");
    EXPECT_EQ(Preferences::getProfileKeyPath(), L"Software\\Orvanel\\Orvanel Photo Album");

    // The root's values live in the application key itself.
    Preferences::root().put(L"Top", L"1");
    EXPECT_EQ(storedText(L"", L"Top").value_or(L"?"), L"1");
}

TEST(Preferences, ReadingAMissingNodeGivesTheDefaultAndMakesItsKey)
{
    const auto node = Preferences::root().node(L"Fresh/Node");
    EXPECT_EQ(node.get(L"Missing", L"dflt"), L"dflt");
    // openKey would throw for a missing key, so this shows that node() and get() made it without
    // any put. The value itself stays absent.
    EXPECT_NO_THROW(CRegistryKey(CRegistryKey::HKEY_CURRENT_USER)
                        .openKey(Preferences::getProfileKeyPath() + L"\\Fresh\\Node",
                                 CRegistryKey::KEY_READ));
    EXPECT_FALSE(storedValue(L"Fresh\\Node", L"Missing"));
}

TEST(Preferences, IntegersReadOnlyWholeDecimalTexts)
{
    struct Case {
        const wchar_t* stored;
        int32_t expected;
    };
    // None of the stored texts reads as 77, so this result can only be the default.
    const int32_t D = 77;
    // A leading blank and a sign are accepted, but nothing may follow the digits, not even a
    // blank. The limits are exact: 2147483647 is read, while 2147483648 is one too many and gives
    // the default, not a wrapped or clamped number.
    const Case cases[] = {
        {L" 42", 42},          {L"+7", 7},           {L"-12", -12},
        {L"42abc", D},         {L"0x10", D},         {L"", D},
        {L"42 ", D},           {L" ", D},            {L"-", D},
        {L"2147483647", INT32_MAX}, {L"-2147483648", INT32_MIN},
        {L"2147483648", D},    {L"-2147483649", D},  {L"99999999999999999999", D},
    };
    const auto node = Preferences::root().node(L"Ints");
    for (const auto& c : cases) {
        node.put(L"Value", c.stored);
        EXPECT_EQ(node.getInt(L"Value", D), c.expected) << L"stored: '" << c.stored << L"'";
        EXPECT_EQ(storedText(L"Ints", L"Value"), c.stored) << "getInt wrote back";
    }
    // Unlike getIntInRange and getInt64, getInt does not store the default for a missing value.
    EXPECT_EQ(node.getInt(L"Missing", D), D);
    EXPECT_FALSE(storedValue(L"Ints", L"Missing"));
}

TEST(Preferences, ExtremeIntegersRoundTrip)
{
    const auto node = Preferences::root().node(L"Ints");
    for (int32_t v : {INT32_MAX, INT32_MIN, 0, -1}) {
        node.putInt(L"V", v);
        // The default 5 is not among the values, so a failed read cannot pass.
        EXPECT_EQ(node.getInt(L"V", 5), v);
        // With the widest possible bounds the range check must let both extremes through.
        EXPECT_EQ(node.getIntInRange(L"V", 5, INT32_MIN, INT32_MAX), v);
    }
}

TEST(Preferences, IntegersOutOfRangeAreReplacedByTheDefault)
{
    struct Case {
        std::optional<tstring> stored; // nullopt: missing
        int32_t expected;
        std::optional<tstring> storedAfter;
    };
    // What is stored afterwards depends on why the default was used: a missing, empty or
    // out-of-range value is overwritten with 120, while text that is no number stays. 59 is one
    // below the minimum and becomes 120; 60 and 240 are the bounds themselves and are kept.
    const Case cases[] = {
        {std::nullopt, 120, L"120"}, {L"300", 120, L"120"},   {L"59", 120, L"120"},
        {L"letters", 120, L"letters"}, {L"240", 240, L"240"}, {L"60", 60, L"60"},
        {L"", 120, L"120"},
    };
    const auto node = Preferences::root().node(L"Range");
    int n = 0;
    for (const auto& c : cases) {
        const tstring name = L"V" + std::to_wstring(n++);
        if (c.stored)
            node.put(name, *c.stored);
        EXPECT_EQ(node.getIntInRange(name, 120, 60, 240), c.expected) << name;
        EXPECT_EQ(storedText(L"Range", name), c.storedAfter) << name;
    }
    // A maximum below the minimum: no upper bound.
    node.putInt(L"Big", 99999);
    EXPECT_EQ(node.getIntInRange(L"Big", 3, 0, -1), 99999);
    node.putInt(L"Neg", -1);
    // The minimum still holds: -1 is below 0, so 3 is returned and also written back.
    EXPECT_EQ(node.getIntInRange(L"Neg", 3, 0, -1), 3);
    EXPECT_EQ(storedText(L"Range", L"Neg"), L"3");
}

TEST(Preferences, SixtyFourBitIntegersKeepTheirHighBits)
{
    struct Case {
        std::optional<tstring> stored; // nullopt: missing
        int64_t expected;
        std::optional<tstring> storedAfter;
    };
    // 2208988800 is 2040-01-01, past the end of 32-bit times.
    const Case cases[] = {
        {std::nullopt, 7, L"7"},
        {L"2208988800", 2208988800LL, L"2208988800"},
        {L"-9223372036854775808", INT64_MIN, L"-9223372036854775808"},
        {L"99999999999999999999", 7, L"99999999999999999999"},
        {L"12x", 7, L"12x"},
    };
    const auto node = Preferences::root().node(L"Wide");
    int n = 0;
    for (const auto& c : cases) {
        const tstring name = L"V" + std::to_wstring(n++);
        if (c.stored)
            node.put(name, *c.stored);
        // A missing value is written back as 7, but unreadable texts stay as they are.
        // 99999999999999999999 is beyond INT64_MAX and counts as unreadable, while INT64_MIN still
        // parses.
        EXPECT_EQ(node.getInt64(name, 7), c.expected) << name;
        EXPECT_EQ(storedText(L"Wide", name), c.storedAfter) << name;
    }
    node.putInt64(L"Max", INT64_MAX);
    EXPECT_EQ(node.getInt64(L"Max", 0), INT64_MAX);
}

TEST(Preferences, SixtyFourBitIntegersInRangeAreCheckedBeyond2038)
{
    struct Case {
        std::optional<tstring> stored; // nullopt: missing
        int64_t expected;
        std::optional<tstring> storedAfter;
    };
    // The range is 0 to a "now" in 2040; 2177452800 is 2039-01-01.
    const int64_t now = 2208988800LL;
    // 2177452800 lies above INT32_MAX, so a read cut to 32 bits would fail here. 2208988801 is one
    // past the upper bound and is replaced by 0, both in the answer and in the store; "soon" also
    // answers 0 but stays stored.
    const Case cases[] = {
        {std::nullopt, 0, L"0"},
        {L"2177452800", 2177452800LL, L"2177452800"},
        {L"1700000000", 1700000000, L"1700000000"}, // written as a 32-bit value
        {L"2208988801", 0, L"0"},                   // later than now
        {L"-5", 0, L"0"},
        {L"soon", 0, L"soon"},
    };
    const auto node = Preferences::root().node(L"WideRange");
    int n = 0;
    for (const auto& c : cases) {
        const tstring name = L"V" + std::to_wstring(n++);
        if (c.stored)
            node.put(name, *c.stored);
        EXPECT_EQ(node.getInt64InRange(name, 0, 0, now), c.expected) << name;
        EXPECT_EQ(storedText(L"WideRange", name), c.storedAfter) << name;
    }
}

TEST(Preferences, BooleansAreExactlyTrueOrFalse)
{
    struct Case {
        std::optional<tstring> stored;
        bool defaultValue;
        bool expected;
    };
    // Only the exact lower-case words count. Both are paired with the opposite default, so a
    // getter that ignored the store would fail; the other spellings must give their default, as
    // FALSE does with true.
    const Case cases[] = {
        {L"true", false, true}, {L"false", true, false}, {L"True", false, false},
        {L"1", false, false},   {L"FALSE", true, true},  {std::nullopt, true, true},
    };
    const auto node = Preferences::root().node(L"Bools");
    int n = 0;
    for (const auto& c : cases) {
        // Without a name of its own the last row, which stores nothing, would find the FALSE left
        // by the row before.
        const tstring name = L"B" + std::to_wstring(n++);
        if (c.stored)
            node.put(name, *c.stored);
        EXPECT_EQ(node.getBoolean(name, c.defaultValue), c.expected) << name;
        // Comparing with c.stored covers the missing row too: after the read there must still be
        // no value.
        EXPECT_EQ(storedText(L"Bools", name), c.stored) << "getBoolean wrote back";
    }
}

TEST(Preferences, ByteArrays)
{
    const auto node = Preferences::root().node(L"Blobs");
    Utils::Buffer out(3);
    // The buffer starts with known bytes to show that a failed read leaves the caller's content
    // and length alone.
    std::memcpy(out.data(), "old", 3);
    EXPECT_FALSE(node.getByteArray(L"Missing", out));
    ASSERT_EQ(out.length(), 3u);
    EXPECT_EQ(std::memcmp(out.data(), "old", 3), 0);

    node.putByteArray(L"Empty", Utils::Buffer());
    // An empty blob is a stored value, not a missing one: the answer is true and the buffer's
    // three old bytes are gone.
    EXPECT_TRUE(node.getByteArray(L"Empty", out));
    EXPECT_EQ(out.length(), 0u);
    EXPECT_EQ(storedValue(L"Blobs", L"Empty")->getType(), Utils::RegistryType::REG_BINARY);

    // i * 7 cut to 8 bits runs through all 256 byte values, zero included, before it repeats at i
    // = 256. With 300 bytes, any value that storing or reading changes shows up.
    Utils::Buffer bytes(300);
    for (size_t i = 0; i < 300; ++i)
        bytes.data()[i] = static_cast<uint8_t>(i * 7);
    node.putByteArray(L"Layout", bytes);
    Utils::Buffer back;
    ASSERT_TRUE(node.getByteArray(L"Layout", back));
    ASSERT_EQ(back.length(), 300u);
    EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 300), 0);

    // A text is no blob, and a blob is no text.
    node.put(L"Text", L"abc");
    EXPECT_FALSE(node.getByteArray(L"Text", out));
    EXPECT_EQ(node.get(L"Layout", L"dflt"), L"dflt");
}
