/*
 * Checks a set of 32-bit ids that gives them back lowest first, using short scripted cases, a long
 * take-and-enter-again scenario and a random run compared with std::set. Ids go in through insert
 * and leave through erase or takeFirst, and both the return values and the order of leaving are
 * compared. Draining a set empties it, so checks of size, membership and forEach come before the
 * drain.
 */
#include "Thumbnails/ImageIdSet.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

using Thumbnails::ImageIdSet;

namespace {

// Everything the set holds, lowest first, taken out of it.
std::vector<int32_t> takeAllIds(ImageIdSet& ids)
{
    std::vector<int32_t> taken;
    while (!ids.empty())
        taken.push_back(ids.takeFirst());
    return taken;
}

struct IdSetCase {
    const char* name;
    std::vector<int32_t> inserted;
    std::vector<int32_t> erased;
    std::vector<int32_t> expected;
};

TEST(ImageIdSet, TakesIdsLowestFirstWhateverTheOrderTheyCameIn)
{
    const IdSetCase cases[] = {
        {"ascending, one word", {1, 2, 3}, {}, {1, 2, 3}},
        {"across word edges", {63, 64, 127, 128, 0}, {}, {0, 63, 64, 127, 128}},
        {"descending", {500, 300, 100, 2}, {}, {2, 100, 300, 500}},
        {"repeats", {7, 7, 9, 7}, {}, {7, 9}},
        {"erase empties a middle word", {1, 100, 1000}, {100}, {1, 1000}},
        {"erase what is not there", {1, 2}, {3, 200, -5}, {1, 2}},
        {"negative and extreme ids", {INT32_MAX, -1, 0, INT32_MIN, -64, -65}, {}, {INT32_MIN, -65, -64, -1, 0, INT32_MAX}},
        {"everything erased", {5, 6, 70}, {70, 5, 6}, {}},
    };
    for (const IdSetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageIdSet ids;
        for (int32_t id : c.inserted)
            ids.insert(id);
        for (int32_t id : c.erased)
            ids.erase(id);
        // Asked before the drain, which leaves the set empty. For "repeats", the four inserts 7,
        // 7, 9, 7 must count as 2.
        EXPECT_EQ(ids.size(), c.expected.size());
        // This loop can't notice an id that should be gone; the size above and the drain below do.
        for (int32_t id : c.expected)
            EXPECT_TRUE(ids.contains(id)) << id;
        EXPECT_EQ(takeAllIds(ids), c.expected);
    }
}

// Ids entered again below the lowest, after many were taken (the front
// words emptied and given back), keep their order.
TEST(ImageIdSet, IdsEnteredBelowTheTakenOnesComeFirstAgain)
{
    ImageIdSet ids;
    for (int32_t id = 1; id <= 10000; ++id)
        ids.insert(id);
    for (int32_t id = 1; id <= 9000; ++id)
        ASSERT_EQ(ids.takeFirst(), id);
    EXPECT_FALSE(ids.contains(5));
    EXPECT_TRUE(ids.insert(5));
    // 9500 is still held, so insert returns false and the size stays as it was, while 5 and 192
    // were taken earlier and count as new.
    EXPECT_FALSE(ids.insert(9500));
    EXPECT_TRUE(ids.insert(64 * 3));
    // 9001 to 10000 are 1000 ids, and 5 and 192 make 1002.
    EXPECT_EQ(ids.size(), 1002u);
    EXPECT_EQ(ids.takeFirst(), 5);
    EXPECT_EQ(ids.takeFirst(), 64 * 3);
    EXPECT_EQ(ids.takeFirst(), 9001);
}

// A long mixed run against an ordered tree of the same ids.
TEST(ImageIdSet, AgreesWithAnOrderedTreeOverAMixedRun)
{
    // The fixed seed makes a failure repeatable with the same standard library, and the step
    // number printed by the assertions tells where it happened.
    std::mt19937 random(68);
    // Only 5301 different ids for 200000 steps, so repeated inserts and erases of held ids happen
    // often, negative ids included.
    std::uniform_int_distribution<int32_t> idOf(-300, 5000);
    std::uniform_int_distribution<int> opOf(0, 9);
    ImageIdSet ids;
    std::set<int32_t> reference;
    for (int step = 0; step < 200000; ++step) {
        const int32_t id = idOf(random);
        const int op = opOf(random);
        // Of the ten equally likely values, 0 to 4 insert, 5 to 7 erase, and 8 and 9 take the
        // lowest.
        if (op < 5) {
            ASSERT_EQ(ids.insert(id), reference.insert(id).second) << step;
        } else if (op < 8) {
            ASSERT_EQ(ids.erase(id), reference.erase(id) == 1) << step;
        } else if (!reference.empty()) {
            // begin() may be dereferenced only because the branch has ruled out an empty
            // reference. The reference drops its id after the comparison, to keep both sides
            // equal.
            ASSERT_EQ(ids.takeFirst(), *reference.begin()) << step;
            reference.erase(reference.begin());
        }
        ASSERT_EQ(ids.size(), reference.size()) << step;
        ASSERT_EQ(ids.contains(id), reference.count(id) == 1) << step;
    }
    std::vector<int32_t> visited;
    ids.forEach([&](int32_t id) { visited.push_back(id); });
    EXPECT_EQ(visited, std::vector<int32_t>(reference.begin(), reference.end()));
    EXPECT_EQ(takeAllIds(ids), std::vector<int32_t>(reference.begin(), reference.end()));
}

} // namespace
