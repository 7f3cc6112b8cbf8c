// A day with the program: import a folder through the wizard, tag photos,
// search for the tag, open a photo in image mode, turn it, save, revert,
// play the slideshow and leave it.
#include "JourneySupport.h"

#include "Commands/CreateTagCmd.h"
#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Data/Image.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/TagsManager.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CImportIntroPage.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/CRevertDlg.h"
#include "UI/BigImage/ImageHistoryPanel.h"
#include "UI/BigImage/ImageHistoryView.h"
#include "UI/ImportCommands.h"
#include "UI/MainController.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CTreeCtrlEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/CShellFolderTree.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/SearchControlView.h"
#include "UI/Views/SearchResultsPanel.h"
#include "UI/Views/SearchResultsView.h"
#include "UI/Views/TagsCtrl.h"
#include "UI/Views/TagsView.h"
#include "UI/Views/ThumbsPanel.h"
#include "UI/Views/ViewCommands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QToolButton>

namespace fs = std::filesystem;
using namespace Testing;
using namespace std::chrono_literals;

namespace {

// Reads the photo's active file from disk at each call rather than asking a view, so the waits
// after save and revert see what was really written. An unknown image or an unreadable file gives
// a size that is neither 240 by 180 nor 180 by 240, so those waits simply go on polling.
QSize activeFileSize(int32_t imageID)
{
    Data::Image image;
    if (!Data::theDataManager.getImage(imageID, image))
        return {};
    return QImage(QString::fromStdString(image.getActiveFile().getFullPath().string())).size();
}

// Looks only at the direct children of the parent and returns the first with that name. An unknown
// parent is treated as one without children, so both cases end in INVALID_ID and the caller can
// ask again later.
int32_t subsectionNamed(int32_t parentID, const std::wstring& name)
{
    Data::Section* parent = Data::theDataManager.getSection(parentID);
    for (Data::Section* child : parent ? parent->getSubsections() : std::vector<Data::Section*>{})
        if (child->getName() == name)
            return child->getID();
    return Data::INVALID_ID;
}

TEST_F(OnTheDisplay, ImportTagSearchEditAndTheSlideshow)
{
    const fs::path folder = home() / "Pictures" / "trip";
    // The photos are written before the journey begins and are not catalogued here: it is the
    // import wizard that has to bring them into the program.
    writePhotos(folder, "trip", 6);
    int32_t trip = Data::INVALID_ID;
    int32_t tag = Data::INVALID_ID;
    std::vector<int32_t> ids;
    // This lambda only queues steps; the journey's timer runs them later. So trip, tag and ids
    // live outside it and are captured by reference, as they get their values during the run,
    // while page, tags and the views are locals of the lambda and must be captured by value.
    runJourney("Everyday", [&](CMainFrame& frame, Journey& journey) {
        AlbumContentsPanel* page = albumPage(frame);
        auto* tagsView = dynamic_cast<TagsView*>(frame.pane(CMainFrame::TAGS));
        auto* searchView = dynamic_cast<SearchControlView*>(frame.pane(CMainFrame::SEARCH_CONTROL));
        auto* resultsView = dynamic_cast<SearchResultsView*>(frame.pane(CMainFrame::SEARCH_RESULTS));
        // A pane that is missing and one of an unexpected type both come out of dynamic_cast as
        // null, so this one check covers both. On failure the lambda returns before it has queued
        // a step.
        ASSERT_TRUE(page && tagsView && searchView && resultsView);
        TagsCtrl* tags = tagsView->getCtrl();
        journey
            // File > Import..., the folder chosen in the wizard.
            .step("import the folder", [&frame, folder] {
                // The wizard is modal, so routeCommand() below does not return until it is closed,
                // and the journey stands still inside this step meanwhile. This second timer fires
                // in the wizard's own event loop and works it from there. Being a local, it ends
                // with the step.
                QTimer driver;
                QObject::connect(&driver, &QTimer::timeout, [&driver, folder] {
                    auto* wizard = qobject_cast<Import::CImportWizard*>(QApplication::activeModalWidget());
                    if (!wizard)
                        return;
                    // Stopped before the clicks, so that a timeout arriving while they are handled
                    // cannot go through the wizard a second time.
                    driver.stop();
                    wizard->introPage()->typeButton(Import::ImportOptions::CATALOG_FOLDERS)->click();
                    wizard->foldersPage()->folderTree()->toggleFolder(folder);
                    wizard->button(QWizard::FinishButton)->click();
                });
                driver.start(50);
                EXPECT_TRUE(Utils::UI::routeCommand(ImportCommands::ID_FILE_IMPORT, &frame));
            })
            .waitUntil("the folder's album with its six photos", [&, page, tags, searchView, resultsView] {
                // Looked up afresh at each poll, because the album appears only as the import
                // proceeds. The poll that finds six images leaves trip and ids with the values the
                // later steps use: ids[0] stays untagged and is edited, ids[1] and ids[2] get the
                // tag.
                trip = subsectionNamed(Data::theDataManager.getRootSectionID(), L"trip");
                ids = imagesIn(trip);
                return ids.size() == 6;
            })
            .step("show the album", [&, page, tags, searchView, resultsView] { frame.mainController()->showSection(trip, Data::CATEG_USED); })
            .waitUntil("its thumbnails", [page, &trip] { return page->getShownSection(nullptr) == trip && thumbnailsShown(*page); })
            .screenshot("imported")

            // A new tag, given to two photos chosen with the mouse.
            .step("make a tag", [&] {
                // The command is kept in a variable because the new tag's ID is read back from it
                // after it has been executed.
                auto cmd = std::make_shared<Commands::CreateTagCmd>(L"Sea", Data::INVALID_ID, Data::INVALID_ID);
                ASSERT_TRUE(ViewCommands::execute(cmd));
                tag = cmd->getTagID();
            })
            .waitUntil("the tag in the Tags pane", [&, page, tags, searchView, resultsView] { return tags->findTagItem(tag) != nullptr; })
            .user("show the Tags pane from the toolbar", [&frame] {
                // Each toolbar is searched, and the button counts only on a visible one, since a
                // click on the screen cannot reach a hidden bar. Actions that are not a
                // CommandAction fail the cast and are passed over.
                for (Utils::UI::CToolBarEx* bar : frame.findChildren<Utils::UI::CToolBarEx*>())
                    for (QAction* action : bar->actions())
                        if (auto* command = qobject_cast<Utils::UI::CommandAction*>(action);
                            command && command->commandId() == CMainFrame::ID_VIEW_TAGS_ANY && bar->isVisible()) {
                            QWidget* button = bar->widgetForAction(action);
                            return Pointer::click(button->mapToGlobal(button->rect().center()));
                        }
                // An ASSERT_ macro cannot be used here: it returns without a value, and this
                // lambda has to return a list.
                ADD_FAILURE() << "no Tags button on a toolbar";
                return QStringList();
            })
            .waitUntil("the Tags pane shows", [tags] { return tags->getTree()->isVisible(); })
            .user("click the tag", [&, page, tags, searchView, resultsView] {
                QTreeWidgetItem* item = tags->findTagItem(tag);
                const QRect rect = tags->getTree()->visualItemRect(item);
                // visualItemRect() is in the viewport's coordinates, so the point is mapped from
                // the viewport and not from the tree. It lies 10 pixels inside the row's right
                // end, away from the left where a tree draws its branch arrow: a row ending at x
                // 219 is clicked at x 209.
                return Pointer::click(tags->getTree()->viewport()->mapToGlobal(QPoint(rect.right() - 10, rect.center().y())));
            })
            .waitUntil("the Tags pane's Delete button follows the chosen tag", [&, page, tags, searchView, resultsView] {
                // The enabled state follows the selection only after the program has handled the
                // click, hence a wait rather than a single check.
                QToolButton* button = tags->getToolBar()->toolBar()->button(TagsCtrl::ID_DELETE_TAG);
                return button && button->isEnabled();
            }, 3000ms)
            .user("choose two photos", [page, &ids] {
                // Both clicks go into one xdotool run. The plain click selects ids[1] alone, then
                // the click with ctrl held adds ids[2] to the selection.
                return Pointer::click(cellOnScreen(*page, cellOfImage(*page, ids[1])))
                       + Pointer::click(cellOnScreen(*page, cellOfImage(*page, ids[2])), QStringLiteral("ctrl"));
            })
            .idle(200ms)
            .step("give them the tag", [&, page, tags, searchView, resultsView] { tags->onCheckBoxClicked(tags->findTagItem(tag)); })
            .waitUntil("both have the tag", [&, page, tags, searchView, resultsView] {
                Data::IDSet tagged;
                Data::theTagsManager.getTagImages(tag, tagged);
                // The whole set is compared, so the wait is not met if just one photo has the tag,
                // or if a third one got it too.
                return tagged == std::set<int32_t>{ids[1], ids[2]};
            })
            .screenshot("tagged")

            // Search for the tag.
            .step("show the search", [&, page, tags, searchView, resultsView] {
                // The call toggles, so without this test it would hide a search pane that is
                // already open.
                if (!frame.isPaneVisible(CMainFrame::ID_VIEW_SEARCH))
                    frame.OnTogglePane(CMainFrame::ID_VIEW_SEARCH);
            })
            .step("search for the tag", [&, page, tags, searchView, resultsView] { searchView->getPanel()->getTagsCtrl()->toggleFilterMark(tag); })
            .waitUntil("the two photos are found", [&, page, tags, searchView, resultsView] {
                SearchResultsPanel* results = resultsView->getPanel();
                // The untagged ids[0] must be absent as well. Without that, a list showing all the
                // photos would pass for a search result.
                return cellOfImage(*results, ids[1]) != NO_ITEM && cellOfImage(*results, ids[2]) != NO_ITEM
                       && cellOfImage(*results, ids[0]) == NO_ITEM;
            })
            .screenshot("search")
            .step("back to the album", [&, page, tags, searchView, resultsView] {
                frame.OnTogglePane(CMainFrame::ID_VIEW_ALBUMS);
                frame.mainController()->showSection(trip, Data::CATEG_USED);
            })
            .waitUntil("the album", [page, &trip] { return page->isVisible() && page->getShownSection(nullptr) == trip; })

            // Image mode: turn, save, revert.
            .user("double-click the first photo", [page, &ids] {
                // Pointer::click() moves to the cell and clicks once; the arguments added after it
                // then click button 1 twice more in quick succession, with the pointer already
                // resting there.
                const QPoint cell = cellOnScreen(*page, cellOfImage(*page, ids[0]));
                return Pointer::click(cell) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                                          QStringLiteral("2"), QStringLiteral("1")};
            })
            .waitUntil("image mode", [&, page, tags, searchView, resultsView] { return frame.getViewMode() == CMainFrame::SINGLE_IMAGE_VIEW_MODE; })
            .idle(500ms)
            .screenshot("image-mode")
            .step("turn it right", [&, page, tags, searchView, resultsView] {
                // The pane is fetched when the step runs, after image mode has opened, and not
                // when the step is queued.
                auto* big = dynamic_cast<BigImageView*>(frame.pane(CMainFrame::BIG_IMAGE));
                ASSERT_NE(big, nullptr);
                EXPECT_TRUE(Utils::UI::routeCommand(BigImagePanel::ID_ROTATE_RIGHT, big->getPanel()));
            })
            .idle(300ms)
            .step("save", [&, page, tags, searchView, resultsView] {
                auto* big = dynamic_cast<BigImageView*>(frame.pane(CMainFrame::BIG_IMAGE));
                // The next wait looks at the stored file: 240 by 180 turned by a quarter has its
                // sides swapped, so it must read 180 by 240.
                EXPECT_TRUE(Utils::UI::routeCommand(BigImagePanel::ID_SAVE, big->getPanel()));
            })
            .waitUntil("the photo is stored turned", [&, page, tags, searchView, resultsView] { return activeFileSize(ids[0]) == QSize(240, 180).transposed(); })
            .screenshot("turned")
            .step("revert", [&, page, tags, searchView, resultsView] {
                auto* history = dynamic_cast<ImageHistoryView*>(frame.pane(CMainFrame::IMAGE_HISTORY));
                ASSERT_NE(history, nullptr);
                // In the Revert dialog: the first version, then Replace.
                QTimer driver;
                // Works as in the import step: the dialog is modal and keeps routeCommand() from
                // returning, so a local timer waits for it to become the active modal widget and
                // then operates it.
                QObject::connect(&driver, &QTimer::timeout, [&driver] {
                    auto* dialog = qobject_cast<CRevertDlg*>(QApplication::activeModalWidget());
                    if (!dialog)
                        return;
                    driver.stop();
                    dialog->selectRow(0);
                    // Clicking a disabled button does nothing and the dialog would stay open; this
                    // expectation then tells why.
                    EXPECT_TRUE(dialog->replaceButton()->isEnabled());
                    dialog->replaceButton()->click();
                });
                driver.start(100);
                EXPECT_TRUE(Utils::UI::routeCommand(ImageHistoryPanel::ID_REVERT, history->getPanel()));
            })
            .waitUntil("the photo is as it was", [&, page, tags, searchView, resultsView] { return activeFileSize(ids[0]) == QSize(240, 180); })
            .user("leave image mode", [] { return QStringList{QStringLiteral("key"), QStringLiteral("Escape")}; })
            .waitUntil("the album page again", [&, page, tags, searchView, resultsView] { return frame.getViewMode() == CMainFrame::THUMBNAILS_VIEW_MODE; })

            // The slideshow, left with Escape.
            .step("play the slideshow", [&, page, tags, searchView, resultsView] {
                page->setFocus();
                // The wait after this tests the viewer pointer before its visibility. The wait
                // after Escape uses the pointer directly, so it relies on the viewer being hidden
                // and not destroyed with the pointer cleared.
                EXPECT_TRUE(Utils::UI::routeCommand(ThumbsPanel::ID_SLIDESHOW, page));
            })
            .waitUntil("the slideshow shows", [] { return Slideshow::theSlideshowViewer && Slideshow::theSlideshowViewer->isVisible(); })
            .idle(1500ms)
            .screenshot("slideshow")
            .user("leave it", [] { return QStringList{QStringLiteral("key"), QStringLiteral("Escape")}; })
            .waitUntil("the slideshow is gone", [] { return !Slideshow::theSlideshowViewer->isVisible(); })
            .waitUntil("the window is back", [&, page, tags, searchView, resultsView] { return frame.isActiveWindow(); })
            .screenshot("after");
    });
}

} // namespace
