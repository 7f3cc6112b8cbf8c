// Writes a web album into its folder, rebuilding only what changed.
//
// The creator makes a builder, calls examineOutputFolder (which reads what
// the album folder holds), lets the pages' planner fill the plan through
// addDirectory, addConstructedFile, addCopiedFile and addImageFile, and then
// calls createFiles. The build pairs each planned file with a file of the
// last build that can stand for it (a page with the same bytes, a copy of
// the same source, an image made from the same image, revision and
// revision signature with the same output options, moved when it lies
// elsewhere), deletes what nothing can use, writes only what is new, and
// converts images on all cores (ImageConversionPool): a source is fetched
// and decoded once for all its sizes, and only when one of them must be
// made. An unchanged album is rebuilt without reading a photo or writing a
// file.
//
// A photo that cannot be had (its file gone or unreadable, and the user
// chose Ignore) is left out of the album: the photos are placed before the
// pages, and when one of them failed the build stops there and the planner
// plans the album again without it (see createFiles).
//
// The build deletes or moves only what its record files say it made, and
// writes only inside folders it made. An album folder that exists, is not
// empty and holds no record file is refused; an entry of an album folder
// that the program did not make (a folder without a record file, a link, a
// device, a name that is not UTF-8) is never entered, moved or deleted, and
// no planned file or folder takes its name.
//
// The record files are written on every way out of createFiles (done,
// cancel, Abort, any exception), so that the next build reuses what was
// placed. User-interface thread only; errors are shown through the error
// handler and end the build with ActivityException (fatal ones, Abort)
// after the user saw them.
#pragma once

#include "Data/FailedCopies.h"
#include "Images/ImageOutputOptions.h"
#include "Utils/Utils.h"
#include "WebAlbums/ExistingFiles.h"
#include "WebAlbums/OutputTree.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Utils::UI {
class ProgressThread;
}

namespace FTP {
class LocalDir;
}

namespace WebAlbums {
class WebAlbumOptions;
class ImageConversionPool;
struct ConversionResult;
} // namespace WebAlbums

class WebAlbumBuilder {
public:
    // What a build did, for the benchmark and the tests.
    struct Counts {
        int64_t imagesFetched = 0;
        int64_t imagesDecoded = 0;
        // Pages, copies, converted images and record files written.
        int64_t filesWritten = 0;
        int64_t recordFilesWritten = 0;
        int64_t filesMoved = 0;
        int64_t filesDeleted = 0;
    };

    WebAlbumBuilder(const WebAlbums::WebAlbumOptions& options, Utils::UI::ProgressThread* progress);
    ~WebAlbumBuilder();
    WebAlbumBuilder(const WebAlbumBuilder&) = delete;
    WebAlbumBuilder& operator=(const WebAlbumBuilder&) = delete;

    // Makes the plan's root and reads the album folder (fatal 10034 when it
    // is a file, 11000 when it is a folder the program did not make).
    void examineOutputFolder();
    WebAlbums::Directory* getRoot() const { return root.get(); }
    const std::filesystem::path& getAlbumFolder() const { return albumFolder; }
    int32_t getSectionID() const { return sectionID; }

    // The planner's operations. With exactName, a name the folder cannot
    // give as asked is a fatal 10024.
    WebAlbums::Directory* addDirectory(WebAlbums::Directory* parent, const tstring& requestedName);
    WebAlbums::ConstructedFile* addConstructedFile(WebAlbums::Directory* directory, const tstring& requestedName,
                                                   bool exactName);
    WebAlbums::CopiedFile* addCopiedFile(const std::filesystem::path& source, WebAlbums::Directory* directory,
                                         const tstring& requestedName, bool exactName);
    // The name's extension becomes the one of the options' format.
    WebAlbums::ImageFile* addImageFile(int32_t imageID, const ImageOutputOptions& options,
                                       WebAlbums::Directory* directory, const tstring& requestedName,
                                       bool exactName);
    // The link from a page of `from` to the file: "/" separators, each
    // segment percent-encoded where a browser would misread it.
    static tstring getRelativeURL(const WebAlbums::Directory* from, const WebAlbums::GeneratedFile* to);

    // Photos that could not be had in an earlier build of this creation:
    // the planner leaves them out (isImageLeftOut).
    void setLeftOutImages(const std::set<int32_t>& imageIDs) { leftOutImages = imageIDs; }
    bool isImageLeftOut(int32_t imageID) const { return leftOutImages.count(imageID) != 0; }
    // Those given and those this build could not have.
    const std::set<int32_t>& getLeftOutImages() const { return leftOutImages; }
    // Where the copies the gopher passed over are noted (none: not noted).
    void setFailedCopies(Data::FailedCopies::RunCopies* copies) { failedCopies = copies; }

    // The build. The photos are placed first; true when every planned one
    // was, and the pages and copies are then placed too. False when a
    // planned photo could not be had (its file missing or unreadable, after
    // the user chose Ignore): no page or copy is written, since the pages
    // show it, and the caller plans the album again without
    // getLeftOutImages() in a new builder. The photos placed meanwhile are
    // reused then, as are the old pages that still fit.
    bool createFiles();

    // After the build: the files it placed, as the FTP upload's local tree
    // (the root named after the album folder, its base local path the
    // folder that holds it). Files not made (a photo that could not be
    // read, a cancelled build) and the record files are left out; a placed
    // file that went missing is a fatal 10025.
    std::unique_ptr<FTP::LocalDir> createLocalDir() const;

    const Counts& getCounts() const { return counts; }
    // The conversion workers of the next build (default: the pool's).
    void setWorkers(int workers) { this->workers = workers; }

private:
    class ImageRun;
    friend class ImageRun;

    void findExistingFiles(WebAlbums::ExistingDirectory& directory);
    void noteForeign(WebAlbums::ExistingDirectory& directory, const std::string& name, const char* why);
    void reserveForeignNames(WebAlbums::Directory& directory);
    template <typename File>
    File* addFile(WebAlbums::Directory* directory, File* file, const tstring& requestedName, bool exactName);

    void matchExistingFiles();
    void matchDirectories(WebAlbums::Directory& directory, WebAlbums::ExistingDirectory& existing);
    void matchConstructedFile(WebAlbums::ConstructedFile& file);
    void matchCopiedFile(WebAlbums::CopiedFile& file);
    void matchImageFile(WebAlbums::ImageFile& file);
    void chooseCandidate(WebAlbums::GeneratedFile& file, const std::vector<WebAlbums::ExistingFile*>& qualifying);
    void deleteIfUnmatched(WebAlbums::ExistingFile* file);
    void deleteUnmatchedImages();
    void deleteUnmatchedPagesAndCopies();
    void createDirectories(WebAlbums::Directory& directory);
    int64_t sortImages(std::vector<int32_t>& toFetch, std::vector<int32_t>& ready);
    void writeFile(WebAlbums::GeneratedFile& file);
    // Moves a matched file into place; true when the file was matched.
    bool placeMatched(WebAlbums::GeneratedFile& file);
    void createImages(const std::vector<int32_t>& toFetch, const std::vector<int32_t>& ready);
    void deleteUnmatchedDirectories(WebAlbums::ExistingDirectory& directory);

    // Every folder's record file, when its bytes changed; errors swallowed
    // after the user saw them.
    void writeFilesLists() noexcept;
    void writeFilesList(WebAlbums::Directory& directory);

    int32_t sectionID;
    std::filesystem::path albumFolder;
    Utils::UI::ProgressThread* progress;
    std::unique_ptr<WebAlbums::Directory> root;
    std::multimap<int32_t, WebAlbums::ImageFile*> images;
    std::vector<WebAlbums::GeneratedFile*> pagesAndCopies;
    std::set<int32_t> failedImages;
    std::set<int32_t> leftOutImages;
    Data::FailedCopies::RunCopies* failedCopies = nullptr;
    std::multimap<tstring, WebAlbums::ExistingFile*> existingFiles;
    std::multimap<int32_t, WebAlbums::ExistingImageFile*> existingImages;
    std::unique_ptr<WebAlbums::ExistingDirectory> baseExistingDirectory;
    bool listsDue = false;
    // The names of entries not made by the program, by the folder they lie in.
    std::map<std::filesystem::path, std::vector<tstring>> foreignNames;
    // The user's files in folders of ours (no record of ours, or one that no
    // longer matches), by folder: a planned file of the same name replaces
    // such a file, but no planned folder takes its name.
    std::map<std::filesystem::path, std::vector<tstring>> usersFileNames;
    Counts counts;
    int workers = 0;
};
