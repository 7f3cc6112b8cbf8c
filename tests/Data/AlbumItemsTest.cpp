// Absolute paths, the images of chosen albums and the display names of
// source folders.
#include "Data/AbsolutePath.h"
#include "Data/AlbumItemsCollection.h"
#include "Data/FolderDisplayName.h"

#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/Section.h"
#include "DataTestSupport.h"
#include "Utils/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using namespace Data;

// Gives a mount point as text with a closing slash, the form used here to look up a medium by its
// root.
tstring rootText(const fs::path& path)
{
    tstring root = Utils::pathToText(path);
    Utils::ensureTrailingSlash(root);
    return root;
}

// Describes a fixed disk and a removable stick through the faked volumes, with real folders in the
// temporary directory as their mount points.
class AlbumItems : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        fs::create_directories(dir / "disk");
        volumes.mount((dir / "disk").string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        // The stick is only described here. It has no mount point until a test calls plugStick, so
        // each test decides when and where it appears.
        volumes.blockDevice("sdb", "sdb1", true, true);
        volumes.uuid("ABCD-1234", "sdb1");
    }

    // Mounts the same device under the given folder. Called twice with different folders, it shows
    // one medium at two places; a folder that exists already is kept with its files.
    fs::path plugStick(const std::string& folder)
    {
        const fs::path mountPoint = dir / "media" / folder;
        fs::create_directories(mountPoint);
        volumes.mount(mountPoint.string(), "vfat", "/dev/sdb1", "8:17");
        return mountPoint;
    }
};

// A path is held as a medium id and a place relative to the medium's root, so the full path is
// worked out from wherever the medium is mounted now.
TEST_F(AlbumItems, AnAbsolutePathFollowsItsMediumToAnotherMountPoint)
{
    theDataManager.init(1);
    const fs::path stick = plugStick("STICK");
    const fs::path file = dir.writeFile("media/STICK/Trips/2005/beach.jpg", "x");

    // A path that was never set is empty and has no connected medium; asking either question does
    // not throw.
    AbsolutePath path;
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(path.isMediaConnected());
    path.setFullPath(file);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_EQ(path.relativePath, L"Trips/2005/beach.jpg");
    EXPECT_TRUE(path.isMediaConnected());
    EXPECT_EQ(path.getFullPath(), file);

    // The stick comes back elsewhere: the same place on it, at the new root.
    volumes.unmount(stick.string());
    // The renamed folder takes its files along, so beach.jpg lies under the new mount point before
    // the stick is mounted there.
    fs::rename(stick, dir / "media" / "OTHER");
    const fs::path other = plugStick("OTHER");
    Media media;
    ASSERT_TRUE(theMediasManager.getMediaByRootPath(rootText(other), media));
    // The medium is recognised at its new root and keeps its id, which is what lets the old path
    // still resolve.
    EXPECT_EQ(media.mediaID, path.mediaID);
    EXPECT_EQ(path.getFullPath(), other / "Trips/2005/beach.jpg");

    AbsolutePath again;
    again.setFullPath(other / "Trips/2005/beach.jpg");
    EXPECT_EQ(again, path);
    // The comparison heeds case even on this vfat stick: Beach.jpg and beach.jpg are different
    // paths.
    again.setFullPath(other / "Trips/2005/Beach.jpg");
    EXPECT_FALSE(again == path);

    path.clear();
    EXPECT_TRUE(path.isEmpty());
}

// Misuse throws an AssertException: reading the full path of an empty one, setting a relative
// path, or holding a medium without a path.
TEST_F(AlbumItems, BrokenAbsolutePathsFailTheAssertionCheck)
{
    theDataManager.init(1);
    AbsolutePath path;
    EXPECT_THROW(path.getFullPath(), Utils::Exceptions::AssertException);
    EXPECT_THROW(path.setFullPath("relative/photo.jpg"), Utils::Exceptions::AssertException);
    path.mediaID = 7; // a medium without a path breaks the invariant
    EXPECT_THROW(path.isEmpty(), Utils::Exceptions::AssertException);
}

// Collects the images of chosen sections, each image once, with the sections in tree order and
// each title image ahead of its page.
TEST_F(AlbumItems, TheImagesOfChosenAlbumsComeOnceInTreeOrder)
{
    // The rows are written into the database file before init opens it, so the catalogue finds six
    // images that need no real files.
    createDatabase();
    std::string sql;
    for (int i = 1; i <= 6; ++i)
        sql += "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
               " VALUES (" + std::to_string(i) + ",0,0,'img.jpg');";
    editFile(sql);
    theDataManager.init(1);
    const int32_t root = theDataManager.getRootSectionID();
    // The tree is Trips with Rome inside it, then Home, both below the root.
    const int32_t trips = theDataManager.createSection(L"Trips", root, INVALID_ID)->getID();
    const int32_t rome = theDataManager.createSection(L"Rome", trips, INVALID_ID)->getID();
    const int32_t home = theDataManager.createSection(L"Home", root, INVALID_ID)->getID();
    // INVALID_ID as the position names no item to go in front of, so the expected results follow
    // the order of these calls.
    auto place = [](int32_t section, SectionCategory categ, int32_t imageID) {
        Image image;
        theDataManager.getImage(imageID, image);
        theDataManager.addImageToSection(section, categ, image, INVALID_ID);
    };
    place(trips, CATEG_USED, 3);
    place(trips, CATEG_USED, 1);
    place(trips, CATEG_NOT_USED, 5);
    place(rome, CATEG_USED, 1); // already met in Trips
    place(rome, CATEG_USED, 2);
    place(rome, CATEG_USED, 4);
    place(home, CATEG_USED, 6);
    // Rome's title image comes before its page even though it is on it.
    theDataManager.setSectionTitleImage(rome, 4, false);

    // In the first case Trips gives 3 and 1, then 5 from its unused page. Rome gives its title 4,
    // skips 1 as already met, adds 2 and skips 4, which makes 3, 1, 5, 4, 2. Home and Rome are
    // chosen in that order, yet Rome's images come first, as in the tree.
    struct Case {
        const char* what;
        std::vector<int32_t> chosen; // negative: the tree below
        bool shoeboxes;
        std::vector<int32_t> expected;
    } cases[] = {
        {"Trips and below, shoeboxes", {-trips}, true, {3, 1, 5, 4, 2}},
        {"Trips and below", {-trips}, false, {3, 1, 4, 2}},
        {"Rome alone", {rome}, false, {4, 1, 2}},
        {"Home and Rome", {home, rome}, false, {4, 1, 2, 6}},
        {"everything", {-root}, true, {3, 1, 5, 4, 2, 6}},
        {"nothing", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlbumItemsCollection albums;
        for (int32_t id : c.chosen) {
            if (id < 0)
                albums.addSectionTree(-id);
            else
                albums.addSection(id);
        }
        // The list starts with a leftover 99, which must be gone afterwards, even when no section
        // is chosen.
        std::vector<int32_t> ids{99};
        albums.getImageIDs(ids, c.shoeboxes);
        EXPECT_EQ(ids, c.expected);
    }
}

// A folder inside a volume is called by its own name, and a volume's root by its label if it has
// one.
TEST_F(AlbumItems, FolderDisplayNames)
{
    theDataManager.init(1);
    fs::create_directories(dir / "disk/Photos/2005 Rome");
    // The label differs from the mount folder's name, LABELLED, so the result shows which of the
    // two was used.
    volumes.label("HOLIDAYS", "sdb1");
    const fs::path labelled = plugStick("LABELLED");
    fs::create_directories(dir / "media/NOLABEL");
    volumes.mount((dir / "media/NOLABEL").string(), "vfat", "/dev/sdc1", "8:33");

    // A closing slash must not lead to an empty last name, so both spellings give the same result.
    EXPECT_EQ(getFolderDisplayName(dir / "disk/Photos/2005 Rome/"), L"2005 Rome");
    EXPECT_EQ(getFolderDisplayName(dir / "disk/Photos/2005 Rome"), L"2005 Rome");
    EXPECT_EQ(getFolderDisplayName(Utils::pathToText(labelled) + L"/"), L"HOLIDAYS");
    // Without a label: the mount folder's name, never "Drive ...".
    EXPECT_EQ(getFolderDisplayName(dir / "media/NOLABEL/"), L"NOLABEL");
    EXPECT_EQ(getFolderDisplayName(dir / "media/NOLABEL"), L"NOLABEL");
}

} // namespace
