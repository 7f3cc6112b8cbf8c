// The images' searched texts in memory find exactly what the catalogue's
// LIKE finds, and keep every image's texts through edits, removals and the
// reuse and compaction of their room.
#include "Data/Image.h"
#include "Data/ImageSearchTexts.h"
#include "Platform/Database/UnicodeLike.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Data::ImageSearchTexts;

std::string likePattern(const std::string& text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

ImageSearchTexts::Query textQuery(const std::string& text)
{
    ImageSearchTexts::Query query;
    query.needle = Platform::Database::foldedContainedText(text);
    return query;
}

std::vector<int32_t> find(const ImageSearchTexts& texts, const ImageSearchTexts::Query& query)
{
    std::vector<int32_t> ids;
    texts.find(query, ids);
    return ids;
}

TEST(ImageSearchTexts, FindsWhatTheCataloguesLikeFinds)
{
    // Texts of every kind, each an image's description; needles of every
    // kind against all of them.
    const std::vector<std::string> stored = {
        "Summer at the BEACH",
        "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris",           // "Été à Paris"
        "\xC3\x89T\xC3\x89.jpg",                       // "ÉTÉ.jpg"
        "Stra\xC3\x9F" "e",                            // "Straße"
        "\xE2\x84\xAA" "elvin",                        // Kelvin sign, folds to "k"
        "\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3", // Greek capitals
        "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C",   // "Жизнь"
        "\xEF\xBB\xBF" "Bom first",                    // a byte-order mark first
        "broken \xC3 utf-8 \xFF here",                 // not UTF-8
        "50% off_now \\ back",
        "\xF0\x9F\x93\xB7 camera",                     // beyond the first plane
        "",
    };
    ImageSearchTexts texts;
    for (size_t i = 0; i < stored.size(); ++i)
        texts.add({int32_t(i + 1), 0, Data::INVALID_ID, stored[i], "", ""});
    const std::vector<std::string> needles = {
        "beach", "BEACH", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "STRASSE", "stra\xC3\x9F",
        "kelvin", "K", "\xCF\x83\xCE\xB9\xCF\x83", "\xCF\x82", "\xD0\xB6\xD0\xB8\xD0\xB7",
        "bom", "\xEF\xBB\xBF", "broken", "\xEF\xBF\xBD", "50%", "%", "_", "\\ b", "f_n",
        "\xF0\x9F\x93\xB7", " ", "e", "nothing",
    };
    for (const std::string& needle : needles) {
        std::vector<int32_t> expected;
        for (size_t i = 0; i < stored.size(); ++i) {
            if (Platform::Database::unicodeLike(likePattern(needle), stored[i], U'\\'))
                expected.push_back(int32_t(i + 1));
        }
        EXPECT_EQ(find(texts, textQuery(needle)), expected) << needle;
    }
}

TEST(ImageSearchTexts, AMatchStaysInsideOneTextOfTheAskedKind)
{
    ImageSearchTexts texts;
    texts.add({1, 0, 10, "red", "blue", "GREEN.JPG"});
    texts.add({2, 0, 11, "", "", "red blue"});
    struct Case {
        const char* needle;
        bool descriptions, names;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"redblue", true, true, {}},   {"red", true, false, {1}},  {"blue", false, true, {2}},
        {"green", true, false, {}},    {"green", false, true, {1}}, {"d b", true, true, {2}},
        {"e", false, false, {}},
    };
    for (const Case& c : cases) {
        ImageSearchTexts::Query query = textQuery(c.needle);
        query.inDescriptionsAndNotes = c.descriptions;
        query.inFilenames = c.names;
        EXPECT_EQ(find(texts, query), c.expected) << c.needle;
    }
    // Dates are a closed range; the other tests are the caller's.
    ImageSearchTexts::Query dates;
    dates.byDate = true;
    dates.dateFrom = 0;
    dates.dateTo = 0;
    EXPECT_EQ(find(texts, dates), (std::vector<int32_t>{1, 2}));
    dates.accepts = [](int32_t id) { return id == 2; };
    EXPECT_EQ(find(texts, dates), std::vector<int32_t>{2});
    ImageSearchTexts::Query tagged = textQuery("purple");
    tagged.matchesTextAnyway = [](int32_t id) { return id == 1; };
    EXPECT_EQ(find(texts, tagged), std::vector<int32_t>{1});
}

// Many edits and removals: each live image keeps its own texts as written,
// through the reuse of free placed and the compaction of the buffer.
TEST(ImageSearchTexts, EditsAndRemovalsKeepEveryImagesOwnTexts)
{
    ImageSearchTexts texts;
    auto row = [](int32_t id, int round, std::string (&utf8)[3]) {
        Data::Image image;
        image.imageID = id;
        image.timeCreated = round;
        image.activeFileID = id * 10;
        image.description = L"Image " + std::to_wstring(id) + L" round " + std::to_wstring(round)
                          + std::wstring(200, L'x');
        image.note = round % 2 ? L"\u00C9t\u00E9" : L"";
        image.lastFilename = L"IMG_" + std::to_wstring(id) + L".JPG";
        return ImageSearchTexts::rowOf(image, utf8);
    };
    constexpr int NUM = 2000;
    std::vector<ImageSearchTexts::Slot> placed;
    std::vector<int> rounds(NUM + 1, 0);
    std::string utf8[3];
    for (int32_t id = 1; id <= NUM; ++id)
        placed.push_back(texts.add(row(id, 0, utf8)));
    // Enough rewrites to leave more than half the buffer unused, often.
    for (int round = 1; round <= 8; ++round) {
        for (int32_t id = 1; id <= NUM; ++id) {
            if (id % 7 == round % 7)
                continue;
            texts.replace(placed[size_t(id - 1)], row(id, round, utf8));
            rounds[size_t(id)] = round;
        }
    }
    for (int32_t id = 3; id <= NUM; id += 3)
        texts.remove(placed[size_t(id - 1)]);
    // Removed placed are taken again by new images.
    for (int32_t id = NUM + 1; id <= NUM + 10; ++id) {
        placed.push_back(texts.add(row(id, 0, utf8)));
        rounds.push_back(0);
    }
    for (int32_t id = 1; id <= NUM + 10; ++id) {
        if (id <= NUM && id % 3 == 0)
            continue;
        Data::Image image;
        texts.fillImage(placed[size_t(id - 1)], image);
        std::string expected[3];
        row(id, rounds[size_t(id)], expected);
        ASSERT_EQ(image.imageID, id);
        EXPECT_EQ(image.timeCreated, rounds[size_t(id)]);
        EXPECT_EQ(image.activeFileID, id * 10);
        EXPECT_EQ(Utils::toUtf8(image.description), expected[0]);
        EXPECT_EQ(Utils::toUtf8(image.note), expected[1]);
        EXPECT_EQ(Utils::toUtf8(image.lastFilename), expected[2]);
        EXPECT_EQ(texts.foldedText(placed[size_t(id - 1)], 2), "img_" + std::to_string(id) + ".jpg");
    }
    EXPECT_EQ(find(texts, textQuery("IMG_1998.jpg")), std::vector<int32_t>{});
    EXPECT_EQ(find(texts, textQuery("IMG_1997.jpg")), std::vector<int32_t>{1997});
    EXPECT_EQ(find(texts, textQuery("img_2005")), std::vector<int32_t>{2005});
}

} // namespace
