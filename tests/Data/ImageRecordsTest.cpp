// The image, revision and file records and the file and revision tables,
// checked against the rows of a real catalogue file.
#include "Data/FilesManager.h"
#include "Data/IdIndex.h"
#include "Data/IdTable.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "ImageStoreSupport.h"
#include "Images/EditRecord.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"

#include "Utils/FileUtils.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace {

using namespace Data;
using Testing::ImageNoticeRecorder;
using Testing::ImageStoreTest;
using Utils::Exceptions::AssertException;

// A file deleted as the catalogue does it: the row first, then memory.
void deleteFileRowThenMemory(int32_t fileID)
{
    // The record is copied out before the row goes, because removeFile wants the whole record and
    // not only the id. If deleteFileRow throws, removeFile is not reached, so a refused deletion
    // leaves the file in memory. FileChangesKeepMemoryEqualToTheTable relies on that.
    RevisionFile deleted;
    theFilesManager.getFile(fileID, deleted);
    theFilesManager.deleteFileRow(fileID);
    theFilesManager.removeFile(deleted);
}

// Tests change single fields of the result where they need other values. All signature bytes are
// equal, so fileSize and sigByte together settle which contents the revision stands for. The date
// fits in 32 bits, which is why the serialization test can expect a zero high half.
Revision makeRevision(int32_t revisionID, int32_t imageID, int32_t fileSize, uint8_t sigByte)
{
    Revision revision;
    revision.revisionID = revisionID;
    revision.imageID = imageID;
    revision.modCreator = 1;
    revision.modType = 1;
    revision.modVersion = 0x10000;
    revision.isHeavy = true;
    revision.date = 1700000000;
    revision.width = 800;
    revision.height = 600;
    revision.fileSize = fileSize;
    revision.fileSig.fill(sigByte);
    return revision;
}

// Reads the row straight from the database and not through theRevisionsManager, so a comparison
// with it shows what was really written and not what memory holds.
Revision storedRevision(Utils::DB::Connection& db, int32_t revisionID)
{
    Utils::DB::Recordset recSet;
    recSet.open(db, Utils::formatted(L"SELECT * FROM Revisions WHERE revision_id=%d", revisionID));
    EXPECT_FALSE(recSet.isEOF());
    Revision revision;
    revision.readRow(recSet);
    return revision;
}

// Compared field by field so that a failure names the field that differs. The parameters are
// compared as byte vectors, which checks length and contents in one step; two empty buffers count
// as equal.
void expectSameRevision(const Revision& a, const Revision& b)
{
    EXPECT_EQ(a.revisionID, b.revisionID);
    EXPECT_EQ(a.imageID, b.imageID);
    EXPECT_EQ(a.modCreator, b.modCreator);
    EXPECT_EQ(a.modType, b.modType);
    EXPECT_EQ(a.modVersion, b.modVersion);
    EXPECT_EQ(std::vector<uint8_t>(a.modParams.data(), a.modParams.data() + a.modParams.length()),
              std::vector<uint8_t>(b.modParams.data(), b.modParams.data() + b.modParams.length()));
    EXPECT_EQ(a.isHeavy, b.isHeavy);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.fileSize, b.fileSize);
    EXPECT_EQ(a.fileSig, b.fileSig);
}

// The ids keep the order of the list, so comparing the result with a literal vector checks the
// order as well as the membership.
std::vector<int32_t> idsOf(const std::vector<Revision>& revisions)
{
    std::vector<int32_t> ids;
    for (const Revision& r : revisions)
        ids.push_back(r.revisionID);
    return ids;
}

std::vector<int32_t> idsOf(const std::vector<RevisionFile>& files)
{
    std::vector<int32_t> ids;
    for (const RevisionFile& f : files)
        ids.push_back(f.fileID);
    return ids;
}

class ImageRecords : public ImageStoreTest {
protected:
    // Every Files row is in the table as stored, and the table holds no
    // other of the ids 1..20.
    void expectFilesEqualTheTable()
    {
        Utils::DB::Recordset recSet;
        recSet.open(db(), L"SELECT * FROM Files");
        std::set<int32_t> rows;
        // This pass goes from the table to memory: a row that memory lacks makes getFile throw,
        // and one that differs in a field fails the comparison.
        for (; !recSet.isEOF(); recSet.moveNext()) {
            RevisionFile stored;
            stored.readRow(recSet);
            rows.insert(stored.fileID);
            RevisionFile inMemory;
            theFilesManager.getFile(stored.fileID, inMemory);
            EXPECT_EQ(inMemory, stored);
        }
        // The pass above cannot notice a file that stayed in memory after its row was deleted;
        // this one does. Tests that use this helper should keep their file ids within the range,
        // since a leftover with id 21 would go unnoticed.
        for (int32_t id = 1; id <= 20; ++id)
            EXPECT_EQ(theFilesManager.fileExists(id), rows.count(id) != 0) << id;
    }
};

// -- records --------------------------------------------------------------

TEST_F(ImageRecords, RevisionsAndFilesRoundTripThroughTheirRows)
{
    start();
    Revision withParams = makeRevision(10, 1, 4321, 0xAB);
    withParams.modType = 4;
    withParams.isHeavy = false;
    withParams.date = 4102444800; // beyond 32 bits of seconds
    const uint8_t params[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    withParams.modParams.resize(sizeof params);
    std::memcpy(withParams.modParams.data(), params, sizeof params);
    // The opposite case to the one above: no parameters, size 0 and a signature of zeros must come
    // back from the row just as well.
    const Revision withoutParams = makeRevision(11, 1, 0, 0);
    // The cast gives both list elements the type const Revision*. Without it the first would be
    // Revision* and the second const Revision*, and the type of the braced list could not be
    // deduced.
    for (const Revision* revision : {static_cast<const Revision*>(&withParams), &withoutParams}) {
        revision->insertRow();
        expectSameRevision(storedRevision(db(), revision->revisionID), *revision);
    }
    // Absent parameters are stored as NULL. The comparison above looks only at the bytes read
    // back, so it could not tell NULL from an empty blob.
    EXPECT_EQ(queryInt(L"SELECT mod_params IS NULL FROM Revisions WHERE revision_id=11"), 1);

    RevisionFile file;
    file.fileID = 10;
    file.revisionID = 10;
    file.mediaID = 2;
    // The path has letters outside ASCII and a space, so the round trip also covers the conversion
    // between wide text and the text stored in the database.
    file.path = L"été/Ärger 1.jpg";
    file.timeModified = 4102444800;
    // One hour (3600 seconds) after timeModified, so the two time columns cannot be exchanged
    // unnoticed. Both values are too large for 32 bits.
    file.fixedTimestamp = 4102448400;
    file.insertRow();
    Utils::DB::Recordset recSet;
    recSet.open(db(), L"SELECT * FROM Files WHERE file_id=10");
    RevisionFile stored;
    stored.readRow(recSet);
    EXPECT_EQ(stored, file);
    // The full path is the root of medium 2 followed directly by the stored relative path; nothing
    // is put between the two here.
    EXPECT_EQ(file.getFullPath(), Utils::pathFromText(Utils::fromUtf8(rootB()) + L"été/Ärger 1.jpg"));

    // Records without an id are refused by an assertion before they can become rows. This differs
    // from an id that is already taken, which the database itself refuses with a COMException.
    EXPECT_THROW(makeRevision(INVALID_ID, 1, 1, 1).insertRow(), AssertException);
    EXPECT_THROW(RevisionFile().insertRow(), AssertException);
    EXPECT_THROW(RevisionFile().getFullPath(), AssertException);
    EXPECT_FALSE(RevisionFile().isConnected());
}

TEST(RevisionRecord, SerializesLittleEndianWithItsParameters)
{
    // The four bytes of this id all differ, so a wrong byte order would show at offset 8.
    Revision revision = makeRevision(0x01020304, 7, 99, 0x5A);
    // Three bytes, an odd length on purpose: the fields behind the parameters then start at 32 + 3
    // = 35, which proves that no padding is put in to align them.
    revision.modParams.resize(3);
    revision.modParams.data()[0] = 0xE1;
    revision.modParams.data()[1] = 0xE2;
    revision.modParams.data()[2] = 0xE3;
    Utils::Buffer buffer;
    revision.serializeTo(buffer);
    ASSERT_EQ(buffer.length(), Revision::SERIALIZED_FIXED_SIZE + 3);
    const uint8_t* p = buffer.data();
    // The highest byte is widened to uint32_t before the shift, because as an int a value of 0x80
    // or more would be shifted into the sign bit.
    auto get32 = [&](size_t at) { return uint32_t(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24); };
    EXPECT_EQ(get32(0), 0x00010000u);
    // The second word is the length of the whole record, parameters included, and so equals the
    // buffer's length.
    EXPECT_EQ(get32(4), Revision::SERIALIZED_FIXED_SIZE + 3);
    EXPECT_EQ(get32(8), 0x01020304u);
    EXPECT_EQ(get32(12), 7u);
    EXPECT_EQ(get32(28), 3u);
    EXPECT_EQ(p[32], 0xE1);
    EXPECT_EQ(p[34], 0xE3);
    EXPECT_EQ(p[35], 1); // heavy
    // The date takes eight bytes, from 36 to 43, low half first. The width follows at 44 and the
    // signature begins at 56.
    EXPECT_EQ(get32(36), 1700000000u);
    EXPECT_EQ(get32(40), 0u); // high half of the date
    EXPECT_EQ(get32(44), 800u);
    EXPECT_EQ(get32(56), 0x5A5A5A5Au);

    Revision bare;
    // The same buffer is used again, still holding the longer record. The length check below
    // therefore also shows that serializeTo replaces the contents and does not append to them.
    bare.serializeTo(buffer);
    EXPECT_EQ(buffer.length(), Revision::SERIALIZED_FIXED_SIZE);
}

TEST(ImageRecord, ComparesWithoutMetadataAndEstimatesItsMemory)
{
    Image a;
    // The estimate counts the capacity of three strings, not their length. Even an empty string
    // can have a capacity above zero, so the test asks the library for it and does not assume a
    // number.
    EXPECT_EQ(a.getMemorySize(), int32_t(124 + 3 * tstring().capacity() + 1));
    a.imageID = 5;
    a.tags.addID(100);
    Image b = a;
    // Even empty input marks the extended metadata as present. That makes a and b differ in this
    // one respect, which the comparison must ignore.
    b.extendedMetadata.deserialize({});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.hasExtendedMetadata());
    EXPECT_TRUE(b.hasExtendedMetadata());
    b.tags.addID(101);
    EXPECT_FALSE(a == b);
    // Makes the two equal again, so that the description alone is responsible for the next
    // difference.
    b = a;
    b.description = std::wstring(300, L'x');
    EXPECT_FALSE(a == b);
    // Only a lower bound can be given, since a string may reserve more room than its 300
    // characters need.
    EXPECT_GE(b.getMemorySize(), 124 + 300 + 1);
}

TEST(RevisionRecord, DescriptionsNameTheEdit)
{
    struct Case {
        int32_t creator;
        int32_t type;
        std::vector<uint8_t> params;
        tstring expected;
    };
    // A parameter block that type 4 accepts, in contrast to the two bytes in the table below,
    // which do not load.
    const std::vector<uint8_t> brightness = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {1, Images::EditRecord::TYPE_FIRST_REVISION, {}, L"Original Image"},
        {1, Images::EditRecord::TYPE_EXTERNAL_EDITOR, {}, L"External Editor"},
        {1, 4, {1, 2}, L"unknown"},       // parameters that do not load
        {2, 1, {}, L"unknown"},           // another creator
        {1, 99, {}, L"unknown"},          // no such command
    };
    for (const Case& c : cases) {
        Revision revision;
        revision.modCreator = c.creator;
        revision.modType = c.type;
        revision.modVersion = 0x10000;
        if (!c.params.empty()) {
            revision.modParams.resize(c.params.size());
            std::memcpy(revision.modParams.data(), c.params.data(), c.params.size());
        }
        // A revision that cannot be described gets the text "unknown" and no exception, so a list
        // of revisions can still be shown when one of them has odd parameters.
        EXPECT_EQ(revision.getDescription(), c.expected) << c.creator << "/" << c.type;
    }
    Revision edit;
    edit.modCreator = 1;
    edit.modType = 4;
    edit.modVersion = 0x10000;
    edit.modParams.resize(brightness.size());
    std::memcpy(edit.modParams.data(), brightness.data(), brightness.size());
    // The exact wording is left open: the test only demands a text that is neither empty nor the
    // fallback, so descriptions may be reworded without touching it.
    EXPECT_NE(edit.getDescription(), L"unknown");
    EXPECT_FALSE(edit.getDescription().empty());
}

TEST_F(ImageRecords, ActiveFileNamesComeFromTheFilesTable)
{
    start();
    Image image;
    ASSERT_TRUE(theDataManager.getImage(1, image));
    EXPECT_EQ(image.getActiveFile().fileID, 1);
    EXPECT_EQ(image.getFileName(), L"one.jpg");
    EXPECT_EQ(image.getCurrentRevision().revisionID, 1);
    // Choosing an active file also copies its name, without the folder, into lastFilename: file 3
    // is stored as photos/two.jpg and leaves two.jpg.
    image.setActiveFile(3);
    EXPECT_EQ(image.lastFilename, L"two.jpg");
    // Clearing the active file must not clear the name. lastFilename keeps two.jpg, and
    // getFileName falls back to it, so an image without a file still has a name.
    image.setActiveFile(INVALID_ID);
    EXPECT_EQ(image.getActiveFile(), RevisionFile::NO_FILE);
    EXPECT_EQ(image.lastFilename, L"two.jpg");
    EXPECT_EQ(image.getFileName(), L"two.jpg");
}

// -- the files table ---------------------------------------------------------

TEST_F(ImageRecords, FilesAreFoundByIdRevisionAndPath)
{
    start();
    struct Case {
        int32_t mediaID;
        const wchar_t* path;
        int32_t expected;
    };
    // Files 1 and 2 share a path and differ only in their medium, so the medium has to be part of
    // the lookup. The third case is normalised first: the dot is dropped, extra/.. cancels out,
    // and photos/one.jpg remains, which is file 1.
    const Case cases[] = {
        {1, L"photos/one.jpg", 1},
        {2, L"photos/one.jpg", 2},
        {1, L"photos/./extra/../one.jpg", 1},
        {1, L"photos//two.jpg", 3},
        {1, L"Photos/One.jpg", INVALID_ID}, // names are case-sensitive here
        {1, L"photos/none.jpg", INVALID_ID},
        {2, L"photos/two.jpg", INVALID_ID},
        {3, L"photos/one.jpg", INVALID_ID},
        {1, L"", INVALID_ID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(theFilesManager.findFile(c.mediaID, c.path), c.expected) << c.mediaID << c.path;
    // A walk asks by folder and name, in UTF-8: the same answers.
    for (const Case& c : cases) {
        const std::string path = Utils::toUtf8(c.path);
        // The folder keeps its trailing slash: photos//two.jpg is split into photos// and two.jpg.
        // A path without a slash gives an empty folder, and the empty path gives an empty folder
        // and an empty name.
        const std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        EXPECT_EQ(theFilesManager.findFileInFolder(c.mediaID, folder, path.substr(folder.size())), c.expected)
            << c.mediaID << c.path;
    }

    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(1, files);
    EXPECT_EQ(idsOf(files), (std::vector<int32_t>{1, 2}));
    // A revision without files is no error. The vector still holds files 1 and 2 from the call
    // before, so the check also shows that getRevisionFiles empties its output first.
    theFilesManager.getRevisionFiles(99, files);
    EXPECT_TRUE(files.empty());

    RevisionFile file;
    // INVALID_ID is a legal question and yields NO_FILE, while a real-looking id that is not in
    // the table throws. Callers can thus pass on an unset id without testing it first.
    theFilesManager.getFile(INVALID_ID, file);
    EXPECT_EQ(file, RevisionFile::NO_FILE);
    EXPECT_THROW(theFilesManager.getFile(99, file), AssertException);
    EXPECT_EQ(FilesManager::hashPath(L""), 0u);
    // Paths already in normal form are hashed as they stand: every other
    // spelling must still meet them.
    const std::pair<const wchar_t*, const wchar_t*> sameFiles[] = {
        {L"a/./b.jpg", L"a/b.jpg"},  {L"./a/b.jpg", L"a/b.jpg"},  {L"a//b.jpg", L"a/b.jpg"},
        {L"a/b/", L"a/b"},           {L"a/c/../b.jpg", L"a/b.jpg"}, {L"été/./b.jpg", L"été/b.jpg"},
    };
    // Equal hashes are needed here, not just desirable: a spelling that hashed differently would
    // miss the stored file in a lookup by hash.
    for (const auto& [spelling, normal] : sameFiles)
        EXPECT_EQ(FilesManager::hashPath(spelling), FilesManager::hashPath(normal)) << spelling;
}

TEST_F(ImageRecords, PathsBeyondAsciiComeBackAsStoredAndAreFound)
{
    // In the row of file 4 the revision, medium and both times are all different numbers, so a
    // column read into the wrong field is caught by the checks below.
    start("INSERT INTO Files VALUES (4, 2, 1, 'Été/😀 ça.jpg', 5, 6);"
          "INSERT INTO Files VALUES (5, 2, 2, '東京/夜.jpg', 7, 8);");
    RevisionFile file;
    theFilesManager.getFile(4, file);
    // This character lies outside the basic plane: it takes four bytes in UTF-8, and two units
    // where wchar_t has 16 bits. It tests more of the conversion than the accented letters do.
    EXPECT_EQ(file.path, L"Été/\U0001F600 ça.jpg");
    EXPECT_EQ(file.revisionID, 2);
    EXPECT_EQ(file.mediaID, 1);
    EXPECT_EQ(file.timeModified, 5);
    EXPECT_EQ(file.fixedTimestamp, 6);
    EXPECT_EQ(theFilesManager.findFile(1, L"Été/./\U0001F600 ça.jpg"), 4);
    EXPECT_EQ(theFilesManager.findFile(2, L"東京/夜.jpg"), 5);
    EXPECT_EQ(theFilesManager.findFile(1, L"東京/夜.jpg"), INVALID_ID);
    EXPECT_EQ(theFilesManager.findFileInFolder(1, "Été/./", "😀 ça.jpg"), 4);
    EXPECT_EQ(theFilesManager.findFileInFolder(2, "東京/", "夜.jpg"), 5);
    int32_t revisionID = 0, mediaID = 0;
    int64_t fixedTimestamp = 0;
    // The stamp carries the fixed timestamp, 8, and not the modification time, 7, which stands
    // next to it in the row.
    theFilesManager.getFileStamp(5, revisionID, mediaID, fixedTimestamp);
    EXPECT_EQ(revisionID, 2);
    EXPECT_EQ(mediaID, 2);
    EXPECT_EQ(fixedTimestamp, 8);
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(2, files);
    std::vector<tstring> visited;
    // Visiting and copying out are two ways to the same list, so they must agree in number, order
    // and contents. The loop below also holds both against getFile.
    theFilesManager.visitRevisionFiles(2, [&](const RevisionFile& f) { visited.push_back(f.path); });
    ASSERT_EQ(visited.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        RevisionFile byID;
        theFilesManager.getFile(files[i].fileID, byID);
        EXPECT_EQ(files[i], byID);
        EXPECT_EQ(visited[i], byID.path);
    }
}

TEST_F(ImageRecords, TwoFilesWithOneNormalisedPathAreAFault)
{
    // In normal form this path is photos/two.jpg, which file 3 already has on medium 1. Loading
    // accepts the pair; the fault is reported only when a lookup meets both.
    start("INSERT INTO Files VALUES (4, 2, 1, 'photos/x/../two.jpg', 1, 1);");
    // Asked by path, and by folder and name (the stored spelling is not
    // in normal form, the question is).
    for (const std::function<void()>& ask : std::vector<std::function<void()>>{
             [] { theFilesManager.findFile(1, L"photos/two.jpg"); },
             [] { theFilesManager.findFileInFolder(1, "photos/", "two.jpg"); }}) {
        // A plain EXPECT_THROW would accept any assertion, so the exception is caught by hand to
        // check that its message names this very fault.
        try {
            ask();
            ADD_FAILURE() << "no fault reported";
        } catch (const AssertException& e) {
            EXPECT_EQ(e.getMessage(), L"Multiple Files in the database have the same path!");
        }
    }
}

TEST_F(ImageRecords, FileChangesKeepMemoryEqualToTheTable)
{
    start();
    ImageNoticeRecorder recorder;
    RevisionFile file;
    file.fileID = 7;
    file.revisionID = 2;
    file.mediaID = 1;
    file.path = L"photos/two-copy.jpg";
    file.timeModified = file.fixedTimestamp = 300;
    // The row first, then memory.
    auto addFile = [](const RevisionFile& added) {
        added.insertRow();
        theFilesManager.enterFile(added);
    };
    addFile(file);
    EXPECT_EQ(recorder.added, (std::vector<int32_t>{7}));
    EXPECT_EQ(theFilesManager.findFile(1, L"photos/two-copy.jpg"), 7);
    expectFilesEqualTheTable();

    // A row the database refuses (its id is taken) leaves memory as it was.
    RevisionFile clash = file;
    clash.path = L"photos/clash.jpg";
    EXPECT_THROW(addFile(clash), Utils::Exceptions::COMException);
    EXPECT_EQ(theFilesManager.findFile(1, L"photos/clash.jpg"), INVALID_ID);
    EXPECT_EQ(recorder.added.size(), 1u);
    expectFilesEqualTheTable();

    // The flag of a removal tells whether the file is still on the disk.
    std::filesystem::create_directories(dir / "disk-a" / "photos");
    // Only file 3 gets a real file on the disk. File 7, photos/two-copy.jpg, has none, so the two
    // removals below must report different flags.
    std::ofstream(dir / "disk-a" / "photos" / "two.jpg") << "bytes";
    deleteFileRowThenMemory(7);
    deleteFileRowThenMemory(3);
    // This has to be an ASSERT, because the lines that follow index into the list.
    ASSERT_EQ(recorder.removed.size(), 2u);
    EXPECT_EQ(recorder.removed[0].fileID, 7);
    EXPECT_FALSE(recorder.removed[0].exists);
    EXPECT_EQ(recorder.removed[1].path, dir / "disk-a" / "photos" / "two.jpg");
    EXPECT_TRUE(recorder.removed[1].exists);
    expectFilesEqualTheTable();

    // A row already gone: refused, memory untouched.
    exec("DELETE FROM Files WHERE file_id=2;");
    EXPECT_THROW(deleteFileRowThenMemory(2), AssertException);
    EXPECT_TRUE(theFilesManager.fileExists(2));
    // Revision 1 has files 1 and 2. Both leave memory, even file 2, whose row is already gone, and
    // the lookup by path must forget them as well.
    theFilesManager.removeRevisionFiles(1);
    EXPECT_FALSE(theFilesManager.fileExists(1));
    EXPECT_FALSE(theFilesManager.fileExists(2));
    EXPECT_EQ(theFilesManager.findFile(2, L"photos/one.jpg"), INVALID_ID);
}

// -- the revisions table -----------------------------------------------------

// A revision's files come by id after a load and in the order entered
// after that, through removals at either end and in the middle.
TEST_F(ImageRecords, ARevisionsFilesKeepTheirOrderThroughChanges)
{
    // The rows go in as 9 and then 5, so the order 5, 9 after the load cannot come from the order
    // of insertion. File 9 becomes the active file of image 1 because it outlives the removals
    // below, while file 1 does not.
    start("INSERT INTO Files VALUES (9, 1, 2, 'photos/nine.jpg', 100, 100);"
          "INSERT INTO Files VALUES (5, 1, 1, 'photos/five.jpg', 100, 100);"
          "UPDATE Images SET active_file_id=9 WHERE image_id=1;");
    // Asks in both ways, by copying and by visiting, and checks that they agree before it returns
    // the ids. Each call below therefore tests both.
    auto filesOf = [](int32_t revisionID) {
        std::vector<RevisionFile> files;
        theFilesManager.getRevisionFiles(revisionID, files);
        std::vector<int32_t> visited;
        const size_t count = theFilesManager.visitRevisionFiles(
            revisionID, [&](const RevisionFile& file) { visited.push_back(file.fileID); });
        EXPECT_EQ(count, visited.size());
        EXPECT_EQ(idsOf(files), visited);
        return visited;
    };
    auto add = [](int32_t fileID, int32_t revisionID, const wchar_t* path) {
        RevisionFile file;
        file.fileID = fileID;
        file.revisionID = revisionID;
        file.mediaID = 1;
        file.path = path;
        file.timeModified = file.fixedTimestamp = 400;
        file.insertRow();
        theFilesManager.enterFile(file);
    };
    EXPECT_EQ(filesOf(1), (std::vector<int32_t>{1, 2, 5, 9}));
    // Id 4 would belong between 2 and 5, but a file entered after the load goes to the end: 1, 2,
    // 5, 9, 4.
    add(4, 1, L"photos/four.jpg");
    add(12, 2, L"photos/twelve.jpg");
    EXPECT_EQ(filesOf(1), (std::vector<int32_t>{1, 2, 5, 9, 4}));
    EXPECT_EQ(filesOf(2), (std::vector<int32_t>{3, 12}));
    // Takes one from the middle (5), then the first (1), then the last (4), which leaves 2, 9. The
    // next file entered must again land at the end, giving 2, 9, 6.
    for (int32_t id : {5, 1, 4})
        deleteFileRowThenMemory(id);
    EXPECT_EQ(filesOf(1), (std::vector<int32_t>{2, 9}));
    add(6, 1, L"photos/six.jpg");
    EXPECT_EQ(filesOf(1), (std::vector<int32_t>{2, 9, 6}));
    EXPECT_EQ(theFilesManager.findFile(1, L"photos/six.jpg"), 6);
    EXPECT_EQ(theFilesManager.findFile(1, L"photos/five.jpg"), INVALID_ID);
    expectFilesEqualTheTable();

    // Shutting down and starting again rebuilds memory from the tables. The order of entry is not
    // stored, so the list 2, 9, 6 comes back sorted by id as 2, 6, 9.
    theDataManager.shutdown();
    theDataManager.init(1);
    EXPECT_EQ(filesOf(1), (std::vector<int32_t>{2, 6, 9}));
    EXPECT_EQ(filesOf(2), (std::vector<int32_t>{3, 12}));
    expectFilesEqualTheTable();
}

TEST_F(ImageRecords, RevisionListsStayInIdOrder)
{
    start();
    // 7 is entered after 9 and must still be placed before it. Unlike a revision's files, an
    // image's revisions stay sorted by id at any time, and the one with the highest id is the
    // current one.
    for (int32_t id : {5, 9, 7}) {
        const Revision revision = makeRevision(id, 1, 100 + id, uint8_t(id));
        revision.insertRow();
        theRevisionsManager.enterRevision(revision);
    }
    std::vector<Revision> revisions;
    theRevisionsManager.getImageRevisions(1, revisions);
    EXPECT_EQ(idsOf(revisions), (std::vector<int32_t>{1, 5, 7, 9}));
    EXPECT_EQ(theRevisionsManager.getCurrentRevisionID(1), 9);
    EXPECT_EQ(theRevisionsManager.getImageOfRevision(7), 1);
    expectSameRevision(storedRevision(db(), 7), revisions[2]);

    // The same id again is refused, by the table and by memory.
    EXPECT_THROW(makeRevision(9, 1, 1, 1).insertRow(), Utils::Exceptions::COMException);
    // Memory checks for itself and does not rely on the table having refused the id before.
    EXPECT_THROW(theRevisionsManager.enterRevision(makeRevision(9, 1, 1, 1)), AssertException);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Revisions WHERE image_id=1"), 4);

    // Index 3 is revision 9, the current one. Once it is removed, the next highest id, 7, has to
    // take its place.
    theRevisionsManager.removeRevision(revisions[3]);
    EXPECT_EQ(theRevisionsManager.getCurrentRevisionID(1), 7);
    theRevisionsManager.getImageRevisions(1, revisions);
    EXPECT_EQ(idsOf(revisions), (std::vector<int32_t>{1, 5, 7}));

    // An image that is not known is an error here and throws, whereas getRevisionFiles answers an
    // unknown revision with an empty list.
    EXPECT_THROW(theRevisionsManager.getImageRevisions(42, revisions), AssertException);
    EXPECT_THROW(theRevisionsManager.getCurrentRevisionID(42), AssertException);
    Revision none;
    EXPECT_THROW(theRevisionsManager.getRevision(42, none), AssertException);
}

TEST_F(ImageRecords, RevisionsAreFoundBySizeAndSignature)
{
    start();
    Revision::Signature seeded;
    for (int i = 0; i < 20; ++i)
        seeded[i] = uint8_t(i + 1);
    std::vector<Revision> found;
    theRevisionsManager.findRevisionsBySignature(1234, seeded, found);
    EXPECT_EQ(idsOf(found), (std::vector<int32_t>{1}));
    // The signature is right and the size is off by one. Both have to match, so nothing may be
    // found.
    theRevisionsManager.findRevisionsBySignature(1235, seeded, found);
    EXPECT_TRUE(found.empty());
    // Size 0 never matches, not even revisions stored with size 0.
    theRevisionsManager.findRevisionsBySignature(0, Revision::Signature{}, found);
    EXPECT_TRUE(found.empty());

    // An update re-indexes: the old signature goes, the new one comes.
    Revision changed;
    theRevisionsManager.getRevision(1, changed);
    changed.fileSize = 555;
    changed.fileSig.fill(0xEE);
    changed.width = 1024;
    // The row is written first and memory follows, the same order as for files.
    // enterUpdatedRevision finds the revision by its id, which must therefore stay unchanged.
    changed.updateFileInfo();
    theRevisionsManager.enterUpdatedRevision(changed);
    theRevisionsManager.findRevisionsBySignature(1234, seeded, found);
    EXPECT_TRUE(found.empty());
    theRevisionsManager.findRevisionsBySignature(555, changed.fileSig, found);
    EXPECT_EQ(idsOf(found), (std::vector<int32_t>{1}));
    expectSameRevision(storedRevision(db(), 1), changed);

    // An update of a revision the table does not hold changes nothing.
    EXPECT_THROW(theRevisionsManager.enterUpdatedRevision(makeRevision(77, 1, 1, 1)), AssertException);

    // The indexes survive a restart as they were written.
    theDataManager.shutdown();
    theDataManager.init(1);
    theRevisionsManager.findRevisionsBySignature(555, changed.fileSig, found);
    ASSERT_EQ(idsOf(found), (std::vector<int32_t>{1}));
    // The width shows that the whole record was read back from the row, not just the size and
    // signature used to find it.
    EXPECT_EQ(found[0].width, 1024);
}

// Revisions of equal contents come out by image, then by revision, after a
// load, and in the order entered after that; a signature sharing its first
// bytes with another, or a size of its own, never mixes in. A size's
// signatures follow every entry and removal.
TEST_F(ImageRecords, RevisionsOfOneContentsKeepTheirOrderThroughChanges)
{
    // Forty hex digits make the 20 bytes of a signature, each 0xAA. The second string differs from
    // it in the last byte only, 0x0B, so an index that compared just the leading bytes would mix
    // the two.
    const std::string a(40, 'A');
    const std::string nearA = std::string(38, 'A') + "0B";
    std::string rows;
    for (int image = 3; image <= 6; ++image)
        rows += "INSERT INTO Images VALUES (" + std::to_string(image)
                + ", 3000, NULL, NULL, NULL, 0, NULL, 'x.jpg', NULL);";
    // id, image, params, size, signature
    const std::vector<std::tuple<int, int, std::string, int, std::string>> revisions = {
        {10, 5, "NULL", 900, a}, {11, 3, "NULL", 900, a},      {12, 4, "NULL", 900, a},
        {13, 3, "NULL", 900, nearA}, {14, 6, "NULL", 901, a}, {15, 6, "X'0102'", 900, a},
    };
    for (const auto& [id, image, params, size, sig] : revisions)
        rows += "INSERT INTO Revisions VALUES (" + std::to_string(id) + ", " + std::to_string(image)
                + ", 1, 1, 65536, " + params + ", 0, 700, 10, 10, " + std::to_string(size) + ", X'"
                + sig + "');";
    start(rows);
    Revision::Signature sigA;
    sigA.fill(0xAA);
    Revision::Signature sigNearA = sigA;
    sigNearA[19] = 0x0B;
    auto found = [](int32_t size, const Revision::Signature& sig) {
        std::vector<Revision> revisions;
        theRevisionsManager.findRevisionsBySignature(size, sig, revisions);
        return idsOf(revisions);
    };
    // Uses findImageRevisions, which gives an empty list for an image that has no revisions left;
    // the check on image 6 further down depends on that.
    auto ofImage = [](int32_t image) {
        std::vector<Revision> revisions;
        theRevisionsManager.findImageRevisions(image, revisions);
        return idsOf(revisions);
    };
    // The signatures of a size's revisions, each told by its last byte
    // (0xAA: A, 0x0B: near A), one for each revision, sorted.
    auto ofSize = [](uint64_t size) {
        std::vector<int> lastBytes;
        for (const Revision::Signature& sig : theRevisionsManager.signaturesOfSize(size))
            lastBytes.push_back(sig[19]);
        std::sort(lastBytes.begin(), lastBytes.end());
        return lastBytes;
    };
    // Five revisions have size 900: four with signature A and revision 13 with the near one. Equal
    // signatures are listed once per revision and not merged.
    EXPECT_EQ(ofSize(900), (std::vector<int>{0x0B, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(ofSize(901), (std::vector<int>{0xAA}));
    EXPECT_TRUE(ofSize(902).empty());
    EXPECT_TRUE(ofSize(0).empty());
    EXPECT_EQ(found(900, sigA), (std::vector<int32_t>{11, 12, 10, 15}));
    EXPECT_EQ(found(900, sigNearA), (std::vector<int32_t>{13}));
    EXPECT_EQ(found(901, sigA), (std::vector<int32_t>{14}));
    EXPECT_EQ(ofImage(3), (std::vector<int32_t>{11, 13}));
    EXPECT_EQ(ofImage(6), (std::vector<int32_t>{14, 15}));
    Revision withParams;
    theRevisionsManager.getRevision(15, withParams);
    EXPECT_EQ(std::vector<uint8_t>(withParams.modParams.data(), withParams.modParams.data() + withParams.modParams.length()),
              (std::vector<uint8_t>{1, 2}));
    // The same object is used again on purpose. Revision 14 has no parameters, so the two bytes
    // left from revision 15 must be cleared.
    theRevisionsManager.getRevision(14, withParams);
    EXPECT_TRUE(withParams.modParams.empty());

    // Out of the middle, off the end, then a newcomer goes last.
    Revision revision;
    for (int32_t id : {12, 15}) {
        theRevisionsManager.getRevision(id, revision);
        theRevisionsManager.removeRevision(revision);
    }
    EXPECT_EQ(found(900, sigA), (std::vector<int32_t>{11, 10}));
    EXPECT_EQ(ofSize(900), (std::vector<int>{0x0B, 0xAA, 0xAA}));
    EXPECT_EQ(ofImage(6), (std::vector<int32_t>{14}));
    // Its image is 4, which by image order would put it between 11 (image 3) and 10 (image 5).
    // Entered after the load it goes last: 11, 10, 20.
    Revision newcomer = makeRevision(20, 4, 900, 0xAA);
    newcomer.modParams.resize(1);
    newcomer.modParams.data()[0] = 9;
    newcomer.insertRow();
    theRevisionsManager.enterRevision(newcomer);
    EXPECT_EQ(found(900, sigA), (std::vector<int32_t>{11, 10, 20}));
    theRevisionsManager.getRevision(20, revision);
    expectSameRevision(revision, newcomer);
    // Off the front; the revision of its own size was the last of it.
    for (int32_t id : {11, 14}) {
        theRevisionsManager.getRevision(id, revision);
        theRevisionsManager.removeRevision(revision);
    }
    EXPECT_EQ(found(900, sigA), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(found(900, sigNearA), (std::vector<int32_t>{13}));
    // Revision 14 was the only one of size 901, so the size itself must be forgotten, while size
    // 900 still has 13, 10 and 20.
    EXPECT_FALSE(theRevisionsManager.hasRevisionOfSize(901));
    EXPECT_TRUE(theRevisionsManager.hasRevisionOfSize(900));
    EXPECT_TRUE(ofSize(901).empty());
    EXPECT_EQ(ofSize(900), (std::vector<int>{0x0B, 0xAA, 0xAA}));
    EXPECT_EQ(ofImage(3), (std::vector<int32_t>{13}));
    EXPECT_TRUE(ofImage(6).empty());
    EXPECT_THROW(theRevisionsManager.getRevision(11, revision), AssertException);

    // Read again, equal contents come by image once more.
    exec("DELETE FROM Revisions WHERE revision_id IN (11, 12, 14, 15);");
    theDataManager.shutdown();
    theDataManager.init(1);
    EXPECT_EQ(found(900, sigA), (std::vector<int32_t>{20, 10}));
    EXPECT_EQ(ofSize(900), (std::vector<int>{0x0B, 0xAA, 0xAA}));
    theRevisionsManager.getRevision(20, revision);
    expectSameRevision(revision, newcomer);
}

// The id-sorted table under many removals (which compact it), entries
// taken back and ids entered out of order.
TEST(IdTable, FindsEveryLiveRecordThroughRemovalsAndOutOfOrderEntries)
{
    IdTable<std::string> table;
    for (int32_t id = 1; id <= 300; ++id)
        table.set(id * 2, std::to_string(id * 2));
    // The ids are the even numbers from 2 to 600. Two of three are removed, which leaves the 100
    // multiples of 6.
    for (int32_t id = 1; id <= 300; ++id) {
        if (id % 3 != 0) {
            EXPECT_TRUE(table.erase(id * 2));
        }
    }
    // Erasing reports whether something was there: 2 was removed just now and 3 was never entered,
    // so both give false.
    EXPECT_FALSE(table.erase(2));
    EXPECT_FALSE(table.erase(3));
    EXPECT_EQ(table.size(), 100u);
    // Id 4 comes back after its removal, 7 and 1 are new in the middle and at the front, and 601
    // is new at the end. Id 6 is still live and only gets a new value, so the size grows by four
    // to 104.
    table.set(4, "back");
    table.set(7, "between");
    table.set(1, "first");
    table.set(6, "replaced");
    table.set(601, "last");
    std::vector<std::pair<int32_t, std::string>> seen;
    table.forEach([&](int32_t id, const std::string& value) { seen.emplace_back(id, value); });
    ASSERT_EQ(seen.size(), 104u);
    EXPECT_EQ(seen[0], (std::pair<int32_t, std::string>{1, "first"}));
    EXPECT_EQ(seen[1], (std::pair<int32_t, std::string>{4, "back"}));
    EXPECT_EQ(seen[2], (std::pair<int32_t, std::string>{6, "replaced"}));
    EXPECT_EQ(seen[3], (std::pair<int32_t, std::string>{7, "between"}));
    EXPECT_EQ(seen.back(), (std::pair<int32_t, std::string>{601, "last"}));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int32_t id = 1; id <= 601; ++id) {
        const bool live = (id % 6 == 0) || id == 1 || id == 4 || id == 7 || id == 601;
        ASSERT_EQ(table.contains(id), live) << id;
        // Id 6 is left out because its value was replaced by a text that is not its number.
        if (live && id % 6 == 0 && id != 6) {
            EXPECT_EQ(*table.find(id), std::to_string(id));
        }
    }
}

// A long mixed run over several of the table's blocks (entries at the end,
// out of order, taken back, removed in runs that compact the table) against
// an ordered map of the same records.
TEST(IdTable, AgreesWithAnOrderedMapAcrossItsBlocks)
{
    // The fixed seed makes a failure repeatable with the same library.
    std::mt19937 random(68);
    IdTable<std::string> table;
    std::map<int32_t, std::string> reference;
    auto enter = [&](int32_t id) {
        // The random part makes a replaced record's value likely to differ from the old one, so a
        // set that kept the old value would show.
        const std::string value = std::to_string(id) + "/" + std::to_string(random() % 1000);
        EXPECT_EQ(table.set(id, value), value);
        reference[id] = value;
    };
    // Both containers erase in one step and must agree on whether the id was there. ASSERT_EQ
    // leaves only this lambda when it fails, not the whole test.
    auto remove = [&](int32_t id) { ASSERT_EQ(table.erase(id), reference.erase(id) == 1) << id; };
    for (int32_t id = 1; id <= 30000; id += 2)
        enter(id);
    // Below, between and among the entered ids; some replace a record.
    std::uniform_int_distribution<int32_t> anyId(-100, 31000);
    for (int step = 0; step < 300; ++step)
        enter(anyId(random));
    // Most removed, which compacts the table more than once, then some
    // taken back under their ids.
    for (int32_t id = -100; id <= 31000; ++id)
        if (id % 10 != 0)
            remove(id);
    // The 15000 ids entered first are odd, so none is a multiple of 10. Only records that the
    // random steps put on such multiples are left, at most 300. The ids 5, 105, 205 and so on were
    // all cleared, so these are entries into gaps.
    for (int32_t id = 5; id <= 31000; id += 100)
        enter(id);
    for (int step = 0; step < 3000; ++step) {
        const int32_t id = anyId(random);
        if (step % 3 == 0)
            remove(id);
        else
            enter(id);
    }
    EXPECT_EQ(table.size(), reference.size());
    std::map<int32_t, std::string> seen;
    int32_t last = INT32_MIN;
    table.forEach([&](int32_t id, const std::string& value) {
        // Strictly ascending ids also rule out duplicates. The map below could not reveal them,
        // because emplace silently ignores an id it already has.
        EXPECT_LT(last, id);
        last = id;
        seen.emplace(id, value);
    });
    EXPECT_EQ(seen, reference);
    // Goes ten ids beyond the used range on either side, so lookups before the first and after the
    // last record are covered too.
    for (int32_t id = -110; id <= 31010; ++id) {
        const std::string* found = table.find(id);
        const auto expected = reference.find(id);
        ASSERT_EQ(found != nullptr, expected != reference.end()) << id;
        if (found) {
            ASSERT_EQ(*found, expected->second) << id;
        }
    }
}

// The index answers the same whether it keeps a table by id (dense ids)
// or searches the list (ids too sparse for a table, or a stray huge one).
TEST(IdIndex, FindsThePositionOfEveryListedIdAndNoOther)
{
    // The ids in each case are ascending, and the absent ones are picked from the gaps, below the
    // lowest and above the highest. With INT32_MAX - 1 in the list, a table by id would need over
    // two billion entries, so that case must be answered by searching.
    struct Case {
        const char* what;
        std::vector<int32_t> ids;
        std::vector<int32_t> absent;
    } cases[] = {
        {"nothing listed", {}, {0, 1, -1}},
        {"dense ids with gaps", {1, 2, 3, 5, 8, 9, 10}, {0, 4, 6, 7, 11, -5, INT32_MAX}},
        {"a stray huge id", {1, 2, 3, INT32_MAX - 1}, {0, 4, INT32_MAX, 1 << 30}},
        {"sparse ids", {7, 10007, 20007, 30007}, {0, 8, 10006, 40000}},
        {"an id of 0", {0, 1}, {-1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IdIndex index(c.ids);
        ASSERT_EQ(index.size(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(index.idAt(i), c.ids[i]);
            // The answer is the position in the list and not the id: among the dense ids, 5 stands
            // at position 3 and 8 at position 4. idAt and indexOf must undo each other.
            EXPECT_EQ(index.indexOf(c.ids[i]), int32_t(i)) << c.ids[i];
        }
        for (int32_t id : c.absent) {
            EXPECT_FALSE(index.contains(id)) << id;
            // Negative ids and INT32_MAX must be answered with NONE as well, so the index may not
            // use an id as a table position before checking its range.
            EXPECT_EQ(index.indexOf(id), IdIndex::NONE) << id;
        }
    }
}

} // namespace
