// The image commands of the thumbnails panes over a real catalogue with
// real picture files: when they are enabled, and what delete, rename, fix
// date, the batch commands, the slideshow and the wallpaper do. The
// dialogs, the slideshow viewer, the desktop and the publishing services
// are fakes.
#include "Support/FakeMessageBoxes.h"
#include "ViewsTestSupport.h"

#include "Commands/CommandsManager.h"
#include "Commands/CreateSectionCmd.h"
#include "Data/ImageCatalogueFixture.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/Renamer.h"
#include "Options/DeletionOptions.h"
#include "Options/SlideshowOptions.h"
#include "Options/ThumbOptions.h"
#include "Platform/Desktop/DesktopWallpaper.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/SubsectionDrawer.h"
#include "UI/Views/ThumbnailRequests.h"
#include "UI/Views/ThumbsCommandsHost.h"
#include "WebAlbums/PublishingServices.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStandardPaths>

#include <fstream>

using namespace Testing;
using Commands::theCommandsManager;
using Data::CATEG_USED;
using Data::INVALID_ID;

namespace {

// The dialogs and the slideshow, answering as the test says.
class FakeCommandsHost : public ThumbsCommandsHost {
public:
    // An empty typedName plays a user who accepts the dialog unchanged, so the current name comes
    // back. Every call is recorded in shownNames, which lets a test prove from an empty list that
    // this dialog was not used.
    bool askNewFileName(QWidget*, const tstring& currentName, tstring& newName) override
    {
        shownNames.push_back(currentName);
        newName = typedName.empty() ? currentName : typedName;
        return true;
    }
    // Keeps the ids and accepts. No names are returned here, so the new ones have to come from the
    // RenameOptions that the test saved beforehand.
    bool askBatchRename(QWidget*, const std::vector<int32_t>& imageIDs) override
    {
        batchRenamed = imageIDs;
        return true;
    }
    // The caller gets a function instead of a date. It moves a time forward by 3600, so a test
    // compares timeCreated before and after the command.
    bool askDateTimeFix(QWidget*, int imageCount, std::function<void(int64_t&)>& adjust) override
    {
        fixCount = imageCount;
        adjust = [](int64_t& time) { time += 3600; };
        return true;
    }
    // The call is recorded before the answer is chosen, so cancelled dialogs are counted too. A
    // null result means cancelled. An accepted call returns the same 90 degree rotation whatever
    // commandID asked, so checks of the resulting picture make sense for the rotate command alone.
    std::unique_ptr<Images::ImageEditCmd> askBatchCommand(QWidget*, uint32_t commandID, int imageCount) override
    {
        batchCalls.emplace_back(commandID, imageCount);
        if (!acceptBatch)
            return nullptr;
        auto cmd = std::make_unique<Images::CmdRotate>();
        cmd->setRotation(90);
        return cmd;
    }
    // Slides and start are overwritten by every call, while slideshows counts the calls. A count
    // that stays at 0 shows that the panel refused to start.
    bool startSlideshow(ThumbsPanel*, std::vector<Slide> slides, int startingSlide) override
    {
        shownSlides = std::move(slides);
        start = startingSlide;
        ++slideshows;
        return true;
    }

    tstring typedName;
    std::vector<tstring> shownNames;
    std::vector<int32_t> batchRenamed;
    int fixCount = 0;
    bool acceptBatch = true;
    std::vector<std::pair<uint32_t, int>> batchCalls;
    std::vector<Slide> shownSlides;
    // Stays at -1 until a slideshow starts, which can't be mistaken for a slide index.
    int start = -1;
    int slideshows = 0;
};

// Keeps the ids of the latest call. Tests register it by address from their own stack, so TearDown
// has to register nullptr before another test can reach the pointer.
class FakeSender : public WebAlbums::EmailService {
public:
    void sendImages(const std::vector<int32_t>& ids, QWidget*) override { sent = ids; }
    std::vector<int32_t> sent;
};

class FakePrinter : public WebAlbums::ImagePrinter {
public:
    void showDialogAndPrint(const std::vector<int32_t>& ids, int32_t section, QWidget*) override
    {
        printed = ids;
        printedSection = section;
    }
    std::vector<int32_t> printed;
    // No section has been printed while this is -1.
    int32_t printedSection = -1;
};

// The desktop: records the file and answers as told.
class FakeWallpaper : public Platform::Desktop::DesktopWallpaper {
public:
    // Lives in the fixture, not in the fake, because install() takes the fake as a unique_ptr.
    // Tests set the outcome and read the files here without needing the installed object.
    struct Journal {
        std::vector<fs::path> files;
        Outcome outcome = SET;
    };
    explicit FakeWallpaper(Journal& journal) : journal(journal) {}
    // Calls done before returning, so a test can check message boxes right after onCommand without
    // running the event loop. The reason text is filled in for FAILED and is empty otherwise.
    void setWallpaperFile(const fs::path& file, Done done) override
    {
        journal.files.push_back(file);
        done(journal.outcome, journal.outcome == FAILED ? QStringLiteral("no desktop here") : QString());
    }
    Journal& journal;
};

// A pane that shows the items of sections without being one section's
// page, as the search results do.
class ResultsLikePanel : public ThumbsPanel {
public:
    ResultsLikePanel() : ThumbsPanel(nullptr, nullptr) {}
    // Adds drawers for the section's items and no title, so index 0 is the first item here, while
    // on an AlbumContentsPanel it is the title.
    void show(int32_t sectionID)
    {
        Data::Section* section = Data::theDataManager.getSection(sectionID);
        for (Data::SectionContentItem* item : section->getContents(CATEG_USED))
            addDrawer(createItem(item, sectionID, CATEG_USED));
    }
    // Reporting no section is what makes this panel differ from a page: printing then has nothing
    // to fall back on when the selection is empty.
    int32_t getShownSection(Data::SectionCategory*) const override { return INVALID_ID; }
    void removeSelectedItems() override {}
};

class ThumbsCommands : public ImageCatalogueTest {
protected:
    // The options are globals that tests change, so they are copied before the test body runs. The
    // fake host and the fake wallpaper are installed for every test, which keeps real dialogs and
    // the real desktop out of reach.
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        savedThumbOptions = Options::theThumbOptions;
        savedSlideshowOptions = Options::theSlideshowOptions;
        Data::theDataManager.suspendBackgroundTasks(true, false);
        theCommandsManager.startObserving();
        root = Data::theDataManager.getRootSectionID();
        Commands::Command::setMainController(&shown);
        ThumbsPanel::setCommandsHost(&host);
        Platform::Desktop::DesktopWallpaper::install(std::make_unique<FakeWallpaper>(wallpaper));
    }
    // Order matters. The globals stop pointing at the fakes first, then the page is destroyed
    // while the catalogue it shows still exists, and the base fixture goes last. Commands are
    // cleared before the observing ends and before the catalogue is taken down.
    void TearDown() override
    {
        Platform::Desktop::DesktopWallpaper::install(nullptr);
        WebAlbums::PublishingServices::registerEmailService(nullptr);
        WebAlbums::PublishingServices::registerImagePrinter(nullptr);
        ThumbsPanel::setCommandsHost(nullptr);
        Commands::Command::setMainController(nullptr);
        page.reset();
        theCommandsManager.clearCommands(true);
        theCommandsManager.stopObserving();
        UI::Views::ThumbnailRequests::flushCancellations();
        Options::theThumbOptions = savedThumbOptions;
        Options::theSlideshowOptions = savedSlideshowOptions;
        // This widget is a member, so a parent must not be the one to delete it. Detaching it
        // removes that risk whatever the order of the members.
        elsewhere.setParent(nullptr);
        ImageCatalogueTest::TearDown();
    }

    // Runs the real command, which doesn't hand back the new ID, so the section is looked up by
    // name among the parent's subsections. The first match wins, so give siblings different names.
    // Without a parent the section goes under the root.
    int32_t newSection(const tstring& name, int32_t parent = INVALID_ID)
    {
        if (parent == INVALID_ID)
            parent = root;
        auto cmd = std::make_shared<Commands::CreateSectionCmd>(name, parent, INVALID_ID);
        EXPECT_TRUE(theCommandsManager.execute(cmd));
        for (Data::Section* child : Data::theDataManager.getSection(parent)->getSubsections()) {
            if (child->getName() == name)
                return child->getID();
        }
        ADD_FAILURE() << "no section";
        return INVALID_ID;
    }
    // Writes a picture file and records it in the catalogue without placing it in a section. The
    // default size is wider than tall, so a quarter turn is visible in the dimensions.
    Data::Image catalogue(const std::string& name, int width = 64, int height = 48)
    {
        const fs::path path = writePicture(disk() / name, width, height);
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        return image;
    }
    // Images, notes and subsections show up on the page in the order they were added. The tests
    // rely on this when they use fixed item indices.
    int32_t addImage(int32_t section, const std::string& name, int width = 64, int height = 48)
    {
        const Data::Image image = catalogue(name, width, height);
        Data::theDataManager.addImageToSection(section, CATEG_USED, image, INVALID_ID);
        return image.imageID;
    }
    void addNote(int32_t section, const tstring& text)
    {
        Data::InlineNote note(INVALID_ID, text);
        Data::theDataManager.addInlineNote(note, section, CATEG_USED, INVALID_ID);
    }
    // Builds a fresh page on every call, which ends the life of the previous one, so don't keep
    // the returned reference across calls. Caption state 1 makes the pane count as shown. The line
    // edit joins the same window here, so that focus() can move the focus between the two.
    AlbumContentsPanel& showPage(int32_t section)
    {
        page = std::make_unique<AlbumContentsPanel>(&pane, CATEG_USED, &window);
        pane.setCaptionState(1);
        page->resize(800, 600);
        elsewhere.setParent(&window);
        page->setSection(section, CATEG_USED, false);
        return *page;
    }
    // Shows the panel and gives it the keyboard focus.
    void focus(QWidget& widget)
    {
        // A widget gets the keyboard focus only in an active window, so the window is shown and
        // activated first. Processing the events lets the focus change arrive before the test asks
        // for command states.
        window.show();
        window.activateWindow();
        widget.setFocus();
        QApplication::processEvents();
    }
    // Selects the items at the indices, the first one focused.
    static void select(ThumbsPanel& panel, const std::vector<int>& indices)
    {
        std::vector<DrawableItem*> drawers;
        for (int index : indices)
            drawers.push_back(panel.getItem(index));
        panel.selectDrawers(drawers);
        // An empty list clears the selection but has no front, so the focused item stays as it
        // was.
        if (!indices.empty())
            panel.setFocusedItem(indices.front());
    }
    // Separates a disabled command from an unknown one: the panel must answer the id even when the
    // answer is "disabled", otherwise the test fails here.
    static bool enabled(ThumbsPanel& panel, uint32_t id)
    {
        Utils::UI::CommandState state;
        EXPECT_TRUE(panel.onUpdateCommand(id, state)) << "command " << id << " is not answered";
        return state.enabled;
    }
    // The cast skips titles, notes and subsections. Look the index up again after the page
    // changes, since items shift; NO_ITEM is how a test sees that a deleted image has left the
    // page.
    int indexOfImage(ThumbsPanel& panel, int32_t imageID)
    {
        for (int i = 0; i < panel.getItemCount(); ++i) {
            auto* drawer = dynamic_cast<ImageDrawer*>(panel.getItem(i));
            if (drawer && drawer->getImage().imageID == imageID)
                return i;
        }
        return NO_ITEM;
    }
    // Reads a new copy from the catalogue each time, so call it again after a command to see the
    // change. An image that isn't there fails the test and gives a default record.
    static Data::Image record(int32_t imageID)
    {
        Data::Image image;
        EXPECT_TRUE(Data::theDataManager.getImage(imageID, image));
        return image;
    }
    // Renaming changes this path, and an edit may too, so a test that needs the old path has to
    // keep it from before the command.
    static fs::path activeFile(int32_t imageID) { return record(imageID).getActiveFile().getFullPath(); }

    Options::ThumbOptions savedThumbOptions;
    Options::SlideshowOptions savedSlideshowOptions;
    int32_t root = INVALID_ID;
    FakeCommandsHost host;
    ShownResults shown;
    FakeWallpaper::Journal wallpaper;
    Utils::UI::UIPanel pane;
    // The main window: the page and another control that may have the focus.
    QWidget window;
    QLineEdit elsewhere;
    // Declared last and so destroyed first, before the window and the pane it was given pointers
    // to, even if TearDown did not get to reset it.
    std::unique_ptr<AlbumContentsPanel> page;
};

// -- enabling ----------------------------------------------------------------------------

TEST_F(ThumbsCommands, EnablingFollowsTheFocusThePaneAndTheKindOfItemsSelected)
{
    const int32_t trip = newSection(L"Trip");
    addImage(trip, "a.jpg");
    addNote(trip, L"a note");
    newSection(L"Sub", trip);
    showPage(trip);
    // Items: 0 title, 1 image, 2 note, 3 subsection.
    ASSERT_EQ(page->getItemCount(), 4);
    // One selection together with the state of the focus and the pane, followed by the expected
    // answers.
    struct Case {
        const char* what;
        std::vector<int> selected;
        bool focused;
        bool shown;
        bool remove;      // 640: an item other than the title, active
        bool deleteImage; // 550 and the other image commands: an image, active
        // Expected from hasSelectedImages(), which looks at the selection alone and ignores focus
        // and visibility.
        bool imageAnywhere;
    };
    // The last two rows repeat the "image" row with one condition taken away. Losing either the
    // focus or the pane turns remove and the image commands off, while the image still counts as
    // selected.
    const Case cases[] = {
        {"title only", {0}, true, true, false, false, false},
        {"note only", {2}, true, true, true, false, false},
        {"subsection and note", {2, 3}, true, true, true, false, false},
        {"image", {1}, true, true, true, true, true},
        {"image and title", {0, 1}, true, true, true, true, true},
        {"image, focus elsewhere", {1}, false, true, false, false, true},
        {"image, pane hidden", {1}, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.setCaptionState(c.shown ? 1 : 0);
        if (c.focused)
            focus(*page);
        else
            focus(elsewhere);
        select(*page, c.selected);
        EXPECT_EQ(enabled(*page, AlbumContentsPanel::ID_REMOVE_FROM_ALBUM), c.remove);
        // These share one rule, so a single column of the table covers them: an image among the
        // selected items is enough, even next to a title.
        for (uint32_t id : {550u, 551u, 552u, 558u, 662u, 814u, 815u, 816u, 817u, 822u, 827u, 829u})
            EXPECT_EQ(enabled(*page, id), c.deleteImage) << id;
        EXPECT_EQ(page->hasSelectedImages(), c.imageAnywhere);
        // Disabled in every row, including those with an active image, but still answered by the
        // panel.
        for (uint32_t id : {823u, 824u, 825u, 826u, 828u})
            EXPECT_FALSE(enabled(*page, id)) << id;
        // Enabled in every row: neither the selection, the focus nor a hidden pane affects them.
        for (uint32_t id : {651u, 652u, 656u, 664u})
            EXPECT_TRUE(enabled(*page, id)) << id;
    }

    // Without the windows' dialogs the commands that need them are off.
    focus(*page);
    // The last row left the pane hidden, which would disable the commands for another reason than
    // the absent host.
    pane.setCaptionState(1);
    select(*page, {1});
    // 664 was enabled in every row above, so the host alone makes the difference. 550 stays on
    // because its question is a message box and not one of the host's dialogs.
    ThumbsPanel::setCommandsHost(nullptr);
    for (uint32_t id : {558u, 662u, 664u, 814u})
        EXPECT_FALSE(enabled(*page, id)) << id;
    EXPECT_TRUE(enabled(*page, 550));
}

TEST_F(ThumbsCommands, EmailAndPrintNeedARegisteredServiceAndPrintOnAPageNeedsNoSelection)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t a = addImage(trip, "a.jpg");
    const int32_t b = addImage(trip, "b.jpg");
    showPage(trip);
    // Shows the same items as the page but reports no section, so any difference in the print
    // state comes from the section.
    ResultsLikePanel results;
    results.show(trip);
    // This test never gives the page the keyboard focus, so the states below show that e-mail and
    // print don't depend on it, unlike delete.
    select(*page, {});
    select(results, {});

    EXPECT_FALSE(enabled(*page, ThumbsPanel::ID_EMAIL));
    EXPECT_FALSE(enabled(*page, ThumbsPanel::ID_PRINT));

    FakeSender sender;
    FakePrinter printer;
    WebAlbums::PublishingServices::registerEmailService(&sender);
    WebAlbums::PublishingServices::registerImagePrinter(&printer);
    EXPECT_TRUE(enabled(*page, ThumbsPanel::ID_PRINT)) << "a page prints its section";
    EXPECT_FALSE(enabled(results, ThumbsPanel::ID_PRINT)) << "no section and nothing selected";
    EXPECT_TRUE(enabled(*page, ThumbsPanel::ID_EMAIL));
    // Index 0 is image a here, as this panel has no title.
    select(results, {0});
    EXPECT_TRUE(enabled(results, ThumbsPanel::ID_PRINT));
    // The pane stays hidden from here on. The onCommand calls below still run, so the enabled
    // state is advice for menus and buttons and not a check made by onCommand.
    pane.setCaptionState(0);
    EXPECT_FALSE(enabled(*page, ThumbsPanel::ID_PRINT));
    EXPECT_FALSE(enabled(*page, ThumbsPanel::ID_EMAIL));

    // With nothing selected the e-mail takes every image in order; print
    // takes the selection and the section.
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_EMAIL));
    EXPECT_EQ(sender.sent, (std::vector<int32_t>{a, b}));
    // Item 0 is the title and item 1 is a, so index 2 is b.
    select(*page, {2});
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_PRINT));
    EXPECT_EQ(printer.printed, std::vector<int32_t>{b});
    EXPECT_EQ(printer.printedSection, trip);
}

// -- delete and rename -------------------------------------------------------------------

TEST_F(ThumbsCommands, EachDeleteCommandDeletesTheSelectedImagesWithTheirFilesAfterTheQuestion)
{
    const int32_t trip = newSection(L"Trip");
    // Three ids, one expected behaviour. The kept images of earlier rounds remain in the section,
    // so the id goes into the file names to keep them from colliding, as in keep550.jpg and
    // keep551.jpg.
    for (uint32_t id : {550u, 551u, 552u}) {
        SCOPED_TRACE(id);
        const int32_t keep = addImage(trip, "keep" + std::to_string(id) + ".jpg");
        const int32_t gone = addImage(trip, "gone" + std::to_string(id) + ".jpg");
        // Taken now because the record that leads to the file is gone after the deletion.
        const fs::path goneFile = activeFile(gone);
        showPage(trip);
        focus(*page);
        select(*page, {indexOfImage(*page, gone)});
        Data::Image image;

        // The question closed without Yes: nothing happens.
        boxes.dialogs.clear();
        // No answer has been prepared for this question, and the list was just cleared, so a size
        // of 1 counts this question alone.
        ASSERT_TRUE(page->onCommand(id));
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_TRUE(Data::theDataManager.getImage(gone, image));
        EXPECT_TRUE(fs::exists(goneFile));

        // The confirming button is taken from the question recorded above, so the test needs no
        // button id of its own. It has to be set before the second call, which asks again.
        boxes.answers = {boxes.dialogs[0].buttons.front()};
        ASSERT_TRUE(page->onCommand(id));
        EXPECT_FALSE(Data::theDataManager.getImage(gone, image));
        EXPECT_FALSE(fs::exists(goneFile));
        EXPECT_EQ(indexOfImage(*page, gone), NO_ITEM) << "the page follows";
        EXPECT_NE(indexOfImage(*page, keep), NO_ITEM);
    }
}

TEST_F(ThumbsCommands, SingleRenameKeepsTheSameNameAndAsksBeforeReplacingAFile)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t image = addImage(trip, "photo.jpg");
    // Written to disk but not catalogued: the clash is found from the file itself, without any
    // record of it.
    writePicture(disk() / "taken.jpg");
    showPage(trip);
    focus(*page);
    select(*page, {indexOfImage(*page, image)});

    // The same name: nothing, not even a question.
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_RENAME));
    EXPECT_EQ(host.shownNames, std::vector<tstring>{L"photo.jpg"});
    EXPECT_EQ(activeFile(image), disk() / "photo.jpg");
    EXPECT_TRUE(boxes.dialogs.empty());

    // Onto an existing file: asked, and Cancel leaves both files.
    host.typedName = L"taken.jpg";
    boxes.answers = {192};
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_RENAME));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(activeFile(image), disk() / "photo.jpg");
    EXPECT_TRUE(fs::exists(disk() / "photo.jpg"));

    // A free name: the file and the record follow.
    host.typedName = L"renamed.jpg";
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_RENAME));
    EXPECT_EQ(activeFile(image), disk() / "renamed.jpg");
    EXPECT_TRUE(fs::exists(disk() / "renamed.jpg"));
    // The old name is gone, so the file was moved and not copied.
    EXPECT_FALSE(fs::exists(disk() / "photo.jpg"));
}

TEST_F(ThumbsCommands, SeveralImagesAreRenamedByTheBatchRenameOptions)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t a = addImage(trip, "x.jpg");
    const int32_t b = addImage(trip, "y.jpg");
    Images::RenameOptions options;
    options.baseName = L"Holiday";
    options.suffix = Images::RenameOptions::SUFFIX_COUNTER;
    // The options reach the rename by being saved, not passed: the fake dialog accepts without
    // touching them, so this has to happen before the command.
    options.save();
    showPage(trip);
    focus(*page);
    select(*page, {indexOfImage(*page, a), indexOfImage(*page, b)});
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_RENAME));
    EXPECT_EQ(host.batchRenamed, (std::vector<int32_t>{a, b}));
    // Two selected images go to the batch dialog, and the dialog for a single name is not opened.
    EXPECT_TRUE(host.shownNames.empty());
    // The counter starts at 1, has four digits and follows the order of the selection; the
    // extension is kept. So x.jpg becomes Holiday0001.jpg and y.jpg becomes Holiday0002.jpg.
    EXPECT_EQ(activeFile(a).filename(), "Holiday0001.jpg");
    EXPECT_EQ(activeFile(b).filename(), "Holiday0002.jpg");
}

TEST_F(ThumbsCommands, FindFileShowsTheFocusedImagesFileAndEditDescriptionOpensItsCaption)
{
    // Records the paths it is asked to find. The other overrides are empty because this test
    // doesn't look at them.
    struct Finder : ThumbsPanel::ThumbnailsPanelObserver {
        void findFile(ThumbsPanel*, const tstring& path) override { found.push_back(path); }
        void openSection(ThumbsPanel*, int32_t) override {}
        void editImage(ThumbsPanel*, const std::vector<Data::Image>&, int) override {}
        void panelDestroyed(ThumbsPanel*) override {}
        std::vector<tstring> found;
    } finder;
    const int32_t trip = newSection(L"Trip");
    addNote(trip, L"a note");
    const int32_t image = addImage(trip, "photo.jpg");
    showPage(trip);
    page->observer = &finder;
    focus(*page);

    // Nothing is selected here, only focused, since the command works from the focused item. The
    // note was added first and so follows the title at index 1. The command is still handled for
    // it, but the observer hears nothing.
    page->setFocusedItem(1);
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_FIND_FILE));
    EXPECT_TRUE(finder.found.empty()) << "a note has no file";
    page->setFocusedItem(indexOfImage(*page, image));
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_FIND_FILE));
    EXPECT_EQ(finder.found, std::vector<tstring>{Utils::pathToText(activeFile(image))});

    ASSERT_EQ(page->getInplaceEditor(), nullptr);
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_EDIT_DESCRIPTION));
    EXPECT_NE(page->getInplaceEditor(), nullptr);
    // Closes the editor without saving, so that it isn't left open when the page is destroyed.
    page->cancelInplaceEdit();
    // The page outlives finder, which ends with this test body while TearDown destroys the page
    // later. The pointer must be cleared before that.
    page->observer = nullptr;
}

// -- fix date and the batch commands -----------------------------------------------------

TEST_F(ThumbsCommands, FixDateChangesEverySelectedImageAsOneUndoStep)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t a = addImage(trip, "a.jpg");
    const int32_t b = addImage(trip, "b.jpg");
    const int32_t c = addImage(trip, "c.jpg");
    // Read before the command, as the checks compare each time with its own starting value.
    const int64_t timeA = record(a).timeCreated, timeB = record(b).timeCreated, timeC = record(c).timeCreated;
    showPage(trip);
    focus(*page);
    // b lies between the two on the page and is left out, so a change applied to a whole range
    // would show up in its time.
    select(*page, {indexOfImage(*page, a), indexOfImage(*page, c)});
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_FIX_DATE));
    EXPECT_EQ(host.fixCount, 2);
    EXPECT_EQ(record(a).timeCreated, timeA + 3600);
    EXPECT_EQ(record(b).timeCreated, timeB);
    EXPECT_EQ(record(c).timeCreated, timeC + 3600);

    tstring undoText;
    ASSERT_TRUE(theCommandsManager.getUndoMenuText(undoText));
    EXPECT_NE(undoText.find(L"Fix Date/Time"), tstring::npos) << undoText;
    // A single undo has to bring back both images; separate commands for a and c would leave one
    // of them changed.
    theCommandsManager.undo();
    EXPECT_EQ(record(a).timeCreated, timeA);
    EXPECT_EQ(record(c).timeCreated, timeC);
}

TEST_F(ThumbsCommands, BatchCommandsRunTheDialogsCommandOnTheSelectedImages)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t a = addImage(trip, "a.jpg", 64, 48);
    const int32_t b = addImage(trip, "b.jpg", 64, 48);
    showPage(trip);
    focus(*page);

    // Cancelled dialogs change nothing, whichever command asked.
    host.acceptBatch = false;
    select(*page, {indexOfImage(*page, a), indexOfImage(*page, b)});
    // Every id here must go through askBatchCommand. The null result has to end the command there
    // while onCommand still reports it as handled.
    for (uint32_t id : {814u, 815u, 829u, 816u, 817u, 822u, 827u})
        ASSERT_TRUE(page->onCommand(id));
    EXPECT_EQ(host.batchCalls.size(), 7u);
    for (const auto& [id, count] : host.batchCalls)
        EXPECT_EQ(count, 2) << id;
    // Still 64: a quarter turn would have made it 48.
    EXPECT_EQ(record(a).getCurrentRevision().width, 64);

    // The dialog's quarter turn reaches only the selected image.
    host.acceptBatch = true;
    select(*page, {indexOfImage(*page, a)});
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_ROTATE_RIGHT));
    // The id of the command reaches the dialog, and the count has dropped from 2 to 1 with the
    // selection.
    EXPECT_EQ(host.batchCalls.back(), std::make_pair(uint32_t(815), 1));
    // Checks the file as well as the record. A turn by 90 degrees swaps 64 by 48 into 48 by 64,
    // and the two must agree.
    const QImage turned(QString::fromStdString(activeFile(a).string()));
    EXPECT_EQ(turned.size(), QSize(48, 64));
    EXPECT_EQ(record(a).getCurrentRevision().width, 48);
    EXPECT_EQ(record(b).getCurrentRevision().width, 64);
}

// -- slideshow ---------------------------------------------------------------------------

TEST_F(ThumbsCommands, TheSlideshowStartsAtTheFocusedItemsSlide)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t a = addImage(trip, "a.jpg");
    addNote(trip, L"a note");
    newSection(L"Sub", trip);
    const int32_t b = addImage(trip, "b.jpg");
    showPage(trip);
    // Items: 0 title, 1 a, 2 note, 3 subsection, 4 b; slides: a, note, b.
    ASSERT_EQ(page->getItemCount(), 5);
    ASSERT_NE(dynamic_cast<SubsectionDrawer*>(page->getItem(3)), nullptr);
    struct Case {
        int focused;
        int start;
    };
    // Items without a slide need a rule: the title starts at slide 0, and the subsection at index
    // 3 falls back to the slide before it, the note, which is slide 1. Image b at item 4 is slide
    // 2 because title and subsection are not counted.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 2}}) {
        page->setFocusedItem(c.focused);
        ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_SLIDESHOW));
        EXPECT_EQ(host.start, c.start) << "focus on " << c.focused;
    }
    ASSERT_EQ(host.shownSlides.size(), 3u);
    EXPECT_EQ(host.shownSlides[0].imageID, a);
    EXPECT_TRUE(host.shownSlides[1].isNote());
    EXPECT_EQ(host.shownSlides[1].noteText, L"a note");
    EXPECT_EQ(host.shownSlides[2].imageID, b);

    // When it closes, the last image shown is selected.
    page->onSlideshowClosed(a);
    std::vector<int> selected;
    page->getSelectedIndices(selected);
    EXPECT_EQ(selected, std::vector<int>{1});
    EXPECT_EQ(page->getFocusedItem(), 1);
}

TEST_F(ThumbsCommands, APageOfNotesOnlyStartsOnlyWhenNotesAreShown)
{
    const int32_t trip = newSection(L"Trip");
    addNote(trip, L"one");
    addNote(trip, L"two");
    showPage(trip);
    // The second note, as the title is item 0.
    page->setFocusedItem(2);

    // Without notes the page has no slides at all. The panel must then report it itself and not
    // call the host, so the counter stays at 0.
    Options::theSlideshowOptions.showAlbumNotes = false;
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_SLIDESHOW));
    EXPECT_EQ(host.slideshows, 0);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't view slideshow because there's nothing to display.");
    EXPECT_EQ(boxes.dialogs[0].caption, L"Error");
    EXPECT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{191});

    Options::theSlideshowOptions.showAlbumNotes = true;
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_SLIDESHOW));
    EXPECT_EQ(host.slideshows, 1);
    // Item 2 is slide 1, since the title has no slide.
    EXPECT_EQ(host.start, 1);
    // Still the one message from the refused start.
    EXPECT_EQ(boxes.dialogs.size(), 1u);
}

// -- wallpaper ---------------------------------------------------------------------------

TEST_F(ThumbsCommands, AWallpaperFitsTheScreenAndGoesToThePicturesFolder)
{
    const int32_t trip = newSection(L"Trip");
    // Three times as tall as wide, so the height is what limits it on ordinary screens. With a
    // height of 1080, for example, 600 by 1800 scales by 0.6 to 360 by 1080.
    const int32_t portrait = addImage(trip, "tall.jpg", 600, 1800);
    showPage(trip);
    page->setFocusedItem(indexOfImage(*page, portrait));
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_SET_WALLPAPER));

    const fs::path pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    const fs::path expected = pictures / "Orvanel Photo Album Wallpaper.bmp";
    ASSERT_EQ(wallpaper.files, std::vector<fs::path>{expected});
    // Two steps up, from the file to the Pictures folder and then to HOME. This guards against
    // writing into a folder outside the test's home.
    EXPECT_EQ(expected.parent_path().parent_path(), fs::path(getenv("HOME"))) << "the test's own folders";
    const QImage written(QString::fromStdString(expected.string()), "BMP");
    ASSERT_FALSE(written.isNull());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // QScreen gives its size in device independent pixels, while the picture is measured in real
    // ones. A size of 1920 by 1080 with a ratio of 2 means 3840 by 2160.
    const QSize screenSize = screen->size() * screen->devicePixelRatio();
    EXPECT_LE(written.width(), screenSize.width());
    EXPECT_LE(written.height(), screenSize.height());
    EXPECT_EQ(written.height(), screenSize.height()) << "a tall picture fills the height";
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(ThumbsCommands, AWallpaperTheDesktopRefusesOrAFileThatCannotBeReadIsReported)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t good = addImage(trip, "good.jpg");
    const int32_t bad = addImage(trip, "bad.jpg");
    showPage(trip);

    wallpaper.outcome = Platform::Desktop::DesktopWallpaper::FAILED;
    page->setFocusedItem(indexOfImage(*page, good));
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_SET_WALLPAPER));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    // rfind with position 0 matches at the very start or not at all, so this tests the beginning
    // of the text and leaves the path after it open.
    EXPECT_EQ(boxes.dialogs[0].text.rfind(L"Can't set wallpaper to file: \"", 0), 0u) << boxes.dialogs[0].text;
    // The reason that the desktop passes to done must reach the user.
    EXPECT_NE(boxes.dialogs[0].text.find(L"no desktop here"), tstring::npos);

    // A file that is no picture any more.
    wallpaper.outcome = Platform::Desktop::DesktopWallpaper::SET;
    // Emptied so that the last check can show that the desktop was not asked at all for the
    // unreadable file.
    wallpaper.files.clear();
    const fs::path badFile = activeFile(bad);
    // The catalogue still has its record, so the failure appears when the picture is loaded. The
    // temporary stream closes at the end of the statement, so the text is on disk before the
    // command reads the file.
    std::ofstream(badFile, std::ios::trunc) << "not a picture";
    page->setFocusedItem(indexOfImage(*page, bad));
    ASSERT_TRUE(page->onCommand(ThumbsPanel::ID_SET_WALLPAPER));
    // The list was not cleared, so the new message is the second one.
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(boxes.dialogs[1].text, L"Bad or missing file: " + Utils::pathToText(badFile));
    EXPECT_TRUE(wallpaper.files.empty());
}

} // namespace
