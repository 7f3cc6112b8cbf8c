// Ordering displayed items: keys, directions, notes kept beside the images
// they precede, subsections last and ties in their former order.
#include "Data/Sorter.h"

#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Data::Sorter;

// Items written as "<label>:<kind><value>": kind i (image, with the value
// as the key's value), n (note), s (subsection, value as its name or date).
// The label identifies the item in the result.
struct Spec {
    std::string label;
    char kind;
    std::wstring text;  // name or file name
    // One number serves as size, time or a subsection's date, whichever the key reads; left out it
    // is 0, which as a time means unknown.
    int64_t number = 0; // size or time
};

// The key shapes only the image items. Notes take no value, and subsections get name and date
// whatever the key, so the sort itself has to pick the one it needs.
std::vector<Sorter::SortItem> build(const std::vector<Spec>& specs, int32_t key)
{
    std::vector<Sorter::SortItem> items;
    for (size_t n = 0; n < specs.size(); ++n) {
        const Spec& spec = specs[n];
        Sorter::SortItem item;
        switch (spec.kind) {
        case 'i':
            // The number goes in both as a 32-bit and as a 64-bit value, so a case need not say
            // whether it is a size or a time. It has to fit int32_t, as 2000000000 does.
            Sorter::fillFileSortItem(item, spec.text, int32_t(spec.number), spec.number, key);
            break;
        case 'n':
            Sorter::fillNoteSortItem(item);
            break;
        case 's':
            // A subsection's own keys, as the album fills them.
            item.kind = Sorter::KIND_SUBSECTION;
            item.name = spec.text;
            item.created = spec.number;
            break;
        }
        // The place in specs travels with the item through the sort; order() turns it back into a
        // label.
        item.itemRef = intptr_t(n);
        items.push_back(item);
    }
    return items;
}

// Builds the items afresh and reads the labels back through itemRef, so an item lost or doubled by
// the sort shows up as well as one put in the wrong place.
std::vector<std::string> order(const std::vector<Spec>& specs, int32_t key, bool ascending,
                               bool notesFollowImages)
{
    std::vector<Sorter::SortItem> items = build(specs, key);
    // Images were filled for this same key; sorting by another would compare values that were not
    // filled for it.
    Sorter::sortItems(items, key, ascending, notesFollowImages);
    std::vector<std::string> labels;
    for (const Sorter::SortItem& item : items)
        labels.push_back(specs[size_t(item.itemRef)].label);
    return labels;
}

using Labels = std::vector<std::string>;

TEST(Sorter, AlbumNotesStayBesideTheImageThatFollowsThem)
{
    // A note before "b", a note at the end, a subsection in the middle.
    const std::vector<Spec> page = {
        {"c", 'i', L"c.jpg"}, {"note-b", 'n', L""}, {"b", 'i', L"B.jpg"},
        {"sub", 's', L"A section"}, {"a", 'i', L"a.jpg"}, {"last-note", 'n', L""},
    };
    // note-b stands before B.jpg in the page and stays before it in both directions. last-note has
    // no image after it, so it ends up behind the images, yet still before the subsection. B.jpg
    // falls between a and c because case is ignored.
    EXPECT_EQ(order(page, Sorter::SORT_FILENAME, true, true),
              (Labels{"a", "note-b", "b", "c", "last-note", "sub"}));
    EXPECT_EQ(order(page, Sorter::SORT_FILENAME, false, true),
              (Labels{"c", "note-b", "b", "a", "last-note", "sub"}));
    // The search results and the file browser: every note after the images.
    EXPECT_EQ(order(page, Sorter::SORT_FILENAME, true, false),
              (Labels{"a", "b", "c", "note-b", "last-note", "sub"}));
}

TEST(Sorter, KeysAndDirections)
{
    struct Case {
        const char* what;
        std::vector<Spec> items;
        int32_t key;
        bool ascending;
        Labels expected;
    };
    // Ties show why descending is not simply the ascending list turned round: same.jpg and
    // SAME.jpg are equal, so descending gives z, x, y, where a reversal would give z, y, x. A time
    // of 0 counts as the latest: ascending gives 1000, 2000000000, 0.
    const Case cases[] = {
        {"names differing only in case keep their order",
         {{"x", 'i', L"Photo.jpg"}, {"y", 'i', L"photo.JPG"}, {"z", 'i', L"apple.jpg"}},
         Sorter::SORT_FILENAME, true, {"z", "x", "y"}},
        {"ties keep their order descending too",
         {{"x", 'i', L"same.jpg"}, {"y", 'i', L"SAME.jpg"}, {"z", 'i', L"zz.jpg"}},
         Sorter::SORT_FILENAME, false, {"z", "x", "y"}},
        {"unknown types after the known ones",
         {{"txt", 'i', L"a.txt"}, {"png", 'i', L"b.png"}, {"jpg", 'i', L"c.jpeg"},
          {"jpg2", 'i', L"d.JPG"}},
         Sorter::SORT_FILE_TYPE, true, {"jpg", "jpg2", "png", "txt"}},
        {"sizes",
         {{"big", 'i', L"a", 3000}, {"small", 'i', L"b", 10}, {"mid", 'i', L"c", 200}},
         Sorter::SORT_FILE_SIZE, false, {"big", "mid", "small"}},
        {"an unknown modified time is later than any ascending",
         {{"none", 'i', L"a", 0}, {"new", 'i', L"b", 2000000000}, {"old", 'i', L"c", 1000}},
         Sorter::SORT_DATE_MODIFIED, true, {"old", "new", "none"}},
        {"and first descending",
         {{"none", 'i', L"a", 0}, {"new", 'i', L"b", 2000000000}, {"old", 'i', L"c", 1000}},
         Sorter::SORT_DATE_MODIFIED, false, {"none", "new", "old"}},
        {"subsections last, among themselves by name",
         {{"s-b", 's', L"beta"}, {"img", 'i', L"z.jpg"}, {"s-a", 's', L"Alpha"}},
         Sorter::SORT_FILENAME, true, {"img", "s-a", "s-b"}},
        {"subsections keep their order for keys they have no value of",
         {{"s-b", 's', L"beta"}, {"img", 'i', L"z.jpg", 5}, {"s-a", 's', L"Alpha"}},
         Sorter::SORT_FILE_SIZE, false, {"img", "s-b", "s-a"}},
        {"an empty list", {}, Sorter::SORT_FILENAME, true, {}},
        {"one item", {{"only", 'n', L""}}, Sorter::SORT_FILE_SIZE, true, {"only"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(order(c.items, c.key, c.ascending, true), c.expected) << c.what;
}

TEST(Sorter, FileTypesGoInTheOrderOfTheirNames)
{
    struct Case {
        const char* what;
        std::vector<Spec> items;
        bool ascending;
        Labels expected;
    };
    // jpe and JPG are one type, as are TIF and tiff, so each pair keeps its listed order in both
    // directions. Files of unknown type, with or without an extension, form one group that is not
    // sorted within: txt, noextension and zip stay as listed.
    const Case cases[] = {
        {"by the type, whatever the extension's letter case; one type keeps its order",
         {{"tif", 'i', L"a.TIF"}, {"png", 'i', L"b.png"}, {"cr2", 'i', L"c.cr2"}, {"jpe", 'i', L"d.jpe"},
          {"JPG", 'i', L"e.JPG"}, {"tiff", 'i', L"f.tiff"}, {"crw", 'i', L"g.CRW"}, {"bmp", 'i', L"h.bmp"}},
         true, {"bmp", "cr2", "crw", "jpe", "JPG", "png", "tif", "tiff"}},
        {"descending: the types reversed, one type still in its order",
         {{"jpg", 'i', L"a.jpg"}, {"png", 'i', L"b.png"}, {"jpeg", 'i', L"c.jpeg"}, {"dng", 'i', L"d.dng"}},
         false, {"png", "jpg", "jpeg", "dng"}},
        {"unknown types after the known ones, whatever their names",
         {{"txt", 'i', L"a.txt"}, {"none", 'i', L"noextension"}, {"zip", 'i', L"b.zip"}, {"raw", 'i', L"c.raw"}},
         true, {"raw", "txt", "none", "zip"}},
        {"and before them descending",
         {{"txt", 'i', L"a.txt"}, {"gif", 'i', L"b.gif"}, {"psd", 'i', L"c.psd"}},
         false, {"txt", "psd", "gif"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(order(c.items, Sorter::SORT_FILE_TYPE, c.ascending, false), c.expected) << c.what;
}

TEST(Sorter, TypeNamesCompareWithoutCaseAndWithNumbersByValue)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        // The exact result, not just its sign: the checks compare for equality with -1, 0 or 1.
        int expected;
    };
    // CR2 goes before CR10 because 2 is less than 10, though character by character "1" would come
    // first. A digit goes before a letter, as in CR2 and CRW, and a name that begins a longer one
    // goes before it.
    const Case cases[] = {
        {L"JPEG", L"jpeg", 0},
        {L"CR2", L"CR10", -1},
        {L"CR10", L"cr9", 1},
        {L"CR2", L"CRW", -1},
        {L"MPEG-4", L"mpeg-4 part 2", -1},
        {L"Type 007", L"type 7", -1}, // equal numbers: the zeros decide, never a tie
        {L"BMP", L"GIF", -1},
        {L"", L"A", -1},
        {L"ÉCRAN", L"écran", 0},
    };
    // Each pair is also compared the other way round and must give the negated result; a
    // comparison that said -1 both ways could not put a list in a definite order.
    for (const Case& c : cases) {
        EXPECT_EQ(Sorter::compareTypeNames(c.a, c.b), c.expected) << std::wstring(c.a) << L" / " << c.b;
        EXPECT_EQ(Sorter::compareTypeNames(c.b, c.a), -c.expected) << std::wstring(c.b) << L" / " << c.a;
    }
}

TEST(Sorter, KeysOutsideTheRangeAreRefused)
{
    Sorter::SortItem item;
    // A subsection has a creation date to sort by, but a file item cannot be filled for that key.
    EXPECT_THROW(Sorter::fillFileSortItem(item, L"a.jpg", 1, 1, Sorter::SORT_DATE_CREATED),
                 Utils::Exceptions::AssertException);
    // Two items, so that there is something to order and the refusal cannot depend on an empty
    // list.
    std::vector<Sorter::SortItem> items(2);
    EXPECT_THROW(Sorter::sortItems(items, 5, true, true), Utils::Exceptions::AssertException);
}

TEST(Sorter, LongNamesAreCut)
{
    Sorter::SortItem item;
    Sorter::fillFileSortItem(item, std::wstring(400, L'n'), 0, 0, Sorter::SORT_FILENAME);
    // The name is cut to exactly MAX_NAME characters, without an exception. The 400 given here has
    // to stay above that limit for the test to mean something.
    EXPECT_EQ(item.name.size(), Sorter::MAX_NAME);
    EXPECT_EQ(Sorter::fileFormatOf(L"x.TIFF"), Sorter::fileFormatOf(L"y.tif"));
    // 0 is the format of a name without extension. It is not a place in the order: sorted by type
    // ascending, such a file comes after the known types.
    EXPECT_EQ(Sorter::fileFormatOf(L"noextension"), 0);
}

} // namespace
