// The external editors: the programs offered for an image, the user's
// choices, the menu, starting a program on the image's file, and the
// program chooser.
#include "ImageCatalogueFixture.h"

#include "Data/CatalogueForViews.h"
#include "Images/ExternalChangesMonitor.h"
#include "Platform/DesktopApps/MimeAssociations.h"
#include "Support/FakeDesktop.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "Options/ThumbOptions.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/CChooseProgramsDlg.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ProgramInfoCache.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "ViewsTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Choices = ExternalEditorsManager::ProgramChoices;

// The preferences node that ProgramChoices saves to and loads from. Tests use it to plant or read
// the raw "Add", "Remove" and "Default" strings, past the class's own parsing.
Preferences choicesNode()
{
    return Preferences(L"/Choose Programs");
}

// Creates missing parent folders and sets the mode explicitly, so the result does not depend on
// the umask. The default 0755 gives a runnable program; tests pass 0644 for a file that must not
// be startable.
fs::path writeProgram(const fs::path& path, const std::string& script = "#!/bin/sh\n", mode_t mode = 0755)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement. The script is therefore
    // complete on disk before it is run, and Linux does not turn it down for being open for
    // writing.
    std::ofstream(path) << script;
    ::chmod(path.c_str(), mode);
    return path;
}

// A script that writes its arguments, one a line, to `record`.
fs::path writeRecorder(const fs::path& path, const fs::path& record)
{
    // The script writes to "<record>.part" and renames it when done. The rename stays within one
    // folder, so the record appears with its full contents or not at all, and waitForFile() cannot
    // return on a half-written one. The record's path goes into the script between double quotes,
    // so it must not hold characters that the shell still interprets there.
    return writeProgram(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                  ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() + "\"\n");
}

// Started programs run on their own, so their output has to be polled for: at most 400 waits of 25
// ms, about 10 seconds, and then one last look. False means the program never delivered.
bool waitForFile(const fs::path& file)
{
    for (int i = 0; i < 400 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return fs::exists(file);
}

// Flattens a menu to one list that can be compared whole, with "-" for a separator. Texts stay
// raw, so a literal ampersand shows as "&&" and a mnemonic as a single "&".
QStringList texts(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

tstring text(uint32_t id)
{
    return Utils::StringTable::load(id);
}

// The stored lists keep every Linux path, "|" and "\" included; paths are
// one program when they are one after lexical normalisation, and two when
// only their letter case differs.
TEST(ProgramChoices, StoredListsKeepEveryPath)
{
    Testing::TempDir dir;
    Choices choices;
    // The stored form puts "|" between paths, so a path that holds one, or a backslash next to
    // one, comes back whole only if saving and loading agree on the escaping.
    const tstring pipe = L"/opt/a|b/edit";
    const tstring backslash = L"/opt/c\\d\\|e/edit";
    choices.added = {pipe, backslash, L"/opt/Tool", L"/opt/tool", L"/opt/x/./y/../tool2"};
    choices.removed = {L"gimp.desktop", L"/usr/bin/display"};
    choices.defaultProgram = pipe;
    choices.save();

    Choices loaded;
    // Set before load() and checked after it: loading fills the stored lists and leaves the type's
    // own programs alone.
    loaded.programs = {L"kept.desktop"};
    loaded.load();
    // The order is case-sensitive, with "/opt/Tool" ahead of "/opt/a|b/edit" and "/opt/tool" after
    // "/opt/c...". The last path keeps the spelling it was added with, though it is compared in
    // normalised form.
    EXPECT_EQ(std::vector<tstring>(loaded.added.begin(), loaded.added.end()),
              (std::vector<tstring>{L"/opt/Tool", pipe, backslash, L"/opt/tool", L"/opt/x/./y/../tool2"}));
    // "/opt/x/./y/../tool2" loses its "." and its "y/..", which leaves "/opt/x/tool2", so the set
    // finds it under either spelling.
    EXPECT_EQ(loaded.added.count(L"/opt/x/tool2"), 1u);
    EXPECT_EQ(std::vector<tstring>(loaded.removed.begin(), loaded.removed.end()),
              (std::vector<tstring>{L"/usr/bin/display", L"gimp.desktop"}));
    EXPECT_EQ(loaded.defaultProgram, pipe);
    EXPECT_EQ(loaded.programs.size(), 1u);

    // A program in both lists (spelt two ways) loads as added only.
    choicesNode().put(L"Add", L"/opt/x/tool");
    // The first path normalises to "/opt/x/tool", the one in "Add", and is dropped from the
    // removed list. The second differs by a capital X, so it is another program and stays.
    choicesNode().put(L"Remove", L"/opt/x/../x/tool|/opt/X/tool");
    loaded.load();
    // The same object had five added programs from the first load, so a size of 1 also shows that
    // load() replaces the lists instead of merging into them.
    EXPECT_EQ(loaded.added.size(), 1u);
    EXPECT_EQ(std::vector<tstring>(loaded.removed.begin(), loaded.removed.end()),
              (std::vector<tstring>{L"/opt/X/tool"}));
}

// A catalogue with real photos and a desktop of the test's own.
class ExternalEditors : public Testing::ImageCatalogueTest {
protected:
    // The base fixture goes first, as the calls after it work on the data manager. The editors
    // manager is global, so a chooser left in it by another test is replaced with an empty one.
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        Data::theDataManager.suspendBackgroundTasks(true, false);
        theExternalEditorsManager.setChooserDialog({});
    }
    // A chooser set by a test may hold references to that test's local variables, so it is taken
    // out of the global manager here. The program cache is global too and is emptied before the
    // base fixture ends.
    void TearDown() override
    {
        theExternalEditorsManager.setChooserDialog({});
        ProgramInfoCache::clear();
        ImageCatalogueTest::TearDown();
    }

    // Writes a picture at the path and adds it to the catalogue, returning its id. EXPECT is used
    // because the ASSERT macros return without a value and so do not compile in a function that
    // returns one; a failed import is reported and the test goes on with the invalid id.
    int32_t catalogue(const fs::path& path)
    {
        writePicture(path);
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        EXPECT_NE(image.imageID, Data::INVALID_ID);
        return image.imageID;
    }
    // Tells whether changes to the image's file are being looked for; the tests take this as the
    // sign that a program was really started on it.
    static bool watched(int32_t imageID)
    {
        return Data::theExternalChangesMonitor().getWatchList().count(imageID) != 0;
    }

    // Records each message box and answers it from a list the test sets beforehand: 210 is Yes and
    // 211 is No.
    Testing::FakeMessageBoxes boxes;
    // Scripts and their records live here, apart from the photos, which go under disk().
    Testing::TempDir programs;
};

// The type's programs each once, never this program (by its entry or its
// executable), plus the added, minus the removed, sorted by description
// with missing ones left out; the type's default program becomes the
// stored default and is the menu's default item.
TEST_F(ExternalEditors, TheMenuOffersTheTypesAndTheUsersProgramsButNeverItself)
{
    // Capitals sort before small letters, so "Zed Edit" precedes "alpha view", and the two scripts
    // that differ only in case are two entries. An added file is described by its name without the
    // extension, and "&" is doubled so that the menu shows it. The first command id belongs to the
    // chooser and the programs follow: "Fix Photo" is second in the list and so has the first id
    // plus 2. The choices are saved before buildMenu(), which reads them from the preferences.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("zed.desktop", "Zed Edit", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addEntry("alpha.desktop", "alpha view", "true %U", "image/jpeg;image/png;");
        Testing::FakeDesktop::addEntry("bw.desktop", "B & W Fixer", "true %F", "image/jpeg;");
        Testing::FakeDesktop::addEntry("removed.desktop", "Removed", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addEntry("self.desktop", "Myself", Utils::getProgramFilePath().string() + " %f",
                                       "image/jpeg;");
        Testing::FakeDesktop::addOurEntry();
        std::string error;
        ASSERT_TRUE(DesktopApps::setDefaultApplication("image/jpeg", "zed.desktop", error)) << error;
        const fs::path upper = writeProgram(programs / "bin" / "Fix Photo.sh");
        const fs::path lower = writeProgram(programs / "bin" / "fix photo.sh");
        Choices choices;
        choices.added = {Utils::pathToText(upper), Utils::pathToText(lower), Utils::pathToText(programs / "bin" / "gone"),
                         Utils::pathToText(Utils::getProgramFilePath())};
        choices.removed = {L"removed.desktop"};
        choices.save();

        const int32_t imageID = catalogue(disk() / "photo.jpg");
        QMenu* menu = theExternalEditorsManager.buildMenu(imageID);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(texts(*menu), (QStringList{"B && W Fixer", "Fix Photo", "Zed Edit", "alpha view", "fix photo", "-",
                                             "Choose &Programs..."}));
        ASSERT_NE(menu->defaultAction(), nullptr);
        EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Zed Edit"));
        EXPECT_EQ(choicesNode().get(L"Default", L""), L"zed.desktop");
        // The missing program stays among the user's choices.
        Choices after;
        after.load();
        EXPECT_EQ(after.added.count(Utils::pathToText(programs / "bin" / "gone")), 1u);
        const auto& entries = theExternalEditorsManager.getMenuEntries();
        ASSERT_EQ(entries.count(ExternalEditorsManager::ID_EXTERNAL_EDITORS_FIRST + 2), 1u);
        EXPECT_EQ(entries.at(ExternalEditorsManager::ID_EXTERNAL_EDITORS_FIRST + 2).programKey, Utils::pathToText(upper));
    });
}

// Without a stored default and with the type's default not offered (it is
// this program), the first program of the sorted list is the default.
TEST_F(ExternalEditors, WithoutAnOfferedTypeDefaultTheFirstProgramIsTheDefault)
{
    // This program is the type's default but is filtered out of the list, so the choice falls to
    // sorting: "Mid Edit" comes before "Zed Edit". Building the menu is enough to store that
    // default, without the user having picked anything.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("zed.desktop", "Zed Edit", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addEntry("mid.desktop", "Mid Edit", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addOurEntry();
        std::string error;
        ASSERT_TRUE(DesktopApps::setDefaultApplication("image/jpeg", DesktopApps::OWN_DESKTOP_ID, error)) << error;
        const int32_t imageID = catalogue(disk() / "photo.jpg");
        QMenu* menu = theExternalEditorsManager.buildMenu(imageID);
        ASSERT_NE(menu->defaultAction(), nullptr);
        EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Mid Edit"));
        EXPECT_EQ(choicesNode().get(L"Default", L""), L"mid.desktop");
    });
}

TEST_F(ExternalEditors, ThirtyProgramsShowTwentyNineAndTheChooser)
{
    // The ids from first to last make room for the chooser and 29 programs. With 30 on offer the
    // last in sort order, "Editor 29", is left out, and the menu has 29 programs, a separator and
    // the chooser: 31 actions. The entries are kept in id order, so the final one shows that the
    // range is used to its end and not beyond.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        for (int i = 0; i < 30; ++i) {
            // Two digits keep text order and number order the same. The entry's name skips the six
            // letters of "editor", so "editor07" becomes "Editor 07".
            char id[32];
            std::snprintf(id, sizeof id, "editor%02d", i);
            Testing::FakeDesktop::addEntry(std::string(id) + ".desktop", std::string("Editor ") + (id + 6),
                                           "true %f", "image/jpeg;");
        }
        const int32_t imageID = catalogue(disk() / "photo.jpg");
        QMenu* menu = theExternalEditorsManager.buildMenu(imageID);
        const QStringList shown = texts(*menu);
        ASSERT_EQ(shown.size(), 31);
        EXPECT_EQ(shown[0], QStringLiteral("Editor 00"));
        EXPECT_EQ(shown[28], QStringLiteral("Editor 28"));
        EXPECT_EQ(shown[29], QStringLiteral("-"));
        EXPECT_EQ(shown[30], QStringLiteral("Choose &Programs..."));
        EXPECT_EQ(theExternalEditorsManager.getMenuEntries().rbegin()->first,
                  ExternalEditorsManager::ID_EXTERNAL_EDITORS_LAST);
    });
}

// The file reaches the program as one argument, blanks, quotes and all; it
// is preserved first and then watched for changes.
TEST_F(ExternalEditors, TheFileArrivesAsOneArgumentAndIsWatched)
{
    // The photo's name holds blanks, quotes, a semicolon and a command substitution, which a shell
    // would split or run. The record must have exactly two lines, the entry's own "--edit" and the
    // untouched path. The preserved copy carries "-saved-1" before the extension. The record is
    // waited for before it is read, as the program runs beside the test.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        const fs::path record = programs / "argv.txt";
        const fs::path recorder = writeRecorder(programs / "recorder", record);
        Testing::FakeDesktop::addEntry("recorder.desktop", "Recorder", recorder.string() + " --edit %f",
                                       "image/jpeg;");
        const fs::path photo = disk() / "my \"best\" photo; $(touch x).jpg";
        const int32_t imageID = catalogue(photo);

        QMenu* menu = theExternalEditorsManager.buildMenu(imageID);
        ASSERT_EQ(texts(*menu).front(), QStringLiteral("Recorder"));
        menu->actions().front()->trigger();

        ASSERT_TRUE(waitForFile(record));
        EXPECT_EQ(Testing::readWholeFile(record), "--edit\n" + photo.string() + "\n");
        EXPECT_TRUE(watched(imageID));
        EXPECT_TRUE(fs::exists(disk() / "my \"best\" photo; $(touch x)-saved-1.jpg"));
        EXPECT_FALSE(fs::exists(disk() / "x"));
        EXPECT_TRUE(boxes.dialogs.empty());
    });
}

// F11 starts the default program; with none for the type it says so.
TEST_F(ExternalEditors, OpenWithExternalEditorUsesTheDefaultOrSaysThereIsNone)
{
    // "Other" sorts before "Recorder", so the record appears only if the stored default wins over
    // the first program of the list. No entry names image/png, so the picture has no program at
    // all: one message is shown, and the image is not watched since nothing was started.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        const fs::path record = programs / "argv.txt";
        const fs::path recorder = writeRecorder(programs / "recorder", record);
        Testing::FakeDesktop::addEntry("other.desktop", "Other", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addEntry("recorder.desktop", "Recorder", recorder.string() + " %f", "image/jpeg;");
        choicesNode().put(L"Default", L"recorder.desktop");
        const int32_t photo = catalogue(disk() / "photo.jpg");
        const int32_t picture = catalogue(disk() / "picture.png");

        ASSERT_TRUE(theExternalEditorsManager.onPanelCommand(ExternalEditorsManager::ID_EXTERNAL_EDITOR, photo));
        ASSERT_TRUE(waitForFile(record));
        EXPECT_EQ(Testing::readWholeFile(record), (disk() / "photo.jpg").string() + "\n");

        theExternalEditorsManager.openWithExternalEditor(picture);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, text(ExternalEditorsManager::IDS_NO_EDITORS));
        EXPECT_FALSE(watched(picture));
    });
}

// A file that cannot be preserved asks first: No starts nothing, Yes
// starts the program anyway.
TEST_F(ExternalEditors, AFailedBackupAsksBeforeStarting)
{
    // The photo's name has 247 + 4 = 251 bytes, which fits the usual limit of 255. The copy's name
    // adds the 8 bytes of "-saved-1" and reaches 259, so the copy fails while the photo itself can
    // be created. The No run goes first and must leave the image unwatched; only then can the
    // watch after the Yes run be credited to that run.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        const fs::path record = programs / "argv.txt";
        const fs::path recorder = writeRecorder(programs / "recorder", record);
        Testing::FakeDesktop::addEntry("recorder.desktop", "Recorder", recorder.string() + " %f", "image/jpeg;");
        // The copy's name "<name>-saved-1.jpg" is longer than a file name
        // may be.
        const fs::path photo = disk() / (std::string(247, 'p') + ".jpg");
        const int32_t imageID = catalogue(photo);
        FileTypeHandlers::ProgramList list;
        theExternalEditorsManager.getEditors(imageID, list, true);
        ASSERT_EQ(list.size(), 1u);

        boxes.answers = {211};
        EXPECT_FALSE(theExternalEditorsManager.runProgram(imageID, list.front()));
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text,
                  L"Failed to create a backup copy of '" + Utils::pathToText(photo) + L"'.\nStart Recorder anyway?");
        EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{210, 211}));
        EXPECT_FALSE(watched(imageID));

        boxes.answers = {210};
        EXPECT_TRUE(theExternalEditorsManager.runProgram(imageID, list.front()));
        ASSERT_TRUE(waitForFile(record));
        EXPECT_TRUE(watched(imageID));
    });
}

// A program that cannot start is reported with GIO's code and the image is
// not watched.
TEST_F(ExternalEditors, AFailedStartIsReportedAndNotWatched)
{
    // The added file exists, so it is offered although it may not be run; only missing files are
    // left out. As no desktop entry is registered for the type, it is the sole program and becomes
    // the default that openWithExternalEditor() starts. The watch must not begin before the start
    // has succeeded, or this image would stay on the list.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        const fs::path notRunnable = writeProgram(programs / "Not Runnable", "#!/bin/sh\n", 0644);
        Choices choices;
        choices.added = {Utils::pathToText(notRunnable)};
        choices.save();
        const int32_t imageID = catalogue(disk() / "photo.jpg");

        theExternalEditorsManager.openWithExternalEditor(imageID);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        // EACCES: the file may not be run.
        EXPECT_EQ(boxes.dialogs[0].text, L"Failed to run Not Runnable.\nError code: 13.");
        EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
        EXPECT_FALSE(watched(imageID));
    });
}

// The chooser starts from the type's own programs and the stored choices;
// Cancel stores nothing, OK stores what the dialog left.
TEST_F(ExternalEditors, TheChooserWorksOnACopyOfTheChoices)
{
    // The first chooser edits its choices and returns false, and the stored strings must not
    // change. The second returns true, and its edits are stored. The "?" fallback in the check on
    // "Add" tells a stored empty list from a key that is absent. The last command comes with no
    // valid image id, so the chooser must use the image of the menu built just before.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("zed.desktop", "Zed Edit", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addOurEntry();
        choicesNode().put(L"Add", L"/opt/tool");
        const int32_t imageID = catalogue(disk() / "photo.jpg");

        Choices seen;
        theExternalEditorsManager.setChooserDialog([&](Choices& choices) {
            // Copied before the edits below, so the checks see what the manager handed over and
            // not what this chooser made of it.
            seen = choices;
            choices.added.clear();
            choices.defaultProgram = L"zed.desktop";
            // False stands for Cancel. The edits above are there to be thrown away: without them
            // an unchanged store would prove nothing.
            return false;
        });
        ASSERT_TRUE(
            theExternalEditorsManager.onPanelCommand(ExternalEditorsManager::ID_CHOOSE_EXTERNAL_EDITORS, imageID));
        EXPECT_EQ(std::vector<tstring>(seen.programs.begin(), seen.programs.end()),
                  std::vector<tstring>{L"zed.desktop"});
        EXPECT_EQ(seen.added.count(L"/opt/tool"), 1u);
        EXPECT_EQ(choicesNode().get(L"Add", L""), L"/opt/tool");
        EXPECT_EQ(choicesNode().get(L"Default", L""), L"");

        theExternalEditorsManager.setChooserDialog([](Choices& choices) {
            choices.added.clear();
            // Adds to the removed list a program that the type itself offers, the case in which
            // the user hides an editor that comes from the desktop.
            choices.removed.insert(L"zed.desktop");
            // True stands for OK, on which the manager stores the edited choices.
            return true;
        });
        // The menu's "Choose Programs..." opens it for the menu's image.
        theExternalEditorsManager.buildMenu(imageID);
        ASSERT_TRUE(theExternalEditorsManager.onPanelCommand(ExternalEditorsManager::ID_EXTERNAL_EDITORS_FIRST,
                                                             Data::INVALID_ID));
        EXPECT_EQ(choicesNode().get(L"Add", L"?"), L"");
        EXPECT_EQ(choicesNode().get(L"Remove", L""), L"zed.desktop");
    });
}

class MenuPage : public AlbumContentsPanel {
public:
    // The page gets no parent and no other collaborator; the using-declaration below makes the
    // menu handler callable from the test.
    MenuPage() : AlbumContentsPanel(nullptr, Data::CATEG_USED, nullptr) {}
    using AlbumContentsPanel::onContextMenu;
};

// On the album page an image's context menu holds the image's editors in
// place of the placeholder, and 665 is enabled for a selected image even
// while the pane has no focus.
TEST_F(ExternalEditors, TheAlbumPageMenuHoldsTheEditorsSubmenu)
{
    // The root section already has one item, so the photo is at index 1 of 2. The editor command
    // is known to the page from the start but is enabled only once the photo is focused and
    // selected, and the page itself is never given keyboard focus. The global thumbnail options
    // are copied first and put back after the inner block, when the page that could have changed
    // them is gone.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("zed.desktop", "Zed Edit", "true %f", "image/jpeg;");
        const Options::ThumbOptions saved = Options::theThumbOptions;
        const int32_t root = Data::theDataManager.getRootSectionID();
        const int32_t imageID = catalogue(disk() / "photo.jpg");
        Data::Image image;
        ASSERT_TRUE(Data::theDataManager.getImage(imageID, image));
        Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
        // The program's own pictures are not linked into the tests: the
        // menu's commands get plain ones.
        size_t count = 0;
        const Utils::UI::MenuTable::Row* rows = Utils::UI::MenuTable::rows(count);
        auto picture = std::make_shared<QImage>(16, 16, QImage::Format_ARGB32);
        picture->fill(Qt::blue);
        for (size_t i = 0; i < count; ++i) {
            // Only rows of the menu with id 143 get a picture, and rows with command id 0 are
            // passed over because there is no command to register it for.
            if (rows[i].menuId == 143 && rows[i].commandId != 0)
                Utils::UI::theIconsManager.registerExternalCommandBitmaps(rows[i].commandId, picture, true);
        }
        {
            MenuPage page;
            page.resize(800, 600);
            page.setSection(root, Data::CATEG_USED, false);
            ASSERT_EQ(page.getItemCount(), 2);
            Utils::UI::CommandState state;
            ASSERT_TRUE(page.onUpdateCommand(ExternalEditorsManager::ID_EXTERNAL_EDITOR, state));
            EXPECT_FALSE(state.enabled);
            page.setFocusedItem(1);
            page.getItem(1)->setSelected(true);
            ASSERT_TRUE(page.onUpdateCommand(ExternalEditorsManager::ID_EXTERNAL_EDITOR, state));
            EXPECT_TRUE(state.enabled);

            QStringList top, sub;
            Testing::whenMenuOpens([&](QMenu& menu) {
                // Texts are collected while the menu is open, before the callback closes it. A
                // later submenu would overwrite an earlier one in sub, so the check on it relies
                // on the editors being the last submenu.
                for (QAction* action : menu.actions()) {
                    top << action->text();
                    if (action->menu())
                        sub = texts(*action->menu());
                }
                menu.close();
            });
            page.onContextMenu(10, 10, 1);
            EXPECT_TRUE(top.contains(QString::fromStdWString(text(ExternalEditorsManager::IDS_EXTERNAL_EDITOR))));
            EXPECT_EQ(sub, (QStringList{"Zed Edit", "-", "Choose &Programs..."}));
            EXPECT_EQ(theExternalEditorsManager.getMenuImage(), imageID);
        }
        Options::theThumbOptions = saved;
    });
}

// Commands 665 and 666 belong to the panel in each case but need an image to be enabled. The ids
// 31030 to 31059 are handled and enabled even without one. Their neighbour 31060, and 664 just
// below the single commands, must be left for others to handle. The range spans 30 ids, which
// agrees with a chooser and 29 programs.
TEST(ExternalEditorsCommands, PanelsEnableTheirCommandsWithAnImage)
{
    struct Case {
        uint32_t id;
        bool hasImage;
        bool handled;
        bool enabled;
    };
    const Case cases[] = {
        {665, true, true, true},    {665, false, true, false},   {666, true, true, true},
        {666, false, true, false},  {31030, false, true, true},  {31059, false, true, true},
        {31060, true, false, false}, {664, true, false, false},
    };
    for (const Case& c : cases) {
        Utils::UI::CommandState state;
        // Starts as false, so an enabled result must have been set by the call.
        state.enabled = false;
        EXPECT_EQ(theExternalEditorsManager.onUpdatePanelCommand(c.id, c.hasImage, state), c.handled) << c.id;
        // The state is checked only for commands the manager claims; for the others it carries no
        // promise.
        if (c.handled) {
            EXPECT_EQ(state.enabled, c.enabled) << c.id;
        }
    }
}

// The chooser over program files only (no desktop lookups needed).
class ChooseProgramsDialog : public ::testing::Test {
protected:
    // The cache is global, so it is emptied on both sides of each test and cannot answer with
    // details of files from another test's folder. The names mix capitals and small letters to
    // exercise the sorting, and the fourth path names a file that is never written.
    void SetUp() override
    {
        ProgramInfoCache::clear();
        alpha = Utils::pathToText(writeProgram(dir / "bin" / "alpha"));
        beta = Utils::pathToText(writeProgram(dir / "bin" / "Beta"));
        gamma = Utils::pathToText(writeProgram(dir / "bin" / "gamma"));
        choices.programs = {alpha, beta, gamma, Utils::pathToText(dir / "bin" / "gone")};
        choices.defaultProgram = beta;
    }
    void TearDown() override { ProgramInfoCache::clear(); }

    // Reads the rows in display order and reduces them to file names, so expectations do not
    // depend on where the temporary folder is.
    std::vector<tstring> rows(const CChooseProgramsDlg& dialog) const
    {
        std::vector<tstring> out;
        for (int i = 0; i < dialog.programList()->topLevelItemCount(); ++i)
            out.push_back(Utils::pathToText(Utils::pathFromText(dialog.pathOfRow(i)).filename()));
        return out;
    }
    // Gives the file name of the topmost bold row, or an empty string when none is bold.
    tstring boldRow(const CChooseProgramsDlg& dialog) const
    {
        for (int i = 0; i < dialog.programList()->topLevelItemCount(); ++i) {
            if (dialog.programList()->isItemBold(dialog.programList()->rowItem(i)->itemData()))
                return Utils::pathToText(Utils::pathFromText(dialog.pathOfRow(i)).filename());
        }
        return {};
    }
    // Makes the row both current and selected. The row number counts displayed rows, so it has to
    // be worked out again after anything is added or removed, and it must exist, as the item is
    // used without a check.
    void select(CChooseProgramsDlg& dialog, int row)
    {
        auto* item = dialog.programList()->rowItem(row);
        dialog.programList()->setCurrentItem(item);
        item->setSelected(true);
    }

    Testing::TempDir dir;
    Testing::FakeMessageBoxes boxes;
    Choices choices;
    tstring alpha, beta, gamma;
};

// The dialog ignores case when it sorts, so "Beta" stands between "alpha" and "gamma", whereas the
// editors menu puts capitals first. The Remove button is enabled although the test has selected
// nothing.
TEST_F(ChooseProgramsDialog, ListsExistingProgramsByNameWithTheDefaultBold)
{
    CChooseProgramsDlg dialog;
    dialog.setChoices(choices);
    dialog.show();
    EXPECT_EQ(rows(dialog), (std::vector<tstring>{L"alpha", L"Beta", L"gamma"}));
    EXPECT_EQ(boldRow(dialog), L"Beta");
    EXPECT_TRUE(dialog.removeButton()->isEnabled());
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));

    // A missing program is not listed but stays in the choices.
    EXPECT_EQ(dialog.getChoices().programs.size(), 4u);
}

TEST_F(ChooseProgramsDialog, AddRemoveResetAndDefault)
{
    const fs::path added = writeProgram(dir / "more" / "Delta|pipe");
    const fs::path text = writeProgram(dir / "more" / "notes.txt", "text", 0644);
    // The file is not executable, yet it must be accepted, because a desktop entry is started
    // through its Exec line and not run itself.
    const fs::path entry = writeProgram(dir / "more" / "viewer.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\n", 0644);
    CChooseProgramsDlg dialog;
    // Shown before it has choices, the reverse of the order in the test above; the list has to
    // fill either way.
    dialog.show();
    dialog.setChoices(choices);
    fs::path answer;
    // Takes the place of the file dialog. It holds answer by reference, so each assignment to
    // answer decides what the next onAdd() receives; returning true means a file was picked.
    dialog.askProgramFile = [&](fs::path& chosen) {
        chosen = answer;
        return true;
    };

    // Neither runnable nor a desktop entry: refused.
    answer = text;
    dialog.onAdd();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_TRUE(dialog.getChoices().added.empty());
    answer = entry;
    dialog.onAdd();
    EXPECT_EQ(dialog.getChoices().added.count(Utils::pathToText(entry)), 1u);

    // Removing the default: it leaves "added" for "removed", and the
    // topmost program becomes the default.
    answer = added;
    dialog.onAdd();
    // The rows are now alpha 0, Beta 1, Delta|pipe 2, gamma 3 and viewer.desktop 4, which is why
    // row 1 below is the default program.
    EXPECT_EQ(rows(dialog), (std::vector<tstring>{L"alpha", L"Beta", L"Delta|pipe", L"gamma", L"viewer.desktop"}));
    select(dialog, 1);
    dialog.onRemove();
    EXPECT_EQ(rows(dialog), (std::vector<tstring>{L"alpha", L"Delta|pipe", L"gamma", L"viewer.desktop"}));
    EXPECT_EQ(dialog.getChoices().removed.count(beta), 1u);
    EXPECT_EQ(dialog.getChoices().defaultProgram, alpha);
    EXPECT_EQ(boldRow(dialog), L"alpha");
    // No row is selected after a removal, so both buttons that act on a selection are off until
    // select() is called again.
    EXPECT_FALSE(dialog.removeButton()->isEnabled());
    EXPECT_FALSE(dialog.setDefaultButton()->isEnabled());

    // With Beta gone the rows have moved up, and row 2 is gamma.
    select(dialog, 2);
    dialog.onSetDefault();
    EXPECT_EQ(boldRow(dialog), L"gamma");
    EXPECT_EQ(dialog.getChoices().defaultProgram, gamma);

    // Removing an added program, then adding it again.
    select(dialog, 1);
    dialog.onRemove();
    EXPECT_EQ(dialog.getChoices().added.count(Utils::pathToText(added)), 0u);
    EXPECT_EQ(dialog.getChoices().removed.count(Utils::pathToText(added)), 1u);
    // answer still holds the same path, so this adds back the program just removed. It has to
    // leave the removed list as it enters the added one: a path must not be in both.
    dialog.onAdd();
    EXPECT_EQ(dialog.getChoices().added.count(Utils::pathToText(added)), 1u);
    EXPECT_EQ(dialog.getChoices().removed.count(Utils::pathToText(added)), 0u);

    // Reset lists the type's programs again and keeps the default.
    dialog.onReset();
    // Beta is back, while both added files are gone. The missing fourth program is still not
    // shown.
    EXPECT_EQ(rows(dialog), (std::vector<tstring>{L"alpha", L"Beta", L"gamma"}));
    EXPECT_TRUE(dialog.getChoices().added.empty());
    EXPECT_TRUE(dialog.getChoices().removed.empty());
    // gamma was made the default before the reset and is among the type's programs, so it can stay
    // the default.
    EXPECT_EQ(dialog.getChoices().defaultProgram, gamma);
    EXPECT_EQ(boldRow(dialog), L"gamma");
}

} // namespace
