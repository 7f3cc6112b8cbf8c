// The section tree: loading and reconciling stored orders, the change
// scopes, and the operations on sections and their items, checked against
// the rows of a real catalogue file.
#include "Data/ChangesLog.h"
#include "Data/ContentItemID.h"
#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Data/ImageInstance.h"
#include "Data/ImagesTable.h"
#include "Data/InlineNote.h"
#include "Data/SavedItemsList.h"
#include "Data/SavedSection.h"
#include "Data/Section.h"
#include "Data/SectionChanges.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Data/Sorter.h"
#include "DataTestSupport.h"
#include "Utils/Buffer.h"
#include "Utils/DBUtils.h"

#include <functional>
#include <set>
#include <string>

namespace {

using namespace Data;
using Testing::AlbumDatabaseTest;

// A layout value as the SQL literal of its bytes.
std::string layoutLiteral(const std::vector<std::pair<int32_t, int32_t>>& records)
{
    // Each record takes eight bytes, the id and then the type, both as four bytes with the lowest
    // first. The pair {13, 0} becomes 0D00000000000000 and {21, 1} becomes 1500000001000000; the
    // result is wrapped as X'...' for direct use in an SQL statement.
    std::string hex = "X'";
    char buf[3];
    for (const auto& [id, type] : records) {
        for (int32_t v : {id, type})
            for (int b = 0; b < 4; ++b) {
                snprintf(buf, sizeof buf, "%02X", unsigned(uint32_t(v) >> (8 * b)) & 0xFF);
                hex += buf;
            }
    }
    return hex + "'";
}

// One entry per item: "i<image instance id>", "n<note id>" or "s<section id>".
std::vector<std::string> contentsOf(int32_t sectionID, SectionCategory categ)
{
    // The item type picks a letter out of "ins": 0 for an image, 1 for a note, 2 for a subsection.
    // The number is the database id of the item and not its content item id, so results can still
    // be compared after a reload, which hands out content item ids anew.
    std::vector<std::string> out;
    Section* section = theDataManager.getSection(sectionID);
    const Section::Contents& contents = section->getContents(categ);
    SectionLocker locker(*section);
    for (const SectionContentItem* item : contents)
        out.push_back(std::string(1, "ins"[item->getItemType()]) + std::to_string(item->getNativeID()));
    return out;
}

std::vector<std::string> storedLayout(Utils::DB::Connection& db, int32_t sectionID, const char* column)
{
    // Reads the column from the file instead of asking the section in memory, so a test can see
    // whether an order has been written yet. SQL NULL is returned as the single entry NULL, which
    // tells it from a stored value without records.
    Utils::DB::Recordset recSet;
    recSet.open(db, Utils::formatted(L"SELECT %hs FROM Sections WHERE section_id=%d", column, sectionID));
    std::vector<std::string> out;
    if (recSet.isNull(0))
        return {"NULL"};
    Utils::Buffer buffer;
    Utils::DB::readBinaryField(recSet, 0, buffer);
    std::vector<ContentItemID> layout;
    DataManager::parseLayout(buffer, layout);
    for (const ContentItemID& r : layout)
        out.push_back(std::string(1, "ins"[r.itemType]) + std::to_string(r.id));
    return out;
}

int32_t itemAt(int32_t sectionID, SectionCategory categ, size_t index)
{
    // Gives the content item id at a position, the number that moves and deletions expect. A
    // position past the end throws from at() instead of yielding a stray id.
    std::vector<int32_t> ids;
    theDataManager.getSection(sectionID)->getItemIDs(categ, ids);
    return ids.at(index);
}

// Records what the observers hear, one line per call.
class SectionsRecorder : public DataManager::DataManagerObserver {
public:
    // Sent at once for a single change. The line holds section and category, kind, item and
    // successor: item 2/0 k3 1>0 says that on the page of section 2 item 1 was moved to the end,
    // because INVALID_ID prints as 0.
    void onSectionItemChanged(int32_t sectionID, SectionCategory categ, SectionItemChange kind,
                              int32_t itemID, int32_t successorID) override
    {
        log.push_back("item " + std::to_string(sectionID) + "/" + std::to_string(categ) + " k"
                      + std::to_string(kind) + " " + std::to_string(itemID) + ">"
                      + std::to_string(successorID));
    }
    // With a null changes it is the early notice, logged as contents 2/0. With changes it is the
    // summary delivered when the outermost scope closes, logged with the counts of inserted,
    // reused, removed and repositioned items, as in contents 2/0 +0 r0 -0 m2.
    void onSectionContentsChanged(int32_t sectionID, SectionCategory categ,
                                  const SectionChanges* changes) override
    {
        std::string line = "contents " + std::to_string(sectionID) + "/" + std::to_string(categ);
        if (changes != nullptr)
            line += " +" + std::to_string(changes->insertedItems.size()) + " r"
                  + std::to_string(changes->reusedItems.size()) + " -"
                  + std::to_string(changes->removedItems.size()) + " m"
                  + std::to_string(changes->repositionedItems.size());
        log.push_back(line);
    }
    void onSectionCreated(const Section& section, int32_t, int32_t) override
    {
        log.push_back("created " + std::to_string(section.getID()));
    }
    void onSectionDeleted(int32_t sectionID, int32_t) override
    {
        log.push_back("deleted " + std::to_string(sectionID));
    }
    void onSectionChanged(const Section& section) override
    {
        log.push_back("changed " + std::to_string(section.getID()));
    }
    void onSubsectionMoved(int32_t sectionID, int32_t, int32_t, int32_t) override
    {
        log.push_back("subsection moved " + std::to_string(sectionID));
    }
    std::vector<std::string> log;
};

// Everything the tree holds in memory, one line per section: name, note,
// title image, subsections, page and shoebox (with content item ids).
std::string treeInMemory()
{
    // Sections come parent first, and each line includes content item ids, so this text catches an
    // item that came back under another id. Those ids can change with a reload, which is why the
    // text is compared within one session only.
    std::vector<int32_t> ids;
    theDataManager.getSectionTree(theDataManager.getRootSectionID(), ids);
    std::string out;
    for (int32_t id : ids) {
        Section* section = theDataManager.getSection(id);
        out += std::to_string(id) + " " + Utils::toUtf8(section->getName()) + " ["
             + Utils::toUtf8(section->getNote()) + "] title "
             + std::to_string(section->getTitleImage().imageInstanceID) + " subs";
        for (const Section* child : section->getSubsections())
            out += " " + std::to_string(child->getID());
        for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
            out += categ == CATEG_USED ? " | page" : " | shoebox";
            const Section::Contents& contents = section->getContents(categ);
            SectionLocker locker(*section);
            for (const SectionContentItem* item : contents)
                out += " " + std::to_string(item->getContentItemID()) + ":"
                     + "ins"[item->getItemType()] + std::to_string(item->getNativeID());
        }
        out += "\n";
    }
    return out;
}

// The tests work on a real catalogue file: rows are put in with editFile, init(1) loads them, and
// the outcome is checked both through theDataManager and with SQL. Many tests rely on the numbers
// that createAlbum sets up.
class Sections : public AlbumDatabaseTest {
protected:
    // Root 1 with: images 1..4 (instances 11..14 on the page of section 2),
    // note 21 in section 2, subsections 2 and 3 of the root, 4 below 2.
    void createAlbum()
    {
        createDatabase();
        std::string sql;
        for (int i = 1; i <= 4; ++i)
            sql += "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
                   " VALUES (" + std::to_string(i) + ",0,0,'img" + std::to_string(i) + ".jpg');";
        // A row of Sections2Sections names the parent, the child and the child's next sibling.
        // (1,2,3) puts section 2 before section 3, and NULL marks the last child.
        sql += "INSERT INTO Sections (section_id,name) VALUES (2,'Two'),(3,'Three'),(4,'Four');"
               "INSERT INTO Sections2Sections VALUES (1,2,3),(1,3,NULL),(2,4,NULL);";
        // An instance id is the image id plus 10, a relation the tests use to get from one to the
        // other.
        for (int i = 1; i <= 4; ++i)
            sql += "INSERT INTO ImageInstances VALUES (" + std::to_string(10 + i) + ","
                 + std::to_string(i) + ",2);";
        sql += "INSERT INTO InlineNotes VALUES (21,2,'a note');";
        // The page of section 2 becomes i13, n21, i11, s4 with content item ids 1 to 4, and its
        // shoebox i12, i14 with ids 5 and 6. Calls in the tests name items by these numbers.
        sql += "UPDATE Sections SET layout=" + layoutLiteral({{13, 0}, {21, 1}, {11, 0}, {4, 2}})
             + ", layout_unused=" + layoutLiteral({{12, 0}, {14, 0}}) + " WHERE section_id=2;";
        editFile(sql);
        theDataManager.init(1);
    }
    void reopen()
    {
        theDataManager.shutdown();
        // A failed load is turned into a test failure with its message. FAIL leaves just this
        // function, so the calling test goes on after it.
        try {
            theDataManager.init(1);
        } catch (const Utils::Exceptions::SLException& e) {
            FAIL() << Utils::toUtf8(e.getFullDescription());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    // The rows of the album, as text.
    std::string albumRows()
    {
        // Layouts are read through hex() and each query has a fixed order, so two equal states of
        // the file give equal text. Sections, their tree, placements and notes are covered; images
        // and files are not.
        std::string out;
        for (const wchar_t* sql :
             {L"SELECT section_id,name,note,title_image_id,hex(layout),hex(layout_unused) "
              L"FROM Sections ORDER BY section_id",
              L"SELECT * FROM Sections2Sections ORDER BY section_id,sub_section_id",
              L"SELECT * FROM ImageInstances ORDER BY image_instance_id",
              L"SELECT * FROM InlineNotes ORDER BY note_id"}) {
            for (const auto& row : Testing::queryRows(db(), sql)) {
                for (const tstring& field : row)
                    out += Utils::toUtf8(field) + ",";
                out += "\n";
            }
        }
        return out;
    }
    // Memory and the file agree after a fresh load.
    void expectReloadEqual(const std::vector<int32_t>& sections)
    {
        // Memory is read first, because reopen() throws it away. The key id * 2 + c keeps page and
        // shoebox apart: section 2 uses 4 and 5, section 3 uses 6 and 7. What is compared are
        // database ids, as content item ids may differ after a load.
        std::map<int32_t, std::vector<std::string>> before;
        for (int32_t id : sections)
            for (SectionCategory c : {CATEG_USED, CATEG_NOT_USED})
                before[id * 2 + c] = contentsOf(id, c);
        reopen();
        for (int32_t id : sections)
            for (SectionCategory c : {CATEG_USED, CATEG_NOT_USED})
                EXPECT_EQ(contentsOf(id, c), before[id * 2 + c]) << id << "/" << c;
    }
};

TEST_F(Sections, LoadsTheTreeInStoredOrder)
{
    createAlbum();
    EXPECT_EQ(theDataManager.getRootSectionID(), 1);
    EXPECT_EQ(contentsOf(1, CATEG_USED), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i13", "n21", "i11", "s4"}));
    EXPECT_EQ(contentsOf(2, CATEG_NOT_USED), (std::vector<std::string>{"i12", "i14"}));
    std::vector<int32_t> tree;
    theDataManager.getSectionTree(1, tree);
    // A section is followed by its whole subtree before its next sibling, so 4, which lies below
    // 2, comes ahead of 3.
    EXPECT_EQ(tree, (std::vector<int32_t>{1, 2, 4, 3}));
    EXPECT_TRUE(theDataManager.isSectionInTree(2, 4));
    EXPECT_FALSE(theDataManager.isSectionInTree(3, 4));
    // Content item ids are handed out in the order loading placed the items.
    std::vector<int32_t> ids;
    theDataManager.getSection(2)->getItemIDs(CATEG_USED, ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(Sections, PlacementsKnowTheirImageBeforeTheRecordIsReadAndTheRecordOnceShown)
{
    createAlbum();
    Section* two = theDataManager.getSection(2);
    std::vector<ImageInstance*> placed;
    // getLoadedContents returns the lists without reading image records, where getContents would
    // read them. The order of placed is page first, then shoebox: instances 13, 11, 12, 14.
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED})
        for (SectionContentItem* item : two->getLoadedContents(categ))
            if (auto* instance = dynamic_cast<ImageInstance*>(item))
                placed.push_back(instance);
    ASSERT_EQ(placed.size(), 4u);
    // Loaded, not shown: the image's id only, and no record made for it.
    for (ImageInstance* instance : placed) {
        EXPECT_EQ(instance->getImageID(), instance->imageInstanceID - 10);
        EXPECT_FALSE(instance->holdsRecord()) << instance->imageInstanceID;
    }
    // Copies and records asked for before the section is shown hold the id
    // and nothing else, as a record read from no row.
    const ImageInstance copy(*placed[0]);
    EXPECT_FALSE(copy.holdsRecord());
    EXPECT_EQ(copy.getImage().imageID, placed[0]->getImageID());
    EXPECT_EQ(copy.getImage().lastFilename, L"");
    EXPECT_FALSE(placed[0]->holdsRecord());

    // Asking for the page alone reads the records of the shoebox images as well, as the loop goes
    // over all four placements.
    two->getContents(CATEG_USED);
    for (ImageInstance* instance : placed) {
        const int32_t imageID = instance->imageInstanceID - 10;
        EXPECT_EQ(instance->getImage().imageID, imageID);
        EXPECT_EQ(instance->getImage().lastFilename, L"img" + std::to_wstring(imageID) + L".jpg");
    }

    // Copying either way and changing the id through the record keep the
    // id and the record in step.
    ImageInstance read(*placed[1]);
    ImageInstance unread(99, 7);
    ImageInstance target = unread;
    // Assigning from an instance with a record brings the record along, and assigning from one
    // without drops it again instead of leaving the old image behind.
    target = read;
    EXPECT_EQ(target.getImageID(), placed[1]->getImageID());
    EXPECT_EQ(target.getImage().lastFilename, placed[1]->getImage().lastFilename);
    target = unread;
    EXPECT_FALSE(target.holdsRecord());
    EXPECT_EQ(target.getImageID(), 7);
    // The id can be changed from two sides. Through the record it must reach getImageID(), and
    // through setImageID() it must reach the record; the last pair does the second on an instance
    // that held no record.
    read.editImage().imageID = 3;
    EXPECT_EQ(read.getImageID(), 3);
    read.setImageID(4);
    EXPECT_EQ(read.getImage().imageID, 4);
    unread.setImageID(5);
    EXPECT_EQ(unread.getImage().imageID, 5);
}

TEST_F(Sections, TheLayoutByteFormat)
{
    createAlbum();
    Utils::DB::Recordset recSet;
    recSet.open(db(), L"SELECT layout FROM Sections WHERE section_id=2");
    size_t length = 0;
    const uint8_t* bytes = recSet.getBytes(0, length);
    // Four records of eight bytes. The first two are compared byte by byte: placement 13 of type 0
    // and note 21 of type 1.
    ASSERT_EQ(length, 32u);
    const uint8_t expected[16] = {13, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));

    struct Case {
        std::vector<uint8_t> bytes;
        const char* failure; // nullptr: parses
    };
    // An empty value is a valid order without items. Twelve bytes are no multiple of the record
    // size 8, and type 3 lies beyond the types 0 to 2 used here; type 2 is a subsection and
    // parses. The failure text serves as the message of the check.
    const Case cases[] = {
        {{}, nullptr},
        {std::vector<uint8_t>(12, 0), "bufLen % sizeof(ContentItemID) == 0"},
        {{1, 0, 0, 0, 3, 0, 0, 0}, "item->itemType == SectionContentItem::IMAGE_INSTANCE"},
        {{9, 0, 0, 0, 2, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        Utils::Buffer buffer(c.bytes.size());
        if (!c.bytes.empty())
            memcpy(buffer.data(), c.bytes.data(), c.bytes.size());
        std::vector<ContentItemID> layout;
        EXPECT_EQ(DataManager::parseLayout(buffer, layout), c.failure == nullptr) << (c.failure ? c.failure : "");
    }
}

TEST_F(Sections, StaleLayoutsAreReconciledAndRewritten)
{
    createDatabase();
    std::string sql;
    for (int i = 1; i <= 3; ++i)
        sql += "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
               " VALUES (" + std::to_string(i) + ",0,0,'x.jpg');";
    sql += "INSERT INTO Sections (section_id,name) VALUES (2,'Two'),(5,'Five');"
           "INSERT INTO Sections2Sections VALUES (1,2,NULL),(2,5,NULL);"
           "INSERT INTO ImageInstances VALUES (31,3,2),(32,1,2),(33,2,2);"
           "INSERT INTO InlineNotes VALUES (40,2,NULL);";
    // 99 is gone; 31 is named by both layouts; 32, 33, note 40 and
    // subsection 5 are named by none.
    sql += "UPDATE Sections SET layout=" + layoutLiteral({{99, 0}, {31, 0}})
         + ", layout_unused=" + layoutLiteral({{31, 0}}) + " WHERE section_id=2;";
    editFile(sql);
    theDataManager.init(1);
    // The stale 99 is dropped. Placement 31 stays on the page and leaves the shoebox, since an
    // item can stand in one list only. Items that no order names are added at the end of the page:
    // images, then the note, then the subsection.
    const std::vector<std::string> page{"i31", "i32", "i33", "n40", "s5"};
    EXPECT_EQ(contentsOf(2, CATEG_USED), page);
    EXPECT_TRUE(contentsOf(2, CATEG_NOT_USED).empty());
    // The reconciled order has gone back to the file, and a list that became empty is stored as
    // NULL.
    EXPECT_EQ(storedLayout(db(), 2, "layout"), page);
    EXPECT_EQ(storedLayout(db(), 2, "layout_unused"), (std::vector<std::string>{"NULL"}));
}

// A damaged row of the tree or of a stored order is left out and logged;
// the rest of the catalogue opens, and the row stays in the file as it was.
TEST_F(Sections, DamagedTreeAndLayoutRowsAreLeftOutAndKept)
{
    struct Case {
        const char* name;
        const char* sql;
        std::vector<int32_t> loaded;  // the sections in memory
        const char* keptQuery;        // a row of the damage, still in the file
    };
    // Each case names sections that must still load and a query that counts exactly one row of the
    // damage afterwards. The odd length comes from 24 hexadecimal digits, which are 12 bytes or
    // one and a half records.
    const Case cases[] = {
        {"a second root", "INSERT INTO Sections (section_id,name) VALUES (2,'b');", {1},
         "SELECT count(*) FROM Sections WHERE section_id=2"},
        {"a cycle below the root",
         "INSERT INTO Sections (section_id,name) VALUES (2,'b'),(3,'c');"
         "INSERT INTO Sections2Sections VALUES (1,2,NULL),(2,3,NULL),(3,2,NULL);",
         {1, 2, 3}, "SELECT count(*) FROM Sections2Sections WHERE section_id=3 AND sub_section_id=2"},
        {"two last siblings",
         "INSERT INTO Sections (section_id,name) VALUES (2,'b'),(3,'c');"
         "INSERT INTO Sections2Sections VALUES (1,2,NULL),(1,3,NULL);",
         {1, 2}, "SELECT count(*) FROM Sections2Sections WHERE section_id=1 AND sub_section_id=3"},
        {"a section below itself", "INSERT INTO Sections2Sections VALUES (1,1,NULL);", {1},
         "SELECT count(*) FROM Sections2Sections WHERE section_id=1 AND sub_section_id=1"},
        {"a layout of odd length", "UPDATE Sections SET layout=X'010000000000000002000000' WHERE section_id=1;",
         {1}, "SELECT count(*) FROM Sections WHERE length(layout)=12"},
        {"a layout of an unknown kind", "UPDATE Sections SET layout=X'0100000007000000' WHERE section_id=1;",
         {1}, "SELECT count(*) FROM Sections WHERE layout=X'0100000007000000'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file, and the old one is removed at the end of the loop
        // after shutdown() has closed it. Damage from one case therefore does not reach the next.
        createDatabase();
        editFile(c.sql);
        ASSERT_NO_THROW(theDataManager.init(1));
        for (int32_t id : c.loaded)
            EXPECT_NE(theDataManager.getSection(id), nullptr) << id;
        EXPECT_EQ(theDataManager.getRootSection()->getID(), 1);
        EXPECT_EQ(queryInt(Utils::fromUtf8(c.keptQuery)), 1) << "the damaged row was changed";
        theDataManager.shutdown();
        std::filesystem::remove(databasePath());
    }
}

// A placement naming a missing image or section, a note naming a missing
// section and a title naming a placement of a missing image are left out;
// the rest opens and can be changed, and the damaged rows stay as they were.
TEST_F(Sections, DamagedPlacementAndNoteRowsAreLeftOutAndKept)
{
    createAlbum();
    theDataManager.shutdown();
    // 50: image 99 does not exist, named by the page's order; 51: neither
    // does image 98, named by no order; 52: section 77 does not exist; note
    // 60 likewise; section 3's title is placement 53 of the missing image 97.
    editFile("INSERT INTO ImageInstances VALUES (50,99,2),(51,98,2),(52,1,77),(53,97,3);"
             "INSERT INTO InlineNotes VALUES (60,77,'lost');"
             "UPDATE Sections SET title_image_id=53 WHERE section_id=3;"
             "UPDATE Sections SET layout=" + layoutLiteral({{13, 0}, {50, 0}, {21, 1}, {11, 0}, {4, 2}})
             + " WHERE section_id=2;");
    ASSERT_NO_THROW(theDataManager.init(1));
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i13", "n21", "i11", "s4"}));
    EXPECT_EQ(contentsOf(2, CATEG_NOT_USED), (std::vector<std::string>{"i12", "i14"}));
    EXPECT_TRUE(contentsOf(3, CATEG_USED).empty());
    EXPECT_FALSE(theDataManager.getSection(3)->hasTitleImage());
    std::vector<DataManager::ImgInstInfo> placements;
    // Image 1 has placement 11 in section 2 and placement 52 in the nonexistent section 77; just
    // the first is counted. INVALID_ID as the section asks about every section.
    theImagesTable.getImageInstances(1, INVALID_ID, true, placements);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].sectionID, 2);
    for (int32_t missing : {97, 98, 99})
        EXPECT_FALSE(theImagesTable.hasImageInstances(missing, INVALID_ID, true)) << missing;

    // Every item that opened can be deleted.
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        theDataManager.getSection(2)->getItemIDs(categ, ids);
        SectionChangesNotifier scope(&theDataManager);
        SavedItemsList saved;
        ASSERT_NO_THROW(theDataManager.deleteSectionItems(2, categ, ids, saved));
        scope.close();
    }
    EXPECT_TRUE(contentsOf(2, CATEG_USED).empty());
    // Deleting everything that opened leaves the four damaged placements in the file, and likewise
    // note 60 and the title reference to 53 below.
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageInstances WHERE image_instance_id IN (50,51,52,53)"), 4);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM InlineNotes WHERE note_id=60"), 1);
    EXPECT_EQ(queryInt(L"SELECT title_image_id FROM Sections WHERE section_id=3"), 53);
    reopen();
    EXPECT_TRUE(contentsOf(2, CATEG_USED).empty());
}

// Deleting an album that holds a damaged placement row removes the album
// from the file and from memory alike; memory keeps no placement of it, and
// a fresh load finds what memory shows.
TEST_F(Sections, DeletingAnAlbumWithADamagedPlacementLeavesMemoryAsTheFile)
{
    const struct {
        const char* damage;
        const char* sql;
    } cases[] = {
        {"a placement of image 9999", "INSERT INTO ImageInstances VALUES (50,9999,3);"},
        {"a placement of image 0", "INSERT INTO ImageInstances VALUES (50,0,3);"},
        {"a placement whose image row was deleted",
         "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
         " VALUES (5,0,0,'img5.jpg');"
         "INSERT INTO ImageInstances VALUES (50,5,3);"
         "DELETE FROM Images WHERE image_id=5;"},
        {"a title naming a placement of a missing image",
         "INSERT INTO ImageInstances VALUES (50,97,3);"
         "UPDATE Sections SET title_image_id=50 WHERE section_id=3;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        createAlbum();
        theDataManager.shutdown();
        // Section 3 also shows image 1 in its shoebox, a sound placement.
        editFile(std::string(c.sql) + "INSERT INTO ImageInstances VALUES (51,1,3);"
                 "UPDATE Sections SET layout_unused=" + layoutLiteral({{51, 0}}) + " WHERE section_id=3;");
        reopen();
        ASSERT_EQ(contentsOf(3, CATEG_NOT_USED), (std::vector<std::string>{"i51"}));
        {
            SectionChangesNotifier scope(&theDataManager);
            ASSERT_NO_THROW(theDataManager.deleteSection(3, 1));
            scope.close();
        }
        EXPECT_FALSE(theDataManager.sectionExists(3));
        EXPECT_EQ(queryInt(L"SELECT count(*) FROM Sections WHERE section_id=3"), 0);
        // The damaged row 50 was left out when loading, so deleting just the items held in memory
        // would leave it behind. The count shows that the rows of the section go whether or not
        // they were loaded.
        EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageInstances WHERE section_id=3"), 0);
        for (int32_t imageID : {0, 1, 5, 97, 9999})
            EXPECT_FALSE(theImagesTable.hasImageInstances(imageID, 3, true)) << imageID;
        std::vector<DataManager::ImgInstInfo> placements;
        theImagesTable.getImageInstances(1, INVALID_ID, true, placements);
        // Image 1 had placements 11 and 51. The second went with section 3, and 11 in section 2
        // remains.
        ASSERT_EQ(placements.size(), 1u);
        EXPECT_EQ(placements[0].imageInstanceID, 11);
        Image unknown;
        EXPECT_FALSE(theDataManager.getImage(9999, unknown)) << "memory gained an image";
        expectReloadEqual({1, 2, 4});
        EXPECT_FALSE(theDataManager.sectionExists(3));
        theDataManager.shutdown();
        std::filesystem::remove(databasePath());
    }
}

TEST_F(Sections, NestedScopesDeliverOncePerSectionAndCategory)
{
    createAlbum();
    SectionsRecorder recorder;
    theDataManager.addObserver(&recorder);
    {
        // Nested scopes collect into the outermost one: closing inner delivers nothing, and the
        // summaries come with outer.close(). The writer holds back stored orders in a similar way
        // until writer.close().
        SectionChangesNotifier outer(&theDataManager);
        SectionLayoutsWriter writer(&theDataManager);
        {
            SectionChangesNotifier inner(&theDataManager);
            // From 1 2 3 4 the first move gives 2 3 4 1 and the second 3 4 1 2, which is the
            // stored order i11, s4, i13, n21 expected below.
            theDataManager.moveItemWithinSection(2, CATEG_USED, 1, INVALID_ID);
            theDataManager.moveItemWithinSection(2, CATEG_USED, 2, INVALID_ID);
            inner.close();
        }
        theDataManager.notifySectionItemChanged(1, CATEG_USED, ITEM_REUSED, 1, INVALID_ID);
        // Not yet written: the writer is open.
        EXPECT_EQ(storedLayout(db(), 2, "layout"), (std::vector<std::string>{"i13", "n21", "i11", "s4"}));
        writer.close();
        EXPECT_EQ(storedLayout(db(), 2, "layout"), (std::vector<std::string>{"i11", "s4", "i13", "n21"}));
        outer.close();
    }
    theDataManager.removeObserver(&recorder);
    // The early notice contents 2/0 comes once for the section and category, and each single
    // change has its own item line. The summaries follow at the end in order of section id,
    // although section 2 changed first; m2 counts the two moved items.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{
                                "contents 2/0", "item 2/0 k3 1>0", "item 2/0 k3 2>0",
                                "contents 1/0", "item 1/0 k1 1>0",
                                // section 1 before section 2
                                "contents 1/0 +0 r1 -0 m0", "contents 2/0 +0 r0 -0 m2"}));
    // No scope is open here, and a change cannot be recorded without one.
    EXPECT_THROW(theDataManager.notifySectionItemChanged(2, CATEG_USED, ITEM_MOVED, 1, 0),
                 Utils::Exceptions::AssertException);
    // A scope is open now, so the exception comes from the arguments: a removed item must not name
    // a successor.
    SectionChangesNotifier scope(&theDataManager);
    EXPECT_THROW(theDataManager.notifySectionItemChanged(2, CATEG_USED, ITEM_REMOVED, 1, 2),
                 Utils::Exceptions::AssertException);
}

// An observer that records a change while the collected ones are delivered.
class EchoingRecorder : public SectionsRecorder {
public:
    // Reacts to the summary alone, since the early notice has no changes, and just once because of
    // echoed. The change it records belongs to section 3, so its summary can be told from the one
    // being delivered.
    void onSectionContentsChanged(int32_t sectionID, SectionCategory categ,
                                  const SectionChanges* changes) override
    {
        SectionsRecorder::onSectionContentsChanged(sectionID, categ, changes);
        if (changes != nullptr && sectionID == 2 && !echoed) {
            echoed = true;
            theDataManager.notifySectionItemChanged(3, CATEG_USED, ITEM_REUSED, 7, INVALID_ID);
        }
    }
    bool echoed = false;
};

TEST_F(Sections, ChangesRecordedDuringDeliveryAreDeliveredAfterwards)
{
    createAlbum();
    EchoingRecorder recorder;
    theDataManager.addObserver(&recorder);
    {
        SectionChangesNotifier scope(&theDataManager);
        theDataManager.notifySectionItemChanged(2, CATEG_USED, ITEM_REUSED, 1, INVALID_ID);
        scope.close();
    }
    theDataManager.removeObserver(&recorder);
    // The change recorded in the middle of close() still gets its summary before close() returns,
    // as the last line of the log.
    EXPECT_EQ(recorder.log.back(), "contents 3/0 +0 r1 -0 m0");
}

TEST_F(Sections, RenameAndNoteLimits)
{
    createAlbum();
    struct Case {
        tstring name;
        bool ok;
    };
    // A name has 1 to 255 characters and no line break. The limits are tried from both sides: 0
    // and 256 are refused, 255 is stored.
    const Case names[] = {{L"", false}, {tstring(256, L'a'), false}, {L"a\nb", false},
                          {tstring(255, L'a'), true}};
    for (const Case& c : names) {
        if (c.ok) {
            theDataManager.setSectionName(2, c.name);
        } else {
            EXPECT_THROW(theDataManager.setSectionName(2, c.name), Utils::Exceptions::AssertException);
            EXPECT_THROW(theDataManager.createSection(c.name, 1, INVALID_ID),
                         Utils::Exceptions::AssertException);
        }
    }
    EXPECT_EQ(theDataManager.getSection(2)->getName(), tstring(255, L'a'));
    // 1000 characters, a line feed and 999 more make 2000, the longest note accepted, as 2001 are
    // refused below. A line feed may appear in a note, a carriage return may not.
    const tstring note = tstring(1000, L'x') + L"\n" + tstring(999, L'y');
    theDataManager.setSectionNote(2, note);
    EXPECT_THROW(theDataManager.setSectionNote(2, L"a\rb"), Utils::Exceptions::AssertException);
    EXPECT_THROW(theDataManager.setSectionNote(2, tstring(2001, L'x')), Utils::Exceptions::AssertException);
    theDataManager.setSectionNote(3, L"");
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Sections WHERE section_id=3 AND note IS NULL"), 1);
    reopen();
    EXPECT_EQ(theDataManager.getSection(2)->getName(), tstring(255, L'a'));
    EXPECT_EQ(theDataManager.getSection(2)->getNote(), note);
}

TEST_F(Sections, CreateMoveAndDeleteSections)
{
    createAlbum();
    SectionsRecorder recorder;
    theDataManager.addObserver(&recorder);
    // Before the image 11 on section 2's page, which is followed by subsection 4.
    const int32_t image11 = theDataManager.getSection(2)->findImageInstance(CATEG_USED, 11);
    Section* created = theDataManager.createSection(L"New", 2, image11);
    const int32_t newID = created->getID();
    EXPECT_EQ(newID, 5);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i13", "n21", "s5", "i11", "s4"}));
    // The order of subsections follows the page: placed before s4, the new section also precedes
    // it among the children of 2.
    EXPECT_EQ(theDataManager.getSection(2)->getSubsections().front()->getID(), 5);

    // Into its own subtree: refused.
    EXPECT_EQ(theDataManager.moveSubsection(2, 1, 4, INVALID_ID), INVALID_ID);
    // Before its own next sibling: the chain stays.
    recorder.log.clear();
    const int32_t s4 = theDataManager.getSection(2)->getSubsectionItem(CATEG_USED, 4);
    const int32_t item5 = theDataManager.getSection(2)->getSubsectionItem(CATEG_USED, 5);
    // Section 5 moves past i11 to stand right before s4. Its item changes place, but the order of
    // the children stays 5, 4, so observers get no subsection notice. The next move to the end
    // turns it into 4, 5 and sends one.
    theDataManager.moveSubsection(5, 2, 2, s4);
    EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "subsection moved 5"), 0);
    theDataManager.moveSubsection(5, 2, 2, INVALID_ID);
    EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "subsection moved 5"), 1);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i13", "n21", "i11", "s4", "s5"}));
    EXPECT_EQ(theDataManager.getSection(2)->getSubsectionItem(CATEG_USED, 5), item5);
    // To another parent.
    const int32_t moved = theDataManager.moveSubsection(4, 2, 3, INVALID_ID);
    EXPECT_NE(moved, INVALID_ID);
    EXPECT_EQ(contentsOf(3, CATEG_USED), (std::vector<std::string>{"s4"}));
    theDataManager.removeObserver(&recorder);
    expectReloadEqual({1, 2, 3, 4, 5});

    // Deleting 3 takes 4 with it, the deepest first.
    recorder.log.clear();
    theDataManager.addObserver(&recorder);
    {
        SectionChangesNotifier scope(&theDataManager);
        theDataManager.deleteSection(3, 1);
        scope.close();
    }
    theDataManager.removeObserver(&recorder);
    EXPECT_FALSE(theDataManager.sectionExists(3));
    EXPECT_FALSE(theDataManager.sectionExists(4));
    EXPECT_EQ(std::find(recorder.log.begin(), recorder.log.end(), "deleted 4")
                  < std::find(recorder.log.begin(), recorder.log.end(), "deleted 3"),
              true);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Sections WHERE section_id IN (3,4)"), 0);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Sections2Sections WHERE sub_section_id IN (3,4)"), 0);
    expectReloadEqual({1, 2, 5});
}

TEST_F(Sections, DeletedItemsComeBackWithTheirIdsAndPlaces)
{
    createAlbum();
    theDataManager.setSectionTitleImage(4, 1, false);
    // The note has no row yet and starts with id 0; addInlineNote puts the new id into the object,
    // and the end of the test reads it from there.
    InlineNote note(0, L"inside");
    theDataManager.addInlineNote(note, 4, CATEG_NOT_USED, INVALID_ID);
    const std::vector<std::string> page = contentsOf(2, CATEG_USED);
    std::vector<int32_t> ids;
    theDataManager.getSection(2)->getItemIDs(CATEG_USED, ids);

    SavedItemsList saved;
    // The note, the image 11 and subsection 4 (with its title and shoebox).
    theDataManager.deleteSectionItems(2, CATEG_USED, {ids[1], ids[2], ids[3]}, saved);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i13"}));
    EXPECT_FALSE(theDataManager.sectionExists(4));
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM InlineNotes"), 0);

    saved.restoreAll();
    EXPECT_EQ(contentsOf(2, CATEG_USED), page);
    std::vector<int32_t> restoredIDs;
    theDataManager.getSection(2)->getItemIDs(CATEG_USED, restoredIDs);
    // restoreAll also gives back the content item ids, so anything that refers to an item by its
    // id finds it again.
    EXPECT_EQ(restoredIDs, ids);
    Section* four = theDataManager.getSection(4);
    EXPECT_EQ(four->getTitleImage().getImageID(), 1);
    EXPECT_EQ(contentsOf(4, CATEG_NOT_USED), (std::vector<std::string>{"n" + std::to_string(note.getNoteID())}));
    expectReloadEqual({2, 4});
    EXPECT_EQ(theDataManager.getSection(4)->getTitleImage().getImageID(), 1);
}

TEST_F(Sections, MovesAndCopiesBetweenSections)
{
    createAlbum();
    // Section 3 shows image 1 in its shoebox already.
    {
        SectionChangesNotifier scope(&theDataManager);
        Image image;
        ASSERT_TRUE(theDataManager.getImage(1, image));
        theDataManager.insertImageInstance(3, CATEG_NOT_USED, image, INVALID_ID, INVALID_ID,
                                           INVALID_ID);
        scope.close();
    }
    SectionsRecorder recorder;
    theDataManager.addObserver(&recorder);
    const int32_t i13 = itemAt(2, CATEG_USED, 0);
    const int32_t n21 = itemAt(2, CATEG_USED, 1);
    const int32_t i11 = itemAt(2, CATEG_USED, 2);
    ChangesLog log;
    // The first argument chooses between moving (false) and copying (true), and the flag before
    // the log allows duplicates. With false, image 1 already being in section 3 means that
    // placement 11 is deleted and the existing one is reported as reused; the log counts one
    // deletion and two moves, and all three as handled.
    theDataManager.moveCopySectionItems(false, 2, CATEG_USED, 3, CATEG_USED, {i13, n21, i11},
                                        INVALID_ID, false, log);
    theDataManager.removeObserver(&recorder);
    // Image 1 (instance 11) is reused in the shoebox, the others moved.
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"s4"}));
    EXPECT_EQ(contentsOf(3, CATEG_USED), (std::vector<std::string>{"i13", "n21"}));
    EXPECT_EQ(log.deletedItems.size(), 1u);
    EXPECT_EQ(log.movedItems.size(), 2u);
    EXPECT_EQ(log.handledItems, (std::vector<int32_t>{i13, n21, i11}));
    EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(), "contents 3/1 +0 r1 -0 m0"),
              recorder.log.end());
    EXPECT_EQ(queryInt(L"SELECT section_id FROM ImageInstances WHERE image_instance_id=13"), 3);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageInstances WHERE image_instance_id=11"), 0);

    // A copy of the page into the shoebox of section 2 with duplicates allowed.
    ChangesLog copyLog;
    // With duplicates allowed the shoebox of 2 grows from i12 and i14 to four entries, the copies
    // of image 3 and of note 21 added.
    theDataManager.moveCopySectionItems(true, 3, CATEG_USED, 2, CATEG_NOT_USED,
                                        {itemAt(3, CATEG_USED, 0), itemAt(3, CATEG_USED, 1)},
                                        INVALID_ID, true, copyLog);
    EXPECT_EQ(copyLog.createdItems.size(), 2u);
    EXPECT_EQ(contentsOf(2, CATEG_NOT_USED).size(), 4u);
    expectReloadEqual({2, 3});

    // Copying a section copies its subtree with new ids.
    const int32_t copyItem = theDataManager.copySection(2, 3, INVALID_ID);
    EXPECT_NE(copyItem, INVALID_ID);
    // Section 4 lies below 2, so a copy of 2 into it would contain itself and is refused.
    EXPECT_EQ(theDataManager.copySection(2, 4, INVALID_ID), INVALID_ID);
    // copySection returns a content item id, so the id of the new section is taken from the last
    // child of 3, where INVALID_ID as successor has put it.
    const int32_t copyID = theDataManager.getSection(3)->getSubsections().back()->getID();
    EXPECT_EQ(theDataManager.getSection(copyID)->getName(), L"Two");
    EXPECT_EQ(contentsOf(copyID, CATEG_USED).size(), 1u);
    EXPECT_EQ(contentsOf(copyID, CATEG_NOT_USED).size(), 4u);
    expectReloadEqual({2, 3, copyID});
}

TEST_F(Sections, ReorderAndInsertionPoints)
{
    createAlbum();
    // Page of 2: i13 n21 i11 s4 -> ids 1 2 3 4.
    EXPECT_EQ(theDataManager.getInsertionPointBeforeSubsections(2, CATEG_USED), 4);
    EXPECT_EQ(theDataManager.getInsertionPointBeforeSubsections(2, CATEG_NOT_USED), INVALID_ID);
    // The successor 1 is itself among the items moved. The result is 3 1 2 4: the moved items
    // stand in the order given, before item 2, the next one that stays.
    theDataManager.reorderSectionItems(2, CATEG_USED, {3, 1}, 1);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i11", "i13", "n21", "s4"}));
    EXPECT_EQ(storedLayout(db(), 2, "layout"), (std::vector<std::string>{"i11", "i13", "n21", "s4"}));
    // The last argument is no image id: image 1 belongs to item 3, yet 1 is returned, and image 4
    // is in the shoebox, yet INVALID_ID comes back.
    EXPECT_EQ(theDataManager.getImageInstanceItem(2, CATEG_USED, 1), 1);
    EXPECT_EQ(theDataManager.getImageInstanceItem(2, CATEG_NOT_USED, 4), INVALID_ID);
    DataManager::ImgInstInfo info = theDataManager.chooseImageInstance(2, 1, false);
    EXPECT_EQ(info.imageInstanceID, 12);
    EXPECT_EQ(info.categ, CATEG_NOT_USED);
}

TEST_F(Sections, NotesAndTitleImages)
{
    createAlbum();
    InlineNote note(0, L"x");
    note.setNoteID(21);
    // An empty text is accepted and stored as NULL; 10001 characters and a carriage return are
    // refused further down.
    note.setText(L"");
    theDataManager.updateInlineNote(note);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM InlineNotes WHERE note_id=21 AND text IS NULL"), 1);
    note.setText(tstring(10001, L'a'));
    EXPECT_THROW(theDataManager.updateInlineNote(note), Utils::Exceptions::AssertException);
    InlineNote bad(0, L"a\rb");
    EXPECT_THROW(theDataManager.addInlineNote(bad, 2, CATEG_USED, INVALID_ID),
                 Utils::Exceptions::AssertException);

    SectionsRecorder recorder;
    theDataManager.addObserver(&recorder);
    const int32_t title = theDataManager.setSectionTitleImage(3, 2, true);
    // Setting the same title again returns the same number as before and tells observers nothing,
    // so the log still has one line.
    EXPECT_EQ(theDataManager.setSectionTitleImage(3, 2, true), title);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"changed 3"}));
    theDataManager.setSectionTitleImage(3, INVALID_ID, true);
    EXPECT_EQ(recorder.log.size(), 3u);
    theDataManager.removeObserver(&recorder);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageInstances WHERE section_id=3"), 0);
    {
        // The scope is open so that the exception can be put down to the invalid item id and not
        // to a lack of scope.
        SectionChangesNotifier scope(&theDataManager);
        EXPECT_THROW(theDataManager.deleteImageInstance(3, CATEG_USED, INVALID_ID),
                     Utils::Exceptions::AssertException);
    }
    theDataManager.setDefaultTitleImage(2, false);
    // The default title is image 3, from i13 at the head of the page.
    EXPECT_EQ(theDataManager.getSection(2)->getTitleImage().getImageID(), 3);
    reopen();
    EXPECT_EQ(theDataManager.getSection(2)->getTitleImage().getImageID(), 3);
    // The title's placement does not turn up on the page after the reload, although a load adds
    // other placements that no order names to the end of it.
    EXPECT_EQ(contentsOf(2, CATEG_USED).size(), 4u);
}

TEST_F(Sections, AFailedWriteLeavesMemoryEqualToTheFile)
{
    createAlbum();
    // The triggers make single statements fail inside the database, the first for deleting a note,
    // the second for giving a placement another section.
    exec("CREATE TRIGGER no_note_delete BEFORE DELETE ON InlineNotes "
         "BEGIN SELECT RAISE(ABORT, 'injected'); END;"
         "CREATE TRIGGER no_moves BEFORE UPDATE OF section_id ON ImageInstances "
         "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    const auto page = contentsOf(2, CATEG_USED);
    SavedItemsList saved;
    // Item 2 is the note 21. Nothing was deleted, so nothing may be left in saved that could be
    // restored a second time.
    EXPECT_ANY_THROW(theDataManager.deleteSectionItems(2, CATEG_USED, {2}, saved));
    EXPECT_TRUE(saved.empty());
    ChangesLog log;
    EXPECT_ANY_THROW(theDataManager.moveCopySectionItems(false, 2, CATEG_USED, 3, CATEG_USED, {1},
                                                         INVALID_ID, false, log));
    EXPECT_EQ(contentsOf(2, CATEG_USED), page);
    EXPECT_TRUE(contentsOf(3, CATEG_USED).empty());
    exec("DROP TRIGGER no_note_delete; DROP TRIGGER no_moves;");
    expectReloadEqual({2, 3});
}

// A step whose order cannot be stored fails as a whole: neither its rows
// nor memory change.
TEST_F(Sections, AStepThatCannotStoreItsOrderChangesNothing)
{
    createAlbum();
    theDataManager.getSection(3)->getContents(CATEG_USED);
    // Refuses each update of a stored order. The rows of an operation are fine in themselves, so
    // the failure comes with the order, and the rest of the operation must not survive it.
    exec("CREATE TRIGGER no_layouts BEFORE UPDATE OF layout,layout_unused ON Sections "
         "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    Image image1;
    ASSERT_TRUE(theDataManager.getImage(1, image1));
    struct Case {
        const char* what;
        std::function<void()> operation;
    };
    // Wraps the steps that are run inside a notifier scope opened by the caller; the other
    // operations are called without one. When a step throws, close() is not reached and the scope
    // ends with its destructor.
    auto inScope = [](std::function<void()> step) {
        return [step] {
            SectionChangesNotifier scope(&theDataManager);
            step();
            scope.close();
        };
    };
    // Numbers such as 1 and 3 are content item ids. In section 2, 1 is i13, 2 is n21, 3 is i11 and
    // 4 is s4. In section 1 item 1 stands for section 2, so moving section 3 before it would
    // really change the order.
    const Case cases[] = {
        {"note", [] { InlineNote note(0, L"text"); theDataManager.addInlineNote(note, 2, CATEG_USED, 1); }},
        {"section", [] { theDataManager.createSection(L"New", 1, INVALID_ID); }},
        {"subsection to another parent", [] { theDataManager.moveSubsection(4, 2, 3, INVALID_ID); }},
        {"subsection within its parent", [] { theDataManager.moveSubsection(3, 1, 1, 1); }},
        {"image", [&] { theDataManager.addImageToSection(3, CATEG_USED, Image(image1), INVALID_ID); }},
        {"item within a section", inScope([] { theDataManager.moveItemWithinSection(2, CATEG_USED, 3, 1); })},
        {"image deleted", inScope([] { theDataManager.deleteImageInstance(2, CATEG_USED, 1); })},
        {"image moved", inScope([] { theDataManager.moveImageInstance(2, CATEG_USED, 1, 3, CATEG_USED, INVALID_ID, INVALID_ID); })},
        {"image to the shoebox", inScope([] { theDataManager.moveImageInstance(2, CATEG_USED, 3, 2, CATEG_NOT_USED, INVALID_ID, INVALID_ID); })},
        {"note moved", inScope([] { theDataManager.moveInlineNote(2, CATEG_USED, 2, 3, CATEG_NOT_USED, INVALID_ID, INVALID_ID); })},
        {"note deleted", inScope([] { theDataManager.deleteInlineNote(2, CATEG_USED, 2); })},
        {"section deleted", inScope([] { theDataManager.deleteSection(4, 2); })},
    };
    // Taken once, before the first case. As every case must leave both texts unchanged, each one
    // starts from the same album, and a change that slips through shows in the cases after it as
    // well.
    const std::string memory = treeInMemory();
    const std::string rows = albumRows();
    for (const Case& c : cases) {
        EXPECT_ANY_THROW(c.operation()) << c.what;
        EXPECT_EQ(treeInMemory(), memory) << c.what;
        EXPECT_EQ(albumRows(), rows) << c.what;
    }
    exec("DROP TRIGGER no_layouts;");
    expectReloadEqual({1, 2, 3, 4});
}

// Positions and ids that clash with the album are refused before anything
// is written.
TEST_F(Sections, ClashingPositionsAndIdsChangeNothing)
{
    createAlbum();
    theDataManager.getSection(3)->getContents(CATEG_USED);
    auto inScope = [](std::function<void()> step) {
        return [step] {
            SectionChangesNotifier scope(&theDataManager);
            step();
            scope.close();
        };
    };
    // Two kinds of clash are tried. Item 99 exists nowhere, so it cannot be a successor. Content
    // item ids are shared by the page and the shoebox of a section, so in section 2 neither can 5
    // be given to a new item on the page nor 1 to one in the shoebox.
    struct Case {
        const char* what;
        std::function<void()> operation;
    };
    // Section 2: page 1..4, shoebox 5 and 6.
    const Case cases[] = {
        {"subsection before an item its new parent lacks",
         [] { theDataManager.moveSubsection(4, 2, 1, 99); }},
        {"subsection under a content item id its new parent uses",
         [] { theDataManager.moveSubsection(4, 2, 1, INVALID_ID, 2); }},
        {"subsection within its parent before a missing item",
         [] { theDataManager.moveSubsection(4, 2, 2, 99); }},
        {"section under a content item id the shoebox uses",
         [] { theDataManager.createSection(L"New", 2, INVALID_ID, INVALID_ID, 5); }},
        {"note under a used content item id",
         [] { InlineNote note(0, L"x"); theDataManager.addInlineNote(note, 2, CATEG_NOT_USED, INVALID_ID, INVALID_ID, 1); }},
        {"image moved under a used content item id",
         inScope([] { theDataManager.moveImageInstance(2, CATEG_USED, 1, 2, CATEG_NOT_USED, INVALID_ID, 5); })},
        {"item moved before a missing one",
         inScope([] { theDataManager.moveItemWithinSection(2, CATEG_USED, 1, 99); })},
    };
    const std::string memory = treeInMemory();
    const std::string rows = albumRows();
    for (const Case& c : cases) {
        // An AssertException in particular is expected: the call is turned down by a check, not by
        // an error of the database.
        EXPECT_THROW(c.operation(), Utils::Exceptions::AssertException) << c.what;
        EXPECT_EQ(treeInMemory(), memory) << c.what;
        EXPECT_EQ(albumRows(), rows) << c.what;
    }
}

// Counts the writes of stored orders per section.
TEST_F(Sections, EachScopeWritesEachChangedOrderOnce)
{
    createAlbum();
    // SQLite runs these triggers whenever the column is set in an update, even to an unchanged
    // value, so a needless second write is counted too. Page and shoebox have a trigger each.
    exec("CREATE TABLE layout_writes (section_id INTEGER, col TEXT);"
         "CREATE TRIGGER count_page AFTER UPDATE OF layout ON Sections "
         "BEGIN INSERT INTO layout_writes VALUES (NEW.section_id, 'page'); END;"
         "CREATE TRIGGER count_shoebox AFTER UPDATE OF layout_unused ON Sections "
         "BEGIN INSERT INTO layout_writes VALUES (NEW.section_id, 'shoebox'); END;");
    // Returns section, list and count for each order written and empties the table, so each check
    // sees the writes since the previous one.
    auto writes = [&] {
        std::string out;
        for (const auto& row : Testing::queryRows(
                 db(), L"SELECT section_id,col,count(*) FROM layout_writes GROUP BY 1,2 ORDER BY 1,2"))
            out += Utils::toUtf8(row[0] + L" " + row[1] + L" " + row[2]) + "; ";
        exec("DELETE FROM layout_writes;");
        return out;
    };
    // Three items of the page of 2 to the page of 3, one image to the shoebox of 2.
    ChangesLog log;
    theDataManager.moveCopySectionItems(false, 2, CATEG_USED, 3, CATEG_USED, {1, 2, 3}, INVALID_ID,
                                        false, log);
    // Three items moved, yet each of the two pages is written once; a write per item would show as
    // 3.
    EXPECT_EQ(writes(), "2 page 1; 3 page 1; ");
    // The page of 3 was empty, so the moved items got the ids 1, 2 and 3 there. Placing 3 and 2
    // before 1 gives i11, n21, i13.
    theDataManager.reorderSectionItems(3, CATEG_USED, {3, 2}, 1);
    EXPECT_EQ(writes(), "3 page 1; ");
    EXPECT_EQ(contentsOf(3, CATEG_USED), (std::vector<std::string>{"i11", "n21", "i13"}));
    // A single step outside any layouts scope writes at once, once.
    InlineNote note(0, L"n");
    theDataManager.addInlineNote(note, 2, CATEG_NOT_USED, INVALID_ID);
    EXPECT_EQ(writes(), "2 shoebox 1; ");
    expectReloadEqual({2, 3});
}

TEST_F(Sections, AWholeSubtreeComesBackExactly)
{
    createAlbum();
    theDataManager.setSectionNote(2, L"line one\nline two");
    theDataManager.setSectionTitleImage(2, 4, false);
    theDataManager.setSectionTitleImage(4, 1, false);
    // This makes three levels, 2 above 4 above the new section, with titles on two of them and a
    // note in the deepest shoebox.
    const int32_t fiveID = theDataManager.createSection(L"Five", 4, INVALID_ID)->getID();
    InlineNote note(0, L"deep");
    theDataManager.addInlineNote(note, fiveID, CATEG_NOT_USED, INVALID_ID);
    // Reorder so that content item ids no longer follow the page order.
    theDataManager.reorderSectionItems(2, CATEG_USED, {3}, 1);
    const std::string before = treeInMemory();

    SavedItemsList saved;
    // In the root, section 2 is an item like any other; deleting that item deletes the section
    // with its subtree.
    const int32_t placeholder = theDataManager.getSection(1)->getSubsectionItem(CATEG_USED, 2);
    theDataManager.deleteSectionItems(1, CATEG_USED, {placeholder}, saved);
    EXPECT_FALSE(theDataManager.sectionExists(2));
    EXPECT_FALSE(theDataManager.sectionExists(fiveID));
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageInstances"), 0);
    // The saved section holds its page last-first, each to go back at the end.
    const auto& section2 = dynamic_cast<const SavedSection&>(saved.at(0));
    ASSERT_EQ(section2.usedItems.size(), 4u);
    // Entry 0 is item 4, the last of the page 3 1 2 4, and entry 3 is item 3, the first. Entry 0
    // has no successor.
    EXPECT_EQ(section2.usedItems.at(0).getContentItemID(), 4);
    EXPECT_EQ(section2.usedItems.at(3).getContentItemID(), 3);
    EXPECT_EQ(section2.usedItems.at(0).getSuccessorItemID(), INVALID_ID);

    saved.restoreAll();
    EXPECT_EQ(treeInMemory(), before);
    reopen();
    // Content item ids are handed out anew by a load; everything else stays.
    std::vector<int32_t> ids;
    theDataManager.getSectionTree(1, ids);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(theDataManager.getSection(2)->getNote(), L"line one\nline two");
    EXPECT_EQ(theDataManager.getSection(2)->getTitleImage().getImageID(), 4);
    EXPECT_EQ(theDataManager.getSection(4)->getTitleImage().getImageID(), 1);
    EXPECT_EQ(contentsOf(2, CATEG_USED), (std::vector<std::string>{"i11", "i13", "n21", "s4"}));
    EXPECT_EQ(contentsOf(fiveID, CATEG_NOT_USED),
              (std::vector<std::string>{"n" + std::to_string(note.getNoteID())}));
}

TEST_F(Sections, ImagesACommandDependsOn)
{
    createAlbum();
    theDataManager.setSectionTitleImage(4, 3, false);
    // Page of 2: i13 (image 3), n21, i11 (image 1), s4; shoebox: i12, i14.
    struct Case {
        const char* what;
        int32_t sectionID;
        SectionCategory categ;
        std::vector<int32_t> ids;
        bool recursive;
        std::set<int32_t> expected;
    };
    // An item contributes its own image and that of the item after it. Item 2 is a note before
    // i11, giving image 1; item 1 is i13 before a note, giving image 3; item 6 is last, giving
    // image 4. A subsection adds images only when asked to go into its subtree, and then page and
    // shoebox both count.
    const Case cases[] = {
        {"a note followed by an image", 2, CATEG_USED, {2}, false, {1}},
        {"an image and its successor, a note", 2, CATEG_USED, {1}, false, {3}},
        {"the end of the list", 2, CATEG_NOT_USED, {6}, false, {4}},
        {"a subsection, flat", 2, CATEG_USED, {4}, false, {}},
        {"a subsection, with its subtree", 1, CATEG_USED, {1}, true, {1, 2, 3, 4}},
        {"no item", 2, CATEG_USED, {INVALID_ID}, true, {}},
    };
    for (const Case& c : cases) {
        IDSet set;
        set.addImagesOfItems(c.sectionID, c.categ, c.ids, c.recursive);
        EXPECT_EQ(std::set<int32_t>(set.begin(), set.end()), c.expected) << c.what;
    }
    IDSet set;
    // Unlike the call above, this one looks at the item alone: the note 2 adds nothing although an
    // image follows it.
    set.addImageOfItem(2, CATEG_USED, INVALID_ID);
    set.addImageOfItem(2, CATEG_USED, 2);
    EXPECT_TRUE(set.empty());
    set.addImageOfItem(2, CATEG_NOT_USED, 5);
    EXPECT_EQ(std::set<int32_t>(set.begin(), set.end()), std::set<int32_t>{2});
    // POSITION_UNSPECIFIED names no item and is refused, where INVALID_ID is simply passed over.
    EXPECT_THROW(set.addImageOfItem(2, CATEG_USED, DataManager::POSITION_UNSPECIFIED),
                 Utils::Exceptions::AssertException);
}

TEST_F(Sections, SortedOrderKeepsNotesBesideTheirImages)
{
    createDatabase();
    // Image 1 "b.png" (active file, modified 2000, 50 bytes, created 300),
    // image 2 "a.jpg" (no active file, 300 bytes, created 100), image 3
    // "C.tif" (modified 1000, 10 bytes, creation unknown).
    editFile("PRAGMA foreign_keys=OFF;"
             "INSERT INTO Medias VALUES (1, 'A1B2C3D4-0000-0000-0000-000000000001', '/media/usb/',"
             " 2, 'USB', 7, 'USB', 'Disk', '', 0);"
             "INSERT INTO Images VALUES (1, 300, NULL, NULL, NULL, 0, 1, 'old.png', NULL),"
             " (2, 100, NULL, NULL, NULL, 0, NULL, 'a.jpg', NULL),"
             " (3, 0, NULL, NULL, NULL, 0, 3, 'C.tif', NULL);"
             "INSERT INTO Revisions VALUES (1, 1, 0, 0, 0, NULL, 0, 0, 1, 1, 50, zeroblob(20)),"
             " (2, 2, 0, 0, 0, NULL, 0, 0, 1, 1, 300, zeroblob(20)),"
             " (3, 3, 0, 0, 0, NULL, 0, 0, 1, 1, 10, zeroblob(20));"
             "INSERT INTO Files VALUES (1, 1, 1, 'pictures/b.png', 2000, 2000),"
             " (3, 3, 1, 'pictures/C.tif', 1000, 1000);"
             "INSERT INTO Sections (section_id,name) VALUES (2,'Two'),(5,'Five');"
             "INSERT INTO Sections2Sections VALUES (1,2,NULL),(2,5,NULL);"
             "INSERT INTO ImageInstances VALUES (31,1,2),(32,2,2),(33,3,2);"
             "INSERT INTO InlineNotes VALUES (40,2,'about b'),(41,2,'the end');"
             "UPDATE Sections SET layout="
          + layoutLiteral({{40, 1}, {31, 0}, {32, 0}, {5, 2}, {33, 0}, {41, 1}})
          + " WHERE section_id=2;");
    theDataManager.init(1);
    auto sorted = [](int32_t key, bool ascending) {
        std::vector<int32_t> ids;
        theDataManager.getSortedSectionItems(2, CATEG_USED, key, ascending, ids);
        std::vector<std::string> out;
        for (int32_t id : ids) {
            const SectionContentItem* item = theDataManager.getSection(2)->getItem(CATEG_USED, id);
            out.push_back(std::string(1, "ins"[item->getItemType()])
                          + std::to_string(item->getNativeID()));
        }
        return out;
    };
    struct Case {
        int32_t key;
        bool ascending;
        std::vector<std::string> expected;
    };
    // A note travels with the image after it, so n40 stays before i31. n41 has no image after it
    // and follows the images, and the subsection comes last. By name the order a.jpg, b.png, C.tif
    // ignores case and uses the active file, not old.png. By size it is 10, 50, 300. An unknown
    // creation date counts as the latest: i33 is last ascending and first descending. i32, which
    // has no active file, is last by modification date.
    const Case cases[] = {
        {Sorter::SORT_FILENAME, true, {"i32", "n40", "i31", "i33", "n41", "s5"}},
        {Sorter::SORT_FILENAME, false, {"i33", "n40", "i31", "i32", "n41", "s5"}},
        {Sorter::SORT_FILE_TYPE, true, {"i32", "n40", "i31", "i33", "n41", "s5"}},
        {Sorter::SORT_FILE_SIZE, true, {"i33", "n40", "i31", "i32", "n41", "s5"}},
        {Sorter::SORT_DATE_MODIFIED, true, {"i33", "n40", "i31", "i32", "n41", "s5"}},
        {Sorter::SORT_DATE_CREATED, false, {"i33", "n40", "i31", "i32", "n41", "s5"}},
        {Sorter::SORT_DATE_CREATED, true, {"i32", "n40", "i31", "i33", "n41", "s5"}},
    };
    const std::vector<std::string> page = contentsOf(2, CATEG_USED);
    for (const Case& c : cases)
        EXPECT_EQ(sorted(c.key, c.ascending), c.expected) << c.key << " " << c.ascending;
    // Sorting only reads; the page changes when the order is applied.
    EXPECT_EQ(contentsOf(2, CATEG_USED), page);
    std::vector<int32_t> ids;
    theDataManager.getSortedSectionItems(2, CATEG_USED, Sorter::SORT_FILE_SIZE, false, ids);
    // All items are passed with INVALID_ID as successor, so the whole page is laid out anew in the
    // sorted order.
    theDataManager.reorderSectionItems(2, CATEG_USED, ids, INVALID_ID);
    EXPECT_EQ(contentsOf(2, CATEG_USED),
              (std::vector<std::string>{"i32", "n40", "i31", "i33", "n41", "s5"}));
    expectReloadEqual({2});
}

} // namespace

// A page large enough to be looked up through its index: every change keeps
// each item findable where it is, and the page reads back as it stands.
TEST_F(Sections, ALargePageKeepsEveryItemFindableThroughItsChanges)
{
    createAlbum();
    const int32_t sectionID = 3;
    std::vector<int32_t> noteItems;
    {
        SectionChangesNotifier scope(&theDataManager);
        for (int n = 0; n < 400; ++n) {
            InlineNote note(0, L"note " + std::to_wstring(n));
            noteItems.push_back(theDataManager.addInlineNote(note, sectionID, CATEG_USED, INVALID_ID));
        }
        scope.close();
    }
    // Looks at each item from three sides: by its id, by the successor reported for it, which is
    // INVALID_ID for the last, and for notes by the category found from the note id. An index that
    // lags behind a change of the list would fail here.
    auto expectFindable = [&] {
        Section* section = theDataManager.getSection(sectionID);
        for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
            std::vector<int32_t> ids;
            section->getItemIDs(categ, ids);
            for (size_t n = 0; n < ids.size(); ++n) {
                SectionContentItem* item = section->getItem(categ, ids[n]);
                ASSERT_NE(item, nullptr);
                EXPECT_EQ(item->getContentItemID(), ids[n]);
                EXPECT_EQ(section->getSuccessorItemID(categ, ids[n]),
                          n + 1 < ids.size() ? ids[n + 1] : INVALID_ID);
                if (item->getItemType() == SectionContentItem::INLINE_NOTE) {
                    EXPECT_EQ(section->getNoteCategory(item->getNativeID()), categ);
                }
            }
        }
    };
    expectFindable();
    {
        // Every fifth note to the shoebox, the last ten to the front, every
        // seventh deleted.
        SectionChangesNotifier scope(&theDataManager);
        ChangesLog log;
        std::vector<int32_t> toShoebox;
        // Positions 0, 5, up to 395 make 80 notes, which leaves 320 on the page.
        for (size_t n = 0; n < noteItems.size(); n += 5)
            toShoebox.push_back(noteItems[n]);
        theDataManager.moveCopySectionItems(false, sectionID, CATEG_USED, sectionID, CATEG_NOT_USED, toShoebox,
                                            INVALID_ID, true, log);
        std::vector<int32_t> page;
        theDataManager.getSection(sectionID)->getItemIDs(CATEG_USED, page);
        // The last ten are put before the present first item. The list is read again afterwards,
        // because page still holds the old order.
        theDataManager.reorderSectionItems(sectionID, CATEG_USED,
                                           std::vector<int32_t>(page.end() - 10, page.end()), page.front());
        theDataManager.getSection(sectionID)->getItemIDs(CATEG_USED, page);
        std::vector<int32_t> doomed;
        // Positions 0, 7, up to 315 are 46 items, so 274 notes remain on the page, while the
        // shoebox keeps its 80.
        for (size_t n = 0; n < page.size(); n += 7)
            doomed.push_back(page[n]);
        SavedItemsList saved;
        theDataManager.deleteSectionItems(sectionID, CATEG_USED, doomed, saved);
        scope.close();
    }
    expectFindable();
    EXPECT_EQ(contentsOf(sectionID, CATEG_NOT_USED).size(), 80u);
    expectReloadEqual({sectionID});
}
