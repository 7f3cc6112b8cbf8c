/*
 * Checks what a drag of album items or files may do over a page or a shoebox, what a drop then
 * changes, and what is asked before items are deleted. The tests share a fixture that seeds a
 * catalogue, looks up item ids and packs them into mime data; a drop helper is then asked to
 * decide, to drop, or first one and then the other. Results are read back from the global data
 * manager, the undo list and the recorded message boxes. A drop helper keeps state between calls,
 * so where a test reuses one, it also checks that an earlier target or drag does not colour the
 * answer.
 */
#include "ViewsTestSupport.h"
#include "Data/SectionChangesNotifier.h"

#include "Data/Section.h"
#include "Options/DeletionOptions.h"
#include "UI/Views/DeleteItemsConfirmer.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/SubsectionDropHelper.h"

#include <QMimeData>
#include <QUrl>

namespace {

using DragContentItems::ContentItems;

// Section 2 "Alpha" holds images 1 and 2 on its page and image 3 in its
// shoebox, besides its subsections 4 and 5.
class Drops : public Testing::ViewsCatalogueTest {
protected:
    // Section 2 is updated, not inserted, so its row has to exist before this SQL runs; sections
    // 3, 4 and 5 are likewise used by the tests without being created here.
    std::string extraSql() override
    {
        // The adjacent literals join into one string of three statements, so each statement needs
        // its own closing semicolon inside the text.
        return "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename) VALUES"
               " (1,0,0,'a.jpg'),(2,0,0,'b.jpg'),(3,0,0,'c.jpg');"
               "INSERT INTO ImageInstances VALUES (11,1,2),(12,2,2),(13,3,2);"
               "UPDATE Sections SET layout=X'0B000000000000000C000000000000000400000002000000"
               "0500000002000000', layout_unused=X'0D00000000000000' WHERE section_id=2;";
    }
    // Looks up the id at a position of a section's page or shoebox, so the tests need not write
    // layout ids out. On section 2's page positions 0 and 1 are the images, 2 and 3 the
    // subsections 4 and 5. A position past the end throws from at(), which fails the test at once
    // instead of dragging a wrong id.
    int32_t item(int32_t section, Data::SectionCategory categ, size_t index)
    {
        std::vector<int32_t> ids;
        Data::theDataManager.getSection(section)->getItemIDs(categ, ids);
        return ids.at(index);
    }
    // Packs the items as a real drag would carry them. ContentItems maps a section id to a pair,
    // page items first and shoebox items second: {{2, {{a}, {b}}}} is a from section 2's page and
    // b from its shoebox. The caller owns the result and passes it on as a raw pointer, so it has
    // to stay alive while a helper is asked about it.
    std::unique_ptr<QMimeData> drag(const ContentItems& items, bool fromSectionPane)
    {
        auto data = std::make_unique<QMimeData>();
        DragContentItems::putContentItems(data.get(), items, fromSectionPane);
        return data;
    }
};

} // namespace

// The default action depends on the source. Out of a section pane a plain drag to another section
// moves and Ctrl copies; out of the search results a plain drag copies and Shift moves. Inside one
// section Ctrl changes nothing, and a drag with no item the target can take is answered with
// IgnoreAction.
TEST_F(Drops, TheDecisionFollowsWhereItemsComeFromAndGo)
{
    const int32_t image1 = item(2, Data::CATEG_USED, 0);
    const int32_t sub4 = item(2, Data::CATEG_USED, 2);
    struct Case {
        const char* what;
        ContentItems items;
        bool fromSectionPane;
        // The target is this section id together with the category: 3 with CATEG_USED is that
        // section's page, 3 with CATEG_NOT_USED its shoebox.
        int32_t target;
        Data::SectionCategory categ;
        Qt::KeyboardModifiers keys;
        Qt::DropAction expected;
        // True in the four cases where images go to another section, in which the keys can turn a
        // move into a copy or back; false for moves within the section and for refusals.
        bool both;
    } cases[] = {
        {"page to own shoebox", {{2, {{image1}, {}}}}, true, 2, Data::CATEG_NOT_USED, {}, Qt::MoveAction, false},
        {"page to own shoebox, Ctrl", {{2, {{image1}, {}}}}, true, 2, Data::CATEG_NOT_USED, Qt::ControlModifier,
         Qt::MoveAction, false},
        {"to another page", {{2, {{image1}, {}}}}, true, 3, Data::CATEG_USED, {}, Qt::MoveAction, true},
        {"to another page, Ctrl", {{2, {{image1}, {}}}}, true, 3, Data::CATEG_USED, Qt::ControlModifier,
         Qt::CopyAction, true},
        {"from the search results", {{2, {{image1}, {}}}}, false, 3, Data::CATEG_USED, {}, Qt::CopyAction, true},
        {"from the search results, Shift", {{2, {{image1}, {}}}}, false, 3, Data::CATEG_USED, Qt::ShiftModifier,
         Qt::MoveAction, true},
        {"a subsection onto itself", {{2, {{sub4}, {}}}}, true, 4, Data::CATEG_USED, {}, Qt::IgnoreAction, false},
        {"a subsection into a shoebox", {{2, {{sub4}, {}}}}, true, 3, Data::CATEG_NOT_USED, {}, Qt::IgnoreAction,
         false},
        {"a subsection onto its own page", {{2, {{sub4}, {}}}}, true, 2, Data::CATEG_USED, {}, Qt::IgnoreAction,
         false},
    };
    for (const Case& c : cases) {
        // A new helper for each case, so no case can pass on the strength of a decision made for
        // the one before it.
        SubsectionDropHelper helper;
        auto data = drag(c.items, c.fromSectionPane);
        bool both = false;
        ContentItems toDrop;
        EXPECT_EQ(helper.decide(data.get(), c.keys, c.target, c.categ, Qt::IgnoreAction, both, toDrop), c.expected)
            << c.what;
        EXPECT_EQ(both, c.both) << c.what;
    }
}

// One drag asked about one target after another (as its moves ask): each
// target is handed the dragged items it can take, and the answer without
// the items is the same.
TEST_F(Drops, EachTargetIsHandedTheItemsItCanTake)
{
    const int32_t image1 = item(2, Data::CATEG_USED, 0);
    const int32_t sub4 = item(2, Data::CATEG_USED, 2);
    const int32_t image3 = item(2, Data::CATEG_NOT_USED, 0);
    // A mixed drag: an image and a subsection from the page, and an image from the shoebox. Each
    // case below expects this set less what its target cannot take.
    const ContentItems dragged = {{2, {{image1, sub4}, {image3}}}};
    struct Case {
        const char* what;
        int32_t target;
        Data::SectionCategory categ;
        ContentItems expected;
    } cases[] = {
        {"another page takes everything", 3, Data::CATEG_USED, dragged},
        {"a shoebox takes no subsection", 3, Data::CATEG_NOT_USED, {{2, {{image1}, {image3}}}}},
        {"a subsection does not take itself", 4, Data::CATEG_USED, {{2, {{image1}, {image3}}}}},
        {"the own page takes the shoebox's", 2, Data::CATEG_USED, {{2, {{}, {image3}}}}},
        {"the own shoebox takes the page's images", 2, Data::CATEG_NOT_USED, {{2, {{image1}, {}}}}},
        {"another page again", 3, Data::CATEG_USED, dragged},
    };
    // One helper and one set of mime data serve the whole table. The first and last cases ask
    // about the same target, so the last fails if the narrower sets of the cases between them have
    // cut down the dragged items for good.
    SubsectionDropHelper helper;
    auto data = drag(dragged, true);
    for (const Case& c : cases) {
        bool both = false;
        ContentItems toDrop;
        const Qt::DropAction answer = helper.decide(data.get(), {}, c.target, c.categ, Qt::IgnoreAction, both, toDrop);
        // Each target can take at least one of the three items, so the answer stays a move even
        // where some items are left behind.
        EXPECT_EQ(answer, Qt::MoveAction) << c.what;
        EXPECT_EQ(toDrop, c.expected) << c.what;
        bool bothAlone = false;
        // The overload without the item list is asked right after the full one for the same
        // target; the two must agree on both the action and the flag.
        EXPECT_EQ(helper.decide(data.get(), {}, c.target, c.categ, Qt::IgnoreAction, bothAlone), answer) << c.what;
        EXPECT_EQ(bothAlone, both) << c.what;
    }
}

// Two drags one after the other onto the same shoebox, each entering the
// pane as a drag does: the second is decided from its own items, never
// from what the first could or could not put there.
TEST_F(Drops, ANewDragOntoTheSameTargetIsDecidedFromItsOwnItems)
{
    const int32_t image1 = item(2, Data::CATEG_USED, 0);
    const int32_t sub4 = item(2, Data::CATEG_USED, 2);
    const int32_t image3 = item(2, Data::CATEG_NOT_USED, 0);
    struct Case {
        const char* what;
        ContentItems first;
        // The target is section 3's shoebox, which takes no subsection. A lone subsection is
        // therefore refused, while an image dragged with a subsection still gives a move, of the
        // image alone.
        Qt::DropAction firstAnswer;
        ContentItems second;
    } cases[] = {
        {"after a refused drag", {{2, {{sub4}, {}}}}, Qt::IgnoreAction, {{2, {{image1}, {}}}}},
        {"after a drag of which only some could go", {{2, {{image1, sub4}, {}}}}, Qt::MoveAction,
         {{2, {{}, {image3}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper lives through both drags of a case, as it is the change of drag under an
        // unchanged target that is tested.
        SubsectionDropHelper helper;
        auto firstData = drag(c.first, true);
        helper.readData(firstData.get());
        bool both = false;
        ContentItems toDrop;
        ASSERT_EQ(helper.decide(firstData.get(), {}, 3, Data::CATEG_NOT_USED, Qt::IgnoreAction, both, toDrop),
                  c.firstAnswer);
        // The first drag's data is still alive here, so the second cannot land at the same address
        // and be taken for it.
        auto secondData = drag(c.second, true);
        // Stands for the second drag entering the pane. It has to come before the questions below,
        // since neither the target nor the keys change to show that the drag is another one.
        helper.readData(secondData.get());
        // The short overload goes first this time, so it has to answer for the new drag without
        // help from a call that fills the item list.
        EXPECT_EQ(helper.decide(secondData.get(), {}, 3, Data::CATEG_NOT_USED, Qt::IgnoreAction, both),
                  Qt::MoveAction);
        EXPECT_EQ(helper.decide(secondData.get(), {}, 3, Data::CATEG_NOT_USED, Qt::IgnoreAction, both, toDrop),
                  Qt::MoveAction);
        // toDrop was already handed to the first drag's decision, so equality here also shows that
        // the list is replaced and not added to.
        EXPECT_EQ(toDrop, c.second);
    }
}

TEST_F(Drops, ADropMovesTheItemsInOneUndoStep)
{
    const int32_t image1 = item(2, Data::CATEG_USED, 0);
    const int32_t image3 = item(2, Data::CATEG_NOT_USED, 0);
    auto data = drag({{2, {{image1}, {image3}}}}, true);
    SubsectionDropHelper helper;
    // The drop works without an earlier readData() or decide() on this helper.
    ASSERT_TRUE(helper.handleDrop(data.get(), Qt::MoveAction, {}, 3, Data::CATEG_USED,
                                  Data::DataManager::POSITION_UNSPECIFIED));
    std::vector<int32_t> ids;
    Data::theDataManager.getSection(3)->getItemIDs(Data::CATEG_USED, ids);
    // One item came from the page and one from the shoebox; both end up on the target's page, and
    // a single undo must take both away again.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(Commands::theCommandsManager.getUndoCmds().size(), 1u);
    Commands::theCommandsManager.undo();
    // The vector still holds two ids from the call above, so the empty result below relies on
    // getItemIDs() replacing its contents.
    Data::theDataManager.getSection(3)->getItemIDs(Data::CATEG_USED, ids);
    EXPECT_TRUE(ids.empty());
}

// The album a drag came from is deleted before the drop (from another pane,
// or by an undo during the drag): the drop finds nothing to move, makes no
// undo step and shows no error.
TEST_F(Drops, ADragFromAnAlbumDeletedBeforeTheDropMovesNothingAndSaysNothing)
{
    // The ids have to be read while section 2 still exists; after the deletion there is nothing to
    // look them up in.
    const int32_t image1 = item(2, Data::CATEG_USED, 0);
    const int32_t sub4 = item(2, Data::CATEG_USED, 2);
    const int32_t image3 = item(2, Data::CATEG_NOT_USED, 0);
    auto data = drag({{2, {{image1, sub4}, {image3}}}}, true);
    {
        // The deletion runs inside a notifier scope that is closed explicitly, and the braces end
        // its life before the drop is tried.
        Data::SectionChangesNotifier scope(&Data::theDataManager);
        Data::theDataManager.deleteSection(2, 1);
        scope.close();
    }
    ASSERT_FALSE(Data::theDataManager.sectionExists(2));
    for (Data::SectionCategory categ : {Data::CATEG_USED, Data::CATEG_NOT_USED}) {
        SCOPED_TRACE(int(categ));
        SubsectionDropHelper helper;
        bool both = false;
        ContentItems toDrop;
        // Only the absence of an exception is checked; which action is answered for a vanished
        // source is left open here.
        EXPECT_NO_THROW(helper.decide(data.get(), {}, 3, categ, Qt::IgnoreAction, both, toDrop));
        // Starts as true, so a false below can only have come from handleDrop() itself and not
        // from a call that threw before assigning.
        bool dropped = true;
        EXPECT_NO_THROW(dropped = helper.handleDrop(data.get(), Qt::MoveAction, {}, 3, categ,
                                                    Data::DataManager::POSITION_UNSPECIFIED));
        EXPECT_FALSE(dropped);
        std::vector<int32_t> ids;
        Data::theDataManager.getSection(3)->getItemIDs(categ, ids);
        EXPECT_TRUE(ids.empty());
    }
    // The album was deleted through the data manager directly, which leaves no undo step, so an
    // entry here would have to come from a drop.
    EXPECT_TRUE(Commands::theCommandsManager.getUndoCmds().empty());
    EXPECT_TRUE(messages.dialogs.empty());
}

// The drag has moved over the target, so its decision for that target is
// made, and then the album it came from is deleted (from another pane, or
// by an undo while the drag goes on): the drop decides again, refuses, and
// moves nothing, as a drop on any other target would.
TEST_F(Drops, AnAlbumDeletedAfterTheDragMovedOverTheTargetRefusesTheDrop)
{
    const int32_t image1 = item(2, Data::CATEG_USED, 0);
    const int32_t sub4 = item(2, Data::CATEG_USED, 2);
    const int32_t image3 = item(2, Data::CATEG_NOT_USED, 0);
    auto data = drag({{2, {{image1, sub4}, {image3}}}}, true);
    SubsectionDropHelper helper;
    bool both = false;
    ContentItems toDrop;
    // Both overloads are asked while the album still exists, so the helper has answered this very
    // target with a move by the time the source disappears.
    ASSERT_EQ(helper.decide(data.get(), {}, 3, Data::CATEG_USED, Qt::IgnoreAction, both, toDrop), Qt::MoveAction);
    ASSERT_EQ(helper.decide(data.get(), {}, 3, Data::CATEG_USED, Qt::IgnoreAction, both), Qt::MoveAction);
    {
        Data::SectionChangesNotifier scope(&Data::theDataManager);
        Data::theDataManager.deleteSection(2, 1);
        scope.close();
    }
    ASSERT_FALSE(Data::theDataManager.sectionExists(2));
    bool dropped = true;
    // The same helper, target and keys as before the deletion: an answer reused from then would
    // let the drop go ahead.
    EXPECT_NO_THROW(dropped = helper.handleDrop(data.get(), Qt::MoveAction, {}, 3, Data::CATEG_USED,
                                                Data::DataManager::POSITION_UNSPECIFIED));
    EXPECT_FALSE(dropped);
    // The target was the page, but the shoebox is checked too, so an item put in the wrong place
    // would also show.
    for (Data::SectionCategory categ : {Data::CATEG_USED, Data::CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        Data::theDataManager.getSection(3)->getItemIDs(categ, ids);
        EXPECT_TRUE(ids.empty()) << int(categ);
    }
    EXPECT_TRUE(Commands::theCommandsManager.getUndoCmds().empty());
    EXPECT_TRUE(messages.dialogs.empty());
}

TEST_F(Drops, ARightButtonDropAsksAndCancelChangesNothing)
{
    auto data = drag({{2, {{item(2, Data::CATEG_USED, 0)}, {}}}}, true);
    SubsectionDropHelper helper;
    helper.readData(data.get());
    helper.setRightDrag(true);
    // The callback has to be in place before the drop, because handleDrop() waits for the menu.
    // Closing it without a choice is the cancel.
    Testing::whenMenuOpens([](QMenu& menu) { menu.close(); });
    EXPECT_FALSE(helper.handleDrop(data.get(), Qt::MoveAction, QPoint(50, 50), 3, Data::CATEG_USED,
                                   Data::DataManager::POSITION_UNSPECIFIED));
    EXPECT_TRUE(Commands::theCommandsManager.getUndoCmds().empty());
}

TEST_F(Drops, FilesDroppedAsAMoveAreRefused)
{
    QMimeData data;
    // The one URL is the test's temporary directory, so the dropped set holds a folder and no
    // plain file.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))});
    EXPECT_FALSE(SubsectionDropHelper::handleDroppedFiles(&data, Qt::MoveAction, 3, Data::CATEG_USED,
                                                          Data::DataManager::POSITION_UNSPECIFIED));
    // Only folders: refused by a shoebox, taken by a page.
    SubsectionDropHelper helper;
    bool both = false;
    ContentItems none;
    EXPECT_EQ(helper.decide(&data, {}, 3, Data::CATEG_NOT_USED, Qt::IgnoreAction, both, none), Qt::IgnoreAction);
    EXPECT_EQ(helper.decide(&data, {}, 3, Data::CATEG_USED, Qt::IgnoreAction, both, none), Qt::CopyAction);
}

TEST_F(Drops, TheConfirmerAsksAsTheOptionsWant)
{
    // Two images and one subsection, in page order.
    const std::vector<int32_t> mixed = {item(2, Data::CATEG_USED, 0), item(2, Data::CATEG_USED, 1),
                                        item(2, Data::CATEG_USED, 2)};
    const std::vector<int32_t> subsections = {item(2, Data::CATEG_USED, 2)};
    struct Case {
        const char* what;
        // These two switches are independent: album covers the deletion of subsections, remove
        // covers taking items out of an album. With album alone the two images in the mixed list
        // are not counted, so the question speaks of one album; with remove alone a list of
        // subsections asks nothing.
        bool album, remove;
        std::vector<int32_t> items;
        const wchar_t* question; // null: none asked
    } cases[] = {
        {"both on, mixed", true, true, mixed, L"Are you sure you want to remove these 3 items?"},
        {"album only, mixed", true, false, mixed, L"Are you sure you want to delete this album?"},
        {"remove only, subsections", false, true, subsections, nullptr},
        {"both off", false, false, mixed, nullptr},
    };
    for (const Case& c : cases) {
        Options::theDeletionOptions.confirmDeleteAlbum = c.album;
        Options::theDeletionOptions.confirmRemoveFromAlbum = c.remove;
        // The recorder belongs to the fixture and lives through the loop, so the dialogs of the
        // previous case have to be dropped before this one is counted.
        messages.dialogs.clear();
        messages.answers = {210}; // Yes
        DeleteItemsConfirmer confirmer(nullptr);
        confirmer.addItems(2, Data::CATEG_USED, c.items);
        EXPECT_TRUE(confirmer.confirm()) << c.what;
        // With no question to ask, confirm() still returns true: silence means go ahead.
        if (c.question == nullptr) {
            EXPECT_TRUE(messages.dialogs.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(messages.dialogs.size(), 1u) << c.what;
        EXPECT_EQ(messages.dialogs[0].text, c.question) << c.what;
    }
}

// Deleting albums that hold albums says that those go too, and how many.
TEST_F(Drops, DeletingAlbumsWithAlbumsInsideThemSaysSo)
{
    Options::theDeletionOptions.confirmDeleteAlbum = true;
    Options::theDeletionOptions.confirmRemoveFromAlbum = false;
    const int32_t four = item(2, Data::CATEG_USED, 2);
    const int32_t five = item(2, Data::CATEG_USED, 3);
    // Returns the question's text, or an empty string if none was asked. The answer is No, so
    // confirm() must return false, and the same albums can be asked about again after more have
    // been put inside them.
    auto ask = [&](const std::vector<int32_t>& ids) {
        messages.dialogs.clear();
        messages.answers = {211}; // No
        DeleteItemsConfirmer confirmer(nullptr);
        confirmer.addItems(2, Data::CATEG_USED, ids);
        EXPECT_FALSE(confirmer.confirm());
        return messages.dialogs.empty() ? std::wstring() : messages.dialogs[0].text;
    };
    EXPECT_EQ(ask({four}), L"Are you sure you want to delete this album?");
    EXPECT_EQ(ask({four, five}), L"Are you sure you want to delete these 2 albums?");
    const int32_t inner = Data::theDataManager.createSection(L"Inner", 4, Data::INVALID_ID)->getID();
    EXPECT_EQ(ask({four}), L"Are you sure you want to delete this album and the album inside it?");
    EXPECT_EQ(ask({four, five}), L"Are you sure you want to delete these 2 albums and the album inside them?");
    // Every depth counts.
    Data::theDataManager.createSection(L"Deeper", inner, Data::INVALID_ID);
    // Now 4 holds Inner, which holds Deeper, and 5 holds Beside. Asking for 4 counts 2 inner
    // albums, asking for 4 and 5 counts 2 + 1 = 3; the chosen albums themselves are not part of
    // that number.
    Data::theDataManager.createSection(L"Beside", 5, Data::INVALID_ID);
    EXPECT_EQ(ask({four}), L"Are you sure you want to delete this album and the 2 albums inside it?");
    EXPECT_EQ(ask({four, five}), L"Are you sure you want to delete these 2 albums and the 3 albums inside them?");
}
