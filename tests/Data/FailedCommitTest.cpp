// A commit that fails at the very end (the outermost COMMIT, where a full
// disk shows with the write-ahead log) leaves the catalogue's memory as a
// fresh start reads it from the file, and the same operation then succeeds.
// An operation of several commits is failed at each of them in turn, since
// a commit that writes nothing succeeds even on a full disk while a later
// one fails.
#include "Data/DataManager.h"

#include "Data/ChangesLog.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/IDSet.h"
#include "Data/Image.h"
#include "Data/ImagesTable.h"
#include "Data/InlineNote.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/SavedItemsList.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionContentItem.h"
#include "Data/Tag.h"
#include "Data/TagsManager.h"
#include "Data/Transaction.h"
#include "DataTestSupport.h"
#include "Support/FakeProgress.h"
#include "Utils/Buffer.h"
#include "Utils/DBConnection.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace Data;

// memoryState probes images and files by id from 1 up to this number, so a record with a higher id
// would be missing from both texts that are compared. Raise it when the fixture or an operation
// comes to use more ids. Sections and tags are walked from their roots and don't depend on it.
constexpr int32_t MAX_PROBED_ID = 60;

IDSet ids(std::initializer_list<int32_t> list)
{
    IDSet set;
    for (int32_t id : list)
        set.addID(id);
    return set;
}

// Everything the catalogue keeps in memory, as text: images with their
// revisions, files, placements and tags; the section tree with its items;
// the tag tree with each tag's images.
std::string memoryState()
{
    std::ostringstream out;
    for (int32_t id = 1; id <= MAX_PROBED_ID; ++id) {
        // What the search reads of the image, kept apart from its record.
        Image searched;
        // Asked on its own and before the record, so an id known to only one of the two lookups
        // still makes the texts differ.
        if (theImagesTable.getSearchedImage(id, searched)) {
            out << "searched " << id << " at " << searched.timeCreated << " active "
                << searched.activeFileID << " [" << Utils::toUtf8(searched.description) << "|"
                << Utils::toUtf8(searched.note) << "|" << Utils::toUtf8(searched.lastFilename)
                << "] folded [" << theImagesTable.getSearchedText(id, 0) << "|"
                << theImagesTable.getSearchedText(id, 1) << "|"
                << theImagesTable.getSearchedText(id, 2) << "]\n";
        }
        Image image;
        // Skips only the rest of this id: the "searched" line above is already written, so a
        // search entry that outlives its image shows up.
        if (!theDataManager.getImage(id, image))
            continue;
        out << "image " << id << " active " << image.activeFileID << " name "
            << Utils::toUtf8(image.lastFilename) << " tags";
        for (int32_t tag : image.tags)
            out << ' ' << tag;
        std::vector<Revision> revisions;
        theRevisionsManager.getImageRevisions(id, revisions);
        for (const Revision& revision : revisions) {
            out << "\n  revision " << revision.revisionID << " files";
            std::vector<RevisionFile> files;
            theFilesManager.getRevisionFiles(revision.revisionID, files);
            for (const RevisionFile& file : files)
                out << ' ' << file.fileID << ':' << Utils::toUtf8(file.path);
        }
        std::vector<DataManager::ImgInstInfo> placements;
        theImagesTable.getImageInstances(id, INVALID_ID, true, placements);
        out << "\n  placed";
        for (const auto& p : placements)
            out << ' ' << p.sectionID << '/' << p.categ << '/' << p.imageInstanceID;
        out << '\n';
    }
    // Files are probed once more by id, apart from the walk through images and revisions, so a
    // file whose image or revision is gone is still written.
    for (int32_t id = 1; id <= MAX_PROBED_ID; ++id) {
        if (theFilesManager.fileExists(id)) {
            RevisionFile file;
            theFilesManager.getFile(id, file);
            out << "file " << id << " revision " << file.revisionID << '\n';
        }
    }
    // A std::function because the lambda calls itself by name. The depth becomes the indentation,
    // so a section that comes to lie at another level changes the text even when its own line
    // stays the same.
    std::function<void(int32_t, int)> section = [&](int32_t id, int depth) {
        Section* s = theDataManager.getSection(id);
        out << std::string(size_t(depth), ' ') << "section " << id << ' ' << Utils::toUtf8(s->getName())
            << " (" << Utils::toUtf8(s->getNote()) << ')';
        // Items are written in the order getItemIDs gives them, so a mere reordering counts as a
        // difference. One bar opens the used items, two bars the others.
        for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
            out << (categ == CATEG_USED ? " |" : " ||");
            std::vector<int32_t> ids;
            s->getItemIDs(categ, ids);
            for (int32_t item : ids) {
                SectionContentItem* content = s->getItem(categ, item);
                // The item type serves as an index into the three letters and must therefore stay
                // within 0 to 2. A type of 3 would write the string's terminating null, and a
                // larger one would read past its end.
                out << ' ' << "ins"[content->getItemType()] << content->getNativeID();
                // A note's text can change while its item id and native id stay the same, so the
                // text is written as well.
                if (auto* note = dynamic_cast<InlineNoteInstance*>(content))
                    out << " \"" << Utils::toUtf8(note->note.getText()) << '"';
            }
        }
        out << '\n';
        for (Section* child : s->getSubsections())
            section(child->getID(), depth + 1);
    };
    section(theDataManager.getRootSectionID(), 0);
    std::function<void(const Tag&, int)> tag = [&](const Tag& t, int depth) {
        IDSet images;
        // A tag with id 0 gets a line without images, and its children are still walked.
        if (t.id != 0)
            theTagsManager.getTagImages(t.id, images);
        out << std::string(size_t(depth), ' ') << "tag " << t.id << ' ' << Utils::toUtf8(t.name) << " images";
        for (int32_t image : images)
            out << ' ' << image;
        out << '\n';
        for (const auto& child : t.children)
            tag(*child, depth + 1);
    };
    tag(theTagsManager.getRootTag(), 0);
    return out.str();
}

// The fixture behind the three parameterised tests below. SetUp builds one small catalogue, the
// operations change it through the ids kept here, and the tests compare memoryState with
// stateOfTheFile. The members are public because the operations are lambdas outside the class.
class FailedCommit : public Testing::AlbumDatabaseTest {
public:
    // The disk's folder is created and mounted before init and build, because build adds pictures
    // that lie on it.
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        fs::create_directories(disk());
        volumes.mount(disk().string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        theDataManager.init(1);
        build();
    }
    // The fault hook goes first, so that nothing the base class does while closing meets a commit
    // made to fail. This also covers tests that return early with the hook still set.
    void TearDown() override
    {
        failCommits(false);
        AlbumDatabaseTest::TearDown();
    }

    fs::path disk() const { return dir / "disk"; }

    // The seed sets both width and colour, so different seeds give different pictures: seed 1
    // gives 17 x 12 pixels in (37, 91, 13), seed 9 gives 18 x 12 in (77, 51, 117). An existing
    // file is overwritten, which AnOutsideEdit relies on. ASSERT_TRUE needs a void function and
    // leaves only this one, so the caller goes on after a failed save.
    static void writePicture(const fs::path& path, int seed)
    {
        fs::create_directories(path.parent_path());
        QImage picture(16 + seed % 7, 12, QImage::Format_RGB32);
        picture.fill(QColor(seed * 37 % 256, seed * 91 % 256, seed * 13 % 256));
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    }
    // Returns the record that addImageFromFile fills in; build keeps only its id.
    Image add(const fs::path& path, int seed)
    {
        writePicture(path, seed);
        Image image;
        FileContents contents;
        theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        return image;
    }
    // Reads the record anew on each call, so an operation that runs a second time after a restart
    // doesn't work on an old copy. For an unknown id the test is marked failed and a default
    // record comes back.
    static Image image(int32_t imageID)
    {
        Image record;
        EXPECT_TRUE(theDataManager.getImage(imageID, record));
        return record;
    }

    // Albums "One" (images a and b, a note, subsection "Three" holding a)
    // and "Two" (image a); an image c that no album holds; tags "People"
    // (on a and b) with "Friends" (on b) below it.
    void build()
    {
        a = add(disk() / "Photos" / "a.png", 1).imageID;
        b = add(disk() / "Photos" / "b.png", 2).imageID;
        c = add(disk() / "Other" / "c.png", 3).imageID;
        const int32_t root = theDataManager.getRootSectionID();
        // Ids are kept rather than the Section pointers, because stateOfTheFile and rebuild shut
        // the manager down and start it again between the steps of a test.
        one = theDataManager.createSection(L"One", root, INVALID_ID)->getID();
        two = theDataManager.createSection(L"Two", root, INVALID_ID)->getID();
        three = theDataManager.createSection(L"Three", one, INVALID_ID)->getID();
        theDataManager.addImageToSection(one, CATEG_USED, image(a), INVALID_ID);
        theDataManager.addImageToSection(one, CATEG_NOT_USED, image(b), INVALID_ID);
        theDataManager.addImageToSection(two, CATEG_USED, image(a), INVALID_ID);
        theDataManager.addImageToSection(three, CATEG_USED, image(a), INVALID_ID);
        InlineNote note;
        note.setText(L"a note");
        theDataManager.addInlineNote(note, one, CATEG_USED, INVALID_ID);
        people = theTagsManager.writeTag(L"People", 0, 0, 0);
        friends = theTagsManager.writeTag(L"Friends", people, 0, 0);
        theTagsManager.assignTag(people, ids({a, b}));
        theTagsManager.assignTag(friends, ids({b}));
    }

    // With true, the hook answers 1 for every commit and so makes each one fail; with false the
    // hook is taken away. Without a connection nothing happens, which lets TearDown call this in
    // any state. The count in commitsSeen is left alone, and the test reads it afterwards.
    void failCommits(bool fail)
    {
        if (auto connection = DataManager::getConnection())
            connection->setCommitFaultHook(fail ? std::function<int()>([] { return 1; }) : nullptr);
    }

    // Fails only the k-th commit from now on (1 the next one); counts them.
    void failCommitNumber(int k)
    {
        // Counting starts again with each call. With k = 2 the hook returns 0 for the first
        // commit, 1 for the second and 0 for those after it. The lambda holds this fixture's
        // address, so it must be removed before the fixture goes.
        commitsSeen = 0;
        DataManager::getConnection()->setCommitFaultHook([this, k] { return ++commitsSeen == k ? 1 : 0; });
    }

    // The catalogue and its disk as SetUp left them.
    void rebuild()
    {
        // The manager is shut down before its files are removed. No commit may be set to fail at
        // this point, since build writes the whole catalogue again and gives the id members their
        // new values. The entry "fake-system" stays in place, and unlike in SetUp the volume is
        // not mounted a second time.
        theDataManager.shutdown();
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() != "fake-system")
                fs::remove_all(entry.path());
        }
        fs::create_directories(disk());
        theDataManager.init(1);
        build();
    }

    // What a fresh start reads from the file now.
    std::string stateOfTheFile()
    {
        // This replaces the catalogue in memory. Whoever wants to compare the old memory must call
        // memoryState first, and Section pointers taken earlier must not be used afterwards.
        theDataManager.shutdown();
        theDataManager.init(1);
        return memoryState();
    }

    // The content item id of the first note of the section's category.
    int32_t noteItem(int32_t sectionID, SectionCategory categ)
    {
        // Takes the first match in the section's own order. Without a note the failure is recorded
        // but the caller still goes on, with INVALID_ID.
        for (int32_t id : items(sectionID, categ)) {
            if (theDataManager.getSection(sectionID)->getItem(categ, id)->getItemType()
                == SectionContentItem::INLINE_NOTE)
                return id;
        }
        ADD_FAILURE() << "no note in section " << sectionID;
        return INVALID_ID;
    }

    // Hands out a list of its own, so a caller can pass it to a move or a delete that changes the
    // section.
    std::vector<int32_t> items(int32_t sectionID, SectionCategory categ)
    {
        std::vector<int32_t> ids;
        theDataManager.getSection(sectionID)->getItemIDs(categ, ids);
        return ids;
    }

    // Moves the items of album "One" between its page and its shoebox as
    // Move To Shoebox and Return To Album do: those of the kind, or all
    // others when `ofKind` is false.
    void moveWithinOne(SectionCategory from, SectionCategory to, int32_t kind, bool ofKind, int32_t successor,
                       bool allowDuplicateImages)
    {
        // The ids are collected before anything moves. An item is taken when isKind equals ofKind:
        // with SUBSECTION and false, images and notes are taken and subsections stay; with
        // IMAGE_INSTANCE and true, only images are taken and the note stays.
        std::vector<int32_t> moved;
        for (int32_t id : items(one, from)) {
            const bool isKind = theDataManager.getSection(one)->getItem(from, id)->getItemType() == kind;
            if (isKind == ofKind)
                moved.push_back(id);
        }
        // close() is reached only when the move returned normally. If the move throws, the scope
        // ends through its destructor while the exception passes on to the test.
        SectionChangesNotifier scope(&theDataManager);
        ChangesLog log;
        theDataManager.moveCopySectionItems(false, one, from, one, to, moved, successor, allowDuplicateImages, log);
        scope.close();
    }

    // Filled by build, and again by rebuild, so operations must read them through the fixture at
    // the time they run and not keep copies from an earlier pass.
    int32_t a = 0, b = 0, c = 0;
    int32_t one = 0, two = 0, three = 0;
    int32_t people = 0, friends = 0;
    // Commits the hook has seen since the last failCommitNumber. Compared with k, it tells whether
    // the commit to be failed was reached at all.
    int commitsSeen = 0;
};

// One type serves all three tests, because run takes the common base FailedCommit. FailedCommitOf
// calls run twice in a pass, first with a failing commit and then without, so an operation used
// there must cope with what its first run left on the disk.
struct Operation {
    const char* name;
    std::function<void(FailedCommit&)> run;
};

// googletest finds this through the argument's namespace, so it has to stay beside Operation.
// Without it a parameter would be printed as the raw bytes of the struct.
void PrintTo(const Operation& operation, std::ostream* out)
{
    *out << operation.name;
}

// FailedCommit is already a testing::Test, so only the parameter interface is added; deriving from
// TestWithParam would bring in a second Test base.
class FailedCommitOf : public FailedCommit, public testing::WithParamInterface<Operation> {};

// The loop ends at the first k that the operation doesn't reach. An operation of two commits is
// failed at the first with k = 1 and at the second with k = 2; with k = 3 it runs through,
// commitsSeen is 2, and both closing checks hold. Each earlier pass compares memory with the file,
// repeats the operation and compares again.
TEST_P(FailedCommitOf, LeavesMemoryAsTheFileAndTheOperationCanBeDoneAgain)
{
    const Operation& operation = GetParam();
    for (int k = 1;; ++k) {
        SCOPED_TRACE("failing commit " + std::to_string(k));
        // The first pass uses the catalogue from SetUp. Every later one needs a new catalogue,
        // because the pass before it ended with the operation carried out.
        if (k > 1)
            rebuild();
        const std::string before = memoryState();
        failCommitNumber(k);
        bool failed = false;
        try {
            operation.run(*this);
        } catch (const Utils::Exceptions::COMException&) {
            // A COMException is taken as the failed commit coming through. Another SLException
            // means that the operation broke for a reason of its own, and the pass would then
            // prove nothing.
            failed = true;
        } catch (const Utils::Exceptions::SLException& e) {
            ADD_FAILURE() << "not the commit's failure: " << Utils::toUtf8(e.getFullDescription());
            return;
        }
        // The hook must be gone before the restart, the second run and a later rebuild, all of
        // which need commits that work.
        failCommits(false);
        if (!failed) {
            // Without an exception the k-th commit must never have come. If commitsSeen has
            // reached k, that commit was failed and the error was lost on its way. A k of 1 here
            // means there was no commit whatever to test.
            EXPECT_LT(commitsSeen, k) << "the failed commit was not reported";
            EXPECT_GT(k, 1) << "the operation committed nothing";
            return;
        }
        // Memory is read before the file, because stateOfTheFile shuts the manager down and loads
        // it anew.
        const std::string inMemory = memoryState();
        const std::string inFile = stateOfTheFile();
        EXPECT_EQ(inMemory, inFile);
        // Only when the first commit fails can nothing have been written. With a later k the
        // commits before it stay in the file, so there the only demand is that memory and file
        // agree.
        if (k == 1) {
            EXPECT_EQ(inFile, before) << "the failed operation changed the file";
        }

        // The second run starts from the catalogue just loaded from the file, with the hook
        // removed, so an exception here means that the failed run left something in the way.
        try {
            operation.run(*this);
        } catch (const Utils::Exceptions::SLException& e) {
            ADD_FAILURE() << "the operation failed again: " << Utils::toUtf8(e.getFullDescription());
        }
        const std::string done = memoryState();
        // An operation must leave a trace in memoryState's text, or a second run that did nothing
        // would go unnoticed.
        EXPECT_NE(done, before);
        EXPECT_EQ(done, stateOfTheFile());
        // The EXPECT checks don't leave the function, so without this return a broken operation
        // would be reported again for each further commit.
        if (testing::Test::HasFailure())
            return;
    }
}

// Turns a braced block into a lambda with the fixture as t, which some blocks don't use. The
// preprocessor splits arguments at commas outside parentheses, and braces don't protect them:
// commas within a call are fine, but a declaration such as "int x, y;" in the block would break
// the macro.
#define OP(text) []([[maybe_unused]] FailedCommit & t) text

// Each operation here must commit at least once and change memoryState's text. Files on the disk
// are not undone when a commit fails, so AddAnImage, AttachACopy and RenameAFile look at what is
// there before they write, copy or rename. AnOutsideEdit raises its static seed instead: its first
// run uses 41 and the file time 1500000041, the next 42, so each run differs in both picture and
// time.
INSTANTIATE_TEST_SUITE_P(
    Operations, FailedCommitOf,
    testing::Values(
        Operation{"DeleteAnImage",
                  OP({
                      SectionChangesNotifier scope(&theDataManager);
                      theDataManager.deleteImage(t.a);
                      scope.close();
                  })},
        Operation{"DeletePlacements",
                  OP({
                      SectionChangesNotifier scope(&theDataManager);
                      SavedItemsList saved;
                      theDataManager.deleteSectionItems(t.one, CATEG_USED, t.items(t.one, CATEG_USED), saved);
                      scope.close();
                  })},
        Operation{"MoveItems",
                  OP({
                      SectionChangesNotifier scope(&theDataManager);
                      ChangesLog log;
                      theDataManager.moveCopySectionItems(false, t.one, CATEG_USED, t.two, CATEG_USED,
                                                          t.items(t.one, CATEG_USED), INVALID_ID, true, log);
                      scope.close();
                  })},
        Operation{"CopyItems",
                  OP({
                      SectionChangesNotifier scope(&theDataManager);
                      ChangesLog log;
                      theDataManager.moveCopySectionItems(true, t.one, CATEG_USED, t.two, CATEG_USED,
                                                          t.items(t.one, CATEG_USED), INVALID_ID, true, log);
                      scope.close();
                  })},
        Operation{"ReorderItems",
                  OP({
                      SectionChangesNotifier scope(&theDataManager);
                      std::vector<int32_t> order = t.items(t.one, CATEG_USED);
                      theDataManager.reorderSectionItems(t.one, CATEG_USED, {order.back()}, order.front());
                      scope.close();
                  })},
        Operation{"MoveItemsToTheShoebox",
                  OP({
                      t.moveWithinOne(CATEG_USED, CATEG_NOT_USED, SectionContentItem::SUBSECTION, false, INVALID_ID,
                                      true);
                  })},
        Operation{"MoveAnImageToTheShoebox",
                  OP({
                      t.moveWithinOne(CATEG_USED, CATEG_NOT_USED, SectionContentItem::IMAGE_INSTANCE, true,
                                      INVALID_ID, false);
                  })},
        Operation{"ReturnAnImageToTheAlbum",
                  OP({
                      t.moveWithinOne(CATEG_NOT_USED, CATEG_USED, SectionContentItem::IMAGE_INSTANCE, true,
                                      DataManager::POSITION_UNSPECIFIED, false);
                  })},
        Operation{"DeleteASectionSubtree",
                  OP({
                      SectionChangesNotifier scope(&theDataManager);
                      theDataManager.deleteSection(t.one, theDataManager.getRootSectionID());
                      scope.close();
                  })},
        Operation{"DeleteATag", OP({ theTagsManager.deleteTag(t.people); })},
        Operation{"MoveATag", OP({ theTagsManager.moveTag(t.friends, 0, 0); })},
        Operation{"AssignATag", OP({ theTagsManager.assignTag(t.friends, ids({t.a, t.c})); })},
        Operation{"AddAnImage",
                  OP({
                      const fs::path path = t.disk() / "New" / "d.png";
                      if (!fs::exists(path))
                          FailedCommit::writePicture(path, 9);
                      Image image;
                      FileContents contents;
                      theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
                  })},
        Operation{"UpdateAnImage",
                  OP({
                      Image image = FailedCommit::image(t.a);
                      image.description = L"at the beach";
                      image.tags.addID(t.friends);
                      theDataManager.updateImage(image);
                  })},
        Operation{"AnOutsideEdit",
                  OP({
                      const Image image = FailedCommit::image(t.a);
                      const fs::path path = image.getActiveFile().getFullPath();
                      static int seed = 40;
                      FailedCommit::writePicture(path, ++seed);
                      Utils::setRawFileModifiedTime(path, 1500000000 + seed);
                      FileContents contents;
                      theDataManager.attachFileToImage(path, image.activeFileID, contents, false, true);
                  })},
        Operation{"AttachACopy",
                  OP({
                      const fs::path copy = t.disk() / "Copies" / "a.png";
                      if (!fs::exists(copy)) {
                          // copy_file doesn't create missing folders.
                          fs::create_directories(copy.parent_path());
                          // copy_file throws when its target exists, and the copy of the failed
                          // first run is still there on the second. That is why the copy is made
                          // only when missing, while the attaching below is done each time.
                          fs::copy_file(FailedCommit::image(t.a).getActiveFile().getFullPath(), copy);
                      }
                      FileContents contents;
                      theDataManager.attachFileToImage(copy, INVALID_ID, contents, false, true);
                  })},
        Operation{"RenameAFile",
                  OP({
                      const fs::path path = FailedCommit::image(t.b).getActiveFile().getFullPath();
                      const fs::path renamed = path.parent_path() / "B Renamed.png";
                      if (fs::exists(path))
                          fs::rename(path, renamed);
                      theDataManager.updateRenamedFiles({{INVALID_ID, path, renamed}});
                  })},
        Operation{"ForgetDeletedFiles",
                  OP({
                      const Image image = FailedCommit::image(t.b);
                      fs::remove(image.getActiveFile().getFullPath());
                      theDataManager.forgetDeletedFiles({DataManager::DeletedFile{image.activeFileID, {}}});
                  })},
        Operation{"DeleteAMediumsFiles",
                  OP({
                      theDataManager.deleteMediaFiles(FailedCommit::image(t.a).getActiveFile().mediaID);
                  })},
        Operation{"CleanOrphans",
                  OP({
                      Testing::FakeProgress progress;
                      theDataManager.cleanOrphanRecords();
                  })}));

// A step of a larger transaction: its change to memory waits for the
// outermost commit, so when that commit fails, memory is what the file says.
class FailedCommitAround : public FailedCommit, public testing::WithParamInterface<Operation> {};

// Every commit is set to fail, and the step runs inside a transaction held by the test. The
// ADD_FAILURE line is reached only if outer.commit() returned normally, so it checks that the
// error is reported. An exception of a type other than COMException is not caught and fails the
// test.
TEST_P(FailedCommitAround, LeavesMemoryAsTheFile)
{
    const Operation& operation = GetParam();
    const std::string before = memoryState();
    failCommits(true);
    try {
        // Objects are destroyed in reverse order, so when the commit throws, the transaction ends
        // first and the notifier is still alive while it does.
        SectionChangesNotifier scope(&theDataManager);
        Transaction outer(DataManager::getConnection());
        operation.run(*this);
        outer.commit();
        ADD_FAILURE() << "the failed commit was not reported";
    } catch (const Utils::Exceptions::COMException&) {
    }
    failCommits(false);
    // Here both memory and file are held against the state before, since the step is part of the
    // one transaction that failed. Memory again comes first, before the restart replaces it.
    EXPECT_EQ(memoryState(), before);
    EXPECT_EQ(stateOfTheFile(), before);
}

// These steps open no notifier of their own, because the test already holds one around the
// transaction. A step that refuses to run inside an open transaction belongs in the list for
// RefusedInsideATransaction instead.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedCommitAround,
    testing::Values(
        Operation{"RenameASection", OP({ theDataManager.setSectionName(t.two, L"Renamed"); })},
        Operation{"ChangeASectionNote", OP({ theDataManager.setSectionNote(t.one, L"summer"); })},
        Operation{"ChangeANote",
                  OP({
                      Section* one = theDataManager.getSection(t.one);
                      auto* item = dynamic_cast<InlineNoteInstance*>(
                          one->getItem(CATEG_USED, t.noteItem(t.one, CATEG_USED)));
                      InlineNote note(item->note);
                      note.setText(L"changed");
                      theDataManager.updateInlineNote(note);
                  })},
        Operation{"DeleteANote",
                  OP({ theDataManager.deleteInlineNote(t.one, CATEG_USED, t.noteItem(t.one, CATEG_USED)); })},
        Operation{"DeleteAPlacement",
                  OP({ theDataManager.deleteImageInstance(t.two, CATEG_USED, t.items(t.two, CATEG_USED).front()); })},
        Operation{"RenameATag", OP({ theTagsManager.renameTag(t.people, L"Family"); })},
        Operation{"AssignATag", OP({ theTagsManager.assignTag(t.friends, ids({t.a, t.c})); })},
        Operation{"DeleteATag", OP({ theTagsManager.deleteTag(t.friends); })}));

// Operations that hand back ids memory gives out, or read memory between
// their steps, are transactions of their own: inside an open transaction
// they are refused before anything is written.
class RefusedInsideATransaction : public FailedCommit, public testing::WithParamInterface<Operation> {};

// No commit is made to fail here: the open transaction alone has to bring about the
// AssertException.
TEST_P(RefusedInsideATransaction, ChangesNothing)
{
    const Operation& operation = GetParam();
    const std::string before = memoryState();
    {
        // The block ends the transaction, without a commit, and then the notifier. Both must be
        // gone before stateOfTheFile shuts the manager down.
        SectionChangesNotifier scope(&theDataManager);
        Transaction outer(DataManager::getConnection());
        EXPECT_THROW(operation.run(*this), Utils::Exceptions::AssertException);
        // Read while the transaction is still open: a refused operation must not have left any
        // work waiting for its commit.
        EXPECT_EQ(DataManager::getConnection()->pendingAfterCommit(), 0u);
    }
    EXPECT_EQ(memoryState(), before);
    EXPECT_EQ(stateOfTheFile(), before);
}

// Apart from the open transaction the arguments should be valid, with ids that build created. An
// entry with a wrong id might be turned down for that reason and would then say nothing about the
// transaction. MoveItems also stands in the first list, where it runs with no transaction around
// it.
INSTANTIATE_TEST_SUITE_P(
    Operations, RefusedInsideATransaction,
    testing::Values(
        Operation{"PlaceAnImage",
                  OP({ theDataManager.addImageToSection(t.two, CATEG_NOT_USED, FailedCommit::image(t.c), INVALID_ID); })},
        Operation{"AddANote",
                  OP({
                      InlineNote note;
                      note.setText(L"new");
                      theDataManager.addInlineNote(note, t.two, CATEG_USED, INVALID_ID);
                  })},
        Operation{"CreateASection",
                  OP({ theDataManager.createSection(L"Four", theDataManager.getRootSectionID(), INVALID_ID); })},
        Operation{"MoveASubsection",
                  OP({ theDataManager.moveSubsection(t.three, t.one, t.two, INVALID_ID, INVALID_ID); })},
        Operation{"CopyASection",
                  OP({ theDataManager.copySection(t.one, t.two, INVALID_ID); })},
        Operation{"DeleteASection",
                  OP({ theDataManager.deleteSection(t.three, t.one); })},
        Operation{"MoveItems",
                  OP({
                      ChangesLog log;
                      theDataManager.moveCopySectionItems(false, t.one, CATEG_USED, t.two, CATEG_USED,
                                                          t.items(t.one, CATEG_USED), INVALID_ID, true, log);
                  })},
        Operation{"SetATitleImage",
                  OP({ theDataManager.setSectionTitleImage(t.two, t.c, true, INVALID_ID); })},
        Operation{"CreateATag", OP({ theTagsManager.writeTag(L"Places", 0, 0, 0); })},
        Operation{"CopyATag", OP({ theTagsManager.copyTag(t.people, 0, 0); })}));

} // namespace
