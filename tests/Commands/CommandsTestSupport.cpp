/*
 * Builds the album the command tests run on, supplies commands with scripted answers, and turns
 * the album's state into text so that two states can be compared as strings. A test executes a
 * command through the manager, and what the command asks the view to show ends up as lines in the
 * view's call list. The snapshot reads the tables of the catalogue as well as the images and
 * sections in memory, and fails the test where an image's searched data and its row disagree.
 * Order matters in the fixture: rows are written before the data manager is initialized, and the
 * view is detached before it is destroyed.
 */
#include "CommandsTestSupport.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/ImagesTable.h"
#include "Platform/Database/UnicodeLike.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Utils/Exceptions.h"

namespace Testing {

using namespace Data;

namespace {

std::string idsText(const IDSet& ids)
{
    std::string out;
    for (int32_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

// Keeps the order of the vector, so a selection is recorded in the order it was passed. An empty
// list gives an empty text, which shows up as "n[]" in a recorded call.
std::string idsText(const std::vector<int32_t>& ids)
{
    std::string out;
    for (int32_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

} // namespace

void RecordingView::showSection(int32_t sectionID, SectionCategory categ)
{
    calls.push_back("show " + std::to_string(sectionID) + "/" + std::to_string(categ));
}

// Images 11 and 12 on the page give "update 0 i[11,12] n[] s[]". The suffix " title" appears only
// when the title is to be selected, so a test comparing the whole line checks that flag too.
void RecordingView::updateItems(SectionCategory categ, const IDSet& imageInstanceIDs,
                                const IDSet& noteIDs, const IDSet& subsectionIDs, bool selectTitle)
{
    calls.push_back("update " + std::to_string(categ) + " i[" + idsText(imageInstanceIDs) + "] n["
                    + idsText(noteIDs) + "] s[" + idsText(subsectionIDs) + "]"
                    + (selectTitle ? " title" : ""));
}

void RecordingView::selectItems(SectionCategory categ, const std::vector<int32_t>& itemIDs)
{
    calls.push_back("select " + std::to_string(categ) + " [" + idsText(itemIDs) + "]");
}

void RecordingView::refreshTag(int32_t tagID)
{
    calls.push_back("tag " + std::to_string(tagID));
}

// The journal entry is written first, so a run that then throws or returns false is still
// recorded. The hook also runs before the throw, so a command can cause side effects and fail
// afterwards.
bool ScriptedCmd::execute(bool firstTime)
{
    if (journal != nullptr)
        journal->push_back(label + (firstTime ? ".execute" : ".redo"));
    if (duringExecute)
        duringExecute();
    if (throwOnExecute)
        throw Utils::Exceptions::SLException(L"scripted failure");
    return executeResult;
}

bool ScriptedCmd::undo()
{
    if (journal != nullptr)
        journal->push_back(label + ".undo");
    if (duringUndo)
        duringUndo();
    if (throwOnUndo)
        throw Utils::Exceptions::SLException(L"scripted failure");
    return undoResult;
}

void ScriptedCmd::showResult(bool afterExecute)
{
    if (whileShowingResult)
        whileShowingResult(afterExecute);
}

// Mode 1 accepts a merge only with append true and mode 2 only with append false; a refusal leaves
// the label list and the size untouched.
bool ScriptedCmd::merge(const Commands::CommandPtr& other, bool append)
{
    if (mergeMode == 0 || append != (mergeMode == 1))
        return false;
    auto* cmd = dynamic_cast<ScriptedCmd*>(other.get());
    merged.push_back(cmd->label);
    // Merging a command of size 100 into another of 100 gives 150, which differs from both the old
    // size and the plain sum, so a test can tell whether the new size is taken into account.
    size += cmd->size / 2;
    return true;
}

std::shared_ptr<ScriptedCmd> scripted(const std::string& name, std::vector<std::string>* journal,
                                      uint64_t size, bool imageMode)
{
    return std::make_shared<ScriptedCmd>(name, journal, size, imageMode);
}

std::vector<std::string> labels(const Commands::CommandsManager::Stack& stack)
{
    std::vector<std::string> out;
    for (const Commands::CommandPtr& cmd : stack) {
        auto* scriptedCmd = dynamic_cast<ScriptedCmd*>(cmd.get());
        // Commands that are not scripted have no label and are listed under their display name
        // instead.
        out.push_back(scriptedCmd != nullptr ? scriptedCmd->label : Utils::toUtf8(cmd->getName()));
    }
    return out;
}

std::vector<std::string> contentsOf(int32_t sectionID, SectionCategory categ)
{
    std::vector<std::string> out;
    Section* section = theDataManager.getSection(sectionID);
    const Section::Contents& contents = section->getContents(categ);
    // The contents are held by reference, so the locker has to live until the loop below has
    // finished.
    SectionLocker locker(*section);
    // The item type is used as an index into "ins": 0 gives i, 1 gives n and 2 gives s, so image
    // instance 13 becomes "i13". A new item type would need a letter here.
    for (const SectionContentItem* item : contents)
        out.push_back(std::string(1, "ins"[item->getItemType()])
                      + std::to_string(item->getNativeID()));
    return out;
}

void CommandsTest::SetUp()
{
    AlbumDatabaseTest::SetUp();
    createDatabase();
    std::string sql;
    // Description and note are left out and so stay NULL, which is why the snapshot wraps them in
    // ifnull before comparing them with the strings in memory.
    for (int i = 1; i <= 6; ++i)
        sql += "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
               " VALUES (" + std::to_string(i) + ",0,0,'img" + std::to_string(i) + ".jpg');";
    sql += "INSERT INTO Sections (section_id,name) VALUES (2,'Two'),(3,'Three'),(4,'Four');"
           "INSERT INTO Sections2Sections VALUES (1,2,3),(1,3,NULL),(2,4,NULL);"
           "INSERT INTO ImageInstances VALUES (11,1,2),(12,2,2),(13,3,2),(14,4,2),(15,5,3),"
           "(16,6,3);"
           "INSERT INTO InlineNotes VALUES (21,2,'a note');"
           "UPDATE Sections SET layout="
           "X'0D0000000000000015000000010000000B000000000000000400000002000000', layout_unused=X'0C000000000000000E00000000000000'"
           " WHERE section_id=2;"
           "UPDATE Sections SET layout=X'0F000000000000001000000000000000' WHERE section_id=3;";
    editFile(sql);
    // Initialization comes after the inserts so that the album in memory starts out matching the
    // rows just written.
    theDataManager.init(1);
    manager.startObserving();
    Commands::Command::setMainController(&view);
}

void CommandsTest::TearDown()
{
    manager.clearCommands(true);
    manager.stopObserving();
    // The controller pointer is shared by all commands while the view belongs to this fixture, so
    // it would dangle in the next test if it were kept.
    Commands::Command::setMainController(nullptr);
    AlbumDatabaseTest::TearDown();
}

std::string CommandsTest::snapshot()
{
    std::string out;
    // The ORDER BY clauses make equal states give equal text whatever order the rows are stored
    // in, and hex turns the layout blobs into printable text. A table that a new command changes
    // has to be added here, or its undo goes unchecked.
    const char* queries[] = {
        "SELECT section_id, name, note, title_image_id, hex(layout), hex(layout_unused)"
        " FROM Sections ORDER BY section_id",
        "SELECT * FROM Sections2Sections ORDER BY section_id, sub_section_id",
        "SELECT * FROM ImageInstances ORDER BY image_instance_id",
        "SELECT * FROM InlineNotes ORDER BY note_id",
        "SELECT tag_id, parent_tag_id, [order], name FROM Tags ORDER BY tag_id",
        "SELECT image_id, tag_id FROM ImageTags ORDER BY image_id, tag_id",
        "SELECT image_id, time_created, description, note FROM Images ORDER BY image_id",
    };
    for (const char* sql : queries) {
        for (const auto& row : queryRows(db(), Utils::fromUtf8(sql))) {
            for (const tstring& field : row)
                out += Utils::toUtf8(field) + "|";
            out += "\n";
        }
        out += "--\n";
    }
    // What the search reads of each image in memory is the row as the file
    // holds it, after every change, undo and redo.
    for (const auto& row : queryRows(db(), L"SELECT image_id, time_created, ifnull(description, ''), "
                                           L"ifnull(note, ''), last_filename FROM Images")) {
        const int32_t imageID = std::stoi(Utils::toUtf8(row.at(0)));
        Image searched;
        if (!theImagesTable.getSearchedImage(imageID, searched)) {
            ADD_FAILURE() << "image " << imageID << " is not searched";
            continue;
        }
        const std::string inMemory = std::to_string(searched.timeCreated) + "|"
                                   + Utils::toUtf8(searched.description) + "|"
                                   + Utils::toUtf8(searched.note) + "|"
                                   + Utils::toUtf8(searched.lastFilename);
        std::string inFile = Utils::toUtf8(row.at(1));
        for (size_t column = 2; column < 5; ++column)
            inFile += "|" + Utils::toUtf8(row.at(column));
        EXPECT_EQ(inMemory, inFile) << "image " << imageID;
        // Searched text 0, 1 and 2 are the description, note and file name, matching columns 2, 3
        // and 4 of the row. Each must equal the case-folded form of the stored text.
        for (int which = 0; which < 3; ++which) {
            std::string folded;
            Platform::Database::foldCaseToUtf8(Utils::toUtf8(row.at(size_t(which) + 2)), folded);
            EXPECT_EQ(theImagesTable.getSearchedText(imageID, which), folded) << "image " << imageID;
        }
    }
    std::vector<int32_t> tree;
    theDataManager.getSectionTree(theDataManager.getRootSectionID(), tree);
    for (int32_t id : tree) {
        Section* section = theDataManager.getSection(id);
        out += std::to_string(id) + " " + Utils::toUtf8(section->getName()) + " ["
             + Utils::toUtf8(section->getNote()) + "] title "
             + std::to_string(section->getTitleImage().imageInstanceID) + ":";
        for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
            std::vector<int32_t> ids;
            section->getContents(categ);
            section->getItemIDs(categ, ids);
            const std::vector<std::string> items = contentsOf(id, categ);
            // Pairs the content item ids with the item texts by index, which relies on both lists
            // coming in the same order. Recording the ids as well means an undo that restores an
            // item under a new id is noticed.
            for (size_t i = 0; i < ids.size(); ++i)
                out += " " + std::to_string(ids[i]) + "=" + items[i];
            out += " |";
        }
        out += "\n";
    }
    return out;
}

int32_t CommandsTest::itemAt(int32_t sectionID, SectionCategory categ, size_t index)
{
    std::vector<int32_t> ids;
    theDataManager.getSection(sectionID)->getItemIDs(categ, ids);
    return ids.at(index);
}

// Leaves the command applied, since the last step is a redo; a caller that needs the original
// album must undo once more. The ASSERT checks end this function only, so the calling test goes on
// after a failure here.
void CommandsTest::checkUndoRedo(const Commands::CommandPtr& cmd)
{
    const std::string before = snapshot();
    ASSERT_TRUE(manager.execute(cmd));
    const std::string after = snapshot();
    // Without this check a command that changes nothing would pass every comparison below.
    ASSERT_NE(after, before);
    manager.undo();
    EXPECT_EQ(snapshot(), before);
    manager.redo();
    EXPECT_EQ(snapshot(), after);
    manager.undo();
    EXPECT_EQ(snapshot(), before);
    manager.redo();
    EXPECT_EQ(snapshot(), after);
}

} // namespace Testing
