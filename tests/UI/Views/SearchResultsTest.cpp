// The search results pane over a real catalogue searched by the program's
// own search: what it shows and in which order, how it follows the
// catalogue's changes, its commands (Save As New Album, Show In Album,
// removing) with undo, and the information bar of the searched tags.
#include "ViewsTestSupport.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"

#include "Commands/CommandsManager.h"
#include "Commands/CreateSectionCmd.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/MoveCopySectionItemsCmd.h"
#include "Commands/ResultsView.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/DataSearcher.h"
#include "Data/ImageCatalogueFixture.h"
#include "Data/InlineNote.h"
#include "Data/SearchOptions.h"
#include "Data/Section.h"
#include "Data/TagsManager.h"
#include "Options/DeletionOptions.h"
#include "Options/ThumbOptions.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/InfoBar.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/NoteDrawer.h"
#include "UI/Views/SearchResultsPanel.h"
#include "UI/Views/SearchResultsView.h"
#include "UI/Views/SubsectionDrawer.h"
#include "UI/Views/ThumbnailRequests.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Testing;
using Commands::theCommandsManager;
using Data::CATEG_NOT_USED;
using Data::CATEG_USED;
using Data::INVALID_ID;

namespace {

// The album of these tests, every name with "hit" found by a search for it:
//   top
//   +- Alpha: hit1.jpg, a note "hit note", hit2.jpg; shoebox: hit3.jpg
//   |  +- "hit sub": hit4.jpg
//   +- Beta: hit5.jpg, other.jpg
class SearchResults : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        // These options are shared by the whole process. Copies are kept for TearDown(), and the
        // defaults set here keep an earlier test's order or limit out of this one.
        savedOptions = Options::theSearchOptions;
        savedThumbOptions = Options::theThumbOptions;
        Options::theThumbOptions = Options::ThumbOptions();
        Options::theSearchOptions = Options::SearchOptions();
        // Album order is what byAlbum lists, and many tests compare against it.
        Options::theSearchOptions.sortKey = Options::SearchOptions::SORT_BY_ALBUM;
        // Background work is held back so that no thumbnail is made in the middle of a test. The
        // test about withdrawn thumbnails lets it run and holds it back again at its end.
        Data::theDataManager.suspendBackgroundTasks(true, false);
        theCommandsManager.startObserving();
        // Commands report what they want shown to this recorder instead of a main window. The
        // pointer is static and the recorder belongs to the fixture, so TearDown() has to take it
        // back.
        Commands::Command::setMainController(&shown);
        root = Data::theDataManager.getRootSectionID();
        // Alpha has to exist before its subalbum. The adding order below also fixes the order of
        // the items on their pages, and with it byAlbum.
        alpha = newSection(L"Alpha", root);
        beta = newSection(L"Beta", root);
        sub = newSection(L"hit sub", alpha);
        hit1 = addImage(alpha, "hit1.jpg");
        note = addNote(alpha, L"hit note");
        hit2 = addImage(alpha, "hit2.jpg");
        hit3 = addImage(alpha, "hit3.jpg", CATEG_NOT_USED);
        hit4 = addImage(sub, "hit4.jpg");
        hit5 = addImage(beta, "hit5.jpg");
        addImage(beta, "other.jpg");
        // The albums were made through commands. Their undo steps are dropped so that a test can
        // expect exactly one step, or none, after its own command.
        theCommandsManager.clearCommands(true);
        view = std::make_unique<SearchResultsView>();
        view->resize(800, 600);
        panel()->observer = nullptr;
    }
    void TearDown() override
    {
        // The view goes first, while the catalogue and the commands it follows are still there.
        view.reset();
        Commands::Command::setMainController(nullptr);
        theCommandsManager.clearCommands(true);
        theCommandsManager.stopObserving();
        // Destroying the drawers can leave withdrawn thumbnail requests queued, so they are
        // flushed after the view is gone and before the catalogue is closed.
        UI::Views::ThumbnailRequests::flushCancellations();
        Options::theSearchOptions = savedOptions;
        Options::theThumbOptions = savedThumbOptions;
        ImageCatalogueTest::TearDown();
    }

    SearchResultsPanel* panel() const { return view->getPanel(); }

    // Catalogues a real picture file without putting it on a page. The record is kept by name, so
    // a test can give the same image a second place or ask for its ID later.
    Data::Image catalogue(const std::string& name)
    {
        const fs::path path = writePicture(disk() / name, 64, 48);
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        images[name] = image;
        return image;
    }
    int32_t newSection(const tstring& name, int32_t parent)
    {
        auto cmd = std::make_shared<Commands::CreateSectionCmd>(name, parent, INVALID_ID);
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one.
        EXPECT_TRUE(theCommandsManager.execute(cmd));
        return cmd->getSectionID();
    }
    int32_t addImage(int32_t section, const std::string& name, Data::SectionCategory categ = CATEG_USED)
    {
        // The returned ID is that of the place on the page, not of the image: an image on two
        // pages has one image ID and two of these.
        return Data::theDataManager.addImageToSection(section, categ, catalogue(name), INVALID_ID);
    }
    int32_t addNote(int32_t section, const tstring& text)
    {
        Data::InlineNote inlineNote(INVALID_ID, text);
        return Data::theDataManager.addInlineNote(inlineNote, section, CATEG_USED, INVALID_ID);
    }

    // Searches for "hit" in file names, notes and album names, the
    // shoeboxes included, and shows what was found.
    void search(const tstring& text = L"hit")
    {
        // The text and the shoebox flag go into a copy, so they do not stay in the global options.
        // The sort key and the maximum that a test set there still apply.
        Options::SearchOptions criteria = Options::theSearchOptions;
        criteria.text = text;
        criteria.includeShoeboxes = true;
        std::unique_ptr<Data::DataSearcherResults> results;
        Data::theDataManager.search(criteria, results);
        // The panel takes over the results, which replace those of an earlier search.
        panel()->setResults(std::move(results));
    }

    // The shown items by name: a photo's file name, a note's text, an
    // album's name in brackets.
    std::vector<tstring> shownNames() const
    {
        // indexOf() uses positions in this list as panel indices. That holds while each shown item
        // is of one of the three kinds below; another kind would be skipped and shift the names
        // after it.
        std::vector<tstring> names;
        for (int i = 0; i < panel()->getItemCount(); ++i) {
            DrawableItem* item = panel()->getItem(i);
            if (auto* image = dynamic_cast<ImageDrawer*>(item))
                names.push_back(image->getImage().getFileName());
            else if (auto* noteDrawer = dynamic_cast<NoteDrawer*>(item))
                names.push_back(noteDrawer->getNote().getText());
            else if (auto* section = dynamic_cast<SubsectionDrawer*>(item))
                names.push_back(L"[" + section->getName() + L"]");
        }
        return names;
    }
    int indexOf(const tstring& name) const
    {
        const auto names = shownNames();
        const auto found = std::find(names.begin(), names.end(), name);
        // Gives -1 for a name that is not shown and the first match when a name occurs twice. The
        // index holds until the results change, so look it up again after a command.
        return found == names.end() ? -1 : int(found - names.begin());
    }
    void selectOnly(const std::vector<tstring>& names)
    {
        std::vector<DrawableItem*> drawers;
        for (const tstring& name : names) {
            const int index = indexOf(name);
            // A missing name fails the test but the others are still selected, so the message
            // names what was not found.
            EXPECT_GE(index, 0) << Utils::toUtf8(name);
            if (index >= 0)
                drawers.push_back(panel()->getItem(index));
        }
        panel()->selectDrawers(drawers);
    }
    struct Place {
        int32_t sectionID;
        Data::SectionCategory categ;
        int32_t contentItemID;
    };
    // Tells where in the catalogue a result points now, read from its drawer. The values are
    // copied, so a place stays usable after the drawer is gone, as the test that deletes a
    // result's place needs.
    Place placeOf(const tstring& name) const
    {
        const int index = indexOf(name);
        EXPECT_GE(index, 0) << Utils::toUtf8(name);
        // EXPECT does not stop the function, so the index -1 must not reach getItem().
        if (index < 0)
            return {INVALID_ID, CATEG_USED, INVALID_ID};
        const ItemUserData* data = ThumbsPanel::userDataOf(panel()->getItem(index));
        return {data->sectionID, data->categ, data->contentItemID};
    }
    Utils::UI::CommandState state(uint32_t id) const
    {
        Utils::UI::CommandState result;
        // An ID the view does not handle fails here, so a default state is not mistaken for a real
        // answer.
        EXPECT_TRUE(view->onUpdateCommand(id, result)) << id;
        return result;
    }
    // A subalbum's placeholder counts as an item too: Alpha's page has four, namely hit1, the
    // note, hit2 and the subalbum.
    std::vector<int32_t> pageIDs(int32_t section, Data::SectionCategory categ = CATEG_USED)
    {
        std::vector<int32_t> ids;
        Data::theDataManager.getSection(section)->getItemIDs(categ, ids);
        return ids;
    }

    // Seven results: Alpha's page, its shoebox, then the subalbum with its photo, then Beta. The
    // subalbum follows hit3 although its placeholder lies on Alpha's page. other.jpg lacks the
    // searched word and is left out.
    const std::vector<tstring> byAlbum{L"hit1.jpg", L"hit note", L"hit2.jpg", L"hit3.jpg",
                                       L"[hit sub]", L"hit4.jpg",  L"hit5.jpg"};
    Options::SearchOptions savedOptions;
    Options::ThumbOptions savedThumbOptions;
    ShownResults shown;
    FakeMessageBoxes boxes;
    std::map<std::string, Data::Image> images;
    std::unique_ptr<SearchResultsView> view;
    int32_t root = INVALID_ID, alpha = INVALID_ID, beta = INVALID_ID, sub = INVALID_ID;
    int32_t hit1 = INVALID_ID, note = INVALID_ID, hit2 = INVALID_ID, hit3 = INVALID_ID, hit4 = INVALID_ID,
            hit5 = INVALID_ID;
};

// -- what the pane shows -------------------------------------------------------------------

TEST_F(SearchResults, NothingFoundShowsTheEmptyTextAndResultsComeInAlbumOrderUpToTheMaximum)
{
    search(L"no such thing");
    EXPECT_EQ(panel()->getItemCount(), 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Only the viewport is grabbed, so a toolbar or frame cannot make an empty pane pass as drawn.
    const QImage empty = panel()->viewport()->grab().toImage();
    EXPECT_FALSE(isBlank(empty)) << "the empty pane says so";

    search();
    EXPECT_EQ(shownNames(), byAlbum) << "the albums tree's order, page before shoebox, an album before its items";
    EXPECT_EQ(placeOf(L"hit3.jpg").categ, CATEG_NOT_USED);
    EXPECT_EQ(placeOf(L"hit3.jpg").sectionID, alpha);
    EXPECT_EQ(placeOf(L"[hit sub]").sectionID, alpha) << "a found album lies on its parent's page";

    // Set in the global options because search() copies them. The limit keeps the front of the
    // album order: hit1.jpg, the note and hit2.jpg.
    Options::theSearchOptions.maxResults = 3;
    search();
    EXPECT_EQ(shownNames(), std::vector<tstring>(byAlbum.begin(), byAlbum.begin() + 3));
}

TEST_F(SearchResults, SortingByAKeyAndByAlbumAndTheDirectionItemsOfByAlbum)
{
    // The cases run one after another on the same results, each from the state the one before
    // left. The first changes nothing in album order, but the direction is remembered, so the
    // file-name sort after it comes out descending. In both directions photos stay before notes
    // and notes before albums.
    search();
    struct Case {
        uint32_t command;
        std::vector<tstring> expected;
    };
    const Case cases[] = {
        {SearchResultsPanel::ID_SORT_DESCENDING,
         {L"hit1.jpg", L"hit note", L"hit2.jpg", L"hit3.jpg", L"[hit sub]", L"hit4.jpg", L"hit5.jpg"}},
        // File name, descending: photos, then notes, then albums.
        {SearchResultsPanel::ID_SORT_FIRST + 0,
         {L"hit5.jpg", L"hit4.jpg", L"hit3.jpg", L"hit2.jpg", L"hit1.jpg", L"hit note", L"[hit sub]"}},
        {SearchResultsPanel::ID_SORT_ASCENDING,
         {L"hit1.jpg", L"hit2.jpg", L"hit3.jpg", L"hit4.jpg", L"hit5.jpg", L"hit note", L"[hit sub]"}},
        {SearchResultsPanel::ID_SORT_BY_ALBUM, byAlbum},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(view->onCommand(c.command));
        EXPECT_EQ(shownNames(), c.expected) << c.command;
    }
    // By album: the direction does not apply.
    for (uint32_t id : {SearchResultsPanel::ID_SORT_ASCENDING, SearchResultsPanel::ID_SORT_DESCENDING}) {
        EXPECT_FALSE(state(id).enabled);
        EXPECT_FALSE(state(id).checked);
    }
    EXPECT_TRUE(state(SearchResultsPanel::ID_SORT_BY_ALBUM).checked);
    // Choosing album order takes the mark off the sort key used before, so one of them is marked
    // at a time.
    EXPECT_FALSE(state(SearchResultsPanel::ID_SORT_FIRST).checked);

    // The choice is stored at once and a new search uses it.
    view->onCommand(SearchResultsPanel::ID_SORT_FIRST + 0);
    // A new object is loaded from what was stored, which shows that the choice was saved and not
    // just set in the global options.
    Options::SearchOptions stored;
    stored.load();
    EXPECT_EQ(stored.sortKey, Options::SearchOptions::SORT_FILENAME);
    // The key alone was chosen here; the direction is still the ascending one from the third case.
    EXPECT_TRUE(stored.sortAscending);
    EXPECT_TRUE(state(SearchResultsPanel::ID_SORT_ASCENDING).checked);
    search();
    EXPECT_EQ(shownNames().front(), L"hit1.jpg");
    EXPECT_EQ(shownNames().back(), L"[hit sub]");
}

// -- following the catalogue ---------------------------------------------------------------

TEST_F(SearchResults, AResultFollowsItsItemAndGoesToAnotherPlaceOfItsImageOrAway)
{
    // hit1 lies on Beta's page too; the search shows one of its places.
    const int32_t hit1InBeta =
        Data::theDataManager.addImageToSection(beta, CATEG_USED, images["hit1.jpg"], INVALID_ID);
    // The image now has two places but is found once, as the count of results further down depends
    // on.
    search();
    // The test does not say which of the two places the search picks. It notes the one found and
    // works out the other from it.
    const Place first = placeOf(L"hit1.jpg");

    // Moved to the shoebox: the result follows.
    ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::MoveCopySectionItemsCmd>(
        false, alpha, CATEG_USED, alpha, CATEG_NOT_USED, std::vector<int32_t>{hit2}, INVALID_ID, false, false)));
    EXPECT_EQ(placeOf(L"hit2.jpg").categ, CATEG_NOT_USED);
    // The moved item is compared with the last entry of the shoebox, behind hit3, because the test
    // does not assume that a move keeps the item's ID. After undo the result has the original ID
    // again.
    EXPECT_EQ(placeOf(L"hit2.jpg").contentItemID, pageIDs(alpha, CATEG_NOT_USED).back());
    theCommandsManager.undo();
    EXPECT_EQ(placeOf(L"hit2.jpg").categ, CATEG_USED);
    EXPECT_EQ(placeOf(L"hit2.jpg").contentItemID, hit2);

    // Its place removed: to the other place of the same image.
    ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::DeleteSectionItemsCmd>(
        first.sectionID, first.categ, std::vector<int32_t>{first.contentItemID}, false)));
    ASSERT_GE(indexOf(L"hit1.jpg"), 0);
    // If the result was in Alpha, the place left is Beta, and the other way round. The ID expected
    // below follows from the same choice.
    const int32_t other = first.sectionID == alpha ? beta : alpha;
    EXPECT_EQ(placeOf(L"hit1.jpg").sectionID, other);
    EXPECT_EQ(placeOf(L"hit1.jpg").contentItemID, other == beta ? hit1InBeta : hit1);

    // No place left: the result goes; the others stay.
    const Place second = placeOf(L"hit1.jpg");
    // This takes the image's last place on a page, so nothing is left for the result to switch to.
    ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::DeleteSectionItemsCmd>(
        second.sectionID, second.categ, std::vector<int32_t>{second.contentItemID}, false)));
    EXPECT_EQ(indexOf(L"hit1.jpg"), -1);
    // 7 - 1 = 6: the image had two places but only one result.
    EXPECT_EQ(panel()->getItemCount(), int(byAlbum.size()) - 1);
    ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::DeleteSectionItemsCmd>(
        alpha, CATEG_USED, std::vector<int32_t>{note}, false)));
    EXPECT_EQ(indexOf(L"hit note"), -1) << "a note has no other place";
}

TEST_F(SearchResults, DeletingAnAlbumRemovesItsResultsAndWithdrawsTheirThumbnails)
{
    // A thumbnail kept from cataloguing would be shown at once. Without it the drawers have to
    // request one, and the test needs a request that is still open.
    for (const auto& [name, image] : images)
        Data::theDataManager.getThumbnailsCache().deleteThumbnail(image.imageID);
    Data::theDataManager.suspendBackgroundTasks(false, true);
    search();
    // The view has to be on screen for this test, because its drawers are expected to ask for
    // their thumbnails before the album is deleted.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    Thumbnails::thePendingFileImages.processRequests(20);
    auto* inside = dynamic_cast<ImageDrawer*>(panel()->getItem(indexOf(L"hit4.jpg")));
    ASSERT_NE(inside, nullptr);
    const int32_t job = inside->getThumbnailRequestID();
    ASSERT_NE(job, INVALID_ID) << "the photo's thumbnail is on its way";
    // Other photos may be waiting as well, so the number is noted just before the deletion and
    // compared by difference.
    const size_t waiting = UI::Views::ThumbnailRequests::waitingJobs();

    // Deleting the album's placeholder deletes the album with its items.
    ASSERT_TRUE(theCommandsManager.execute(std::make_shared<Commands::DeleteSectionItemsCmd>(
        alpha, CATEG_USED, std::vector<int32_t>{Data::theDataManager.getSection(alpha)->getSubsectionItem(CATEG_USED, sub)},
        false)));
    EXPECT_EQ(indexOf(L"hit4.jpg"), -1);
    EXPECT_EQ(indexOf(L"[hit sub]"), -1);
    // 7 - 2 = 5: the subalbum and the one photo inside it.
    EXPECT_EQ(panel()->getItemCount(), int(byAlbum.size()) - 2);
    // One job fewer, since hit4 is the only photo in the deleted album. A drawer that went without
    // withdrawing its request would leave the number unchanged.
    EXPECT_EQ(UI::Views::ThumbnailRequests::waitingJobs(), waiting - 1) << "its thumbnail is no longer awaited";
    Data::theDataManager.suspendBackgroundTasks(true, false);
}

// -- commands ------------------------------------------------------------------------------

TEST_F(SearchResults, SaveAsNewAlbumCopiesEveryResultButAlbumsAndOneUndoTakesItAway)
{
    search(L"hit sub");
    ASSERT_EQ(shownNames(), std::vector<tstring>{L"[hit sub]"});
    EXPECT_FALSE(state(SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM).enabled) << "albums only";

    search();
    EXPECT_TRUE(state(SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM).enabled);
    // The panel asks this callback for the album under which the new one is made, so the test
    // looks for it among Beta's subalbums.
    panel()->currentSection = [this] { return beta; };
    const size_t betaChildren = Data::theDataManager.getSection(beta)->getSubsections().size();
    ASSERT_TRUE(view->onCommand(SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM));
    // The new album is expected as the last subalbum. The size check that follows confirms that it
    // is new and not one that was there before.
    Data::Section* made = Data::theDataManager.getSection(beta)->getSubsections().back();
    ASSERT_EQ(Data::theDataManager.getSection(beta)->getSubsections().size(), betaChildren + 1);
    EXPECT_EQ(made->getName(), L"Search Results");
    // The ID is kept because undo deletes the album that the pointer refers to.
    const int32_t madeID = made->getID();
    EXPECT_EQ(pageIDs(madeID).size(), 6u) << "five photos and the note, the album left out";
    // hit3 was found in a shoebox, but its copy goes onto the new album's page like the others.
    EXPECT_EQ(pageIDs(madeID, CATEG_NOT_USED).size(), 0u);
    ASSERT_FALSE(shown.calls.empty());
    // The part after the slash is the category: 0 for the page here, 1 for a shoebox in the Show
    // In Album test.
    EXPECT_EQ(shown.calls.back(), "section " + std::to_string(madeID) + "/0");
    EXPECT_EQ(theCommandsManager.getUndoCmds().size(), 1u) << "creating and filling are one step";
    EXPECT_EQ(pageIDs(alpha).size(), 4u) << "copies: the found items stay where they were";

    theCommandsManager.undo();
    EXPECT_FALSE(Data::theDataManager.sectionExists(madeID));
    EXPECT_EQ(Data::theDataManager.getSection(beta)->getSubsections().size(), betaChildren);
    // The copies had names that match the search too, but results are those of the last search and
    // do not take in new items.
    EXPECT_EQ(shownNames(), byAlbum) << "the results did not change";
}

TEST_F(SearchResults, SaveAsNewAlbumThatTheCatalogueRefusesSaysSoAndLeavesNothing)
{
    search();
    const size_t sections = Data::theDataManager.getSection(root)->getSubsections().size();
    // The album itself is refused.
    exec("CREATE TRIGGER no_albums BEFORE INSERT ON Sections BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // The trigger makes SQLite abort the insert, so the failure comes from the catalogue in the
    // middle of the command. The method is called directly for its return value.
    EXPECT_FALSE(panel()->saveAsNewAlbum());
    // Dropped before the next attempt, which needs the album's row to go in so that only the
    // copies fail.
    exec("DROP TRIGGER no_albums;");
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Stop);
    EXPECT_EQ(Data::theDataManager.getSection(root)->getSubsections().size(), sections);
    // A refused command must leave no undo step, or the user could undo something that never
    // happened.
    EXPECT_TRUE(theCommandsManager.getUndoCmds().empty());

    // The album is made but its copies are refused: the album goes again.
    exec("CREATE TRIGGER no_copies BEFORE INSERT ON ImageInstances BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // Here the first half succeeds, so the method has to take the new album away again. The
    // unchanged number of albums below shows that it did.
    EXPECT_FALSE(panel()->saveAsNewAlbum());
    exec("DROP TRIGGER no_copies;");
    // The dialogs add up over the test: one for each of the two failures.
    EXPECT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(Data::theDataManager.getSection(root)->getSubsections().size(), sections);
    EXPECT_TRUE(theCommandsManager.getUndoCmds().empty());
    EXPECT_EQ(shownNames(), byAlbum);
}

TEST_F(SearchResults, RemovingAnAlbumWithItemsInsideDeletesEachItemOnceInOneStep)
{
    // TearDown() does not restore these options, so the test keeps a copy and puts it back at its
    // end. With both questions off, any dialog that appears is an error message.
    const auto savedDeletion = Options::theDeletionOptions;
    Options::theDeletionOptions.confirmRemoveFromAlbum = false;
    Options::theDeletionOptions.confirmDeleteAlbum = false;
    search();
    // hit4 lies inside the selected subalbum and goes with it. Deleting it again on its own would
    // address an item that no longer exists, so the command has to leave it out.
    selectOnly({L"[hit sub]", L"hit4.jpg", L"hit2.jpg", L"hit3.jpg"});
    ASSERT_TRUE(view->onCommand(SearchResultsPanel::ID_REMOVE_FROM_ALBUM));
    EXPECT_TRUE(boxes.dialogs.empty()) << (boxes.dialogs.empty() ? "" : Utils::toUtf8(boxes.dialogs[0].text));
    EXPECT_FALSE(Data::theDataManager.sectionExists(sub));
    EXPECT_EQ(shownNames(), (std::vector<tstring>{L"hit1.jpg", L"hit note", L"hit5.jpg"}));
    // Four items less hit2 and the subalbum's placeholder leave hit1 and the note.
    EXPECT_EQ(pageIDs(alpha).size(), 2u);
    EXPECT_TRUE(pageIDs(alpha, CATEG_NOT_USED).empty());
    // The items come from a page, a shoebox and a subalbum, yet one undo has to bring them all
    // back.
    EXPECT_EQ(theCommandsManager.getUndoCmds().size(), 1u);
    theCommandsManager.undo();
    EXPECT_TRUE(Data::theDataManager.sectionExists(sub));
    EXPECT_EQ(pageIDs(alpha).size(), 4u);
    EXPECT_EQ(pageIDs(sub).size(), 1u);
    Options::theDeletionOptions = savedDeletion;
}

TEST_F(SearchResults, ShowInAlbumShowsAnImageOfOnePlaceAtOnceAndOffersThePlacesOfOneInTwo)
{
    search();
    EXPECT_FALSE(state(SearchResultsPanel::ID_SHOW_IN_ALBUM).enabled) << "nothing selected";
    selectOnly({L"hit3.jpg"});
    ASSERT_TRUE(state(SearchResultsPanel::ID_SHOW_IN_ALBUM).enabled);
    bool menuOpened = false;
    // The timer fires as soon as an event loop runs. If a menu opened, that would be the menu's
    // own loop, so the popup is noted and closed and the test does not hang.
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuOpened = true;
            popup->close();
        }
    });
    ASSERT_TRUE(view->onCommand(SearchResultsPanel::ID_SHOW_IN_ALBUM));
    // Lets the timer fire now when no menu opened. It holds references to locals, and the check
    // below is worth something only after it has run.
    QApplication::processEvents();
    EXPECT_FALSE(menuOpened);
    // The album is shown before the item is selected in it. Both calls carry category 1, as hit3
    // lies in the shoebox.
    EXPECT_EQ(shown.calls, (std::vector<std::string>{"section " + std::to_string(alpha) + "/1",
                                                     "select 1 " + std::to_string(hit3)}));

    // In two places: the menu of its places, and a choice shows that place.
    Data::theDataManager.addImageToSection(alpha, CATEG_NOT_USED, images["hit5.jpg"], INVALID_ID);
    // The recorder adds up its calls, so those of the first part are removed before the exact
    // count further down.
    shown.calls.clear();
    selectOnly({L"hit5.jpg"});
    std::vector<QString> entries;
    // Has to be set up before the command, which does not return while its menu is open.
    whenMenuOpens([&](QMenu& menu) {
        for (QAction* action : menu.actions())
            entries.push_back(action->text());
        // The first entry is Alpha, so the recorded call has to name Alpha although the selected
        // result was found in Beta.
        menu.actions().front()->trigger();
        menu.close();
    });
    ASSERT_TRUE(view->onCommand(SearchResultsPanel::ID_SHOW_IN_ALBUM));
    EXPECT_EQ(entries, (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    ASSERT_EQ(shown.calls.size(), 2u);
    // Category 1, because the image's second place was put into Alpha's shoebox.
    EXPECT_EQ(shown.calls[0], "section " + std::to_string(alpha) + "/1");
}

// -- the view ------------------------------------------------------------------------------

TEST_F(SearchResults, TheInfoBarNamesTheSearchedTagsAndFollowsTheirNames)
{
    const int32_t tagA = Data::theTagsManager.writeTag(L"Sea", 0, 0, 0);
    const int32_t tagB = Data::theTagsManager.writeTag(L"Sun", 0, 0, 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Measured once the window is on screen and laid out, without the bar. The later checks
    // compare against this height.
    const int panelTop = panel()->geometry().top();

    view->setSearchInfo(Options::SearchOptions::HAS_ANY_TAG, {tagA, tagB});
    ASSERT_TRUE(view->isInfoBarShown());
    // The tags share one entry: the title tells how they are combined, and the text joins their
    // names with commas and ends in a full stop.
    ASSERT_EQ(view->getInfoBar()->getStrings().size(), 1u);
    EXPECT_EQ(view->getInfoBar()->getStrings()[0].title, L"Tags (Any):");
    EXPECT_EQ(view->getInfoBar()->getStrings()[0].text, L"Sea, Sun.");
    EXPECT_GT(panel()->geometry().top(), panelTop) << "the bar sits above the panel";

    // No second setSearchInfo() follows, so the bar has to notice the new name itself. It must
    // keep the IDs, since the names alone could not be looked up again.
    Data::theTagsManager.renameTag(tagA, L"Ocean");
    EXPECT_EQ(view->getInfoBar()->getStrings()[0].text, L"Ocean, Sun.");

    // An empty tag set hides the bar whatever the mode is, and the panel has to return to exactly
    // the height it had before.
    view->setSearchInfo(Options::SearchOptions::HAS_ALL_TAGS, {});
    EXPECT_FALSE(view->isInfoBarShown());
    EXPECT_FALSE(view->getInfoBar()->isVisible());
    EXPECT_EQ(panel()->geometry().top(), panelTop);
}

TEST_F(SearchResults, ThePaneLooksRight)
{
    const int32_t tag = Data::theTagsManager.writeTag(L"Holidays", 0, 0, 0);
    // Tags are set before the view is shown so that the picture includes the information bar.
    view->setSearchInfo(Options::SearchOptions::HAS_ALL_TAGS, {tag});
    search();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Gives the event loop time to lay out and paint before the picture is taken.
    QTest::qWait(50);
    const QImage shot = saveScreenshot(*view, QStringLiteral("SearchResultsView"));
    EXPECT_FALSE(isBlank(shot));
    Utils::UI::CToolBarEx* bar = view->getToolBar()->toolBar();
    // ASSERT here because the next line uses the button. Those in the loop are only tested for
    // being there.
    ASSERT_NE(bar->button(SearchResultsPanel::ID_SORT), nullptr);
    EXPECT_EQ(bar->button(SearchResultsPanel::ID_SORT)->text(), QStringLiteral("Sort"));
    for (uint32_t id : {SearchResultsPanel::ID_SHOW_IN_ALBUM, SearchResultsPanel::ID_DELETE_IMAGE_TB,
                        SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM})
        EXPECT_NE(bar->button(id), nullptr) << id;
    int items = 0;
    int selected = 0;
    tstring text;
    // The view fills in all three values. The number of items is that of the results, subalbum
    // included, so 7.
    view->getStatusInfo(items, selected, text);
    EXPECT_EQ(items, int(byAlbum.size()));
}

} // namespace

namespace {

TEST_F(SearchResults, TheToolbarsDeleteImageDeletesTheSelectedPhoto)
{
    search();
    view->setCaptionState(1); // shown, as the main window marks its shown panes
    view->show();
    view->activateWindow();
    panel()->setFocus();
    // Activation and focus arrive as events, so they are handled before the command's state is
    // asked for.
    QApplication::processEvents();
    selectOnly({L"hit5.jpg"});
    // The ID is read first, as it is needed to look the image up after the deletion.
    const int32_t gone = images["hit5.jpg"].imageID;
    ASSERT_TRUE(state(SearchResultsPanel::ID_DELETE_IMAGE_TB).enabled);
    ASSERT_TRUE(view->onCommand(SearchResultsPanel::ID_DELETE_IMAGE_TB));
    ASSERT_EQ(boxes.dialogs.size(), 1u) << "the question first";
    // The first run had no answer prepared and brought up the question. Its first button becomes
    // the answer for the second run, so the test does not have to know the button's number.
    boxes.answers = {boxes.dialogs[0].buttons.front()};
    ASSERT_TRUE(view->onCommand(SearchResultsPanel::ID_DELETE_IMAGE_TB));
    Data::Image image;
    // The image itself has to be gone from the catalogue, which is more than being taken off
    // Beta's page.
    EXPECT_FALSE(Data::theDataManager.getImage(gone, image));
    EXPECT_EQ(indexOf(L"hit5.jpg"), -1) << "the results follow";
}

} // namespace
