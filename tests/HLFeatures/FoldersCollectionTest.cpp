/*
 * Checks a collection of ticked and unticked folders, and the path comparison it rests on, without
 * touching the disk. Short step strings are replayed into a collection, which is read back as
 * sorted entries, selected roots and answers to queries about single paths. A table drives most of
 * this through one parameterized test; the separate tests cover path distances, explicit selection
 * and the text dump. Steps are applied in the order written, so a later tick or untick acts on
 * what the earlier ones left.
 */
#include "HLFeatures/FoldersCollection.h"
#include "HLFeatures/PathFolder.h"
#include "Utils/Exceptions.h"
#include "Utils/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;

// "+/p" ticks /p, "-/p" unticks it.
FoldersCollection applySteps(const std::vector<std::string>& steps)
{
    FoldersCollection collection;
    for (const std::string& step : steps) {
        // The first character is the sign and the rest is the path: "-/p/x" gives "/p/x". Any sign
        // other than '+' unticks, so a step must not be empty or lack its sign.
        const PathFolder folder(step.substr(1));
        if (step[0] == '+')
            collection.selectFolder(folder);
        else
            collection.blockFolder(folder);
    }
    return collection;
}

// The entries, ancestors first, as "+path" and "-path".
Paths entriesOf(const FoldersCollection& collection)
{
    // The entries are read from a sorted copy, so the expected lists do not depend on the order of
    // the steps.
    FoldersCollection sorted;
    collection.getSortedCopy(sorted);
    Paths out;
    for (const auto& entry : sorted.getEntries())
        out.push_back((entry.state == FoldersCollection::SELECTED ? "+" : "-") +
                      entry.folder->getPath().string());
    return out;
}

// The entries and roots are compared whole, so an empty list there demands an empty result. An
// empty list in the last three fields only means that nothing is queried.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    Paths entries;
    Paths roots;
    Paths selected;
    Paths notSelected;
    Paths withSelectedBelow;
};

// In PrefixTraps a space sorts before '/' and '/' before 'b', hence "/a b", "/a", "/a/x", "/ab".
// In LexicalForms the entries keep their text as typed, yet "/p/x/./y/../z" has to act as
// "/p/x/z": that folder is unticked while "/p/x/y" stays selected.
const Case cases[] = {
    {"TickUntickTickBelow",
     {"+/p", "-/p/Private", "+/p/Private/Best"},
     {"+/p", "-/p/Private", "+/p/Private/Best"},
     {"/p"},
     {"/p", "/p/x", "/p/Private/Best", "/p/Private/Best/y"},
     {"/p/Private", "/p/Private/Other", "/q"},
     {"/", "/p", "/p/Private"}},
    {"SubfolderOfTickedAddsNothing", {"+/p", "+/p/sub"}, {"+/p"}, {"/p"}, {"/p/sub"}, {"/q"}, {"/"}},
    {"UntickingTopLevelLeavesNothing", {"+/p", "-/p/x", "-/p"}, {}, {}, {}, {"/p", "/p/x"}, {}},
    {"TickingAboveReplacesBelow", {"+/p/a", "+/p/b", "+/p"}, {"+/p"}, {"/p"}, {"/p/a"}, {}, {}},
    {"PrefixTraps",
     {"+/a", "+/a b", "+/ab", "-/a/x"},
     {"+/a b", "+/a", "-/a/x", "+/ab"},
     {"/a b", "/a", "/ab"},
     {"/a b/x", "/ab/x", "/a/y"},
     {"/a/x", "/a/x/deep", "/abc", "/a c"},
     {"/"}},
    {"LetterCaseMatters", {"+/Photos", "-/photos"}, {"+/Photos"}, {"/Photos"}, {"/Photos"}, {"/photos"}, {}},
    {"LexicalForms", {"+/p//x/", "-/p/x/./y/../z"}, {"+/p//x/", "-/p/x/./y/../z"}, {"/p//x/"},
     {"/p/x", "/p/x/y"}, {"/p/x/z", "/p/x/z/w"}, {"/p"}},
    {"RootTicked", {"+/", "-/proc"}, {"+/", "-/proc"}, {"/"}, {"/home", "/x"}, {"/proc/1"}, {}},
};

class FoldersCollectionCases : public testing::TestWithParam<Case> {};

TEST_P(FoldersCollectionCases, StateFollowsTheNearestEntry)
{
    const Case& c = GetParam();
    const FoldersCollection collection = applySteps(c.steps);
    EXPECT_EQ(entriesOf(collection), c.entries);
    std::vector<std::filesystem::path> roots;
    collection.getSelectedRoots(roots);
    Paths rootTexts;
    for (const auto& root : roots)
        rootTexts.push_back(root.string());
    EXPECT_EQ(rootTexts, c.roots);
    for (const std::string& path : c.selected)
        EXPECT_TRUE(collection.isSelected(PathFolder(path))) << path;
    for (const std::string& path : c.notSelected)
        EXPECT_FALSE(collection.isSelected(PathFolder(path))) << path;
    for (const std::string& path : c.withSelectedBelow)
        EXPECT_TRUE(collection.hasSelectedBelow(PathFolder(path))) << path;
    // No case has an entry under a "zz" folder, so even below a ticked folder the answer must be
    // false: being selected by inheritance does not count as having a selection below. A new case
    // must keep that name free.
    for (const std::string& path : c.selected)
        EXPECT_FALSE(collection.hasSelectedBelow(PathFolder(path + "/zz"))) << path;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, FoldersCollectionCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(PathFolder, DistancesAndTraps)
{
    struct Row {
        const char* child;
        const char* parent;
        bool below;
        int distance;
    };
    const Row rows[] = {
        {"/x", "/", true, 1},          {"/", "/", true, 0},         {"/a/b/c", "/a", true, 2},
        {"/a b", "/a", false, 0},      {"/ab", "/a", false, 0},     {"/a", "/a/b", false, 0},
        {"/photos/x", "/Photos", false, 0}, {"/a/", "/a", true, 0}, {"/a/./b/..", "/a", true, 0},
    };
    for (const Row& row : rows) {
        // Starts at a value no row expects, so a distance that was never set shows up as a
        // failure.
        int distance = -1;
        const bool below = PathFolder(row.child).isDescendantOf(PathFolder(row.parent), distance);
        EXPECT_EQ(below, row.below) << row.child << " under " << row.parent;
        // The distance is compared only for real descendants; the 0 in the other rows is a filler.
        if (row.below) {
            EXPECT_EQ(distance, row.distance) << row.child << " under " << row.parent;
        }
    }
    EXPECT_EQ(PathFolder("/a/").compare(PathFolder("/a")), 0);
    EXPECT_NE(PathFolder("/Photos").compare(PathFolder("/photos")), 0);
}

TEST(FoldersCollection, ExplicitSelectionAndDump)
{
    const FoldersCollection collection = applySteps({"+/p", "-/p/q", "+/p/q/r"});
    EXPECT_TRUE(collection.isExplicitlySelected(PathFolder("/p/q/r")));
    EXPECT_FALSE(collection.isExplicitlySelected(PathFolder("/p/q")));
    EXPECT_FALSE(collection.isExplicitlySelected(PathFolder("/p/x")));
    // A folder counts when an entry beneath it has the other state: /p has the unticked /p/q, /p/q
    // has the ticked /p/q/r, and /p/q/r has nothing below.
    EXPECT_TRUE(collection.hasDifferentBelow(PathFolder("/p")));
    EXPECT_TRUE(collection.hasDifferentBelow(PathFolder("/p/q")));
    EXPECT_FALSE(collection.hasDifferentBelow(PathFolder("/p/q/r")));
    EXPECT_TRUE(applySteps({"+/p/q"}).hasSelected());
    // Unticking a folder with nothing ticked above it selects nothing.
    EXPECT_FALSE(applySteps({"-/p/q"}).hasSelected());

    // The dump lists the entries sorted, each with its state.
    StringBuilder text;
    applySteps({"+/p", "-/p/q", "+/p/q/r"}).dump(text);
    EXPECT_EQ(text.getText(), L"FoldersCollection:\n"
                              L"   [SELECTED] /p\n"
                              L"   [BLOCKED ] /p/q\n"
                              L"   [SELECTED] /p/q/r");
    StringBuilder empty;
    FoldersCollection().dump(empty);
    EXPECT_EQ(empty.getText(), L"FoldersCollection:\n   (empty)");
}

} // namespace
