/*
 * Takes the tag tree through creating, renaming, moving, copying, deleting and restoring on a real
 * database, and checks three things against each other: the tree in memory, the rows of the Tags
 * table and the notices sent to observers. The fixture starts the data manager for each test and
 * registers a recorder; expectTree compares memory and table with one text. Tests that restart the
 * manager take the recorder off before the shutdown and put it back after the next init. New ids
 * count up from 1000, so ids written out in a test depend on the order of its calls.
 */
#include "DataTestSupport.h"

#include "Data/IDSet.h"
#include "Data/SavedTag.h"
#include "Data/TagsManager.h"
#include "Utils/Exceptions.h"

using Data::IDSet;
using Data::SavedTag;
using Data::Tag;
using Data::TagsManager;
using Data::theDataManager;
using Data::theTagsManager;
using Utils::Exceptions::AssertException;

namespace {

// Ids of the five tags a new catalogue holds, in their order under the root. The expected texts
// below also spell them out as numbers.
constexpr int32_t FAVORITES_ID = 100, PEOPLE_ID = 101, PLACES_ID = 102, EVENTS = 103, OTHER = 104;

// Turns each notice into a line of text, so one comparison covers the kind, the ids and the order
// of the notices. Lines pile up until a test clears them.
class TagsRecorder : public TagsManager::TagsObserver {
public:
    void onTagChanged(int32_t id) override { heard.push_back("changed " + std::to_string(id)); }
    void onTagCreated(int32_t id, int32_t before) override
    {
        // A "before" of 0 means the tag went last among its siblings.
        heard.push_back("created " + std::to_string(id) + " before " + std::to_string(before));
    }
    void onTagDeleted(int32_t id) override { heard.push_back("deleted " + std::to_string(id)); }
    void onTagMoved(int32_t id, int32_t from, int32_t to, int32_t before) override
    {
        // The pair with the arrow is the old and the new parent, 0 being the root, so a move
        // within the top level reads "0->0".
        heard.push_back("moved " + std::to_string(id) + " " + std::to_string(from) + "->" +
                        std::to_string(to) + " before " + std::to_string(before));
    }
    std::vector<std::string> heard;
};

class TagTree : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        theDataManager.init(1);
        // Added after init, so the list holds nothing from loading the starting tags.
        theTagsManager.addObserver(&recorder);
    }
    void TearDown() override
    {
        // The manager outlives the fixture, and the recorder dies with it; it has to be taken off
        // here or the manager would keep a pointer to a destroyed object.
        theTagsManager.removeObserver(&recorder);
        AlbumDatabaseTest::TearDown();
    }

    // The tree as "name(child,child)" lists, from memory.
    std::wstring shape(const Tag& tag)
    {
        std::wstring text = tag.name;
        // A tag without children gets no brackets, and the root has no name, so an empty tree
        // reads as an empty text.
        if (tag.children.empty())
            return text;
        text += L"(";
        for (size_t i = 0; i < tag.children.size(); ++i) {
            // Checks on the way down that each child points back to the parent that lists it,
            // which the text alone would not show.
            EXPECT_EQ(tag.children[i]->parentID, tag.id);
            text += (i ? L"," : L"") + shape(*tag.children[i]);
        }
        return text + L")";
    }
    std::wstring tree() { return shape(theTagsManager.getRootTag()); }

    // The same tree as the Tags table stores it; checks orders 1..n.
    std::wstring storedShape(int32_t parentID, const std::wstring& name)
    {
        Utils::DB::Command command(db());
        // Top-level tags have NULL as parent, and in SQL "= NULL" matches no row, so parent 0
        // needs its own query without a parameter.
        command.create(parentID ? L"SELECT tag_id, name, [order] FROM Tags WHERE parent_tag_id=? ORDER BY [order]"
                                : L"SELECT tag_id, name, [order] FROM Tags WHERE parent_tag_id IS NULL ORDER BY [order]");
        if (parentID)
            command.addIntParameter(parentID);
        Utils::DB::Recordset recSet;
        recSet.open(command);
        // The children are gathered and the recordset closed before going deeper, so no level
        // holds a query open while the next one reads.
        std::vector<std::pair<int32_t, std::wstring>> children;
        // Orders have to be 1, 2, 3 and so on: rows stored as 1, 2, 4 fail at the third, where 3
        // is expected.
        int32_t expectedOrder = 1;
        for (; !recSet.isEOF(); recSet.moveNext()) {
            EXPECT_EQ(recSet.getInt(2), expectedOrder++) << "orders of the children of " << parentID;
            children.emplace_back(recSet.getInt(0), recSet.getString(1));
        }
        recSet.close();
        std::wstring text = name;
        if (children.empty())
            return text;
        text += L"(";
        for (size_t i = 0; i < children.size(); ++i)
            text += (i ? L"," : L"") + storedShape(children[i].first, children[i].second);
        return text + L")";
    }
    std::wstring storedTree() { return storedShape(0, L""); }

    void expectTree(const std::wstring& expected)
    {
        // Memory and table are compared separately, so a change made in just one of them fails.
        EXPECT_EQ(tree(), expected);
        EXPECT_EQ(storedTree(), expected);
    }

    void addImages(std::initializer_list<int32_t> ids)
    {
        for (int32_t id : ids)
            exec("INSERT INTO Images VALUES (" + std::to_string(id) +
                 ", 0, NULL, NULL, NULL, 0, NULL, 'a.jpg', NULL);");
    }
    IDSet images(std::initializer_list<int32_t> ids)
    {
        IDSet set;
        for (int32_t id : ids)
            set.addID(id);
        return set;
    }

    const std::wstring defaults = L"(Favorites,People,Places,Events,Other)";
    TagsRecorder recorder;
};

TEST_F(TagTree, NewTagsGoLastOrInFrontOfASibling)
{
    // Parent 0 is the root, and sibling 0 means at the end.
    const int32_t last = theTagsManager.writeTag(L"Pets", 0, 0, 0);
    EXPECT_EQ(last, 1000);
    const int32_t first = theTagsManager.writeTag(L"Family", 0, FAVORITES_ID, 0);
    const int32_t child = theTagsManager.writeTag(L"Cats", last, 0, 0);
    expectTree(L"(Family,Favorites,People,Places,Events,Other,Pets(Cats))");
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"created 1000 before 0",
                                                        "created 1001 before 100",
                                                        "created 1002 before 0"}));
    // The index counts the tags from the top of the tree, children right after their parent:
    // Family 1, Favorites 2, up to Pets 7 and Cats 8.
    EXPECT_EQ(theTagsManager.getTag(first)->index, 1);
    EXPECT_EQ(theTagsManager.getTag(child)->index, 8);
    EXPECT_EQ(theTagsManager.getNextSiblingID(first), FAVORITES_ID);
    EXPECT_EQ(theTagsManager.getNextSiblingID(last), 0);

    // The places survive a restart.
    theTagsManager.removeObserver(&recorder);
    // After the shutdown the tree has to come from the table again, so this checks what was stored
    // and not what was remembered.
    theDataManager.shutdown();
    theDataManager.init(1);
    theTagsManager.addObserver(&recorder);
    expectTree(L"(Family,Favorites,People,Places,Events,Other,Pets(Cats))");
}

TEST_F(TagTree, NamesAreCheckedBeforeAnythingIsStored)
{
    EXPECT_THROW(theTagsManager.writeTag(L"", 0, 0, 0), AssertException);
    EXPECT_THROW(theTagsManager.writeTag(std::wstring(256, L'x'), 0, 0, 0), AssertException);
    EXPECT_THROW(theTagsManager.renameTag(PEOPLE_ID, L""), AssertException);
    // 255 characters is the longest name accepted; one more was refused above. The count is the
    // five starting tags plus this one, so the refused names left no row.
    theTagsManager.writeTag(std::wstring(255, L'x'), 0, 0, 0);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 6);
    EXPECT_EQ(theTagsManager.getTag(PEOPLE_ID)->name, L"People");
}

TEST_F(TagTree, RenameWritesAndTells)
{
    theTagsManager.renameTag(PLACES_ID, L"Travel");
    expectTree(L"(Favorites,People,Travel,Events,Other)");
    // The notice carries only the id; an observer has to ask the manager for the new name.
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"changed 102"}));
}

TEST_F(TagTree, RenameOfAMissingRowChangesNothingInMemory)
{
    // With the row gone the update finds nothing to change. The exception has to come before the
    // name in memory changes and before observers are told.
    exec("DELETE FROM Tags WHERE tag_id=104;");
    EXPECT_THROW(theTagsManager.renameTag(OTHER, L"Misc"), AssertException);
    EXPECT_EQ(theTagsManager.getTag(OTHER)->name, L"Other");
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(TagTree, MovesKeepOrdersWithoutGaps)
{
    const int32_t pets = theTagsManager.writeTag(L"Pets", PEOPLE_ID, 0, 0);
    theTagsManager.moveTag(PEOPLE_ID, 0, 0); // to the end of its own parent
    expectTree(L"(Favorites,Places,Events,Other,People(Pets))");
    // Other changes parents: the top level closes up to 1 to 4, and Pets moves from 1 to 2 to make
    // room.
    theTagsManager.moveTag(OTHER, PEOPLE_ID, pets);
    expectTree(L"(Favorites,Places,Events,People(Other,Pets))");
    theTagsManager.moveTag(PEOPLE_ID, 0, FAVORITES_ID);
    expectTree(L"(People(Other,Pets),Favorites,Places,Events)");
    theTagsManager.moveTag(EVENTS, 0, PLACES_ID); // forwards within one parent
    expectTree(L"(People(Other,Pets),Favorites,Events,Places)");
    // People leaves place 1, so Favorites and Events each move up one and People takes place 3,
    // while Places stays at 4. Giving People the 4 that Places held would be wrong by one.
    theTagsManager.moveTag(PEOPLE_ID, 0, PLACES_ID); // backwards within one parent
    expectTree(L"(Favorites,Events,People(Other,Pets),Places)");
    EXPECT_EQ(recorder.heard.back(), "moved 101 0->0 before 102");
}

TEST_F(TagTree, MovesAndCopiesIntoTheTagsOwnSubtreeAreRefused)
{
    const int32_t friends = theTagsManager.writeTag(L"Friends", PEOPLE_ID, 0, 0);
    const int32_t school = theTagsManager.writeTag(L"School", friends, 0, 0);
    recorder.heard.clear();
    const std::wstring before = L"(Favorites,People(Friends(School)),Places,Events,Other)";
    // The tag itself, its child and its grandchild: the check has to follow the whole chain of
    // parents, as looking one level up would let School through.
    for (int32_t target : {PEOPLE_ID, friends, school}) {
        EXPECT_THROW(theTagsManager.moveTag(PEOPLE_ID, target, 0), AssertException) << target;
        EXPECT_THROW(theTagsManager.copyTag(PEOPLE_ID, target, 0), AssertException) << target;
    }
    // A tag cannot be placed in front of itself.
    EXPECT_THROW(theTagsManager.moveTag(PEOPLE_ID, 0, PEOPLE_ID), AssertException);
    EXPECT_THROW(theTagsManager.moveTag(PEOPLE_ID, PLACES_ID, OTHER), AssertException); // not a child
    expectTree(before);
    EXPECT_TRUE(recorder.heard.empty());

    // The tree still loads after a restart (no stored cycle).
    theTagsManager.removeObserver(&recorder);
    // A cycle in the table would cut People and its subtree off from the root, and the next load
    // would miss them.
    theDataManager.shutdown();
    theDataManager.init(1);
    theTagsManager.addObserver(&recorder);
    expectTree(before);
}

TEST_F(TagTree, CopyGivesNewIdsAndNoImages)
{
    addImages({1});
    const int32_t trip = theTagsManager.writeTag(L"Trip", 0, 0, 0);
    for (const wchar_t* name : {L"Rome", L"Paris", L"Oslo"})
        theTagsManager.writeTag(name, trip, 0, 0);
    theTagsManager.assignTag(trip, images({1}));

    // Trip took 1000 and its children 1001 to 1003, so the copy is 1004 and its children 1005 to
    // 1007, in the same order as the originals.
    const int32_t copy = theTagsManager.copyTag(trip, PLACES_ID, 0);
    expectTree(L"(Favorites,People,Places(Trip(Rome,Paris,Oslo)),Events,Other,Trip(Rome,Paris,Oslo))");
    EXPECT_EQ(copy, 1004);
    IDSet subtree;
    // The collected ids are those below the tag; the tag's own id is not among them.
    theTagsManager.getTag(copy)->collectSubtreeIDs(subtree);
    EXPECT_EQ(subtree, images({1005, 1006, 1007}));
    IDSet copyImages;
    theTagsManager.getTagImages(copy, copyImages);
    EXPECT_TRUE(copyImages.empty());
}

TEST_F(TagTree, DeleteRemovesTheSubtreeChildrenFirstWithItsImageTags)
{
    addImages({1, 2});
    const int32_t trip = theTagsManager.writeTag(L"Trip", PLACES_ID, 0, 0);
    const int32_t rome = theTagsManager.writeTag(L"Rome", trip, 0, 0);
    const int32_t forum = theTagsManager.writeTag(L"Forum", rome, 0, 0);
    const int32_t oslo = theTagsManager.writeTag(L"Oslo", trip, 0, 0);
    theTagsManager.assignTag(rome, images({1, 2}));
    theTagsManager.assignTag(trip, images({2}));
    theTagsManager.assignTag(PEOPLE_ID, images({1}));
    recorder.heard.clear();

    theTagsManager.deleteTag(trip);

    expectTree(L"(Favorites,People,Places,Events,Other)");
    // Forum, Rome, Oslo, Trip: each tag goes after everything below it, so an observer never hears
    // of a child whose parent is already gone.
    EXPECT_EQ(recorder.heard,
              (std::vector<std::string>{"deleted " + std::to_string(forum), "deleted " + std::to_string(rome),
                                        "deleted " + std::to_string(oslo), "deleted " + std::to_string(trip)}));
    // Four rows were assigned: two for Rome, one for Trip and one for People. The first three go
    // with the subtree.
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageTags"), 1); // People's
    EXPECT_THROW(theTagsManager.getTag(rome), AssertException);
}

TEST_F(TagTree, AFailedDeleteLeavesDatabaseAndMemoryAsTheyWere)
{
    addImages({1});
    const int32_t trip = theTagsManager.writeTag(L"Trip", 0, 0, 0);
    const int32_t rome = theTagsManager.writeTag(L"Rome", trip, 0, 0);
    theTagsManager.assignTag(trip, images({1}));
    // The parent's row is gone behind the manager's back: its delete finds
    // no row after the child's delete already ran.
    exec("PRAGMA foreign_keys=OFF; DELETE FROM Tags WHERE tag_id=" + std::to_string(trip) +
         "; PRAGMA foreign_keys=ON;");
    recorder.heard.clear();

    EXPECT_THROW(theTagsManager.deleteTag(trip), AssertException);

    // Rome's row was deleted before the parent's delete failed, so finding it again shows that the
    // whole delete was undone.
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT count(*) FROM Tags WHERE tag_id=%d", rome)), 1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageTags"), 1);
    EXPECT_EQ(theTagsManager.getTag(rome)->parentID, trip);
    // Rome's notice was not sent either: observers are told only once the delete of the whole
    // subtree has held.
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(TagTree, DeleteAndRestoreGiveBackIdsPlacesAndImages)
{
    addImages({1, 2, 3});
    const int32_t trip = theTagsManager.writeTag(L"Trip", PLACES_ID, 0, 0);
    const int32_t rome = theTagsManager.writeTag(L"Rome", trip, 0, 0);
    const int32_t oslo = theTagsManager.writeTag(L"Oslo", trip, 0, 0);
    theTagsManager.writeTag(L"Home", PLACES_ID, 0, 0);
    theTagsManager.assignTag(trip, images({1}));
    theTagsManager.assignTag(rome, images({2, 3}));
    const std::wstring before = L"(Favorites,People,Places(Trip(Rome,Oslo),Home),Events,Other)";

    SavedTag saved;
    // Saved before the delete, while the tag and its images can still be read. A SavedTag that
    // already holds a tree refuses a second one, as the next line checks.
    theTagsManager.saveTagTree(saved, *theTagsManager.getTag(trip));
    EXPECT_THROW(theTagsManager.saveTagTree(saved, *theTagsManager.getTag(trip)), AssertException);
    IDSet changed;
    theTagsManager.collectSavedTreeImages(saved, changed);
    EXPECT_EQ(changed, images({1, 2, 3}));

    theTagsManager.deleteTag(trip);
    recorder.heard.clear();
    theTagsManager.restoreTagTree(saved);

    expectTree(before);
    // Siblings come back last first: Oslo goes to the end, then Rome in front of it, so the
    // sibling named in "before" already exists. Trip returns in front of Home, which is 1003.
    EXPECT_EQ(recorder.heard,
              (std::vector<std::string>{"created " + std::to_string(trip) + " before 1003",
                                        "created " + std::to_string(oslo) + " before 0",
                                        "created " + std::to_string(rome) + " before " + std::to_string(oslo)}));
    IDSet romeImages;
    theTagsManager.getTagImages(rome, romeImages);
    EXPECT_EQ(romeImages, images({2, 3}));
    IDSet tripImages;
    theTagsManager.getTagImages(trip, tripImages);
    EXPECT_EQ(tripImages, images({1}));
}

TEST_F(TagTree, NamesTextFollowsTheTreeOrder)
{
    const int32_t friends = theTagsManager.writeTag(L"Friends", PEOPLE_ID, 0, 0);
    tstring text;
    // Friends has the highest id and is listed first here, yet the text follows the tree, parent
    // before child.
    theTagsManager.getTagNamesText(images({friends, PEOPLE_ID, FAVORITES_ID}), text);
    EXPECT_EQ(text, L"Favorites, People, Friends");
    tstring none = L"x";
    // An empty set leaves the text as it was; it is not cleared, so a caller cannot count on
    // getting an empty one.
    theTagsManager.getTagNamesText(IDSet(), none);
    EXPECT_EQ(none, L"x");
    EXPECT_TRUE(TagsManager::isSpecialTagID(FAVORITES_ID));
    EXPECT_FALSE(TagsManager::isSpecialTagID(PEOPLE_ID));
}

TEST_F(TagTree, IslandsAreLeftOutAndKept)
{
    theTagsManager.removeObserver(&recorder);
    theDataManager.shutdown();
    // A tag whose parent is missing, two tags that are each other's parent,
    // and rows that cannot be read as tags.
    editFile("PRAGMA foreign_keys=OFF;"
             "INSERT INTO Tags VALUES (2000, 1999, 1, 'Lost');"
             "INSERT INTO Tags VALUES (2001, 2002, 1, 'Loop A');"
             "INSERT INTO Tags VALUES (2002, 2001, 1, 'Loop B');"
             "INSERT INTO Tags VALUES (2003, 101, 1, 'Kids');"
             "INSERT INTO Tags VALUES (0, NULL, 6, 'Zero');"
             "INSERT INTO Tags VALUES (2004, NULL, 'x', 'Bad order');");
    theDataManager.init(1);
    theTagsManager.addObserver(&recorder);
    // Only the tree in memory is compared. storedShape takes id 0 for the root, so the stored row
    // "Zero" would send it round without end.
    EXPECT_EQ(tree(), L"(Favorites,People(Kids),Places,Events,Other)");
    // The five starting tags and the six added rows: what cannot be placed in the tree is left out
    // of memory but not deleted.
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 11);
    EXPECT_FALSE(theTagsManager.tagExists(2000));
    // New tags take ids above the left-out ones.
    EXPECT_EQ(theTagsManager.writeTag(L"New", 0, 0, 0), 2005);
}

TEST_F(TagTree, AnEmptyTableLoadsTheRootOnly)
{
    theTagsManager.removeObserver(&recorder);
    theDataManager.shutdown();
    editFile("DELETE FROM Tags;");
    theDataManager.init(1);
    theTagsManager.addObserver(&recorder);
    EXPECT_EQ(tree(), L"");
    // The root has id 0 and no row of its own, so it exists with an empty table, and getTag(0)
    // gives that very object, not a copy.
    EXPECT_EQ(theTagsManager.getTag(0), &theTagsManager.getRootTag());
}

} // namespace
