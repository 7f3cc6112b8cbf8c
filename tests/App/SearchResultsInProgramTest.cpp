// The search results as the user reaches them: in the program's own
// start-up, a search of the search criteria pane shows what it found in the
// results pane, and Save As New Album there makes the album and shows its
// page.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/SearchOptions.h"
#include "Data/Section.h"
#include "Data/TagsManager.h"
#include "ProgramRun.h"
#include "Support/Screenshot.h"
#include "UI/AppStartup.h"
#include "UI/CMainFrame.h"
#include "UI/MainController.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/SearchControlView.h"
#include "UI/Views/SearchResultsPanel.h"
#include "UI/Views/SearchResultsView.h"
#include "Utils/Preferences.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The test runs the program and works in its live window from a body queued by the onShown hook.
// Three photos are catalogued, and each search goes the same way: the global search options are
// set, fillForm brings them to the form, and a command runs the search whose finds appear in the
// results panel. The stages share that panel, so its content matters from one to the next: the tag
// goes to a "beach" result, the refresh replaces the list with "city", and "beach" is searched
// again before the album is saved.
TEST(SearchResultsInTheProgram, ASearchShowsItsResultsAndSaveAsNewAlbumShowsTheNewPage)
{
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures" / "search-results";
    const fs::path beach1 = ProgramRun::writePhoto(photos / "beach-1.jpg", Qt::yellow);
    const fs::path beach2 = ProgramRun::writePhoto(photos / "beach-2.jpg", Qt::cyan);
    // The photo that must not be found: its name lacks "beach", so a search that let everything
    // through would show 3 results instead of 2.
    const fs::path city = ProgramRun::writePhoto(photos / "city.jpg", Qt::gray);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            auto* results = dynamic_cast<SearchResultsView*>(frame.pane(CMainFrame::SEARCH_RESULTS));
            ASSERT_NE(results, nullptr) << "the search results are not in their pane";
            auto* criteria = dynamic_cast<SearchControlView*>(frame.pane(CMainFrame::SEARCH_CONTROL));
            ASSERT_NE(criteria, nullptr);
            const int32_t root = Data::theDataManager.getRootSectionID();
            for (const fs::path& path : {beach1, beach2, city}) {
                Data::Image image;
                Data::FileContents contents;
                Data::theDataManager.createImageFromFile(path, image, contents);
                Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
            }

            // The Search pane and its results, as the toolbar's Search shows
            // them; then a search for "beach".
            if (!frame.isPaneVisible(CMainFrame::ID_VIEW_SEARCH))
                frame.OnTogglePane(CMainFrame::ID_VIEW_SEARCH);
            // The options are global to the program, so the later searches change only the text
            // and keep the file name and all-albums settings made here.
            Options::theSearchOptions.text = L"beach";
            Options::theSearchOptions.inFilenames = true;
            Options::theSearchOptions.whichAlbums = Options::SearchOptions::ALL_ALBUMS;
            criteria->getPanel()->fillForm();
            ASSERT_TRUE(criteria->getPanel()->onCommand(SearchControlPanel::ID_SEARCH));
            SearchResultsPanel* panel = results->getPanel();
            // The results have no title item, unlike an album page: two finds are two items, and
            // item 0 is already a photo.
            ASSERT_EQ(panel->getItemCount(), 2);
            // A set, because the order of the results is not part of what is checked.
            std::set<tstring> names;
            for (int i = 0; i < panel->getItemCount(); ++i) {
                auto* drawer = dynamic_cast<ImageDrawer*>(panel->getItem(i));
                ASSERT_NE(drawer, nullptr);
                names.insert(drawer->getImage().getFileName());
            }
            EXPECT_EQ(names, (std::set<tstring>{L"beach-1.jpg", L"beach-2.jpg"}));
            Testing::saveScreenshot(frame, QStringLiteral("CMainFrameSearchResults"));

            // The search pane's tag boxes work on the selected result.
            const int32_t tag = Data::theTagsManager.writeTag(L"Sea", 0, 0, 0);
            panel->selectDrawers({panel->getItem(0)});
            // The id is noted before the tag is set, so that the check below can ask the catalogue
            // for this very photo.
            const int32_t tagged = dynamic_cast<ImageDrawer*>(panel->getItem(0))->getImage().imageID;
            UI::MainController* controller = frame.mainController();
            ASSERT_NE(controller, nullptr);
            // Sets the tag through the controller with the criteria pane's own tag control, the
            // way a ticked box would, so it has to find the photo selected in the other pane.
            controller->setTagsCtrlItemState(criteria->getPanel()->getTagsCtrl(), tag, true);
            Data::Image taggedImage;
            // A fresh read from the catalogue shows that the tag was stored there, not merely set
            // on the drawer's image.
            Data::theDataManager.getImage(tagged, taggedImage);
            EXPECT_TRUE(taggedImage.tags.contains(tag));

            // F5 in the results runs the search again, with the form as it
            // is now.
            Options::theSearchOptions.text = L"city";
            // Only the form is changed here, without a search, so the list can turn to city.jpg
            // only through the refresh command.
            criteria->getPanel()->fillForm();
            panel->setFocus();
            ASSERT_TRUE(Utils::UI::routeCommand(SearchResultsPanel::ID_REFRESH, panel));
            // The list is polled while the event loop turns, so the new results may arrive after
            // routeCommand has returned. Asking for exactly one item first keeps getItem(0) from
            // being called on an empty list, and from accepting the old pair.
            EXPECT_TRUE(ProgramRun::waitUntil([&] {
                auto* drawer = panel->getItemCount() == 1 ? dynamic_cast<ImageDrawer*>(panel->getItem(0)) : nullptr;
                return drawer && drawer->getImage().getFileName() == L"city.jpg";
            }));
            // Brings back the two results, as the refresh left only city.jpg and the album is to
            // hold both beach photos.
            Options::theSearchOptions.text = L"beach";
            criteria->getPanel()->fillForm();
            ASSERT_TRUE(criteria->getPanel()->onCommand(SearchControlPanel::ID_SEARCH));
            ASSERT_EQ(panel->getItemCount(), 2);

            // Save As New Album: the album is made under the shown section
            // and its page shown.
            panel->setFocus();
            Utils::UI::CommandState state;
            ASSERT_TRUE(Utils::UI::queryCommandState(SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM, state, panel));
            EXPECT_TRUE(state.enabled);
            ASSERT_TRUE(Utils::UI::routeCommand(SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM, panel));
            // The new album is expected as the last subsection of the root, after any that were
            // there before.
            Data::Section* made = Data::theDataManager.getSection(root)->getSubsections().back();
            EXPECT_EQ(made->getName(), L"Search Results");
            auto* page = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(page, nullptr);
            Data::SectionCategory categ = Data::CATEG_NOT_USED;
            // The category is handed back through the pointer, but only the section is compared:
            // the page must show the new album, not the root it was made under.
            EXPECT_EQ(page->getPanel()->getShownSection(&categ), made->getID());
            EXPECT_EQ(page->getPanel()->getItemCount(), 3) << "the title and the two photos";
            // Set after the last check and before closing, so it stays false if an ASSERT left the
            // body early.
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
