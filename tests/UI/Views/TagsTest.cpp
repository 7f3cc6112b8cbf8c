/*
 * Drives TagsCtrl, a tree of the catalogue's tags with check boxes and filter marks, through
 * commands, keys, clicks and simulated drags. The fixture Tags first cuts the catalogue down to a
 * small known tree, then installs a FakeHost through the static TagsCtrl::setHost. That host tells
 * the control which tags the selected images carry and records what a click gives or takes, so a
 * test fills host.selected and host.tagImages, has the control updated and reads the boxes.
 * Changes to the tags themselves are checked on the data behind Data::theTagsManager with
 * tagTreeText, and the widget's rows are compared with that text.
 */
#include "ViewsTestSupport.h"

#include "Commands/CreateTagCmd.h"
#include "Commands/DeleteTagCmd.h"
#include "Data/TagsManager.h"
#include "Support/Screenshot.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Views/FilterTreeCtrl.h"
#include "UI/Views/TagsView.h"

#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

using Utils::UI::CTreeCtrlEx;

namespace {

// The tags of a new catalogue (100 Favorites, 101 People, 102 Places, then
// Events and Other) without the last two, and Family under People and Kids
// under Family.
std::string tagTreeText(const Data::Tag& tag)
{
    // Goes down the children first, in their stored order: a comma before each child but the
    // first, and parentheses only around a non-empty list. People holding Family holding Kids
    // gives "People(Family(Kids))".
    std::string out;
    for (size_t i = 0; i < tag.children.size(); ++i) {
        const Data::Tag& child = *tag.children[i];
        out += (i ? "," : "") + Utils::toUtf8(child.name);
        if (!child.children.empty())
            out += "(" + tagTreeText(child) + ")";
    }
    return out;
}

// The root has no name in the result; the text starts with its children, the top-level tags.
std::string tagTreeText()
{
    return tagTreeText(Data::theTagsManager.getRootTag());
}

// What the selection of the hosting pane carries, and giving and taking tags.
class FakeHost : public TagsCtrl::TagsCtrlHost {
public:
    // A tag on all selected images is reported as true, on some of them as false, and on none it
    // is left out of the map. With images 1, 2 and 3 selected and a tag on 1 and 2, count is 2 and
    // the entry is false.
    void updateTagsCtrlSelection(TagsCtrl* ctrl) override
    {
        ++refreshes;
        // Has to be told apart from a selection without tags: both would give an empty map, but
        // the first makes the boxes inactive and the second leaves them unchecked.
        if (selected.empty()) {
            ctrl->setTagsMembership(false, {});
            return;
        }
        std::map<int32_t, bool> membership;
        for (const auto& [tag, images] : tagImages) {
            // A tag whose images were all taken away keeps an empty set in tagImages, so an entry
            // there is no sign of membership; only the count is.
            size_t count = 0;
            for (int32_t image : selected)
                count += images.count(image);
            if (count > 0)
                membership[tag] = count == selected.size();
        }
        ctrl->setTagsMembership(true, membership);
    }
    // Changes the stored data only and sends nothing back to the control. Giving a tag that some
    // images already have is harmless, because the sets ignore duplicates.
    void setTagsCtrlItemState(TagsCtrl*, int32_t tagID, bool give) override
    {
        for (int32_t image : selected) {
            if (give)
                tagImages[tagID].insert(image);
            else
                tagImages[tagID].erase(image);
        }
    }

    std::set<int32_t> selected;
    std::map<int32_t, std::set<int32_t>> tagImages;
    // Counts the calls of updateTagsCtrlSelection, those made by a test itself included, so tests
    // compare it with an earlier value.
    int refreshes = 0;
};

class FilterObserver : public TagsCtrl::TagsFilterObserver {
public:
    void tagsFilterChanged() override { ++changes; }
    int changes = 0;
};

class Tags : public Testing::ViewsCatalogueTest {
protected:
    void SetUp() override
    {
        ViewsCatalogueTest::SetUp();
        // The ids are gathered before anything is deleted, since DeleteTagCmd changes the very
        // list of children this loop walks.
        for (const auto& child : Data::theTagsManager.getRootTag().children)
            if (child->id > 102)
                extra.push_back(child->id);
        for (int32_t id : extra)
            Commands::theCommandsManager.execute(std::make_shared<Commands::DeleteTagCmd>(id));
        // Family has to be executed before the command for Kids is built, because its tag id
        // serves there as the parent.
        auto family = std::make_shared<Commands::CreateTagCmd>(L"Family", 101, 0);
        Commands::theCommandsManager.execute(family);
        auto kids = std::make_shared<Commands::CreateTagCmd>(L"Kids", family->getTagID(), 0);
        Commands::theCommandsManager.execute(kids);
        FAMILY = family->getTagID();
        KIDS = kids->getTagID();
        // Empties the undo list of the setup's own commands, so that a test can count from zero.
        Commands::theCommandsManager.clearCommands(true);
        TagsCtrl::setHost(&host);
    }
    void TearDown() override
    {
        // The host is a member of this fixture and dies with it, so the static pointer is cleared
        // first.
        TagsCtrl::setHost(nullptr);
        ViewsCatalogueTest::TearDown();
    }
    // The parent window stays with the fixture and so outlives the control, which the test owns. A
    // second call in the same test would destroy the first window.
    std::unique_ptr<TagsCtrl> makeCtrl(TagsCtrl::TagsFilterObserver* observer)
    {
        parent = std::make_unique<QWidget>();
        parent->resize(300, 400);
        auto ctrl = std::make_unique<TagsCtrl>(observer);
        ctrl->create(parent.get(), 101);
        ctrl->resize(300, 400);
        // Family and Kids are nested, and only expanded rows have a rectangle to click or drop on.
        ctrl->getTree()->expandAll();
        parent->show();
        // EXPECT and not ASSERT, as the latter can't be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
        return ctrl;
    }
    // Gives the line edit of a rename in progress, or null when no label is being edited.
    QLineEdit* editor(TagsCtrl& ctrl) const
    {
        // Item views dispose of a closed editor with deleteLater, so pending deletions are carried
        // out first, lest a finished editor be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QLineEdit* line : ctrl.getTree()->findChildren<QLineEdit*>())
            if (line->isVisible())
                return line;
        return nullptr;
    }

    FakeHost host;
    std::unique_ptr<QWidget> parent;
    std::vector<int32_t> extra;
    int32_t FAMILY = 0;
    int32_t KIDS = 0;
};

} // namespace

TEST_F(Tags, TheTreeShowsTheTagsAndFollowsTheirCommands)
{
    auto ctrl = makeCtrl(nullptr);
    EXPECT_EQ(tagTreeText(), "Favorites,People(Family(Kids)),Places");
    EXPECT_EQ(Testing::treeText(*ctrl->getTree()), tagTreeText());
    ctrl->selectTag(102);
    ctrl->newTag();
    // Escape ends only the naming: the tag was created before the editor opened and keeps its
    // default name, as one command.
    QTest::keyClick(editor(*ctrl), Qt::Key_Escape);
    EXPECT_EQ(tagTreeText(), "Favorites,People(Family(Kids)),Places(New Tag)");
    EXPECT_EQ(Commands::theCommandsManager.getUndoCmds().size(), 1u);
    ctrl->newTag(); // under the new tag, then named
    QLineEdit* line = editor(*ctrl);
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("Beach"));
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits on the next turn
    EXPECT_EQ(tagTreeText(), "Favorites,People(Family(Kids)),Places(New Tag(Beach))");
    // Creating and naming Beach add a single command, so the count goes from 1 to 2, and the one
    // undo below removes the tag along with its name.
    EXPECT_EQ(Commands::theCommandsManager.getUndoCmds().size(), 2u);
    Commands::theCommandsManager.undo();
    EXPECT_EQ(tagTreeText(), "Favorites,People(Family(Kids)),Places(New Tag)");
    ctrl->getTree()->expandAll();
    EXPECT_EQ(Testing::treeText(*ctrl->getTree()), tagTreeText());
}

TEST_F(Tags, MembershipShowsInTheBoxesAndBoldnessAndAClickGivesTheTagToAll)
{
    auto ctrl = makeCtrl(nullptr);
    CTreeCtrlEx* tree = ctrl->getTree();
    // Nothing selected: every box inactive, clicks do nothing.
    host.updateTagsCtrlSelection(ctrl.get());
    // The states checked in this test are 4 for inactive, 3 for a tag on part of the selection, 2
    // for one on all of it and 1 for one on none.
    EXPECT_EQ(tree->getCheckState(ctrl->findTagItem(FAMILY)), 4);
    ctrl->onCheckBoxClicked(ctrl->findTagItem(FAMILY));
    EXPECT_TRUE(host.tagImages.empty());

    host.selected = {1, 2, 3};
    host.tagImages = {{FAMILY, {1, 2}}, {102, {1, 2, 3}}};
    host.updateTagsCtrlSelection(ctrl.get());
    EXPECT_EQ(tree->getCheckState(ctrl->findTagItem(FAMILY)), 3);
    EXPECT_EQ(tree->getCheckState(ctrl->findTagItem(102)), 2);
    EXPECT_EQ(tree->getCheckState(ctrl->findTagItem(KIDS)), 1);
    // Boldness spreads upwards, not downwards: People is on no image but holds Family, so it is
    // bold, while Kids below Family is not.
    const struct {
        int32_t tag;
        bool bold;
    } bold[] = {{101, true}, {FAMILY, true}, {KIDS, false}, {102, true}, {100, false}};
    for (const auto& b : bold)
        EXPECT_EQ(ctrl->findTagItem(b.tag)->font(0).bold(), b.bold) << b.tag;

    // A partly held tag is completed, here by adding image 3; the next click finds Places on all
    // images and takes it from all.
    ctrl->onCheckBoxClicked(ctrl->findTagItem(FAMILY));
    EXPECT_EQ(host.tagImages[FAMILY], (std::set<int32_t>{1, 2, 3}));
    ctrl->onCheckBoxClicked(ctrl->findTagItem(102));
    EXPECT_TRUE(host.tagImages[102].empty());
}

TEST_F(Tags, MembershipIsAskedOncePerTurnAndNotWhileNothingChanges)
{
    auto ctrl = makeCtrl(nullptr);
    // Lets refreshes requested while the control was made run out, so that they don't count below.
    QCoreApplication::processEvents();
    const int before = host.refreshes;
    for (int i = 0; i < 5; ++i)
        ctrl->requestMembershipRefresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.refreshes, before + 1);
    // Gives a refresh that keeps requesting itself the time to show up.
    QTest::qWait(50);
    EXPECT_EQ(host.refreshes, before + 1);
}

TEST_F(Tags, TheFavoritesTagIsNeverDraggedRenamedOrDeleted)
{
    auto ctrl = makeCtrl(nullptr);
    const std::string before = tagTreeText();
    struct Way {
        const char* what;
        std::function<void()> run;
    } ways[] = {
        {"menu Delete", [&] { ctrl->onCommand(TagsCtrl::ID_DELETE_TAG); }},
        {"menu Rename", [&] { ctrl->onCommand(TagsCtrl::ID_RENAME_TAG); }},
        {"Delete key", [&] { QTest::keyClick(ctrl->getTree(), Qt::Key_Delete); }},
        {"F2", [&] { QTest::keyClick(ctrl->getTree(), Qt::Key_F2); }},
        {"label click", [&] {
             const QRect r = ctrl->getTree()->visualItemRect(ctrl->findTagItem(100));
             QTest::mouseClick(ctrl->getTree()->viewport(), Qt::LeftButton, {}, r.center());
             // A view that edits on a click on the selected label waits for the double click
             // interval first, so an editor could open only after it.
             QTest::qWait(QApplication::doubleClickInterval() + 50);
         }},
    };
    for (const auto& way : ways) {
        // The commands and keys act on the selected tag, and the label click can start a rename
        // only if the label is selected already.
        ctrl->selectTag(100);
        way.run();
        EXPECT_EQ(editor(*ctrl), nullptr) << way.what;
        EXPECT_EQ(tagTreeText(), before) << way.what;
    }
    Utils::UI::CommandState state;
    for (uint32_t id : {TagsCtrl::ID_DELETE_TAG, TagsCtrl::ID_RENAME_TAG}) {
        // The command must be recognised before its state means anything.
        ASSERT_TRUE(ctrl->onUpdateCommand(id, state));
        EXPECT_FALSE(state.enabled) << id;
    }
    bool dragged = false;
    // Stands in for the real drag loop, which would wait for the mouse, and notes whether a drag
    // got that far.
    ctrl->getTree()->setDragRunner([&](QDrag&) {
        dragged = true;
        return Qt::IgnoreAction;
    });
    ctrl->getTree()->beginDrag(ctrl->findTagItem(100));
    EXPECT_FALSE(dragged);
    // Dragging Places shows that the runner is reached at all, so the false above is due to the
    // tag.
    ctrl->getTree()->beginDrag(ctrl->findTagItem(102));
    EXPECT_TRUE(dragged);
}

TEST_F(Tags, ATagDroppedBeforeATopLevelTagBecomesTopLevel)
{
    auto ctrl = makeCtrl(nullptr);
    CTreeCtrlEx* tree = ctrl->getTree();
    // Plays the drag itself by sending the tree the events in their natural order, enter, move and
    // drop, with the data the control put into the drag.
    tree->setDragRunner([&](QDrag& drag) {
        const QRect r = tree->visualItemRect(ctrl->findTagItem(102));
        // One pixel below the upper edge of the Places row, near enough to the edge to mean before
        // the row and not onto it.
        const QPoint point(r.left() + 10, r.top() + 1);
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &move);
        EXPECT_EQ(tree->getCurDropType(), CTreeCtrlEx::DROP_BEFORE);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &drop);
        return Qt::MoveAction;
    });
    tree->beginDrag(ctrl->findTagItem(KIDS));
    EXPECT_EQ(tagTreeText(), "Favorites,People(Family),Kids,Places");
    tree->expandAll();
    EXPECT_EQ(Testing::treeText(*tree), tagTreeText());
}

TEST_F(Tags, FilterMarksAndTheirNotices)
{
    FilterObserver observer;
    auto ctrl = makeCtrl(&observer);
    std::set<int32_t> explicitTags, implicitTags;

    ctrl->toggleFilterMark(FAMILY);
    // Both sets are reused through the test, so the getters have to replace their content: FAMILY
    // must be gone once 101 is marked.
    ctrl->getExplicitTags(explicitTags);
    ctrl->getImplicitFilterTags(implicitTags);
    EXPECT_EQ(explicitTags, (std::set<int32_t>{FAMILY}));
    EXPECT_EQ(implicitTags, (std::set<int32_t>{KIDS}));
    EXPECT_EQ(observer.changes, 1);

    // Marking the parent clears the child's own mark, which shows implied.
    ctrl->toggleFilterMark(101);
    ctrl->getExplicitTags(explicitTags);
    ctrl->getImplicitFilterTags(implicitTags);
    EXPECT_EQ(explicitTags, (std::set<int32_t>{101}));
    EXPECT_EQ(implicitTags, (std::set<int32_t>{FAMILY, KIDS}));
    // Setting the parent's mark and clearing the child's together make one notice.
    EXPECT_EQ(observer.changes, 2);

    // A click on an implied mark does nothing.
    ctrl->toggleFilterMark(KIDS);
    ctrl->getExplicitTags(explicitTags);
    EXPECT_EQ(explicitTags, (std::set<int32_t>{101}));
    EXPECT_EQ(observer.changes, 2);

    // A click in the column marks the tag of its row.
    FilterTreeCtrl* filter = ctrl->getFilter();
    const QRect box = filter->markRect(ctrl->findTagItem(102));
    // An empty rectangle has no usable centre, and the click would hit nothing in particular.
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(filter, Qt::LeftButton, {}, box.center());
    ctrl->getExplicitTags(explicitTags);
    EXPECT_EQ(explicitTags, (std::set<int32_t>{101, 102}));
    EXPECT_EQ(observer.changes, 3);

    // Deleting a marked tag removes its mark and tells the observer.
    Commands::theCommandsManager.execute(std::make_shared<Commands::DeleteTagCmd>(102));
    ctrl->getExplicitTags(explicitTags);
    EXPECT_EQ(explicitTags, (std::set<int32_t>{101}));
    EXPECT_EQ(observer.changes, 4);

    // Each mode button tells the observer.
    for (uint32_t id : {TagsCtrl::ID_FILTER_ANY, TagsCtrl::ID_FILTER_NONE, TagsCtrl::ID_FILTER_ALL}) {
        const int changes = observer.changes;
        ctrl->getToolBar()->toolBar()->button(id)->click();
        // Relies on the three ids being consecutive from ID_FILTER_ALL, which gives mode 0. ALL is
        // clicked last, so that its click also changes the mode.
        EXPECT_EQ(ctrl->getFilterMode(), int(id - TagsCtrl::ID_FILTER_ALL));
        EXPECT_EQ(observer.changes, changes + 1);
    }
    ctrl->clearTagsFilter();
    ctrl->getExplicitTags(explicitTags);
    EXPECT_TRUE(explicitTags.empty());
}

TEST_F(Tags, Screenshot)
{
    // The view brings its own control, so makeCtrl isn't used; the host set in SetUp serves it
    // too.
    TagsView view;
    view.resize(260, 320);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.getCtrl()->getTree()->expandAll();
    host.selected = {1, 2};
    // Family on one of two images and Places on both put a partial and a full box into the
    // picture.
    host.tagImages = {{FAMILY, {1}}, {102, {1, 2}}};
    host.updateTagsCtrlSelection(view.getCtrl());
    const QImage shot = Testing::saveScreenshot(view, QStringLiteral("TagsView"));
    EXPECT_FALSE(Testing::isBlank(shot));
}
