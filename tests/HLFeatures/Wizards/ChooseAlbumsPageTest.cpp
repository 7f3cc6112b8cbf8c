// The album page of the wizards over a real catalogue: what each choice
// hands over, the album the window shows, and the checks on leaving.
#include "DataTestSupport.h"

#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "UI/Utils/CTreeCtrlEx.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QWizard>
#include <gtest/gtest.h>

namespace {

// The catalogue:
//   1 (top)
//   +- 2 "Trip & Co"
//   |  +- 4 "Day 1"
//   |  |  +- 6 "Morning"
//   |  +- 5 "Day 2"
//   +- 3 "Home"
class ChooseAlbums : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        // The order matters: the database is created, then filled with albums, and the data
        // manager is initialised last so that it starts from the finished tree.
        createDatabase();
        // A row of Sections2Sections holds the parent, the child and the sibling that follows,
        // with NULL for the last child: (1,2,3) puts 2 under 1 with 3 after it.
        editFile("INSERT INTO Sections (section_id,name) VALUES (2,'Trip & Co'),(3,'Home'),(4,'Day 1'),"
                 "(5,'Day 2'),(6,'Morning');"
                 "INSERT INTO Sections2Sections VALUES (1,2,3),(1,3,NULL),(2,4,5),(2,5,NULL),(4,6,NULL);");
        Data::theDataManager.init(1);
    }
    void TearDown() override
    {
        // The wizard goes first, while the album source and the catalogue its page works with are
        // still there.
        wizard.reset();
        // The source is static and would otherwise stay set for later tests.
        CChooseAlbumsPage::setCurrentAlbumSource(nullptr);
        AlbumDatabaseTest::TearDown();
    }

    // A wizard with a page before and after the album page, shown on it.
    void open(int32_t currentAlbum, int category, bool offerShoeboxes = false)
    {
        // The source is set before the page is made. It captures the number by value, because it
        // can be called after open() has returned.
        CChooseAlbumsPage::setCurrentAlbumSource([currentAlbum] { return currentAlbum; });
        // A second open() in the same test deletes the earlier wizard together with its pages, so
        // page is set anew below.
        wizard = std::make_unique<QWizard>();
        wizard->addPage(new QWizardPage);
        page = new CChooseAlbumsPage(7501, 520, 7504, 7503, offerShoeboxes, false);
        ChooseAlbumsOptions options;
        options.albumsCategory = category;
        options.includeShoeboxes = false;
        // The options are handed over before the page is shown, so the buttons already reflect
        // them when next() arrives on it.
        page->setOptions(options);
        wizard->addPage(page);
        wizard->addPage(new QWizardPage);
        wizard->resize(640, 480);
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        wizard->next();
        ASSERT_EQ(wizard->currentPage(), page);
        page->albumsTree()->getTree()->expandAll();
    }
    // The tests read this after leaving the page, when the choice has been turned into section
    // numbers.
    const std::set<int32_t>& chosen() const { return page->getOptions().chosenAlbums; }
    void tick(int32_t sectionID)
    {
        page->albumsTree()->getTree()->setCheckState(page->albumsTree()->findSectionItem(sectionID), 2);
    }

    Testing::FakeMessageBoxes boxes;
    std::unique_ptr<QWizard> wizard;
    // Owned by the wizard once added to it, and valid until the wizard is replaced or reset.
    CChooseAlbumsPage* page = nullptr;
};

TEST_F(ChooseAlbums, EachChoiceHandsOverItsSections)
{
    // Category 0 stands for all albums, 1 for the current album with its sub-albums, and 2 for the
    // ticked ones.
    const struct {
        int category;
        int32_t currentAlbum;
        std::vector<int32_t> ticks;
        std::set<int32_t> expected;
    } cases[] = {
        {0, 2, {}, {1, 2, 3, 4, 5, 6}},       // the root and every section
        {1, 2, {}, {2, 4, 5, 6}},             // the current album at every depth
        {1, 4, {}, {4, 6}},
        {2, 2, {4, 3}, {3, 4}},               // exactly the ticks, no sub-albums
    };
    // Each case gets a fresh wizard, so ticks do not carry over. In the third case album 4 is
    // current and brings in its child 6, but neither its parent 2 nor its sibling 5.
    for (const auto& c : cases) {
        open(c.currentAlbum, c.category);
        for (int32_t section : c.ticks)
            tick(section);
        EXPECT_TRUE(page->categoryButton(c.category)->isChecked());
        // The tree takes ticks just for category 2, the one choice that uses them.
        EXPECT_EQ(page->albumsTree()->isEnabled(), c.category == 2);
        wizard->next();
        EXPECT_NE(wizard->currentPage(), page);
        EXPECT_EQ(page->getOptions().albumsCategory, c.category);
        EXPECT_EQ(chosen(), c.expected) << c.category << "/" << c.currentAlbum;
        EXPECT_FALSE(page->getOptions().includeShoeboxes);
        EXPECT_TRUE(boxes.dialogs.empty());
    }
}

TEST_F(ChooseAlbums, TheCurrentAlbumShowsItsNameAsWritten)
{
    open(2, 0);
    Testing::saveScreenshot(*page, QStringLiteral("CChooseAlbumsPage"));
    QRadioButton* current = page->categoryButton(1);
    // In a button's text a single ampersand marks the shortcut letter, so the one in "Trip & Co"
    // has to be doubled to appear as written.
    EXPECT_EQ(current->text(), QStringLiteral("&Current album and its sub-albums: Trip && Co"));
    EXPECT_TRUE(current->isEnabled());
    EXPECT_TRUE(page->shoeboxCheckBox()->isHidden()) << "the backup and delete wizards offer no shoebox box";
    EXPECT_EQ(page->label()->text(), QStringLiteral("Backup images in:"));
    EXPECT_EQ(page->subTitle(), QStringLiteral("Choose which albums to backup."));
}

TEST_F(ChooseAlbums, WithoutACurrentAlbumItsChoiceReadsAsAllAlbums)
{
    // Tries the invalid number and 99, a number that no section in this catalogue has. Both must
    // count as having no current album.
    for (int32_t none : {Data::INVALID_ID, 99}) {
        open(none, 1);
        EXPECT_FALSE(page->categoryButton(1)->isEnabled());
        EXPECT_EQ(page->categoryButton(1)->text(), QStringLiteral("&Current album and its sub-albums: "));
        // Category 1 was asked for but cannot be used, so the page falls back to category 0 and
        // hands over all six sections.
        EXPECT_TRUE(page->categoryButton(0)->isChecked());
        wizard->next();
        EXPECT_EQ(page->getOptions().albumsCategory, 0);
        EXPECT_EQ(chosen(), (std::set<int32_t> {1, 2, 3, 4, 5, 6}));
    }
}

TEST_F(ChooseAlbums, NextWithNothingTickedWarnsAndStaysButBackDoesNot)
{
    // Category 2 without a tick is the one choice here that leaves no album, and the shoebox box
    // is offered this time.
    open(2, 2, true);
    EXPECT_FALSE(page->shoeboxCheckBox()->isHidden());
    wizard->next();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"You must select at least one album.");
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
    EXPECT_EQ(wizard->currentPage(), page);

    page->shoeboxCheckBox()->setChecked(true);
    // Going back skips the check but still takes over the state of the page: category 2, the
    // shoebox tick and an empty set of albums.
    wizard->back();
    EXPECT_EQ(boxes.dialogs.size(), 1u) << "going back checks nothing";
    EXPECT_NE(wizard->currentPage(), page);
    EXPECT_EQ(page->getOptions().albumsCategory, 2);
    EXPECT_TRUE(page->getOptions().includeShoeboxes);
    EXPECT_TRUE(page->getOptions().chosenAlbums.empty());

    // The choice survives the way back and forth.
    wizard->next();
    // Coming forward again must show the choice made before, not the state that open() started
    // with.
    EXPECT_TRUE(page->categoryButton(2)->isChecked());
    EXPECT_TRUE(page->shoeboxCheckBox()->isChecked());
}

} // namespace
