// The commands of albums, sections and notes, run through the manager
// against a real catalogue: after undo the catalogue is exactly as before,
// after redo exactly as after the first execution (same ids), and a command
// that fails partway leaves nothing changed.
#include "CommandsTestSupport.h"

#include "Commands/CompositeCmd.h"
#include "Commands/CreateInlineNoteCmd.h"
#include "Commands/CreateSectionCmd.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/MoveCopySectionItemsCmd.h"
#include "Commands/ReorderSectionItemsCmd.h"
#include "Commands/UpdateInlineNoteCmd.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Utils/Exceptions.h"

namespace {

using namespace Testing;
using namespace Commands;
using Data::CATEG_NOT_USED;
using Data::CATEG_USED;
using Data::theDataManager;
using Strings = std::vector<std::string>;

// Adds one helper to CommandsTest; the command manager, the recorded view calls and the catalogue
// helpers are inherited. The indexes below count from 0 on the used page of section 2, which
// starts as i13, n21, i11, s4: an image, a note, an image and a subsection, each with its id.
class SectionCommands : public CommandsTest {
protected:
    // Runs a command that must fail and checks that it changed nothing and
    // was not kept.
    void expectNoChange(const CommandPtr& cmd, bool throws)
    {
        // Both are taken before the command runs: the whole catalogue as text, and the number of
        // commands kept for undo.
        const std::string before = snapshot();
        const size_t kept = manager.getUndoCmds().size();
        // A command refuses in two ways: it returns false when it declines and throws an
        // SLException when it fails. The EXPECT forms let the comparisons below run even if the
        // wrong one happens.
        if (throws)
            EXPECT_THROW(manager.execute(cmd), Utils::Exceptions::SLException);
        else
            EXPECT_FALSE(manager.execute(cmd));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(manager.getUndoCmds().size(), kept);
    }
};

// Creates a section in front of an item, renames it and merges both commands, so one undo must
// remove the section and one redo must bring it back already renamed.
TEST_F(SectionCommands, CreatingASectionAndTypingItsNameIsOneStep)
{
    // Index 2 is i11, so the new section lands between n21 and i11 and pushes i11 and s4 back by
    // one.
    auto create = std::make_shared<CreateSectionCmd>(L"New Album", 2, itemAt(2, CATEG_USED, 2));
    const std::string before = snapshot();
    ASSERT_TRUE(manager.execute(create));
    // Read after the execution, because the rename has to address the id that the creation
    // received.
    const int32_t sectionID = create->getSectionID();
    ASSERT_TRUE(manager.execute(std::make_shared<UpdateSectionCmd>(
        UpdateSectionCmd::NAME, sectionID, L"Holidays", L"", Data::INVALID_ID, 2)));
    // Merging is a call of its own, made once both commands have run; the menu text then still
    // speaks of the album as a whole.
    manager.mergeNewestCommands();
    ASSERT_EQ(manager.getUndoCmds().size(), 1u);
    tstring text;
    manager.getUndoMenuText(text);
    EXPECT_EQ(text, L"&Undo Album\tCtrl+Z");
    EXPECT_EQ(contentsOf(2, CATEG_USED), (Strings{"i13", "n21", "s" + std::to_string(sectionID), "i11", "s4"}));
    const std::string after = snapshot();

    manager.undo();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(view.calls.back(), "show 2/0");
    // The id must be the same again: the snapshot contains it, and the lookup below uses the id
    // from the first execution.
    manager.redo();
    EXPECT_EQ(snapshot(), after);
    EXPECT_EQ(theDataManager.getSection(sectionID)->getName(), L"Holidays");
    EXPECT_EQ(view.calls.back(), "show " + std::to_string(sectionID) + "/0");
}

// Changes the name, the note and the title image of section 2, singly and together, and checks the
// command's name and the view call for each.
TEST_F(SectionCommands, SectionDetailsChangeAndComeBack)
{
    // The fields value is a mask of UpdateSectionCmd flags; name and shown are the results
    // expected for it.
    struct Case {
        int32_t fields;
        const wchar_t* name;
        const char* shown;
    };
    // The view call ends in "title" when the name or the title image is among the changed fields,
    // but not for the note alone. Several fields together get the general name "Album Details".
    const Case cases[] = {
        {UpdateSectionCmd::NAME, L"Album Name", "update 0 i[] n[] s[] title"},
        {UpdateSectionCmd::NOTE, L"Album Description", "update 0 i[] n[] s[]"},
        {UpdateSectionCmd::TITLE_IMAGE, L"Album Title Image", "update 0 i[] n[] s[] title"},
        {UpdateSectionCmd::NAME | UpdateSectionCmd::NOTE | UpdateSectionCmd::TITLE_IMAGE,
         L"Album Details", "update 0 i[] n[] s[] title"},
    };
    for (const Case& c : cases) {
        // Every case passes the same name, note and image 5; only the mask decides which of them
        // are written.
        auto cmd = std::make_shared<UpdateSectionCmd>(c.fields, 2, L"Renamed", L"About it", 5,
                                                      Data::INVALID_ID);
        checkUndoRedo(cmd);
        EXPECT_EQ(cmd->getName(), c.name);
        EXPECT_EQ(view.calls.back(), c.shown) << c.fields;
        // checkUndoRedo leaves the command done, so it is undone here and the next case starts
        // from the original section 2.
        manager.undo();
    }
    // A title chosen twice keeps its instance id on the redo.
    auto title = std::make_shared<UpdateSectionCmd>(UpdateSectionCmd::TITLE_IMAGE, 3, L"", L"", 1,
                                                    Data::INVALID_ID);
    checkUndoRedo(title);
    // The redo sets image 1 as the title again, so the command has to name that image as one it
    // depends on.
    EXPECT_EQ(title->dependentImageIDs, (Data::IDSet{{1}}));
}

// Renames section 4 with its parent, section 2, as the page to show. The whole call list is
// compared, not just its end: the page of section 2 comes first, then the update that names
// section 4.
TEST_F(SectionCommands, ARenameOnTheParentsPageSelectsThePlaceholder)
{
    manager.execute(std::make_shared<UpdateSectionCmd>(UpdateSectionCmd::NAME, 4, L"Renamed", L"",
                                                       Data::INVALID_ID, 2));
    manager.undo();
    EXPECT_EQ(view.calls, (Strings{"show 2/0", "update 0 i[] n[] s[4]"}));
}

// The name is valid and the note is not, so a name already written would have to be taken back
// when the note is refused.
TEST_F(SectionCommands, ASectionUpdateThatFailsPartwayChangesNothing)
{
    // One character over the limit, the shortest note that is too long.
    const tstring tooLong(Data::DataManager::MAX_SECTION_NOTE + 1, L'x');
    expectNoChange(std::make_shared<UpdateSectionCmd>(UpdateSectionCmd::NAME | UpdateSectionCmd::NOTE,
                                                      2, L"Renamed", tooLong, Data::INVALID_ID,
                                                      Data::INVALID_ID),
                   true);
    // A plain rename of the same section must still work, which shows that the failure left the
    // catalogue ready for further changes.
    EXPECT_NO_THROW(manager.execute(std::make_shared<UpdateSectionCmd>(
        UpdateSectionCmd::NAME, 2, L"Renamed", L"", Data::INVALID_ID, Data::INVALID_ID)));
}

TEST_F(SectionCommands, ANoteCreatedAndTypedIsOneStep)
{
    // The id 77 is only what the caller passed in. The catalogue gives the note an id of its own,
    // which is read back after the execution and used for the typed text.
    auto create = std::make_shared<CreateInlineNoteCmd>(Data::InlineNote(77, L""), 2,
                                                        CATEG_NOT_USED, itemAt(2, CATEG_NOT_USED, 1));
    const std::string before = snapshot();
    ASSERT_TRUE(manager.execute(create));
    const int32_t noteID = create->getNote().getNoteID();
    EXPECT_NE(noteID, 77);
    // The note goes in front of the second item of the unused page, which is image 4. Its place is
    // given by that image, so the command depends on it.
    EXPECT_EQ(create->dependentImageIDs, (Data::IDSet{{4}}));
    auto typed = std::make_shared<UpdateInlineNoteCmd>(Data::InlineNote(noteID, L"Typed text"));
    ASSERT_TRUE(manager.execute(typed));
    manager.mergeNewestCommands();
    ASSERT_EQ(manager.getUndoCmds().size(), 1u);
    const std::string after = snapshot();
    manager.undo();
    EXPECT_EQ(snapshot(), before);
    manager.redo();
    EXPECT_EQ(snapshot(), after);
    Data::InlineNote stored;
    // Finding the note under the id from the first execution proves that the redo did not hand out
    // a new one.
    ASSERT_TRUE(theDataManager.getInlineNote(noteID, stored));
    EXPECT_EQ(stored.getText(), L"Typed text");
    // A note on the unused page gives "update 1"; the edit of note 21 on the used page, in the
    // next test, gives "update 0".
    EXPECT_EQ(view.calls.back(), "update 1 i[] n[" + std::to_string(noteID) + "] s[]");
}

TEST_F(SectionCommands, ANoteEditUndoesAndAGoneNoteIsNotChanged)
{
    auto edit = std::make_shared<UpdateInlineNoteCmd>(Data::InlineNote(21, L"edited"));
    // Tells the command where note 21 stands, so that its view call can name the note on that
    // page.
    edit->setShowResultInfo(2, CATEG_USED);
    checkUndoRedo(edit);
    EXPECT_EQ(view.calls.back(), "update 0 i[] n[21] s[]");
    // A note that does not exist makes the update decline with false; it does not throw.
    expectNoChange(std::make_shared<UpdateInlineNoteCmd>(Data::InlineNote(999, L"x")), false);
}

// Deletes items of several kinds and checks that the undo restores them with their ids, and that
// the command lists the images it needs for that.
TEST_F(SectionCommands, DeletedItemsComeBackWithTheirIds)
{
    struct Case {
        int32_t sectionID;
        Data::SectionCategory categ;
        std::vector<size_t> indexes;
        bool subsection;
        Data::IDSet images;
    };
    // Indexes 0, 1 and 2 of the used page are two images and a note, so only images 1 and 3 are
    // listed. The last case deletes section 2 itself, out of section 1, and gathers the images of
    // both its pages: 1 to 4.
    const Case cases[] = {
        {2, CATEG_USED, {0, 1, 2}, false, {{1, 3}}},
        {2, CATEG_NOT_USED, {1}, false, {{4}}},
        {1, CATEG_USED, {0}, true, {{1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        // Positions are turned into ids before the command runs; the undo at the end of each round
        // keeps the positions valid for the next.
        std::vector<int32_t> ids;
        for (size_t i : c.indexes)
            ids.push_back(itemAt(c.sectionID, c.categ, i));
        auto cmd = std::make_shared<DeleteSectionItemsCmd>(c.sectionID, c.categ, ids, c.subsection);
        checkUndoRedo(cmd);
        EXPECT_EQ(cmd->dependentImageIDs, c.images);
        manager.undo();
    }
    EXPECT_EQ(view.calls.back(), "show 2/0") << "the restored subsection is shown";
}

// The first id is valid and 999 is not, so the deletion is already under way when it throws, and
// the first item has to return to its place with its id.
TEST_F(SectionCommands, ADeletionThatFailsPartwayPutsBackWhatItDeleted)
{
    expectNoChange(std::make_shared<DeleteSectionItemsCmd>(
                       2, CATEG_USED, std::vector<int32_t>{itemAt(2, CATEG_USED, 0), 999}, false),
                   true);
}

// Runs moves and copies between sections and between the two pages of one section; the snapshots
// inside checkUndoRedo compare the ids too.
TEST_F(SectionCommands, MovesAndCopiesAreUndoneAndRedoneWithTheSameIds)
{
    struct Case {
        bool copy;
        int32_t src;
        Data::SectionCategory srcCateg;
        int32_t dst;
        Data::SectionCategory dstCateg;
        std::vector<size_t> indexes;
        bool subsection;
    };
    // The second case gives its items against the page order, i11 before i13. Index 3 in the last
    // two is s4, a section, which is why their subsection flag is true.
    const Case cases[] = {
        {false, 2, CATEG_USED, 3, CATEG_USED, {0, 1}, false},
        {false, 2, CATEG_USED, 2, CATEG_NOT_USED, {2, 0}, false},
        {true, 2, CATEG_USED, 3, CATEG_NOT_USED, {0, 1, 2}, false},
        {false, 2, CATEG_USED, 3, CATEG_USED, {3}, true},
        {true, 2, CATEG_USED, 1, CATEG_USED, {3}, true},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        for (size_t i : c.indexes)
            ids.push_back(itemAt(c.src, c.srcCateg, i));
        // POSITION_UNSPECIFIED names no item to go in front of; the duplicate test below passes
        // such an item to its copy.
        auto cmd = std::make_shared<MoveCopySectionItemsCmd>(
            c.copy, c.src, c.srcCateg, c.dst, c.dstCateg, ids,
            Data::DataManager::POSITION_UNSPECIFIED, false, c.subsection);
        checkUndoRedo(cmd);
        manager.undo();
    }
}

// Image 5 is already in section 3: moving it there removes it from the
// source as a duplicate, and the undo restores it between the items that
// move back, in the reverse order of the move.
TEST_F(SectionCommands, UndoOfAMoveRestoresAnItemRemovedAsADuplicate)
{
    // Copies image 5 in front of n21, so that section 2 reads i13, the copy, n21, i11, s4.
    auto copyIn = std::make_shared<MoveCopySectionItemsCmd>(
        true, 3, CATEG_USED, 2, CATEG_USED, std::vector<int32_t>{itemAt(3, CATEG_USED, 0)},
        itemAt(2, CATEG_USED, 1), false, false);
    ASSERT_TRUE(manager.execute(copyIn));
    // Only the letter is checked, since the id of the new copy is not known beforehand.
    ASSERT_EQ(contentsOf(2, CATEG_USED)[1].substr(0, 1), "i");
    // The copy is the middle one of the three, so the undo has to put it between two items that
    // really moved.
    const std::vector<int32_t> ids{itemAt(2, CATEG_USED, 0), itemAt(2, CATEG_USED, 1),
                                   itemAt(2, CATEG_USED, 2)};
    auto move = std::make_shared<MoveCopySectionItemsCmd>(false, 2, CATEG_USED, 3, CATEG_USED, ids,
                                                          Data::DataManager::POSITION_UNSPECIFIED,
                                                          false, false);
    checkUndoRedo(move);
    // One of the three was dropped as a duplicate and logged as deleted; the other two moved.
    EXPECT_EQ(move->getChangesLog().deletedItems.size(), 1u);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (Strings{"i11", "s4"}));
    manager.undo();
    // The undo selects all three under their old ids, the restored duplicate included.
    EXPECT_EQ(view.calls.back(), "select 0 [" + std::to_string(ids[0]) + ","
                                     + std::to_string(ids[1]) + "," + std::to_string(ids[2]) + "]");
}

TEST_F(SectionCommands, AMoveOrCopyThatFailsPartwayPutsEverythingBack)
{
    // The bad id stands last on purpose: two items are handled before 999 throws, so there is
    // something to put back. With 999 in front, the test could pass without any rollback.
    for (bool copy : {false, true}) {
        const std::vector<int32_t> ids{itemAt(2, CATEG_USED, 0), itemAt(2, CATEG_USED, 1), 999};
        expectNoChange(std::make_shared<MoveCopySectionItemsCmd>(
                           copy, 2, CATEG_USED, 3, CATEG_USED, ids,
                           Data::DataManager::POSITION_UNSPECIFIED, false, false),
                       true);
    }
}

// Moves one item and then several within a page, and checks that an order equal to the present one
// is refused.
TEST_F(SectionCommands, ReordersAreUndoneAndANoChangeIsNotKept)
{
    const int32_t first = itemAt(2, CATEG_USED, 0);
    const int32_t second = itemAt(2, CATEG_USED, 1);
    const int32_t third = itemAt(2, CATEG_USED, 2);
    // The first item already stands directly before the second, so nothing would change and the
    // command declines instead of filling the undo list with an empty step.
    expectNoChange(std::make_shared<ReorderSectionItemsCmd>(2, CATEG_USED, std::vector<int32_t>{first},
                                                            second, ReorderSectionItemsCmd::IDS_ORDER,
                                                            true, false),
                   false);
    // INVALID_ID as the target means that there is no item to go in front of.
    auto single = std::make_shared<ReorderSectionItemsCmd>(
        2, CATEG_USED, std::vector<int32_t>{first}, Data::INVALID_ID,
        ReorderSectionItemsCmd::IDS_ORDER, true, false);
    checkUndoRedo(single);
    EXPECT_EQ(single->getName(), L"Order");
    manager.undo();
    // i11 and i13 go in front of n21, which turns i13, n21, i11, s4 into i11, i13, n21, s4.
    auto several = std::make_shared<ReorderSectionItemsCmd>(
        2, CATEG_USED, std::vector<int32_t>{third, first}, second, ReorderSectionItemsCmd::IDS_SORT,
        false, false);
    checkUndoRedo(several);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (Strings{"i11", "i13", "n21", "s4"}));
    EXPECT_EQ(view.calls.back(), "select 0 []");
    manager.undo();
    // The order was undone just before, so third and first are back at their old places. The
    // missing 999 makes this one throw, unlike the reorder above that changes nothing.
    expectNoChange(std::make_shared<ReorderSectionItemsCmd>(
                       2, CATEG_USED, std::vector<int32_t>{third, 999}, first,
                       ReorderSectionItemsCmd::IDS_SORT, false, false),
                   true);
}

// Checks how a composite derives its name and its image dependencies from its children, and that
// it is closed to new children once it has run.
TEST_F(SectionCommands, ACompositeUndoesItsChildrenLastFirst)
{
    auto composite = std::make_shared<CompositeCmd>();
    composite->addCommand(std::make_shared<DeleteSectionItemsCmd>(
        2, CATEG_USED, std::vector<int32_t>{itemAt(2, CATEG_USED, 0)}, false));
    composite->addCommand(std::make_shared<DeleteSectionItemsCmd>(
        2, CATEG_NOT_USED, std::vector<int32_t>{itemAt(2, CATEG_NOT_USED, 0)}, false));
    // The used page loses image 3, whose follower n21 is a note and adds no image. The unused page
    // loses image 2, whose follower is image 4.
    checkUndoRedo(composite);
    EXPECT_EQ(composite->getName(), L"Delete");
    // The deleted images, and image 4, before which image 2 goes back.
    EXPECT_EQ(composite->dependentImageIDs, (Data::IDSet{{2, 3, 4}}));
    // A child added after the execution would never have been done itself, yet an undo would reach
    // it; the composite refuses it with an assertion.
    EXPECT_THROW(composite->addCommand(std::make_shared<DeleteSectionItemsCmd>(
                     2, CATEG_USED, std::vector<int32_t>{1}, false)),
                 Utils::Exceptions::AssertException);

    // Children with different names leave the composite without one, so its menu text has nothing
    // between "&Undo " and the tab. Above, both children were deletions and the composite took
    // their common name.
    auto mixed = std::make_shared<CompositeCmd>();
    mixed->addCommand(std::make_shared<UpdateInlineNoteCmd>(Data::InlineNote(21, L"x")));
    mixed->addCommand(std::make_shared<CreateSectionCmd>(L"New", 1, Data::INVALID_ID));
    EXPECT_EQ(mixed->getName(), L"");
    ASSERT_TRUE(manager.execute(mixed));
    tstring text;
    manager.getUndoMenuText(text);
    EXPECT_EQ(text, L"&Undo \tCtrl+Z");
}

// A composite is done entirely or not at all: a child that declines or
// throws makes the children before it undone.
TEST_F(SectionCommands, ACompositeThatFailsPartwayChangesNothing)
{
    // The first round ends in a child that declines, the second in one that throws.
    for (bool throws : {false, true}) {
        auto composite = std::make_shared<CompositeCmd>();
        composite->addCommand(std::make_shared<UpdateInlineNoteCmd>(Data::InlineNote(21, L"x")));
        // A note edit and a deletion succeed before the last child is reached, so both must be
        // undone.
        composite->addCommand(std::make_shared<DeleteSectionItemsCmd>(
            2, CATEG_USED, std::vector<int32_t>{itemAt(2, CATEG_USED, 0)}, false));
        // An empty section name throws, while an update of the missing note 999 returns false.
        if (throws)
            composite->addCommand(std::make_shared<UpdateSectionCmd>(
                UpdateSectionCmd::NAME, 2, L"", L"", Data::INVALID_ID, Data::INVALID_ID));
        else
            composite->addCommand(std::make_shared<UpdateInlineNoteCmd>(Data::InlineNote(999, L"x")));
        expectNoChange(composite, throws);
    }
}

} // namespace
