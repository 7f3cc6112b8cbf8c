/*
 * Drives a property sheet whose pages are reached through a tree built from their caption paths,
 * and checks what the user would see. The fixture fills the sheet with recording pages before it
 * is shown; a test then shows it, acts through the tree, the keyboard or the sheet's own calls,
 * and reads the result from the sheet, its frame and the pages' counters. The pages steer the
 * sheet in turn: their two flags decide whether it may leave a page and whether an apply succeeds.
 * Separate tests cover the splitting of a path and the sheet without a tree.
 */
#include "UI/Utils/CPropPageFrame.h"
#include "UI/Utils/CPropertyPage.h"
#include "UI/Utils/CTreePropSheet.h"

#include "Support/Screenshot.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using Utils::UI::TreePropSheet::CPropertyPage;
using Utils::UI::TreePropSheet::CTreePropSheet;

namespace {

// A page with an edit box that records what the sheet asks of it.
class RecordingPage : public CPropertyPage {
public:
    explicit RecordingPage(const tstring& caption) : CPropertyPage(caption)
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
    }
    // A page is set up once, however often it is shown: General is entered twice in the OK test
    // and still ends with a count of 1.
    void onInitPage() override { ++inits; }
    // The answer false makes the sheet stay on this page.
    bool onKillActive() override { return allowLeave; }
    // The call is counted before the result is given, so a refused apply counts too.
    bool onApply() override
    {
        ++applies;
        return applyResult;
    }
    void onCancel() override { ++cancels; }

    // Holds the keyboard focus in the Ctrl+Tab tests, so that the key press starts inside a page.
    QLineEdit* edit;
    int inits = 0;
    int applies = 0;
    int cancels = 0;
    bool allowLeave = true;
    bool applyResult = true;
};

// Holds a sheet with three pages, at index 0 General, 1 Files::Folders and 2 Files::Types. "Files"
// has no page of its own and exists just as a group item in the tree.
class SheetTest : public testing::Test {
protected:
    SheetTest() : sheet(L"Options")
    {
        // The mode has to be chosen before the sheet is shown; the tab test below gets false from
        // a later call.
        sheet.setTreeViewMode(true, true, false, true);
        // The %s is filled with the name of the selected group, as in "Select a page below Files."
        sheet.setEmptyPageText(L"Select a page below %s.");
        for (const wchar_t* caption : {L"General", L"Files::Folders", L"Files::Types"}) {
            pages.push_back(new RecordingPage(caption));
            sheet.addPage(pages.back());
        }
        sheet.resize(500, 300);
    }

    // A failed ASSERT leaves just this helper, not the test that called it.
    void show()
    {
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    }

    // Finds an item at any depth by its own text, not by its path: "Types", not "Files::Types".
    // Looking it up on each call avoids holding an item pointer while the tree is refilled. Gives
    // nullptr if no item has the text.
    QTreeWidgetItem* item(const QString& text) const
    {
        const auto found = sheet.getPageTree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    CTreePropSheet sheet;
    // Plain pointers for the tests to look through; the vector deletes nothing. A test that
    // removes a page from the sheet deletes it itself.
    std::vector<RecordingPage*> pages;
};

} // namespace

TEST(TreePropSheetPath, SplitsAtTheFirstSeparatorThatIsNotEscaped)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* component;
        const wchar_t* rest;
    };
    // In the last case the path is A, three backslashes, ::B::C. The first two backslashes make
    // one, the third escapes the separator after it, so the split falls at the second "::" and
    // leaves C.
    const Case cases[] = {
        {L"A::B", L"A", L"B"},
        {L"A::B::C", L"A", L"B::C"},
        {L"A", L"A", L""},
        {L"::A", L"::A", L""},            // a leading "::" separates nothing
        {L"A\\::B", L"A::B", L""},        // an escaped separator is part of the name
        {L"A\\\\::B", L"A\\", L"B"},      // an escaped backslash before a separator
        {L"A\\\\\\::B::C", L"A\\::B", L"C"},
    };
    for (const Case& c : cases) {
        // The split cuts the component off its argument and leaves the rest there, so it needs a
        // copy it can change.
        tstring path = c.path;
        EXPECT_EQ(CTreePropSheet::splitPageTreePath(path), c.component) << c.path;
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

TEST_F(SheetTest, CaptionPathsMakeATreeAndAGroupItemHidesThePage)
{
    show();
    QTreeWidget* tree = sheet.getPageTree();
    // Three pages make two top-level items, because both "Files::" captions share one group.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("General"));
    QTreeWidgetItem* files = tree->topLevelItem(1);
    EXPECT_EQ(files->text(0), QStringLiteral("Files"));
    ASSERT_EQ(files->childCount(), 2);
    EXPECT_EQ(files->child(0)->text(0), QStringLiteral("Folders"));
    EXPECT_EQ(files->child(1)->text(0), QStringLiteral("Types"));
    EXPECT_TRUE(files->isExpanded());

    EXPECT_EQ(sheet.getActiveIndex(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_EQ(sheet.getPageFrame()->getCaptionText(), L"General");

    // Selecting the group hides the page shown before and puts the message in its place, while the
    // caption takes the group's name.
    tree->setCurrentItem(files);
    EXPECT_FALSE(sheet.isPageShown());
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_EQ(sheet.getPageFrame()->getMessageText(), L"Select a page below Files.");
    EXPECT_EQ(sheet.getPageFrame()->getCaptionText(), L"Files");

    // Page indexes follow the order of adding and skip groups, so the second child of Files is
    // page 2.
    tree->setCurrentItem(files->child(1));
    EXPECT_TRUE(pages[2]->isVisible());
    EXPECT_EQ(sheet.getActiveIndex(), 2);
    EXPECT_EQ(sheet.getPageFrame()->getMessageText(), L"");

    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(sheet)));
}

TEST_F(SheetTest, CtrlTabMovesThroughTheTreeAndWrapsAround)
{
    show();
    QTreeWidget* tree = sheet.getPageTree();
    // Types is the last item of the tree, so the next step has to wrap to the first.
    tree->setCurrentItem(item(QStringLiteral("Types")));
    pages[2]->edit->setFocus();
    QTest::keyClick(pages[2]->edit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("General")));
    EXPECT_EQ(sheet.getActiveIndex(), 0);

    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("Types")));

    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("Folders")));
    // Going back from Folders stops at Files: a group item is a step of its own although it has no
    // page.
    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("Files")));
    QTest::keyClick(tree, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("Folders")));
}

TEST_F(SheetTest, APageThatRefusesToBeLeftKeepsTheSelection)
{
    show();
    QTreeWidget* tree = sheet.getPageTree();
    pages[0]->allowLeave = false;
    // The refusal must undo the selection the tree has already been asked for, or tree and page
    // would disagree.
    tree->setCurrentItem(item(QStringLiteral("Folders")));
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("General")));
    EXPECT_EQ(sheet.getActiveIndex(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->wasActivated());

    pages[0]->allowLeave = true;
    tree->setCurrentItem(item(QStringLiteral("Folders")));
    EXPECT_EQ(sheet.getActiveIndex(), 1);
    EXPECT_EQ(pages[1]->inits, 1);
}

TEST_F(SheetTest, OkAppliesTheShownPagesAndAFailureKeepsTheSheetOpen)
{
    show();
    // Visits page 2 and returns to 0, so that these two have been shown and page 1 has not.
    sheet.setActivePage(2);
    sheet.setActivePage(0);
    pages[2]->applyResult = false;
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.getActiveIndex(), 2) << "the failing page is shown";
    EXPECT_EQ(pages[1]->applies, 0) << "never shown, so nothing to apply";

    pages[2]->applyResult = true;
    sheet.accept();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), int(QDialog::Accepted));
    // One apply for each accept: the first attempt had already applied this page when page 2
    // failed.
    EXPECT_EQ(pages[0]->applies, 2);
    EXPECT_EQ(pages[1]->applies, 0);
    EXPECT_EQ(pages[0]->inits, 1);
}

TEST_F(SheetTest, AddingAndRemovingPagesRefillsTheTree)
{
    show();
    QTreeWidget* tree = sheet.getPageTree();
    // The escaped separator stays in the name, so this is one item "Names::Old" below Files, not a
    // further level.
    auto* extra = new RecordingPage(L"Files::Names\\::Old");
    sheet.addPage(extra);
    ASSERT_NE(item(QStringLiteral("Names::Old")), nullptr);
    EXPECT_EQ(item(QStringLiteral("Names::Old"))->parent(), item(QStringLiteral("Files")));
    EXPECT_EQ(sheet.getActiveIndex(), 0);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("General")));

    sheet.setActivePage(1);
    // Removal leaves the page object alive, hence the delete after it. The remaining pages move
    // down an index, so the active page is compared by pointer.
    sheet.removePage(pages[0]);
    delete pages[0];
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(sheet.getActivePage(), pages[1]);
    EXPECT_EQ(tree->currentItem(), item(QStringLiteral("Folders")));
    EXPECT_TRUE(pages[1]->isVisible());
}

TEST(TreePropSheetTabs, WithoutTheTreeCtrlTabWrapsOverThePages)
{
    CTreePropSheet sheet(L"Sheet");
    // Accepted here because the sheet has not been shown; the same call after showing returns
    // false and leaves the sheet without a tree.
    EXPECT_TRUE(sheet.setTreeViewMode(false, true, true, true));
    std::vector<RecordingPage*> pages;
    for (const wchar_t* caption : {L"One", L"Two"}) {
        pages.push_back(new RecordingPage(caption));
        sheet.addPage(pages.back());
    }
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_FALSE(sheet.setTreeViewMode(true, true, true, true));
    EXPECT_EQ(sheet.getPageTree(), nullptr);
    EXPECT_EQ(sheet.getActiveIndex(), 0);
    // Steps back from the first of two pages and so lands on the last; Ctrl+Tab then wraps the
    // other way.
    sheet.selectPrevPage();
    EXPECT_EQ(sheet.getActiveIndex(), 1);
    QTest::keyClick(pages[1]->edit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet.getActiveIndex(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
}

TEST_F(SheetTest, ApplyIsEnabledWhileAPageIsModified)
{
    show();
    QPushButton* apply = sheet.applyButton();
    EXPECT_FALSE(apply->isEnabled()) << "nothing changed yet";
    pages[0]->setModified();
    EXPECT_TRUE(apply->isEnabled());
    // With two pages modified and one cleared again, the button must still look at the remaining
    // one.
    pages[1]->setModified();
    pages[0]->setModified(false);
    EXPECT_TRUE(apply->isEnabled()) << "another page is still modified";

    // A successful Apply leaves nothing modified; a failing one keeps it.
    sheet.setActivePage(1);
    pages[1]->applyResult = false;
    EXPECT_FALSE(sheet.apply());
    EXPECT_TRUE(apply->isEnabled());
    pages[1]->applyResult = true;
    EXPECT_TRUE(sheet.apply());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(pages[1]->isModified());

    // A modified page that is removed no longer counts.
    pages[2]->setModified();
    EXPECT_TRUE(apply->isEnabled());
    sheet.removePage(pages[2]);
    EXPECT_FALSE(apply->isEnabled());
    delete pages[2];
}
