// The album page and the shoebox over a real catalogue: what they show,
// how they follow the commands (with undo and redo), the drawers of notes,
// titles and subsections, and a command the catalogue refuses.
#include "Support/FakeMessageBoxes.h"
#include "Data/SectionChangesNotifier.h"
#include "Support/Screenshot.h"

#include "Commands/CommandsManager.h"
#include "Commands/ResultsView.h"
#include "Commands/CreateSectionCmd.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/ImportEngine.h"
#include "Commands/ImportFilesCmd.h"
#include "Commands/ReorderSectionItemsCmd.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/ImageCatalogueFixture.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "Options/DeletionOptions.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "UI/Utils/CInplaceEdit.h"
#include "UI/Utils/LogReader.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/NoteDrawer.h"
#include "UI/Views/SectionTitleDrawer.h"
#include "UI/Views/SubsectionDrawer.h"
#include "UI/Views/ThumbnailBudget.h"
#include "UI/Views/ThumbnailRequests.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QTest>
#include <QVBoxLayout>

#include <numeric>

using namespace Testing;
using Commands::theCommandsManager;
using Data::CATEG_NOT_USED;
using Data::CATEG_USED;
using Data::INVALID_ID;

namespace {

// Records what the page asks of its observer, so a test can check a request without a main window.
// The lists of paths and sections grow with each call, while an edit request replaces the one
// before it. A start of -1 means no edit was asked for yet.
class FakeObserver : public ThumbsPanel::ThumbnailsPanelObserver {
public:
    void findFile(ThumbsPanel*, const tstring& path) override { found.push_back(path); }
    void openSection(ThumbsPanel*, int32_t sectionID) override { opened.push_back(sectionID); }
    void editImage(ThumbsPanel*, const std::vector<Data::Image>& images, int startIndex) override
    {
        edited = images;
        start = startIndex;
    }
    void panelDestroyed(ThumbsPanel*) override {}

    std::vector<tstring> found;
    std::vector<int32_t> opened;
    std::vector<Data::Image> edited;
    int start = -1;
};

// The commands show their results on the panels, as the main controller
// does.
class PanelsResults : public Commands::ResultsView {
public:
    // Left empty on purpose: a command that wants another section shown does not switch the
    // panels, which stay on the section given to showPanels().
    void showSection(int32_t, Data::SectionCategory) override {}
    void updateItems(Data::SectionCategory categ, const Data::IDSet& instances, const Data::IDSet& notes,
                     const Data::IDSet& sections, bool title) override
    {
        // Both pointers are null until showPanels() sets them, and the commands that build a
        // test's sections run before that. The null check lets them pass without a panel to
        // update.
        if (AlbumContentsPanel* panel = categ == CATEG_USED ? page : shoebox)
            panel->selectContentItems(instances, notes, sections, title);
    }
    void selectItems(Data::SectionCategory categ, const std::vector<int32_t>& ids) override
    {
        if (AlbumContentsPanel* panel = categ == CATEG_USED ? page : shoebox)
            panel->selectItems(ids);
    }
    void refreshTag(int32_t) override {}

    // Borrowed pointers: the fixture's unique_ptrs own the panels. They dangle once the fixture
    // resets those, so no command may report here after that.
    AlbumContentsPanel* page = nullptr;
    AlbumContentsPanel* shoebox = nullptr;
};

// Gives each test a fresh catalogue, default thumbnail options, an observed command history and,
// after showPanels(), a page and a shoebox that the commands report to. The usual order in a test
// is to fill the catalogue, call showPanels(), then act on the panels or the commands manager and
// compare shownIDs() with storedIDs().
class AlbumContents : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        // The options are global, so the earlier ones are kept for TearDown() and the test runs on
        // the defaults. Sizes left by another test would otherwise change the layouts here.
        savedThumbOptions = Options::theThumbOptions;
        Options::theThumbOptions = Options::ThumbOptions();
        Data::theDataManager.suspendBackgroundTasks(true, false);
        theCommandsManager.startObserving();
        root = Data::theDataManager.getRootSectionID();
        // The commands reach the panels through this global pointer to a member of the fixture.
        // TearDown() has to clear it before the fixture goes away.
        Commands::Command::setMainController(&results);
    }
    void TearDown() override
    {
        // The order matters: the commands lose their results view first, because it holds raw
        // pointers to the panels destroyed on the next lines. The history is shared by the tests,
        // so it is emptied as well, before the base class takes the catalogue down.
        Commands::Command::setMainController(nullptr);
        page.reset();
        shoebox.reset();
        theCommandsManager.clearCommands(true);
        theCommandsManager.stopObserving();
        UI::Views::ThumbnailRequests::flushCancellations();
        Options::theThumbOptions = savedThumbOptions;
        ImageCatalogueTest::TearDown();
    }

    // Writes a real 64 x 48 picture file and registers it in the catalogue, but puts it in no
    // section. addImage() does both; a test calls this directly when it needs the image's own ID
    // or wants to change its details before placing it.
    Data::Image catalogue(const std::string& name)
    {
        const fs::path path = writePicture(disk() / name, 64, 48);
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        return image;
    }
    // Creates the section with a command, so each call leaves a step in the undo history. Tests
    // that check for an empty history call clearCommands() afterwards. The new ID is found by name
    // among the parent's children: with two children of the same name the last one wins, so names
    // within a parent should differ.
    int32_t newSection(const tstring& name, int32_t parent)
    {
        auto cmd = std::make_shared<Commands::CreateSectionCmd>(name, parent, INVALID_ID);
        EXPECT_TRUE(theCommandsManager.execute(cmd));
        Data::Section* section = nullptr;
        for (Data::Section* child : Data::theDataManager.getSection(parent)->getSubsections()) {
            if (child->getName() == name)
                section = child;
        }
        EXPECT_NE(section, nullptr);
        return section ? section->getID() : INVALID_ID;
    }
    // Goes straight to the data manager and not through a command, so it adds no undo step. The
    // returned value is the ID of the item in the section, not that of the image. With INVALID_ID
    // as the position, images and notes added in turn to a section without subsections follow one
    // another, and the tests that address items by index count on it.
    int32_t addImage(int32_t section, const std::string& name, Data::SectionCategory categ = CATEG_USED)
    {
        return Data::theDataManager.addImageToSection(section, categ, catalogue(name), INVALID_ID);
    }
    int32_t addNote(int32_t section, const tstring& text, Data::SectionCategory categ = CATEG_USED)
    {
        Data::InlineNote note(INVALID_ID, text);
        return Data::theDataManager.addInlineNote(note, section, categ, INVALID_ID);
    }
    // Call this once the section has its first contents. The results view learns of the panels
    // last, when both show their section. A second call in the same test replaces both panels and
    // points the results view at the new ones. Only the page gets the observer.
    void showPanels(int32_t section)
    {
        page = std::make_unique<AlbumContentsPanel>(nullptr, CATEG_USED, nullptr);
        shoebox = std::make_unique<AlbumContentsPanel>(nullptr, CATEG_NOT_USED, nullptr);
        page->observer = &observer;
        page->resize(800, 600);
        shoebox->resize(800, 300);
        page->setSection(section, CATEG_USED, false);
        shoebox->setSection(section, CATEG_NOT_USED, false);
        results.page = page.get();
        results.shoebox = shoebox.get();
    }
    // The panel's content item ids in order, 0 for the title.
    static std::vector<int32_t> shownIDs(const AlbumContentsPanel& panel)
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < panel.getItemCount(); ++i)
            ids.push_back(panel.getContentItemID(i));
        return ids;
    }
    // The section's stored order of the category, with the title first on
    // a page.
    std::vector<int32_t> storedIDs(int32_t section, Data::SectionCategory categ)
    {
        std::vector<int32_t> ids;
        // The title is no stored item, so its 0 is added here to match what shownIDs() reports for
        // a page. A shoebox has no title and gets no 0.
        if (categ == CATEG_USED)
            ids.push_back(0);
        std::vector<int32_t> items;
        Data::theDataManager.getSection(section)->getItemIDs(categ, items);
        ids.insert(ids.end(), items.begin(), items.end());
        return ids;
    }
    // Translates the selected indices into content item IDs, which still name the same items after
    // a move has changed the indices. Sort both sides before comparing with a list whose order is
    // not that of the panel.
    static std::vector<int32_t> selectedIDs(const AlbumContentsPanel& panel)
    {
        std::vector<int> indices;
        panel.getSelectedIndices(indices);
        std::vector<int32_t> ids;
        for (int index : indices)
            ids.push_back(panel.getContentItemID(index));
        return ids;
    }

    Options::ThumbOptions savedThumbOptions;
    int32_t root = INVALID_ID;
    FakeObserver observer;
    PanelsResults results;
    // Created without a parent widget, so these pointers are the only owners. A test that puts the
    // panels into a window must take them out again before that window is destroyed.
    std::unique_ptr<AlbumContentsPanel> page;
    std::unique_ptr<AlbumContentsPanel> shoebox;
};

// -- what the panes show -------------------------------------------------------------------

TEST_F(AlbumContents, ThePageShowsTheTitleThenItsItemsInStoredOrderAndTheShoeboxItsOwn)
{
    const int32_t trip = newSection(L"Trip", root);
    const int32_t beach = newSection(L"Beach", trip);
    const int32_t empty = newSection(L"Empty", trip);
    addImage(beach, "beach.jpg");
    const int32_t first = addImage(trip, "first.jpg");
    const int32_t note = addNote(trip, L"The first day");
    const int32_t aside = addImage(trip, "aside.jpg", CATEG_NOT_USED);
    showPanels(trip);

    // Five items: the title, the subsections Beach and Empty, the image and the note. The picture
    // in Beach belongs to that section's page, and the aside image is in the shoebox.
    ASSERT_EQ(page->getItemCount(), 5);
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
    EXPECT_NE(dynamic_cast<SectionTitleDrawer*>(page->getItem(0)), nullptr);
    EXPECT_EQ(dynamic_cast<SectionTitleDrawer*>(page->getItem(0))->getName(), L"Trip");
    EXPECT_NE(dynamic_cast<ImageDrawer*>(page->getItem(page->findContentItem(first))), nullptr);
    EXPECT_NE(dynamic_cast<NoteDrawer*>(page->getItem(page->findContentItem(note))), nullptr);
    EXPECT_EQ(page->getFocusedItem(), 1) << "the focus starts after the title";
    EXPECT_EQ(shownIDs(*shoebox), std::vector<int32_t>{aside});
    EXPECT_EQ(shoebox->getTitleItemIndex(), NO_ITEM);

    // The subsections' tooltips count their page's images.
    tstring tip;
    // The loop does not assume in which order the two subsections stand: a drawer that is not
    // Beach has to be Empty. The joined text is checked afterwards, since a page without
    // subsection drawers would pass through the loop without a single check.
    for (int i = 0; i < page->getItemCount(); ++i) {
        auto* drawer = dynamic_cast<SubsectionDrawer*>(page->getItem(i));
        if (!drawer)
            continue;
        tstring text;
        page->getToolTipText(drawer, text);
        if (drawer->getSectionID() == beach) {
            EXPECT_EQ(text, L"Album: Beach\n1 image");
        } else {
            EXPECT_EQ(drawer->getSectionID(), empty);
            EXPECT_EQ(text, L"Album: Empty\n0 images");
        }
        tip += text;
    }
    EXPECT_FALSE(tip.empty());

    // The same section again builds nothing.
    DrawableItem* before = page->getItem(1);
    // Comparing the drawer's address shows that the items were kept, not replaced by equal ones.
    page->setSection(trip, CATEG_USED, false);
    EXPECT_EQ(page->getItem(1), before);
}

// The observer gets the page's images only, so the start index counts images and not page items.
// For a note or the title the distance is measured in items.
TEST_F(AlbumContents, EditImagesStartsAtTheNearestImageAndTheEarlierOnATie)
{
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    addNote(trip, L"between");
    addImage(trip, "b.jpg");
    addNote(trip, L"one");
    addNote(trip, L"two");
    addImage(trip, "c.jpg");
    showPanels(trip);
    // Items: 0 title, 1 a, 2 note, 3 b, 4 note, 5 note, 6 c.
    struct Case {
        int index;
        int start;
    };
    // Item 2 is one step from both a and b, and the tie goes to the earlier, image 0. Item 4 is
    // next to b, image 1. Item 5 is one step from c and two from b, so image 2. The title at 0 has
    // only images after it and takes a, and item 6 is c itself.
    for (const Case& c : {Case{2, 0}, Case{4, 1}, Case{5, 2}, Case{0, 0}, Case{6, 2}}) {
        ASSERT_TRUE(page->editImages(c.index));
        EXPECT_EQ(observer.edited.size(), 3u);
        EXPECT_EQ(observer.start, c.start) << "from item " << c.index;
    }
}

TEST_F(AlbumContents, OpeningASubsectionAsksTheObserverAndANoteOrTheTitleOpenNothing)
{
    const int32_t trip = newSection(L"Trip", root);
    addNote(trip, L"note");
    const int32_t sub = newSection(L"Sub", trip);
    showPanels(trip);
    EXPECT_FALSE(page->openItem(0));
    EXPECT_FALSE(page->openItem(1));
    EXPECT_TRUE(page->openItem(2));
    // The list holds exactly one entry, so the two refused calls on the title and the note did not
    // reach the observer either.
    EXPECT_EQ(observer.opened, std::vector<int32_t>{sub});
}

// -- following the commands ----------------------------------------------------------------

TEST_F(AlbumContents, MoveToShoeboxAndBackFollowUndoAndRedo)
{
    FakeMessageBoxes boxes;
    const int32_t trip = newSection(L"Trip", root);
    const int32_t a = addImage(trip, "a.jpg");
    const int32_t b = addImage(trip, "b.jpg");
    newSection(L"Sub", trip);
    showPanels(trip);
    // Kept for the second undo below, which has to bring back this very order and not just one
    // that agrees with the catalogue.
    const auto pageBefore = shownIDs(*page);

    // A subsection and two images selected: only the images go.
    page->selectAll();
    page->moveToShoebox();
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
    // Title, a, b and Sub make four items. The two images leave and two items remain, although the
    // subsection was selected too.
    EXPECT_EQ(page->getItemCount(), 2) << "the title and the subsection stay";
    EXPECT_EQ(shoebox->getItemCount(), 2);
    EXPECT_EQ(selectedIDs(*shoebox).size(), 2u) << "the moved images arrive selected";
    EXPECT_EQ(shownIDs(*shoebox), storedIDs(trip, CATEG_NOT_USED));

    // Back to the page: before the trailing subsection.
    shoebox->selectAll();
    shoebox->returnToAlbum();
    EXPECT_EQ(shoebox->getItemCount(), 0);
    ASSERT_EQ(page->getItemCount(), 4);
    EXPECT_NE(dynamic_cast<SubsectionDrawer*>(page->getItem(3)), nullptr);
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));

    // The last two steps are the move to the shoebox and the return. The first undo takes back the
    // return, so the shoebox holds two images again; the second takes back the move and restores
    // the first order. The redo then repeats the move alone.
    theCommandsManager.undo();
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
    EXPECT_EQ(shownIDs(*shoebox), storedIDs(trip, CATEG_NOT_USED));
    EXPECT_EQ(shoebox->getItemCount(), 2);
    theCommandsManager.undo();
    EXPECT_EQ(shownIDs(*page), pageBefore);
    EXPECT_EQ(shoebox->getItemCount(), 0);
    theCommandsManager.redo();
    EXPECT_EQ(shoebox->getItemCount(), 2);
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
    (void)a;
    (void)b;
}

// Twenty is the count from which the page rebuilds its order at once instead of moving item by
// item, and the rebuilt page has no selection. The two counts sit on either side of that limit.
// With 22 images there are still some left in place in both cases.
TEST_F(AlbumContents, NineteenReorderedItemsMoveOneByOneAndStaySelectedTwentyAreRebuiltUnselected)
{
    const int32_t trip = newSection(L"Trip", root);
    std::vector<int32_t> ids;
    for (int i = 0; i < 22; ++i)
        ids.push_back(addImage(trip, "p" + std::to_string(i) + ".jpg"));
    showPanels(trip);
    for (size_t count : {size_t(19), size_t(20)}) {
        // The first `count` items go to the end, in reverse order.
        std::vector<int32_t> moved;
        const auto stored = storedIDs(trip, CATEG_USED);
        // Position 0 of the stored list is the title, so the images start at 1. For 19 this takes
        // stored[19] down to stored[1]: the first nineteen images in reverse, never the title.
        for (size_t i = 0; i < count; ++i)
            moved.push_back(stored[count - i]);
        ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::ReorderSectionItemsCmd>(
            trip, CATEG_USED, moved, INVALID_ID, Commands::ReorderSectionItemsCmd::IDS_ORDER, false, false)));
        EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED)) << count;
        EXPECT_EQ(selectedIDs(*page).size(), count < 20 ? count : 0u) << count;
        // The undo is checked and also sets the start for the next count, which reads the stored
        // order anew.
        theCommandsManager.undo();
        EXPECT_EQ(shownIDs(*page), stored) << count;
    }
}

// The order is computed from plain lists, so this test needs neither the fixture nor a panel.
TEST(AlbumContentsOrder, ReordersLinkEachItemBeforeItsSuccessor)
{
    struct Case {
        // Pairs of an item's ID and the ID it should stand before. A successor of 0 means the end
        // of the list, even though 0 is also the title's ID.
        std::vector<std::pair<int32_t, int32_t>> reorders;
        // The expected result lists old indices by new position: {0, 4, 1, 2, 3} says that the
        // item formerly at 4 now comes right after the title.
        std::vector<int> order;
    };
    const std::vector<int32_t> ids = {0, 11, 12, 13, 14};
    // The pairs are applied in turn. In {13, 11}, {14, 11} first 13 and then 14 goes before 11,
    // which gives 13, 14, 11, 12, or old indices 3, 4, 1, 2. In the last case 12 goes to the end
    // and 11 is then put before it, so the order is the same as when 11 and 12 go to the end one
    // after the other.
    const Case cases[] = {
        {{}, {0, 1, 2, 3, 4}},
        {{{11, 0}}, {0, 2, 3, 4, 1}},
        {{{14, 11}}, {0, 4, 1, 2, 3}},
        {{{13, 11}, {14, 11}}, {0, 3, 4, 1, 2}},
        {{{11, 0}, {12, 0}}, {0, 3, 4, 1, 2}},
        {{{12, 0}, {11, 12}}, {0, 3, 4, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlbumContentsPanel::computeNewOrder(ids, c.reorders), c.order);
}

TEST_F(AlbumContents, ANewNoteWithItsFirstTextIsOneUndoStep)
{
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    showPanels(trip);
    page->show();
    // Drops the step that created the section, so the history holds only what the new note adds.
    theCommandsManager.clearCommands(true);
    page->setFocusedItem(0);
    page->newNote();
    ASSERT_EQ(page->getItemCount(), 3);
    auto* note = dynamic_cast<NoteDrawer*>(page->getItem(1));
    ASSERT_NE(note, nullptr) << "a note made on the title goes right after it";
    ASSERT_NE(page->getInplaceEditor(), nullptr);
    EXPECT_TRUE(note->isEditing());
    page->getInplaceEditor()->setText(L"Arrival");
    page->commitInplaceEdit();
    // Looked up again after the commit, so that the checks concern the drawer now on the page and
    // do not rely on the earlier pointer.
    note = dynamic_cast<NoteDrawer*>(page->getItem(1));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->getNote().getText(), L"Arrival");
    EXPECT_FALSE(note->isEditing());
    theCommandsManager.undo();
    EXPECT_EQ(page->getItemCount(), 2) << "one undo takes the note and its text away";
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
}

// The first round commits an empty text and the second a real name. The final undo checks both:
// had the empty text been stored, undoing the new name would bring back an empty title and not
// Trip.
TEST_F(AlbumContents, AnEmptyTitleKeepsTheNameAndANewNameIsUndoable)
{
    const int32_t trip = newSection(L"Trip", root);
    showPanels(trip);
    page->show();
    for (const tstring& typed : {tstring(), tstring(L"Summer Trip")}) {
        page->setFocusedItem(0);
        ASSERT_TRUE(page->moveToNextTextBox(0, nullptr, true));
        ASSERT_NE(page->getInplaceEditor(), nullptr);
        page->getInplaceEditor()->setText(typed);
        page->commitInplaceEdit();
    }
    EXPECT_EQ(Data::theDataManager.getSection(trip)->getName(), L"Summer Trip");
    EXPECT_EQ(dynamic_cast<SectionTitleDrawer*>(page->getItem(0))->getName(), L"Summer Trip");
    theCommandsManager.undo();
    EXPECT_EQ(dynamic_cast<SectionTitleDrawer*>(page->getItem(0))->getName(), L"Trip");
}

TEST_F(AlbumContents, SortingAPageOfNotesOnlyDoesNothing)
{
    const int32_t trip = newSection(L"Trip", root);
    addNote(trip, L"b");
    addNote(trip, L"a");
    showPanels(trip);
    // Creating the section left a command in the history. Without this line the check for no last
    // command could not pass, whatever the sorting does.
    theCommandsManager.clearCommands(true);
    page->sortItems(0);
    EXPECT_EQ(theCommandsManager.getLastUndoCmd(), nullptr);
}

TEST_F(AlbumContents, ACommandTheCatalogueRefusesIsShownAndLeavesThePageAsItWas)
{
    FakeMessageBoxes boxes;
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    showPanels(trip);
    page->show();
    theCommandsManager.clearCommands(true);
    // The trigger makes SQLite abort an UPDATE that sets the name column of Sections, so the
    // rename fails inside the database while other writes still work. It is dropped right after
    // the commit, before anything is checked.
    exec("CREATE TRIGGER no_names BEFORE UPDATE OF name ON Sections BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    page->setFocusedItem(0);
    ASSERT_TRUE(page->moveToNextTextBox(0, nullptr, true));
    page->getInplaceEditor()->setText(L"Holidays");
    page->commitInplaceEdit();
    exec("DROP TRIGGER no_names;");
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Stop);
    EXPECT_FALSE(boxes.dialogs[0].text.empty());
    EXPECT_EQ(dynamic_cast<SectionTitleDrawer*>(page->getItem(0))->getName(), L"Trip");
    EXPECT_EQ(Data::theDataManager.getSection(trip)->getName(), L"Trip");
    // A command that failed must not be left to undo. The history was emptied before the edit, so
    // a null here speaks for the rename alone.
    EXPECT_EQ(theCommandsManager.getLastUndoCmd(), nullptr);
}

// -- drawers -------------------------------------------------------------------------------

TEST_F(AlbumContents, ANoteIsAsWideAsItsTextAllowsAndGrowsToThreeLinesWhileEdited)
{
    NoteDrawer note;
    note.setNote(Data::InlineNote(1, L"one line"));
    struct Case {
        int available;
        int width;
    };
    // The text is one short line in each case, so the width follows the available space and not
    // the text, held between 118 and 618. 1000 is cut to 618, 100 is raised to 118, and 300 lies
    // between and is taken as it is.
    for (const Case& c : {Case{1000, 618}, Case{100, 118}, Case{300, 300}}) {
        note.setAvailableWidth(c.available);
        EXPECT_EQ(note.getSize().width(), c.width) << c.available;
    }
    note.setAvailableWidth(1000);
    const int oneLine = note.getSize().height();
    note.setEditing(true);
    // The expected height is measured with the note's own font, because a fixed number of pixels
    // would depend on the fonts of the machine. The probe holds three lines at a width of 600, and
    // the cell adds 4 to their height, although the note itself has one line.
    TextBox probe(nullptr, 1);
    probe.font = note.getNoteBox()->font;
    probe.setText(L"1\n2\n3");
    EXPECT_EQ(note.getSize().height(), probe.computeSize(600, 0).height() + 4);
    note.setEditing(false);
    EXPECT_EQ(note.getSize().height(), oneLine);
}

TEST_F(AlbumContents, TheNoteStripRepaintsOnlyWhenTheMouseCrossesIt)
{
    NoteDrawer note;
    note.setNote(Data::InlineNote(1, L"text"));
    note.setAvailableWidth(500);
    QRect repaint;
    // The strip is the 12 pixels at the left edge, over the full height. The first position is in
    // the cell but outside the strip, and it still asks for the strip to be painted, because the
    // mouse has just come into the cell.
    note.onMouseMove(QPoint(0, 0), QPoint(100, 5), repaint);
    EXPECT_TRUE(repaint.contains(QRect(0, 0, 12, note.getSize().height()))) << "entering the cell";
    note.onMouseMove(QPoint(0, 0), QPoint(5, 5), repaint);
    EXPECT_TRUE(note.isMouseOverStrip());
    EXPECT_TRUE(repaint.contains(QRect(0, 0, 12, note.getSize().height())));
    // The same rectangle is passed again and still holds the strip from the call before. It comes
    // out empty only because the drawer clears it when nothing needs painting.
    note.onMouseMove(QPoint(0, 0), QPoint(6, 6), repaint);
    EXPECT_TRUE(repaint.isEmpty()) << "moving within the strip";
}

TEST_F(AlbumContents, TitleAndSubsectionCellsShowTheirPlaceholderAndFrame)
{
    SectionTitleDrawer title(root);
    title.setImage(Data::Image());
    const QImage* bitmap = nullptr;
    bool placeholder = false;
    tstring message;
    // A title drawer with an empty image gives its message and the placeholder flag instead of a
    // picture. The flag starts as false, so it has to be set by the call.
    title.getDisplayBitmap(bitmap, placeholder, message);
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(message, L"No title\nimage");
    struct Case {
        int sizeIndex;
        int frame;
    };
    // The frame depends on the width of the cell, not on the section shown: 2 pixels at the first
    // thumbnail size and 3 at the next two.
    for (const Case& c : {Case{0, 2}, Case{1, 3}, Case{2, 3}}) {
        SubsectionDrawer drawer(root);
        const auto& size = Options::THUMBNAIL_SIZES[c.sizeIndex];
        const QSize cell = drawer.getCellSizeForImage(size.width, size.height);
        drawer.setMaxImageSize(cell.width(), cell.height());
        EXPECT_EQ(SubsectionDrawer::frameWidthFor(cell.width()), c.frame) << c.sizeIndex;
    }
}

// -- the panes -----------------------------------------------------------------------------

TEST_F(AlbumContents, ThePanesLookRight)
{
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    addNote(trip, L"A note on the page, with a few words to wrap.");
    addImage(trip, "b.jpg");
    newSection(L"Beach", trip);
    addImage(trip, "c.jpg", CATEG_NOT_USED);
    // These views bring their own panels, so showPanels() is not used and the results view stays
    // without panels in this test.
    AlbumContentsView view;
    ShoeboxView box;
    view.resize(700, 500);
    box.resize(700, 250);
    view.getPanel()->setSection(trip, CATEG_USED, false);
    box.getPanel()->setSection(trip, CATEG_NOT_USED, false);
    view.show();
    box.show();
    // Lets the event loop run, so that the shown windows can lay out and paint before the
    // screenshots are taken. The screenshots are only checked for not being blank, not compared
    // with stored pictures.
    QTest::qWait(50);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(view, QStringLiteral("AlbumContentsView"))));
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(box, QStringLiteral("ShoeboxView"))));
    int items = 0;
    int selected = 0;
    tstring text;
    view.getStatusInfo(items, selected, text);
    // The page's title is no item of the album: the two photos, the note
    // and the subsection are counted, selected or not.
    EXPECT_EQ(items, 4);
    EXPECT_EQ(selected, 0);
    view.getPanel()->selectAll();
    view.getStatusInfo(items, selected, text);
    EXPECT_EQ(items, 4);
    EXPECT_EQ(selected, 4);
    // The shoebox stands apart from the page by its background, which has to come from the palette
    // to follow the colours of the system.
    EXPECT_EQ(box.getPanel()->getPanelColors().background, box.palette().color(QPalette::AlternateBase));
}


// -- removing, dragging and dropping -------------------------------------------------------

// The page with its drag data reachable.
class DraggingPanel : public AlbumContentsPanel {
public:
    DraggingPanel() : AlbumContentsPanel(nullptr, CATEG_USED, nullptr) {}
    using AlbumContentsPanel::fillDragData;
};

TEST_F(AlbumContents, RemovingAsksAsTheOptionsWantAndIsOneUndoStep)
{
    FakeMessageBoxes boxes;
    const auto savedDeletion = Options::theDeletionOptions;
    // Both confirmations are switched on, so the test does not depend on the default options. The
    // options are global and are put back at the end.
    Options::theDeletionOptions.confirmRemoveFromAlbum = true;
    Options::theDeletionOptions.confirmDeleteAlbum = true;
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    addNote(trip, L"note");
    addImage(trip, "b.jpg");
    showPanels(trip);
    const auto before = shownIDs(*page);
    page->selectAll();
    // The refusal comes first and must leave the page untouched, so that the same selection can be
    // removed with the second answer. The question names 3 items: two images and the note, without
    // the selected title.
    boxes.answers = {211u}; // No
    page->removeSelectedItems();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"3"), tstring::npos) << "the title is never removed";
    EXPECT_EQ(shownIDs(*page), before);
    boxes.answers = {210u}; // Yes
    page->removeSelectedItems();
    EXPECT_EQ(page->getItemCount(), 1);
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
    theCommandsManager.undo();
    EXPECT_EQ(shownIDs(*page), before);
    Options::theDeletionOptions = savedDeletion;
}

TEST_F(AlbumContents, ADragOutCarriesTheItemsAndTheFilesAndOnAnotherPageMovesTheItems)
{
    const int32_t trip = newSection(L"Trip", root);
    const int32_t other = newSection(L"Other", root);
    const int32_t a = addImage(trip, "a.jpg");
    const int32_t note = addNote(trip, L"note");
    addImage(other, "o.jpg");
    // A separate panel plays the other window. The results view does not know it, so the results
    // of the commands go to the page and the shoebox alone.
    DraggingPanel source;
    source.resize(600, 400);
    source.setSection(trip, CATEG_USED, false);
    showPanels(other);

    QMimeData data;
    // The numbers are indices on the page: 0 would be the title, 1 is the image and 2 the note.
    source.fillDragData({1, 2}, data);
    DragContentItems::ContentItems items;
    bool flag = false;
    ASSERT_TRUE(DragContentItems::getContentItems(&data, items, flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(items[trip].first, (std::vector<int32_t>{a, note}));
    // Two items are dragged but there is one URL, since a note has no file behind it. The data
    // thus carries both the program's own format and a file, and the drop further down has to
    // prefer the first or it would import the picture again.
    ASSERT_EQ(data.urls().size(), 1);
    EXPECT_EQ(data.urls()[0].toLocalFile().toStdString(), (disk() / "a.jpg").string());

    // Dropped at the end of the other page: the items move, nothing is
    // imported.
    const QPoint end(590, 390);
    // Without a modifier a drag between two pages offers a move, and the Control key turns it into
    // a copy. The drop itself goes by the action it is given, here a move.
    EXPECT_EQ(page->OnDragEnter(&data, {}, end), Qt::MoveAction);
    EXPECT_EQ(page->OnDragOver(&data, Qt::ControlModifier, end), Qt::CopyAction);
    EXPECT_TRUE(page->OnDrop(&data, Qt::MoveAction, end));
    // Four items: the title, o.jpg, and the image and the note that arrived. One undo takes both
    // back, which leaves two.
    EXPECT_EQ(page->getItemCount(), 4);
    EXPECT_EQ(shownIDs(*page), storedIDs(other, CATEG_USED));
    EXPECT_EQ(storedIDs(trip, CATEG_USED).size(), 1u) << "moved away, only the title left";
    theCommandsManager.undo();
    EXPECT_EQ(page->getItemCount(), 2);
}

// A photo dragged from the shoebox back onto the page arrives selected there,
// and the keyboard goes with it: the status bar, which follows the pane that
// has the keyboard, tells of the page and the photo, not of the shoebox left
// empty.
TEST_F(AlbumContents, ADropFromTheShoeboxTakesTheKeyboardToThePage)
{
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    addImage(trip, "b.jpg", CATEG_NOT_USED);
    showPanels(trip);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Adding the panels to the layout makes the window their parent. The window is a local
    // variable and would delete its children at the end of the test while the fixture's pointers
    // still own them, so both are taken out again on the last lines.
    layout->addWidget(page.get());
    layout->addWidget(shoebox.get());
    window.resize(800, 700);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in the active window, so the checks on hasFocus() mean
    // nothing before this wait has succeeded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    shoebox->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shoebox->hasFocus(); }, 2000));

    DraggingPanel source;
    source.resize(600, 300);
    // The panel was made for a page, but setSection() gives it the shoebox's items. There is no
    // title then, and index 0 in the drag below is the photo b.jpg.
    source.setSection(trip, CATEG_NOT_USED, false);
    QMimeData data;
    source.fillDragData({0}, data);
    // Close to the lower right corner of the visible area, well past the few items, so the drop
    // lands at the end of the page.
    const QPoint end(page->viewport()->width() - 10, page->viewport()->height() - 10);
    EXPECT_EQ(page->OnDragEnter(&data, {}, end), Qt::MoveAction);
    EXPECT_TRUE(page->OnDrop(&data, Qt::MoveAction, end));
    EXPECT_EQ(shoebox->getItemCount(), 0);
    EXPECT_EQ(selectedIDs(*page).size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->hasFocus(); }, 2000)) << "the keyboard stayed in the shoebox";
    int items = 0;
    int selected = 0;
    tstring info;
    page->getStatusInfo(items, selected, info);
    // Two photos are counted, a.jpg and the one that arrived; the title is not. Only the new one
    // is selected, and the text names it.
    EXPECT_EQ(items, 2);
    EXPECT_EQ(selected, 1);
    EXPECT_NE(info.find(L"b.jpg"), tstring::npos) << Utils::toUtf8(info);
    // The fixture owns the panels.
    page->setParent(nullptr);
    shoebox->setParent(nullptr);
}

TEST_F(AlbumContents, TheFormatIsReadOnlyFromDragsOfThisProgram)
{
    const int32_t trip = newSection(L"Trip", root);
    const int32_t a = addImage(trip, "a.jpg");
    showPanels(trip);
    DragContentItems::ContentItems items;
    items[trip].first.push_back(a);
    QMimeData foreign;
    // The format name and the bytes are the right ones, but they are set by hand and not by
    // putContentItems(). Matching content is therefore not enough to be accepted.
    foreign.setData(QString::fromLatin1(DragContentItems::CF_CONTENT_ITEMS), DragContentItems::encode(items, true));
    bool flag = false;
    EXPECT_FALSE(DragContentItems::hasContentItems(&foreign));
    EXPECT_FALSE(DragContentItems::getContentItems(&foreign, items, flag));
    // Both steps refuse on their own: the drag gets no action, and a drop sent regardless returns
    // false and leaves the shoebox empty.
    EXPECT_EQ(shoebox->OnDragEnter(&foreign, {}, QPoint(10, 10)), Qt::IgnoreAction);
    EXPECT_FALSE(shoebox->OnDrop(&foreign, Qt::MoveAction, QPoint(10, 10)));
    EXPECT_EQ(shoebox->getItemCount(), 0);
}

TEST_F(AlbumContents, ANoteAloneIsNoTitleDropANoteAndAnImageSetTheTitleImage)
{
    const int32_t trip = newSection(L"Trip", root);
    const int32_t note = addNote(trip, L"note");
    const int32_t a = addImage(trip, "a.jpg");
    showPanels(trip);
    auto* title = dynamic_cast<SectionTitleDrawer*>(page->getItem(0));
    ASSERT_NE(title, nullptr);
    struct Case {
        std::vector<int32_t> ids;
        bool onTitle;
    };
    // A title picture needs an image. The note alone gives no drop on the title, while the note
    // followed by an image does, so the drawer has to look beyond the first ID.
    for (const Case& c : {Case{{note}, false}, Case{{note, a}, true}}) {
        DragContentItems::ContentItems items;
        items[trip].first = c.ids;
        QMimeData data;
        DragContentItems::putContentItems(&data, items, true);
        int positions = 0;
        Qt::DropAction effect = Qt::IgnoreAction;
        title->getDropPositions(&data, {}, positions, effect);
        // The positions are bit flags, tested one at a time because several places may be allowed
        // at once.
        EXPECT_EQ((positions & RP_ONITEM) != 0, c.onTitle) << c.ids.size();
        EXPECT_EQ(positions & RP_ITEMLEFT, 0) << "nothing goes before the title";
        if (c.onTitle) {
            EXPECT_TRUE(title->onDrop(&data, effect, QPoint(), false));
        }
    }
    Data::Section* section = Data::theDataManager.getSection(trip);
    ASSERT_TRUE(section->hasTitleImage());
    // Fetched again after the drop, so that the check reads the title now on the page. The dropped
    // items belong to this page, yet their order stays: a drop on the title sets the picture and
    // moves nothing.
    title = dynamic_cast<SectionTitleDrawer*>(page->getItem(0));
    EXPECT_FALSE(title->hasNoTitleImage());
    EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED)) << "nothing moved";
}

// The album behind the page, or the one a drag came from, is deleted before
// the page hears of it: the title picture's button is off, and a drop on
// the title of photos of the deleted album sets nothing; no error either way.
TEST_F(AlbumContents, TheTitlePictureMeetsAnAlbumDeletedSinceQuietly)
{
    const int32_t trip = newSection(L"Trip", root);
    const int32_t other = newSection(L"Other", root);
    // The picture is registered apart from its placing, because the test needs two IDs: that of
    // the image for the title picture and that of its place in the section for the drag.
    const Data::Image photo = catalogue("a.jpg");
    const int32_t a = Data::theDataManager.addImageToSection(trip, CATEG_USED, photo, INVALID_ID);
    addImage(other, "b.jpg");
    ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::UpdateSectionCmd>(
        Commands::UpdateSectionCmd::TITLE_IMAGE, trip, tstring(), tstring(), photo.imageID, INVALID_ID)));
    ASSERT_TRUE(Data::theDataManager.getSection(trip)->hasTitleImage());
    DragContentItems::ContentItems items;
    items[trip].first = {a};
    QMimeData data;
    // The drag data is filled while the album still exists. After the deletion it names items of a
    // section that is no longer there, as in a drag that began before.
    DragContentItems::putContentItems(&data, items, true);
    FakeMessageBoxes boxes;
    showPanels(trip);
    auto* otherTitle = new SectionTitleDrawer(other);
    const std::unique_ptr<SectionTitleDrawer> otherTitleOwner(otherTitle);

    {
        Data::SectionChangesNotifier scope(&Data::theDataManager);
        // Deleted through the data manager and not by a command, so the history does not change.
        // The number of undo steps is read afterwards and has to be the same once the drop was
        // turned down.
        Data::theDataManager.deleteSection(trip, root);
        scope.close();
    }
    ASSERT_FALSE(Data::theDataManager.sectionExists(trip));
    const size_t undoSteps = theCommandsManager.getUndoCmds().size();
    Utils::UI::CommandState state;
    // Set to true beforehand, so a false below can come only from the panel's answer. The dropped
    // flag further down starts as true for the same reason.
    state.enabled = true;
    EXPECT_NO_THROW(page->onUpdateCommand(AlbumContentsPanel::ID_REMOVE_TITLE_IMAGE, state));
    EXPECT_FALSE(state.enabled) << "the title picture's button is on for an album that is gone";

    int positions = 0;
    Qt::DropAction effect = Qt::IgnoreAction;
    EXPECT_NO_THROW(otherTitle->getDropPositions(&data, {}, positions, effect));
    EXPECT_EQ(positions & RP_ONITEM, 0);
    bool dropped = true;
    EXPECT_NO_THROW(dropped = otherTitle->onDrop(&data, Qt::MoveAction, QPoint(), false));
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(Data::theDataManager.getSection(other)->hasTitleImage());
    EXPECT_EQ(theCommandsManager.getUndoCmds().size(), undoSteps);
    EXPECT_TRUE(boxes.dialogs.empty());
}

// The import engine of the tests: records what it was asked.
struct ImportCall {
    int32_t sectionID;
    Data::SectionCategory categ;
    // The ID of the item the files go in front of, or POSITION_UNSPECIFIED when they land on a
    // subsection.
    int32_t position;
    std::vector<fs::path> looseFiles;
    std::vector<fs::path> folders;
};
// Global because the command makes the engine through the factory, and the test gets no hold of
// it. It has to be cleared before each drop whose calls are counted.
std::vector<ImportCall> importCalls;

// Imports nothing, so the page stays the same from drop to drop and the points worked out once are
// valid for all the cases.
class RecordingEngine : public Import::ImportEngine {
public:
    int32_t importFiles(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                        const Import::ImportOptions& options, Import::ImportedItems&) override
    {
        std::vector<fs::path> folders;
        options.chooseFolders.folders.getSelectedRoots(folders);
        importCalls.push_back({sectionID, categ, position, options.chooseFolders.looseFiles, folders});
        return INVALID_ID;
    }
};

TEST_F(AlbumContents, FilesFromTheDesktopAreImportedWhereTheyAreDropped)
{
    importCalls.clear();
    // The factory is global too. The last line of the test sets it back to null, so that later
    // tests do not get the recording engine.
    Commands::ImportFilesCmd::setEngineFactory([](bool) { return std::make_unique<RecordingEngine>(); });
    const fs::path drop = dir / "dropped";
    const fs::path plain = writePicture(drop / "plain.jpg");
    // A name beyond ASCII, written as UTF-8 bytes. It has to come through the URL and back as the
    // same path.
    const fs::path accented = writePicture(drop / "\xc3\xa9t\xc3\xa9.jpg");
    fs::create_directories(drop / "sub");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(plain.string())),
                  QUrl::fromLocalFile(QString::fromUtf8(accented.string().c_str())),
                  QUrl::fromLocalFile(QString::fromStdString((drop / "sub").string()))});

    const int32_t trip = newSection(L"Trip", root);
    const int32_t first = addImage(trip, "a.jpg");
    const int32_t second = addImage(trip, "b.jpg");
    const int32_t sub = newSection(L"Sub", trip);
    showPanels(trip);
    page->show();
    QTest::qWait(20);
    // Gives a point in the visible area for an item. The layout is in content coordinates, hence
    // the scroll position is subtracted. One pixel inside the left edge means a drop before the
    // item, the centre a drop on it. The page must be laid out already, which is why it is shown
    // and given time first.
    auto pointOf = [&](int index, bool leftEdge) {
        DrawableItemsPanel::LayoutRecord record;
        EXPECT_TRUE(page->getItemLayout(page->getItem(index), record));
        const QPoint content(leftEdge ? record.x + 1 : record.x + record.width / 2, record.y + record.height / 2);
        return content - page->getScrollPosition();
    };
    struct Case {
        const char* where;
        QPoint point;
        int32_t section;
        int32_t position;
    };
    // Items: 0 title, 1 a, 2 b, 3 Sub. The left edge of item 2 puts the files before b. The centre
    // of Sub sends them into that section, with no set place. The title stands for the start of
    // its own page, so they go before a.
    const Case cases[] = {
        {"between the two images", pointOf(2, true), trip, second},
        {"on the subsection", pointOf(3, false), sub, Data::DataManager::POSITION_UNSPECIFIED},
        {"on the title", pointOf(0, false), trip, first},
    };
    for (const Case& c : cases) {
        importCalls.clear();
        EXPECT_EQ(page->OnDragEnter(&data, {}, c.point), Qt::CopyAction) << c.where;
        page->OnDrop(&data, Qt::CopyAction, c.point);
        ASSERT_EQ(importCalls.size(), 1u) << c.where;
        EXPECT_EQ(importCalls[0].sectionID, c.section) << c.where;
        EXPECT_EQ(importCalls[0].categ, CATEG_USED) << c.where;
        EXPECT_EQ(importCalls[0].position, c.position) << c.where;
        // The one drop is split: the two files arrive as loose files in the order of the URLs, and
        // the directory goes among the folders.
        EXPECT_EQ(importCalls[0].looseFiles, (std::vector<fs::path>{plain, accented})) << c.where;
        EXPECT_EQ(importCalls[0].folders, std::vector<fs::path>{drop / "sub"}) << c.where;
    }
    // Offered only as a move, files are refused.
    importCalls.clear();
    // The drag is offered first, as a real one would be, and then dropped as a move. The files
    // would remain the property of the dragging program's move, so the engine must not be called
    // at all.
    page->OnDragEnter(&data, {}, cases[0].point);
    EXPECT_FALSE(page->OnDrop(&data, Qt::MoveAction, cases[0].point));
    EXPECT_TRUE(importCalls.empty());

    // The same through the window's own drag events: the answers and the
    // drop stay among what the dragging program allows, so a program that
    // allows only a move never hears of a move and nothing is imported.
    struct Offer {
        Qt::DropActions possible;
        // What the drop event answers in the end. An event that is not accepted counts as
        // IgnoreAction.
        Qt::DropAction answered;
        size_t imports;
    };
    // With copy and move both allowed, copy is chosen and the files are imported once. Copy alone
    // gives the same. With a move alone the drop is ignored and nothing is imported.
    for (const Offer& o : {Offer{Qt::CopyAction | Qt::MoveAction, Qt::CopyAction, 1},
                           Offer{Qt::CopyAction, Qt::CopyAction, 1}, Offer{Qt::MoveAction, Qt::IgnoreAction, 0}}) {
        for (const Case& c : {cases[0], cases[1]}) {
            importCalls.clear();
            Logging::Logger::destroyInstance();
            QDragEnterEvent enter(c.point, o.possible, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(page->viewport(), &enter);
            // The drag is accepted on entering even when only a move is allowed, with an action
            // the other program permits. The refusal comes with the drop.
            EXPECT_TRUE(enter.isAccepted()) << c.where;
            EXPECT_TRUE(o.possible & enter.dropAction()) << c.where;
            QDragMoveEvent move(c.point, o.possible, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(page->viewport(), &move);
            EXPECT_TRUE(o.possible & move.dropAction()) << c.where;
            QDropEvent drop(QPointF(c.point), o.possible, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(page->viewport(), &drop);
            EXPECT_EQ(drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction, o.answered) << c.where;
            EXPECT_EQ(importCalls.size(), o.imports) << c.where;
            if (o.imports == 0) {
                const std::string log = Testing::readTestLog();
                EXPECT_NE(log.find("Can't import dropped files because DropEffect isn't DROPEFFECT_COPY"),
                          std::string::npos)
                    << log;
            }
        }
    }
    Commands::ImportFilesCmd::setEngineFactory(nullptr);
}

TEST_F(AlbumContents, AChangeOfTheFocusedItemTellsTheSelectionListener)
{
    const int32_t trip = newSection(L"Trip", root);
    addImage(trip, "a.jpg");
    addImage(trip, "b.jpg");
    showPanels(trip);
    std::vector<ThumbsPanel*> told;
    // The listener writes into a local vector, so it has to be removed before the test ends. The
    // focus change made after its removal must leave the count as it was.
    ThumbsPanel::setSelectionListener([&told](ThumbsPanel* panel) { told.push_back(panel); });
    page->setFocusedItem(2);
    const size_t count = told.size();
    ThumbsPanel::setSelectionListener(nullptr);
    page->setFocusedItem(1);
    // Stops the test when nobody was told, because back() on an empty vector is undefined. How
    // often the listener hears of one change is left open.
    ASSERT_GT(count, 0u);
    EXPECT_EQ(told.back(), page.get());
    EXPECT_EQ(told.size(), count) << "nobody is told once the listener is gone";
}

} // namespace

namespace {

TEST_F(AlbumContents, AnImagesTooltipShowsThePlainTextOfItsDescription)
{
    const int32_t trip = newSection(L"Trip", root);
    Data::Image image = catalogue("sunset.jpg");
    // The marked-up part stands in the middle of plain text. The tags have to go, while the words
    // around and between them stay, with their spaces.
    image.description = L"Sunset <html><b>over</b> the <i>bay</i></html>, day 2";
    Data::theDataManager.updateImageDetails(image);
    const int32_t instance = Data::theDataManager.addImageToSection(trip, CATEG_USED, image, INVALID_ID);
    showPanels(trip);
    auto* drawer = dynamic_cast<ImageDrawer*>(page->getItem(page->findContentItem(instance)));
    ASSERT_NE(drawer, nullptr);
    tstring text;
    page->getToolTipText(drawer, text);
    // Only the first line of the tooltip is compared; what follows the description is not part of
    // this test.
    EXPECT_EQ(text.substr(0, text.find(L'\n')), L"Sunset over the bay, day 2");
}

} // namespace

namespace {

TEST_F(AlbumContents, ItemsThatComeBackTakeTheirStoredPlacesSelectedFewOrMany)
{
    // Undoing a removal puts the items back among the others: a few are
    // moved into place one by one, many by rebuilding the order once.
    for (const size_t removedCount : {size_t(3), size_t(22)}) {
        SCOPED_TRACE(removedCount);
        // The count is part of the name, because newSection() finds the new section by name under
        // the same parent.
        const int32_t trip = newSection(L"Trip " + std::to_wstring(removedCount), root);
        std::vector<int32_t> notes;
        for (int i = 0; i < 45; ++i)
            notes.push_back(addNote(trip, L"note " + std::to_wstring(i)));
        showPanels(trip);
        const auto before = shownIDs(*page);
        std::vector<int32_t> removed;
        for (size_t i = 0; i < removedCount; ++i)
            removed.push_back(notes[1 + 2 * i]);
        ASSERT_TRUE(theCommandsManager.execute(
            std::make_shared<Commands::DeleteSectionItemsCmd>(trip, CATEG_USED, removed, false)));
        // The page starts with 46 items, the title included, so 43 are left in the first round and
        // 24 in the second.
        EXPECT_EQ(page->getItemCount(), int(before.size() - removedCount));
        theCommandsManager.undo();
        EXPECT_EQ(shownIDs(*page), before);
        EXPECT_EQ(shownIDs(*page), storedIDs(trip, CATEG_USED));
        auto selected = selectedIDs(*page);
        // The selection comes in the order of the panel and the removed IDs in the order they were
        // picked, so both are sorted and only the set of items is compared.
        std::sort(selected.begin(), selected.end());
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(selected, removed);
    }
}

} // namespace
