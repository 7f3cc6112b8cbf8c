#include "Data/ImagesDeletion.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <algorithm>
#include <map>
#include <set>

namespace Data {

namespace {

constexpr uint32_t STR_CONFIRM_IMAGE_DELETE = 10184;
constexpr uint32_t STR_DELETE_ONE_IMAGE = 10185;
constexpr uint32_t STR_DELETE_IMAGES = 10186;
constexpr uint32_t STR_FILES_GO_TO_TRASH = 14425;
constexpr uint32_t STR_FILES_GO_FOR_GOOD = 14426;
constexpr uint32_t STR_IMAGE_LEAVES_ALBUMS = 14427;
constexpr uint32_t STR_IMAGES_LEAVE_ALBUMS = 14428;
constexpr uint32_t STR_ALBUM_SHOEBOX = 14429;
constexpr uint32_t STR_AND_MORE = 14430;

// A question must fit on the screen: a longer list ends with the count of
// the lines left out.
constexpr size_t MAX_LISTED = 12;

// Each album's name as the albums tree leads to it, from below the root
// ("Trips > Rome"); the root goes by its own name.
void labelAlbums(const Section& section, const tstring& above, std::map<int32_t, tstring>& labels)
{
    for (const Section* child : section.getSubsections()) {
        const tstring label = above.empty() ? child->getName() : above + L" > " + child->getName();
        labels[child->getID()] = label;
        labelAlbums(*child, label, labels);
    }
}

// A heading and its lines, the lines beyond MAX_LISTED counted.
tstring listUnder(const tstring& heading, const std::vector<tstring>& lines)
{
    tstring text = heading;
    for (size_t i = 0; i < std::min(lines.size(), MAX_LISTED); ++i)
        text += L"\n" + lines[i];
    if (lines.size() > MAX_LISTED)
        text += L"\n" + Utils::formatted(Utils::StringTable::get(STR_AND_MORE), int(lines.size() - MAX_LISTED));
    return text;
}

// The albums one image leaves, as the user finds them: an album in whose
// shoebox the image lies, and not on its page, is named with its shoebox
// (its title picture, shown on neither, changes nothing).
void addAlbumsLeft(int32_t imageID, const std::map<int32_t, tstring>& labels, std::vector<tstring>& albums,
                   bool& moreThanOne)
{
    std::vector<DataManager::ImgInstInfo> places;
    theDataManager.getImageInstances(imageID, INVALID_ID, true, places);
    struct Shown {
        bool onPage = false;
        bool inShoebox = false;
    };
    std::vector<int32_t> sections;
    std::map<int32_t, Shown> shown;
    for (const DataManager::ImgInstInfo& place : places) {
        if (!shown.count(place.sectionID))
            sections.push_back(place.sectionID);
        Shown& where = shown[place.sectionID];
        where.onPage = where.onPage || place.categ == CATEG_USED;
        where.inShoebox = where.inShoebox || place.categ == CATEG_NOT_USED;
    }
    moreThanOne = moreThanOne || sections.size() > 1;
    for (int32_t sectionID : sections) {
        const auto label = labels.find(sectionID);
        const tstring name = label != labels.end() ? label->second : theDataManager.getSection(sectionID)->getName();
        const bool shoeboxOnly = shown[sectionID].inShoebox && !shown[sectionID].onPage;
        const tstring line =
            shoeboxOnly ? Utils::formatted(Utils::StringTable::get(STR_ALBUM_SHOEBOX), name) : name;
        if (std::find(albums.begin(), albums.end(), line) == albums.end())
            albums.push_back(line);
    }
}

// What the question adds to "delete this image?": the files that go, when
// an image has more than one, and the albums the images leave, when an
// image lies in more than one. Empty when each image is one file in one
// album, which the user sees.
tstring describeWhatGoes(const std::vector<int32_t>& imageIDs)
{
    Utils::Synchronize::Lock lock(theDataManager);
    std::map<int32_t, tstring> labels;
    labelAlbums(*theDataManager.getRootSection(), {}, labels);
    std::vector<tstring> files, albums;
    bool moreFiles = false, moreAlbums = false;
    for (int32_t imageID : imageIDs) {
        std::vector<FilesDeleter::FileRec> recs;
        collectImageFiles({imageID}, recs);
        moreFiles = moreFiles || recs.size() > 1;
        for (const FilesDeleter::FileRec& rec : recs) {
            RevisionFile file;
            theFilesManager.getFile(rec.fileID, file);
            files.push_back(Utils::pathToText(file.getFullPath()));
        }
        addAlbumsLeft(imageID, labels, albums, moreAlbums);
    }
    std::vector<tstring> parts;
    if (moreFiles) {
        const uint32_t heading = FilesDeleter::getDeleteToRecycleBin() ? STR_FILES_GO_TO_TRASH : STR_FILES_GO_FOR_GOOD;
        parts.push_back(listUnder(Utils::StringTable::load(heading), files));
    }
    if (moreAlbums) {
        const uint32_t heading = imageIDs.size() == 1 ? STR_IMAGE_LEAVES_ALBUMS : STR_IMAGES_LEAVE_ALBUMS;
        parts.push_back(listUnder(Utils::StringTable::load(heading), albums));
    }
    tstring text;
    for (const tstring& part : parts)
        text += (text.empty() ? L"" : L"\n\n") + part;
    return text;
}

} // namespace

void collectImageFiles(const std::vector<int32_t>& imageIDs, std::vector<FilesDeleter::FileRec>& files)
{
    Utils::Synchronize::Lock lock(theDataManager);
    for (int32_t imageID : imageIDs) {
        std::vector<Revision> revisions;
        theRevisionsManager.getImageRevisions(imageID, revisions);
        for (const Revision& revision : revisions) {
            std::vector<RevisionFile> revisionFiles;
            theFilesManager.getRevisionFiles(revision.revisionID, revisionFiles);
            for (const RevisionFile& file : revisionFiles) {
                if (!theMediasManager.isMediaWriteable(file.mediaID))
                    continue;
                FilesDeleter::FileRec rec;
                rec.fileID = file.fileID;
                files.push_back(rec);
            }
        }
    }
}

bool confirmImagesDeletion(const std::vector<int32_t>& imageIDs)
{
    return !FilesDeleter::getConfirmDelete() ||
           FilesDeleter::confirmDeletion(STR_CONFIRM_IMAGE_DELETE, STR_DELETE_ONE_IMAGE, STR_DELETE_IMAGES,
                                         imageIDs.size(), describeWhatGoes(imageIDs));
}

void deleteImagesAndFiles(const std::vector<int32_t>& imageIDs, bool askFirst)
{
    if (imageIDs.empty())
        return;
    if (askFirst && !confirmImagesDeletion(imageIDs))
        return;

    Utils::Synchronize::Lock lock(theDataManager);
    DataManager::BackgroundTasksSuspender suspension(theDataManager);
    // Many thumbnails go at once: the cache writes them out once.
    DataManager::ThumbnailsBulkMode bulkMode(theDataManager);
    // Which image each file belongs to, to keep the images whose files were
    // not all reached.
    std::vector<FilesDeleter::FileRec> files;
    std::vector<int32_t> owners;
    for (int32_t imageID : imageIDs) {
        const size_t before = files.size();
        collectImageFiles({imageID}, files);
        owners.insert(owners.end(), files.size() - before, imageID);
    }
    FilesDeleter::deleteFiles(files, true, true);

    std::set<int32_t> kept;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].result == FilesDeleter::NOT_PROCESSED)
            kept.insert(owners[i]);
    }
    SectionChangesNotifier notifier(&theDataManager);
    SectionLayoutsWriter writer(&theDataManager);
    for (int32_t imageID : imageIDs) {
        if (!kept.count(imageID))
            theDataManager.deleteImage(imageID);
    }
}

} // namespace Data
