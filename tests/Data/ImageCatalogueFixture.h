// A catalogue with real image files: a fixed disk (a folder of the test)
// and a USB stick that comes and goes, images with revisions and files
// made from real JPEG and PNG pictures, a scripted message box, a fake
// progress window and a trash that keeps what it is given.
#pragma once

#include "../Images/PictureFixtures.h"
#include "DataTestSupport.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Images/CNBitmap.h"
#include "Images/EditRecord.h"
#include "Images/ImageEditCmd.h"
#include "Platform/Trash/Trash.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <map>
#include <memory>

namespace Testing {

namespace fs = std::filesystem;

inline tstring rootText(const fs::path& path)
{
    tstring root = Utils::pathToText(path);
    Utils::ensureTrailingSlash(root);
    return root;
}

class ImageCatalogueTest : public AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        fs::create_directories(dir / "disk");
        volumes.mount((dir / "disk").string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        volumes.blockDevice("sdb", "sdb1", true, true);
        // Restored files go to a folder of the test.
        Preferences(L"/Files").put(L"Default Restore Folder", Utils::pathToText(dir / "disk" / "Restored"));
        Data::theDataManager.init(1);
        Data::Media disk;
        ASSERT_TRUE(Data::theMediasManager.getMediaByRootPath(rootText(dir / "disk"), disk));
        diskID = disk.mediaID;
        fs::create_directories(dir / "trash");
        Platform::Trash::setTrashFunction([this](const fs::path& path, std::string&) {
            trashed.push_back(path);
            fs::rename(path, dir / "trash" / path.filename());
            return Platform::Trash::TrashResult::Trashed;
        });
    }
    void TearDown() override
    {
        Platform::Trash::setTrashFunction({});
        AlbumDatabaseTest::TearDown();
    }

    fs::path disk() const { return dir / "disk"; }
    fs::path stick() const { return dir / "media" / "stick"; }

    // The stick at its mount point, known to the media library.
    int32_t plugStick()
    {
        if (stickMounted)
            return stickID;
        stickMounted = true;
        fs::create_directories(stick());
        volumes.mount(stick().string(), "vfat", "/dev/sdb1", "8:17");
        if (!stickLinked)
            volumes.uuid("0A1B-2C3D", "sdb1");
        stickLinked = true;
        const int32_t id = Data::theMediasManager.detectMedia(rootText(stick()));
        EXPECT_NE(id, Data::INVALID_ID);
        Data::theMediasManager.setConnected(id, false);
        stickID = id;
        return id;
    }
    fs::path disc() const { return dir / "media" / "disc"; }
    // A disc in the drive at its mount point, known to the media library:
    // a copy on it is read back before it is used.
    int32_t insertDisc()
    {
        fs::create_directories(disc());
        volumes.blockDevice("sr0", "", true, false);
        volumes.mount(disc().string(), "iso9660", "/dev/sr0", "11:0");
        volumes.label("PHOTOS_DISC", "sr0");
        const int32_t id = Data::theMediasManager.detectMedia(rootText(disc()));
        EXPECT_NE(id, Data::INVALID_ID);
        Data::theMediasManager.setConnected(id, false);
        EXPECT_FALSE(Data::theMediasManager.isMediaWriteable(id)) << "not a disc";
        return id;
    }
    void unplugStick()
    {
        if (!stickMounted)
            return;
        stickMounted = false;
        volumes.unmount(stick().string());
        Data::theMediasManager.markDisconnected(rootText(stick()), false);
    }

    // A gradient picture in the format of the path's extension.
    static Utils::Buffer pictureBytes(const fs::path& path, int width = 64, int height = 48)
    {
        std::unique_ptr<CNBitmap> bitmap(makeBitmap(width, height, gradient));
        Utils::Buffer bytes;
        const ImageFileFormat format = path.extension() == ".png" ? FMT_PNG : FMT_JPEG;
        bitmap->encode(FileFormatSpec(format, 90), bytes, nullptr);
        return bytes;
    }
    static fs::path writePicture(const fs::path& path, int width = 64, int height = 48)
    {
        fs::create_directories(path.parent_path());
        Utils::writeFile(path, pictureBytes(path, width, height));
        return path;
    }

    // The records of a file as the catalogue makes them from the file.
    static void describeFile(const fs::path& path, Data::Revision& revision, Data::RevisionFile& file)
    {
        Data::Image scratch;
        scratch.extendedMetadata.deserialize({});
        Data::FileContents contents;
        EXPECT_TRUE(Data::Image::fillFromFile(path, scratch, revision, file, contents)) << path;
    }
    static int32_t addFileRecord(const fs::path& path, int32_t revisionID)
    {
        Data::Revision facts;
        Data::RevisionFile file;
        describeFile(path, facts, file);
        file.fileID = Data::theDataManager.allocateFileID();
        file.revisionID = revisionID;
        file.insertRow();
        Data::theFilesManager.enterFile(file);
        return file.fileID;
    }
    // The record of a copy on a disc in a simulated drive: a file of the
    // disc's medium, at its place below the disc's root.
    static int32_t addDiscFileRecord(const fs::path& path, int32_t mediaID, int32_t revisionID)
    {
        Data::Revision facts;
        Data::RevisionFile file;
        describeFile(path, facts, file);
        Data::Media disc;
        Data::theMediasManager.getMedia(mediaID, disc);
        file.mediaID = mediaID;
        file.path = Utils::pathToText(path.lexically_relative(Utils::pathFromText(disc.rootPath)));
        file.fileID = Data::theDataManager.allocateFileID();
        file.revisionID = revisionID;
        file.insertRow();
        Data::theFilesManager.enterFile(file);
        return file.fileID;
    }

    // A catalogued camera photo (a copy of `photo` in `folder`, dated from
    // it as an import dates it) with newer versions written one from the
    // other as addBareVersion writes them, named in `versions` ("v.tif");
    // the last is its active file.
    int32_t addPhotoWithVersions(const fs::path& photo, const fs::path& folder,
                                 const std::vector<std::string>& versions)
    {
        fs::create_directories(folder);
        fs::path last = folder / photo.filename();
        fs::copy_file(photo, last);
        const int32_t imageID = addImage({last});
        Data::Image record = image(imageID);
        record.timeCreated = Testing::exifTagsOf(photo).getDateTaken();
        Data::theDataManager.updateImage(record);
        for (const std::string& version : versions)
            last = addBareVersion(imageID, last, folder / version);
        return imageID;
    }

    // A newer version of the image, written from the picture of `from` in
    // the format of the file's extension (PNG, TIFF or JPEG) as a file that
    // carries no EXIF block (a TIFF version, a PNG version of an older
    // build), and made the image's active file.
    static fs::path addBareVersion(int32_t imageID, const fs::path& from, const fs::path& file)
    {
        CNBitmap picture;
        picture.decodeFile(from);
        const ImageFileFormat format = file.extension() == ".png"    ? FMT_PNG
                                       : file.extension() == ".tif" ? FMT_TIFF
                                                                    : FMT_JPEG;
        Utils::Buffer bytes;
        picture.encode(FileFormatSpec(format, 90), bytes, nullptr);
        Utils::writeFile(file, bytes);
        setActiveFile(imageID, fileAt(addRevision(imageID, nullptr, {file}), 0));
        return file;
    }

    // A revision of the image, described by its first file; heavy when made
    // by no command.
    static int32_t addRevision(int32_t imageID, const Images::ImageEditCmd* command,
                               const std::vector<fs::path>& files)
    {
        Data::Revision revision;
        if (!files.empty()) {
            Data::RevisionFile ignored;
            describeFile(files.front(), revision, ignored);
        }
        revision.revisionID = Data::theDataManager.allocateRevisionID();
        revision.imageID = imageID;
        revision.modCreator = Images::EditRecord::CREATOR_THIS_PROGRAM;
        if (command) {
            Images::EditRecord record;
            command->serialize(record);
            revision.modType = record.modType;
            revision.modVersion = record.modVersion;
            revision.modParams = record.modParams;
        } else {
            revision.modType = Images::EditRecord::TYPE_FIRST_REVISION;
            revision.modVersion = Images::ImageEditCmd::VERSION_1;
            revision.isHeavy = true;
        }
        revision.date = 1700000000;
        revision.insertRow();
        Data::theRevisionsManager.enterRevision(revision);
        for (const fs::path& path : files)
            addFileRecord(path, revision.revisionID);
        return revision.revisionID;
    }

    // A catalogued image whose original revision has the files; the file
    // at `activeIndex` (-1: none) is its active file.
    int32_t addImage(const std::vector<fs::path>& files, int activeIndex = 0)
    {
        const int32_t imageID = Data::theDataManager.allocateImageID();
        exec(Utils::toUtf8(Utils::formatted(
            L"INSERT INTO Images (image_id, time_created, create_thumbnail_failed, last_filename) "
            L"VALUES (%d, 0, 0, 'x.jpg')",
            imageID)));
        const int32_t revisionID = addRevision(imageID, nullptr, files);
        if (activeIndex >= 0)
            setActiveFile(imageID, fileAt(revisionID, activeIndex));
        return imageID;
    }

    static int32_t fileAt(int32_t revisionID, int index)
    {
        std::vector<Data::RevisionFile> files;
        Data::theFilesManager.getRevisionFiles(revisionID, files);
        return files.at(size_t(index)).fileID;
    }
    static void setActiveFile(int32_t imageID, int32_t fileID)
    {
        Data::Image image;
        ASSERT_TRUE(Data::theDataManager.getImage(imageID, image));
        image.setActiveFile(fileID);
        Data::theDataManager.updateImage(image);
    }
    static Data::Image image(int32_t imageID)
    {
        Data::Image record;
        EXPECT_TRUE(Data::theDataManager.getImage(imageID, record));
        return record;
    }
    static std::vector<int32_t> revisionIDs(int32_t imageID)
    {
        std::vector<Data::Revision> revisions;
        Data::theRevisionsManager.getImageRevisions(imageID, revisions);
        std::vector<int32_t> ids;
        for (const auto& r : revisions)
            ids.push_back(r.revisionID);
        return ids;
    }
    // Every file record of the image's revisions as revision id -> paths.
    static std::map<int32_t, std::vector<fs::path>> filesOf(int32_t imageID)
    {
        std::map<int32_t, std::vector<fs::path>> all;
        for (int32_t id : revisionIDs(imageID)) {
            std::vector<Data::RevisionFile> files;
            Data::theFilesManager.getRevisionFiles(id, files);
            auto& paths = all[id];
            for (const auto& f : files)
                paths.push_back(f.getFullPath());
        }
        return all;
    }
    // The same read from the rows.
    std::map<int32_t, std::vector<fs::path>> fileRowsOf(int32_t imageID)
    {
        std::map<int32_t, std::vector<fs::path>> all;
        for (int32_t id : revisionIDs(imageID))
            all[id];
        const auto rows = queryRows(db(), Utils::formatted(
                                              L"SELECT Files.revision_id, file_path FROM Files JOIN Revisions "
                                              L"ON Files.revision_id = Revisions.revision_id WHERE image_id=%d "
                                              L"ORDER BY file_id",
                                              imageID));
        for (const auto& row : rows)
            all[std::stoi(row[0])].push_back(disk() / Utils::pathFromText(row[1]));
        return all;
    }
    // Makes the next write of that table fail.
    void failNext(const std::string& table, const std::string& operation)
    {
        exec("CREATE TRIGGER fail_" + table + " BEFORE " + operation + " ON " + table +
             " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    }

    // Every file below the folder, by relative path.
    static std::map<std::string, std::string> filesBelow(const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename() != "Orvanel Media Information.txt")
                files[fs::relative(entry.path(), folder).string()] = readWholeFile(entry.path());
        }
        return files;
    }

    int32_t diskID = Data::INVALID_ID;
    int32_t stickID = Data::INVALID_ID;
    bool stickMounted = false;
    bool stickLinked = false;
    std::vector<fs::path> trashed;
    FakeMessageBoxes boxes;
    FakeProgress progress;
};

} // namespace Testing
