/*
 * Fills small catalogues in which one image lies in several albums and checks the menu that lists
 * those places, then checks the byte form of dragged content items. The menu tests share a fixture
 * that writes the SQL from a virtual number of places, so a derived fixture gets another catalogue
 * by changing that number. A test builds the menu for an image, compares its action texts, and
 * sends a command id back to the manager to see which view calls follow. The block tests need no
 * catalogue and go straight through encode and decode.
 */
#include "ViewsTestSupport.h"

#include "Data/Section.h"
#include "UI/Views/AlbumsMenuManager.h"
#include "UI/Views/DragContentItems.h"

#include <QMenu>

namespace {

// Image 1 lies where a test puts it: sections 10.. are albums under the
// top section, each holding it on its page (and in the shoebox of 10).
class AlbumsMenu : public Testing::ViewsCatalogueTest {
protected:
    std::string extraSql() override
    {
        std::string sql = "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
                          " VALUES (1,0,0,'a.jpg'),(2,0,0,'b.jpg');";
        const int count = places();
        for (int i = 0; i < count; ++i) {
            // The last column of Sections2Sections names the following sibling. Section 10 gets
            // NULL and ends the chain, and 11 points to 10, so two places read 11, 10 in the tree.
            const int section = 10 + i;
            // Listed out of tree order: the last album first in the tree.
            const int next = i == 0 ? 0 : section - 1;
            sql += "INSERT INTO Sections (section_id,name) VALUES (" + std::to_string(section) + ",'S" +
                   std::to_string(section) + (i == 0 ? " & co" : "") + "');";
            sql += "INSERT INTO Sections2Sections VALUES (3," + std::to_string(section) + "," +
                   (next ? std::to_string(next) : std::string("NULL")) + ");";
            sql += "INSERT INTO ImageInstances VALUES (" + std::to_string(1000 + i) + ",1," +
                   std::to_string(section) + ");";
        }
        // Image 2 has this single instance, which makes it the image with one place.
        sql += "INSERT INTO ImageInstances VALUES (999,2,3);";
        return sql;
    }
    virtual int places() { return 2; }

    QStringList texts(QMenu* menu) const
    {
        QStringList out;
        for (QAction* action : menu->actions())
            out << action->text();
        return out;
    }
};

class ManyPlaces : public AlbumsMenu {
protected:
    // Image 1 then lies in 31 albums, and the menu is expected to stop at MAX_ITEMS.
    int places() override { return 31; }
};

} // namespace

TEST_F(AlbumsMenu, OnePlaceGivesNoMenuAndTwoFollowTheTree)
{
    AlbumsMenuManager manager;
    EXPECT_EQ(manager.buildMenu(2), nullptr);
    QMenu* menu = manager.buildMenu(1);
    ASSERT_NE(menu, nullptr);
    // Section 11 comes before 10 in the tree; an "&" is left as it is.
    EXPECT_EQ(texts(menu), (QStringList{QStringLiteral("S11"), QStringLiteral("S10 & co")}));
    // Command ids count from ID_ALBUMS_MENU_FIRST in menu order, so + 1 is the second entry, "S10
    // & co". Section 10 was written with i = 0, hence instance 1000 below.
    ASSERT_TRUE(manager.onCommand(AlbumsMenuManager::ID_ALBUMS_MENU_FIRST + 1));
    Data::Section* section = Data::theDataManager.getSection(10);
    const int32_t item = section->findImageInstance(Data::CATEG_USED, 1000);
    EXPECT_EQ(shown.calls, (std::vector<std::string>{"section 10/0", "select 0 " + std::to_string(item)}));
    // A newer menu makes the old commands unknown.
    EXPECT_EQ(manager.buildMenu(2), nullptr);
    // Even a build that returns no menu drops the earlier ids: this one stood for S11 until then.
    EXPECT_FALSE(manager.onCommand(AlbumsMenuManager::ID_ALBUMS_MENU_FIRST));
}

TEST_F(ManyPlaces, ThirtyOnePlacesGiveThirtyItems)
{
    AlbumsMenuManager manager;
    QMenu* menu = manager.buildMenu(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), AlbumsMenuManager::MAX_ITEMS);
}

TEST(DragContentItemsFormat, BlocksAsTheyAreWrittenAndRead)
{
    using DragContentItems::ContentItems;
    const ContentItems items = {{7, {{31, 32}, {40}}}};
    const QByteArray block = DragContentItems::encode(items, true);
    // The header takes 8 bytes (flag and number of blocks). Each block takes 12 bytes (section,
    // category, number of ids) plus 4 for each id: 8 + (12 + 8) + (12 + 4) = 44. Numbers are 32
    // bits, low byte first.
    EXPECT_EQ(block.size(), 44);
    EXPECT_EQ(block.toHex().toStdString(),
              "01000000" "02000000"
              "07000000" "00000000" "02000000" "1f000000" "20000000"
              "07000000" "01000000" "01000000" "28000000");
    ContentItems back;
    bool flag = false;
    ASSERT_TRUE(DragContentItems::decode(block, back, flag));
    EXPECT_EQ(back, items);
    EXPECT_TRUE(flag);

    struct Case {
        const char* what;
        const char* hex;
        bool ok;
        ContentItems expected;
    } cases[] = {
        {"empty", "00000000" "00000000", true, {}},
        {"category 5 is the shoebox", "00000000" "01000000" "03000000" "05000000" "01000000" "09000000", true,
         {{3, {{}, {9}}}}},
        {"shorter than its count", "000000", false, {}},
        {"a header cut short", "00000000" "01000000" "03000000", false, {}},
        {"fewer ids than announced", "00000000" "01000000" "03000000" "00000000" "02000000" "09000000", false, {}},
        {"a category twice", "00000000" "02000000" "03000000" "00000000" "01000000" "09000000"
                             "03000000" "00000000" "01000000" "0a000000", false, {}},
    };
    for (const Case& c : cases) {
        // The target starts filled, so the refused blocks also show that decode empties it when it
        // fails.
        ContentItems read = {{1, {{1}, {}}}};
        EXPECT_EQ(DragContentItems::decode(QByteArray::fromHex(c.hex), read, flag), c.ok) << c.what;
        EXPECT_EQ(read, c.expected) << c.what;
    }
}
