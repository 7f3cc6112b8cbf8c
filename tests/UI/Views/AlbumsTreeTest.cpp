/*
 * Drives the album tree over a small catalogue and checks that the tree and the catalogue stay in
 * step. The tests act through the control's methods, key presses, the label editor or hand-made
 * drag events, and the resulting changes go through the shared commands manager. Afterwards the
 * catalogue is compared as text with the expected nesting, the tree's own text is compared with
 * the catalogue's, and the undo list shows how many steps were added. Dialogs are recorded and
 * answered by the fixture, and an observer records the reported selections. The view is created
 * after the catalogue and destroyed before it.
 */
#include "ViewsTestSupport.h"

#include "Commands/UpdateSectionCmd.h"
#include "Data/Section.h"
#include "Options/DeletionOptions.h"
#include "Support/Screenshot.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/TreeUtils.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/ViewCommands.h"

#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <fstream>
#include <set>

using Testing::sectionTreeText;
using Testing::treeText;
using Utils::UI::CTreeCtrlEx;

namespace {

// Keeps repeated ids in the order they arrive, so a second report of the same section can be told
// from a single one.
class RecordingObserver : public AlbumsTreeView::AlbumsViewObserver {
public:
    void sectionSelected(AlbumsTreeView*, int32_t sectionID) override { selected.push_back(sectionID); }
    void viewDestroyed(AlbumsTreeView*) override {}
    std::vector<int32_t> selected;
};

// Delivers one drag event synchronously and returns what the target answered: the chosen action,
// or IgnoreAction if it did not accept the event. A DragLeave carries neither position nor data,
// so the other arguments are unused for it. Qt's order has to be kept by the caller: enter first,
// then moves, then either leave or drop.
Qt::DropAction sendDrag(QWidget* viewport, QEvent::Type type, const QPoint& pos, const QMimeData* data,
                        Qt::KeyboardModifiers keys = Qt::NoModifier,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
{
    if (type == QEvent::DragLeave) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        return Qt::IgnoreAction;
    }
    // The enter and move events derive from QDropEvent, so one pointer holds whichever type is
    // made.
    std::unique_ptr<QDropEvent> event;
    if (type == QEvent::DragEnter)
        event = std::make_unique<QDragEnterEvent>(pos, actions, data, Qt::LeftButton, keys);
    else if (type == QEvent::DragMove)
        event = std::make_unique<QDragMoveEvent>(pos, actions, data, Qt::LeftButton, keys);
    else
        event = std::make_unique<QDropEvent>(QPointF(pos), actions, data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(viewport, event.get());
    // The event holds a proposed drop action from the start, even if nobody takes it, so
    // acceptance has to be looked at first.
    return event->isAccepted() ? event->dropAction() : Qt::IgnoreAction;
}

// The sections are used by id in the tests: 1 is the top item Albums, 2 Alpha, 3 Beta, 4 Gamma and
// 5 Delta, nested as Albums(Alpha(Gamma,Delta),Beta).
class AlbumsTree : public Testing::ViewsCatalogueTest {
protected:
    void SetUp() override
    {
        ViewsCatalogueTest::SetUp();
        // The options are global, and a test that turns on the delete question would otherwise
        // pass it on to the next one.
        Options::theDeletionOptions = {};
        view = std::make_unique<AlbumsTreeView>();
        view->setAlbumsViewObserver(&observer);
        view->resize(300, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // An item under a collapsed parent has no rectangle in the tree, and at() needs one to aim
        // a drag.
        tree()->expandAll();
    }
    void TearDown() override
    {
        // The view goes first, while the catalogue it shows is still open.
        view.reset();
        ViewsCatalogueTest::TearDown();
    }

    AlbumsTreeCtrl* ctrl() const { return view->getCtrl(); }
    CTreeCtrlEx* tree() const { return ctrl()->getTree(); }
    QTreeWidgetItem* item(int32_t sectionID) const { return ctrl()->findSectionItem(sectionID); }
    // The open label editor (closed ones wait for their deletion).
    QLineEdit* editor() const
    {
        // processEvents does not carry out deleteLater, so closed editors would stay among the
        // children without this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QLineEdit* line : tree()->findChildren<QLineEdit*>())
            if (line->isVisible())
                return line;
        return nullptr;
    }
    // Types the text into the open label editor and ends the edit with the key.
    void finishEdit(const QString& text, Qt::Key key = Qt::Key_Return)
    {
        QLineEdit* line = editor();
        // A failed ASSERT leaves this helper but not the calling test, which runs on.
        ASSERT_NE(line, nullptr);
        // Insert replaces the selection, so the old name goes away completely. An empty text
        // therefore leaves an empty editor, which is how the blank name case is made.
        line->selectAll();
        line->insert(text);
        QTest::keyClick(line, key);
        QCoreApplication::processEvents();
    }
    // The fraction picks the height within the row: 0.1 falls in the top quarter, 0.5 in the
    // middle and 0.9 in the bottom quarter. The item is looked up on each call, so the point stays
    // right after the tree has changed.
    QPoint at(int32_t sectionID, double fraction) const
    {
        const QRect r = tree()->visualItemRect(item(sectionID));
        return QPoint(r.left() + 10, r.top() + int(r.height() * fraction));
    }
    // Expands the tree as well as comparing it, so the rows of new or replaced items are visible
    // to a later at().
    void expectTreeFollowsCatalogue(const char* when)
    {
        tree()->expandAll();
        EXPECT_EQ(treeText(*tree()), sectionTreeText()) << when;
    }
    size_t undoCount() const { return Commands::theCommandsManager.getUndoCmds().size(); }
    // Goes to the commands manager directly and not through the control, so the tree can learn of
    // the new name only from the catalogue's notices.
    void rename(int32_t sectionID, const tstring& name)
    {
        Commands::theCommandsManager.execute(std::make_shared<Commands::UpdateSectionCmd>(
            Commands::UpdateSectionCmd::NAME, sectionID, name, tstring(), Data::INVALID_ID, Data::INVALID_ID));
    }

    // Declared before the view, so it outlives the view that points to it.
    RecordingObserver observer;
    std::unique_ptr<AlbumsTreeView> view;
};

} // namespace

TEST_F(AlbumsTree, FollowsTheCatalogueThroughEveryChangeAndItsUndoAndRedo)
{
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta)");
    expectTreeFollowsCatalogue("start");

    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // The steps build on each other, because each one is left redone: Delta moves into a Beta that
    // already holds the new album, and the last step deletes an Alpha whose Gamma was renamed and
    // given a copy of Beta. Escape closes the label editor in the first step, so that it is
    // finished before the undo.
    const Step steps[] = {
        {"new album under Beta",
         [&] {
             ctrl()->selectSection(3);
             ctrl()->newAlbum();
             QTest::keyClick(editor(), Qt::Key_Escape);
         }},
        {"rename", [&] { rename(4, L"Gamma ray"); }},
        {"move into Beta", [&] { ctrl()->moveSection(false, item(5), item(3), CTreeCtrlEx::DROP_INTO); }},
        {"reorder before Alpha", [&] { ctrl()->moveSection(false, item(3), item(2), CTreeCtrlEx::DROP_BEFORE); }},
        {"copy into Gamma", [&] { ctrl()->moveSection(true, item(3), item(4), CTreeCtrlEx::DROP_INTO); }},
        {"delete", [&] {
             ctrl()->selectSection(2);
             ctrl()->deleteSelectedAlbum();
         }},
    };
    for (const Step& step : steps) {
        const std::string before = sectionTreeText();
        const size_t commands = undoCount();
        step.run();
        QCoreApplication::processEvents();
        EXPECT_EQ(undoCount(), commands + 1) << step.what;
        // A step that changed nothing would make the undo and redo comparisons below pass without
        // testing anything.
        EXPECT_NE(sectionTreeText(), before) << step.what;
        expectTreeFollowsCatalogue(step.what);
        const std::string after = sectionTreeText();
        // Undo has to give back the exact earlier text and redo the exact later one, and the tree
        // must follow both times.
        Commands::theCommandsManager.undo();
        EXPECT_EQ(sectionTreeText(), before) << step.what;
        expectTreeFollowsCatalogue(step.what);
        Commands::theCommandsManager.redo();
        EXPECT_EQ(sectionTreeText(), after) << step.what;
        expectTreeFollowsCatalogue(step.what);
    }
}

// Creating and naming are two acts for the user but add one entry to the undo list. The single
// undo therefore removes Summer altogether and does not fall back to the default name.
TEST_F(AlbumsTree, NewAlbumAndItsNameAreOneUndoStep)
{
    const size_t commands = undoCount();
    ctrl()->selectSection(2);
    ctrl()->newAlbum();
    EXPECT_TRUE(ctrl()->isRenamingNewAlbum());
    finishEdit(QStringLiteral("Summer"));
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta,Summer),Beta)");
    expectTreeFollowsCatalogue("named");
    EXPECT_EQ(undoCount(), commands + 1);
    Commands::theCommandsManager.undo();
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta)");
    expectTreeFollowsCatalogue("undone");
}

TEST_F(AlbumsTree, NewAlbumLeftWithEscapeKeepsItsNameInOneUndoStep)
{
    const size_t commands = undoCount();
    // An invalid id clears the selection, which is what sends the new album to the top level.
    ctrl()->selectSection(Data::INVALID_ID);
    ctrl()->newAlbum(); // nothing selected: under the top section
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(ctrl()->isRenamingNewAlbum());
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta,New Album)");
    expectTreeFollowsCatalogue("escaped");
    EXPECT_EQ(undoCount(), commands + 1);
    Commands::theCommandsManager.undo();
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta)");
}

TEST_F(AlbumsTree, LabelEditsBecomeRenamesOfOneLine)
{
    struct Case {
        const char* typed;
        const char* expectedTree;
        bool newCommand;
    } cases[] = {
        {"", "Albums(Alpha(Gamma,Delta),Beta)", false},
        {"   ", "Albums(Alpha(Gamma,Delta),Beta)", false},
        {"Sea\nand\r\nsun", "Albums(Alpha(Gamma,Delta),Sea and sun)", true},
        {"Hills", "Albums(Alpha(Gamma,Delta),Hills)", true},
    };
    // All rows edit section 3 one after the other, so the last one starts from "Sea and sun".
    // Blank text keeps the old name and adds no command. In the third row the "\n" and the "\r\n"
    // each turn into one space, so a pair counts as a single break.
    for (const Case& c : cases) {
        const size_t commands = undoCount();
        ctrl()->selectSection(3);
        ctrl()->renameSelectedAlbum();
        finishEdit(QString::fromUtf8(c.typed));
        EXPECT_EQ(sectionTreeText(), c.expectedTree) << c.typed;
        expectTreeFollowsCatalogue(c.typed);
        EXPECT_EQ(undoCount(), commands + (c.newCommand ? 1 : 0)) << c.typed;
    }
    // The editor holds at most 255 characters.
    ctrl()->renameSelectedAlbum();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->maxLength(), 255);
    QTest::keyClick(editor(), Qt::Key_Escape);
}

TEST_F(AlbumsTree, ACommandTheDatabaseRefusesIsShownAndLeavesTheTree)
{
    // The triggers make SQLite abort any update of or insert into Sections with this message, so
    // both a rename and a new album fail inside the database.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON Sections BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
         "CREATE TRIGGER refuseNew BEFORE INSERT ON Sections BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    const std::string before = sectionTreeText();
    const size_t commands = undoCount();
    ctrl()->selectSection(3);
    ctrl()->renameSelectedAlbum();
    finishEdit(QStringLiteral("Never"));
    ctrl()->newAlbum();
    EXPECT_EQ(sectionTreeText(), before);
    expectTreeFollowsCatalogue("refused");
    // A refused command must not enter the undo list, or a later undo would take back something
    // that never happened.
    EXPECT_EQ(undoCount(), commands);
    // One dialog comes from the rename and one from the new album. The size is asserted because
    // the next line reads the first entry.
    ASSERT_EQ(messages.dialogs.size(), 2u);
    EXPECT_NE(messages.dialogs[0].text.find(L"disk is full"), tstring::npos) << Utils::toUtf8(messages.dialogs[0].text);
}

TEST_F(AlbumsTree, WithoutSelectionDeleteAndRenameDoNothing)
{
    ctrl()->selectSection(Data::INVALID_ID);
    // Clears the tree's current item too, so that neither the selected section nor the focus row
    // can serve as a target.
    tree()->setCurrentItem(nullptr);
    ctrl()->deleteSelectedAlbum();
    ctrl()->renameSelectedAlbum();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta)");
}

TEST_F(AlbumsTree, DeleteAsksAsTheOptionsWantAndNoKeepsTheAlbum)
{
    Options::theDeletionOptions.confirmDeleteAlbum = true;
    messages.answers = {211}; // No
    ctrl()->selectSection(2);
    // Uses the key and not the method, so the way from the keyboard to the delete command is
    // covered as well.
    QTest::keyClick(tree(), Qt::Key_Delete);
    ASSERT_EQ(messages.dialogs.size(), 1u);
    // Alpha holds Gamma and Delta, which would go with it.
    EXPECT_EQ(messages.dialogs[0].text, L"Are you sure you want to delete this album and the 2 albums inside it?");
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta)");
    // The top item is never deleted.
    ctrl()->selectSection(1);
    // The count of dialogs staying at one shows that the top item is turned away before any
    // question is asked.
    ctrl()->deleteSelectedAlbum();
    EXPECT_EQ(messages.dialogs.size(), 1u);
}

TEST_F(AlbumsTree, SelectingTheSelectedSectionReportsItAgain)
{
    // Drops whatever was reported while the view was being set up, so the list holds just the two
    // calls below.
    observer.selected.clear();
    ctrl()->selectSection(4);
    ctrl()->selectSection(4);
    EXPECT_EQ(observer.selected, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(view->getSelectedSection(), 4);
}

TEST_F(AlbumsTree, DropPlacesOfADraggedAlbum)
{
    struct Case {
        const char* what;
        int32_t dragged;
        int32_t over;
        double fraction;
        Qt::KeyboardModifiers keys;
        Qt::DropAction expected;
    } cases[] = {
        {"top quarter: before", 3, 5, 0.1, {}, Qt::MoveAction},
        {"bottom quarter: after", 3, 5, 0.9, {}, Qt::MoveAction},
        {"middle: into", 3, 4, 0.5, {}, Qt::MoveAction},
        {"into with Ctrl: copy", 3, 4, 0.5, Qt::ControlModifier, Qt::CopyAction},
        {"before with Ctrl: still a move", 3, 5, 0.1, Qt::ControlModifier, Qt::MoveAction},
        {"into its own subtree", 2, 4, 0.5, {}, Qt::IgnoreAction},
        {"into its present parent", 4, 2, 0.5, {}, Qt::IgnoreAction},
        {"just before its next sibling", 4, 5, 0.1, {}, Qt::IgnoreAction},
        {"before the top item", 3, 1, 0.1, {}, Qt::IgnoreAction},
    };
    // The runner ends without a drop, so the catalogue stays the same for all rows. Ctrl turns a
    // drop into an album into a copy but leaves a drop before one a move. The refused rows are
    // places that would make a loop (Alpha into its child Gamma), that change nothing (Gamma into
    // Alpha, or before Delta, where it already is), or that lie beside the top item.
    for (const Case& c : cases) {
        Qt::DropAction effect = Qt::IgnoreAction;
        // The runner is called from within beginDrag with the prepared drag, and its result counts
        // as the outcome of the drag. This lets the test play the mouse itself, without a system
        // drag loop.
        tree()->setDragRunner([&](QDrag& drag) {
            const QPoint point = at(c.over, c.fraction);
            sendDrag(tree()->viewport(), QEvent::DragEnter, point, drag.mimeData(), c.keys);
            // The answer to the move is the one kept, since that event asks about the exact
            // position.
            effect = sendDrag(tree()->viewport(), QEvent::DragMove, point, drag.mimeData(), c.keys);
            sendDrag(tree()->viewport(), QEvent::DragLeave, {}, nullptr);
            return Qt::IgnoreAction;
        });
        tree()->beginDrag(item(c.dragged));
        EXPECT_EQ(effect, c.expected) << c.what;
    }
    // A source that allows only a copy is answered with a copy, and one
    // that allows only a link is refused.
    struct Allowed {
        Qt::DropActions actions;
        Qt::DropAction expected;
    };
    for (const Allowed& a : {Allowed{Qt::CopyAction, Qt::CopyAction}, Allowed{Qt::LinkAction, Qt::IgnoreAction}}) {
        // Starts with a value that neither row expects, so a runner that was never called would be
        // noticed.
        Qt::DropAction effect = Qt::MoveAction;
        tree()->setDragRunner([&](QDrag& drag) {
            // Beta over the middle of Gamma is a move when both actions are offered, as the table
            // above shows, so a different answer here comes from the allowed actions alone.
            const QPoint point = at(4, 0.5);
            sendDrag(tree()->viewport(), QEvent::DragEnter, point, drag.mimeData(), {}, a.actions);
            effect = sendDrag(tree()->viewport(), QEvent::DragMove, point, drag.mimeData(), {}, a.actions);
            sendDrag(tree()->viewport(), QEvent::DragLeave, {}, nullptr);
            return Qt::IgnoreAction;
        });
        tree()->beginDrag(item(3));
        EXPECT_EQ(effect, a.expected) << int(a.actions);
    }
    // The bottom quarter of an expanded item goes before its first child.
    tree()->setDragRunner([&](QDrag& drag) {
        sendDrag(tree()->viewport(), QEvent::DragEnter, at(2, 0.9), drag.mimeData());
        sendDrag(tree()->viewport(), QEvent::DragMove, at(2, 0.9), drag.mimeData());
        EXPECT_EQ(tree()->getCurDropRef(), item(4));
        EXPECT_EQ(tree()->getCurDropType(), CTreeCtrlEx::DROP_BEFORE);
        // The drop event itself changes the catalogue. Beta lands before Gamma, as Alpha's first
        // child, although the pointer was on Alpha's own row.
        EXPECT_EQ(sendDrag(tree()->viewport(), QEvent::Drop, at(2, 0.9), drag.mimeData()), Qt::MoveAction);
        return Qt::MoveAction;
    });
    tree()->beginDrag(item(3));
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Beta,Gamma,Delta))");
    expectTreeFollowsCatalogue("dropped");
}

TEST_F(AlbumsTree, TheTopItemIsNotDraggedAndADraggedAlbumCarriesItsContentItem)
{
    bool ran = false;
    tree()->setDragRunner([&](QDrag& drag) {
        ran = true;
        DragContentItems::ContentItems items;
        bool flag = false;
        EXPECT_TRUE(DragContentItems::getContentItems(drag.mimeData(), items, flag));
        EXPECT_TRUE(flag);
        // A dragged album is described by its parent: section 2 with the id of the item by which
        // it holds Delta, in the first of the two lists. The id is looked up because it differs
        // from the section id 5 in meaning.
        Data::Section* parent = Data::theDataManager.getSection(2);
        const DragContentItems::ContentItems expected = {
            {2, {{parent->getSubsectionItem(Data::CATEG_USED, 5)}, {}}}};
        EXPECT_EQ(items, expected);
        return Qt::IgnoreAction;
    });
    tree()->beginDrag(item(1));
    // The same runner serves both drags, so the flag still being false proves that the top item
    // never started one.
    EXPECT_FALSE(ran);
    tree()->beginDrag(item(5));
    EXPECT_TRUE(ran);
}

TEST_F(AlbumsTree, ANoticeDuringADragUpdatesTheTree)
{
    tree()->setDragRunner([&](QDrag& drag) {
        sendDrag(tree()->viewport(), QEvent::DragEnter, at(4, 0.5), drag.mimeData());
        EXPECT_EQ(sendDrag(tree()->viewport(), QEvent::DragMove, at(4, 0.5), drag.mimeData()), Qt::MoveAction);
        // The commands run between two drag events, so the tree is updated while it still
        // remembers Gamma as the drop target.
        rename(4, L"Renamed meanwhile");
        Commands::theCommandsManager.undo(); // a notice of another kind of change
        Commands::theCommandsManager.redo();
        expectTreeFollowsCatalogue("during the drag");
        // The remembered target is a bare item pointer and would dangle if the update replaced the
        // item, so it has to be forgotten until the next move event sets it again.
        EXPECT_EQ(tree()->getCurDropRef(), nullptr);
        EXPECT_EQ(sendDrag(tree()->viewport(), QEvent::DragMove, at(4, 0.5), drag.mimeData()), Qt::MoveAction);
        EXPECT_EQ(sendDrag(tree()->viewport(), QEvent::Drop, at(4, 0.5), drag.mimeData()), Qt::MoveAction);
        return Qt::MoveAction;
    });
    // Beta ends up inside the renamed album, which shows that the drop used the target found after
    // the update.
    tree()->beginDrag(item(3));
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Renamed meanwhile(Beta),Delta))");
    expectTreeFollowsCatalogue("after the drag");
}

TEST_F(AlbumsTree, Screenshot)
{
    ctrl()->selectSection(4);
    const QImage shot = Testing::saveScreenshot(*view, QStringLiteral("AlbumsTreeView"));
    // The picture is saved for people to look at. The check asks only that something was drawn and
    // compares it with no stored image.
    EXPECT_FALSE(Testing::isBlank(shot));
}

TEST_F(AlbumsTree, UndoWhileTheNewAlbumsLabelIsEditedLeavesNoRename)
{
    ctrl()->selectSection(3);
    ctrl()->newAlbum();
    ASSERT_NE(editor(), nullptr);
    // The text is put in without ending the edit, so it is still pending when the undo takes away
    // the album being named.
    editor()->setText(QStringLiteral("Typed meanwhile"));
    Commands::theCommandsManager.undo();
    // Lets the queued closing of the editor run before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(ctrl()->isRenamingNewAlbum());
    EXPECT_EQ(sectionTreeText(), "Albums(Alpha(Gamma,Delta),Beta)");
    expectTreeFollowsCatalogue("undone while editing");
    // Had the pending text been committed as the editor closed, a rename would be left in this
    // list.
    EXPECT_TRUE(Commands::theCommandsManager.getUndoCmds().empty());
    EXPECT_TRUE(messages.dialogs.empty());
}

TEST_F(AlbumsTree, HelpShowsTheAlbumsPage)
{
    const std::filesystem::path help = dir / "help";
    std::filesystem::create_directories(help);
    // The page is created in the test's own folder, so the manager finds a real file there.
    std::ofstream(help / "230.html") << "<p>albums</p>";
    std::vector<QUrl> opened;
    HelpManager::getInstance().setHelpFolder(help);
    // The opener records the address and starts no browser. It refers to the local list, so it
    // must not be called once this test has ended.
    HelpManager::getInstance().setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(view->onCommand(ViewCommands::ID_HELP));
    // Released before the assertions, because a failing ASSERT returns at once and would leave the
    // folder and the opener to later tests.
    HelpManager::releaseInstance();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("230.html")));
}

namespace {

// The control wants an observer, but this test reads the check marks directly, so selections are
// ignored.
class Chooser : public AlbumsTreeCtrl::AlbumsTreeCtlObserver {
public:
    void selectionChanged(int32_t) override {}
};

} // namespace

TEST_F(AlbumsTree, TheReadOnlyChooserChecksWholeSubtreesAndChangesNothing)
{
    Chooser chooser;
    QWidget parent;
    // Declared after the observer and the parent widget it is given, so it is destroyed before
    // both of them.
    AlbumsTreeCtrl chooserCtrl(&chooser, true, true);
    ASSERT_TRUE(chooserCtrl.create(&parent, 100));
    EXPECT_EQ(chooserCtrl.getToolBar(), nullptr);
    std::set<int32_t> checked;
    chooserCtrl.getCheckedSections(checked);
    EXPECT_TRUE(checked.empty());
    chooserCtrl.onCheckBoxClicked(chooserCtrl.findSectionItem(2));
    chooserCtrl.getCheckedSections(checked);
    // Checking Alpha takes its children Gamma and Delta along, hence 2, 4 and 5.
    EXPECT_EQ(checked, (std::set<int32_t>{2, 4, 5}));
    chooserCtrl.onCheckBoxClicked(chooserCtrl.findSectionItem(4));
    chooserCtrl.getCheckedSections(checked);
    // A second click on Gamma unchecks it but leaves its parent Alpha checked. The same set is
    // passed again, and 4 is gone from it, so the method refills the set and does not add to it.
    EXPECT_EQ(checked, (std::set<int32_t>{2, 5}));
    EXPECT_FALSE(chooserCtrl.onCommand(AlbumsTreeCtrl::ID_NEW_ALBUM));
    EXPECT_FALSE(chooserCtrl.findSectionItem(3)->flags() & Qt::ItemIsEditable);
}
