// Stand-ins for the image store, the media library, the section tree and
// the thumbnail machinery as far as the album database's start-up, shut-down
// and tags call them. Each records its call; the image-tag table works on
// the real ImageTags rows so that tag operations can be checked in the file.
// When the real class of a stand-in joins the data library, its stand-in
// here goes (the linker reports the pair).
#include "Fakes/DataFakes.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/IDSet.h"
#include "Data/ImageTagsTable.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/RevisionsManager.h"
#include "Data/Image.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"

namespace Testing::DataFakes {

std::vector<std::string>& calls()
{
    static std::vector<std::string> list;
    return list;
}

void reset()
{
    calls().clear();
}

} // namespace Testing::DataFakes

using Testing::DataFakes::calls;

namespace Data {

FilesManager theFilesManager;
RevisionsManager theRevisionsManager;
ImageTagsTable theImageTagsTable;
ImagesTable theImagesTable;

void FilesManager::load() { calls().push_back("files.load"); }
void RevisionsManager::load() { calls().push_back("revisions.load"); }
// The image table keeps the placements it was told of and the records it
// read; placements loaded from the file learn their category from the
// section when first asked.
namespace {

constexpr int32_t CATEG_UNKNOWN = 99;

struct FakeImage {
    bool recordRead = false;
    Image record;
    std::vector<DataManager::ImgInstInfo> placements;
};

std::map<int32_t, FakeImage>& fakeImages()
{
    static std::map<int32_t, FakeImage> images;
    return images;
}

SectionCategory resolveCategory(const DataManager::ImgInstInfo& placement)
{
    if (placement.categ != CATEG_UNKNOWN)
        return placement.categ;
    Section* section = theDataManager.getSection(placement.sectionID);
    const Section::Contents& used = section->getContents(CATEG_USED);
    for (const SectionContentItem* item : used) {
        if (item->getItemType() == SectionContentItem::IMAGE_INSTANCE
            && item->getNativeID() == placement.imageInstanceID)
            return CATEG_USED;
    }
    return CATEG_NOT_USED;
}

} // namespace

void ImagesTable::load()
{
    calls().push_back("images.load");
    fakeImages().clear();
    Utils::DB::Recordset recSet;
    recSet.open(*DataManager::getConnection(), L"SELECT * FROM ImageInstances ORDER BY image_id");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        DataManager::ImgInstInfo info;
        info.sectionID = recSet.getInt("section_id");
        info.imageInstanceID = recSet.getInt("image_instance_id");
        Section* section = theDataManager.getSection(info.sectionID);
        info.categ = section->getTitleImage().imageInstanceID == info.imageInstanceID
                       ? IS_TITLE
                       : SectionCategory(CATEG_UNKNOWN);
        fakeImages()[recSet.getInt("image_id")].placements.push_back(info);
    }
}

void ImagesTable::updateImage(const Image& image)
{
    calls().push_back("images.updateImage");
    FakeImage& entry = fakeImages()[image.imageID];
    entry.record = image;
    entry.recordRead = true;
}

bool ImagesTable::getImage(int32_t imageID, Image& image)
{
    auto i = fakeImages().find(imageID);
    if (i != fakeImages().end() && i->second.recordRead) {
        image = i->second.record;
        return true;
    }
    Utils::DB::Command command(*DataManager::getConnection());
    command.create(L"SELECT * FROM Images WHERE image_id=?");
    command.addIntParameter(imageID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    if (recSet.isEOF())
        return false;
    readImageRow(image, recSet, "image_id", "note");
    return true;
}

void ImagesTable::readImageRow(Image& image, const Utils::DB::Recordset& recSet,
                               const char* idColumn, const char* noteColumn)
{
    const int32_t imageID = recSet.getInt(idColumn);
    FakeImage& entry = fakeImages()[imageID];
    if (entry.recordRead) {
        image = entry.record;
        return;
    }
    image = Image();
    image.imageID = imageID;
    image.timeCreated = recSet.getInt("time_created");
    if (!recSet.isNull("description"))
        image.description = recSet.getString("description");
    if (!recSet.isNull(noteColumn))
        image.note = recSet.getString(noteColumn);
    if (!recSet.isNull("active_file_id"))
        image.activeFileID = recSet.getInt("active_file_id");
    image.lastFilename = recSet.getString("last_filename");
    entry.record = image;
    entry.recordRead = true;
    calls().push_back("images.readImageRow");
}

void ImagesTable::getImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle,
                                    std::vector<DataManager::ImgInstInfo>& placements)
{
    placements.clear();
    auto i = fakeImages().find(imageID);
    if (i == fakeImages().end())
        return;
    for (DataManager::ImgInstInfo& placement : i->second.placements) {
        placement.categ = resolveCategory(placement);
        if (sectionID != INVALID_ID && placement.sectionID != sectionID)
            continue;
        if (placement.categ == IS_TITLE && !includeTitle)
            continue;
        placements.push_back(placement);
    }
}

bool ImagesTable::imageHasInstances(int32_t imageID, int32_t sectionID, bool includeTitle)
{
    std::vector<DataManager::ImgInstInfo> placements;
    getImageInstances(imageID, sectionID, includeTitle, placements);
    return !placements.empty();
}

void ImagesTable::addImageInstance(int32_t imageID, int32_t sectionID, SectionCategory categ,
                                   int32_t imageInstanceID, const Image& image)
{
    calls().push_back("images.addImageInstance");
    FakeImage& entry = fakeImages()[imageID];
    if (image.imageID != INVALID_ID && !entry.recordRead) {
        entry.record = image;
        entry.recordRead = true;
    }
    entry.placements.push_back({sectionID, categ, imageInstanceID});
}

void ImagesTable::removeImageInstance(int32_t imageID, int32_t sectionID, int32_t imageInstanceID)
{
    calls().push_back("images.removeImageInstance");
    auto i = fakeImages().find(imageID);
    SL_ASSERT(i != fakeImages().end());
    auto& placements = i->second.placements;
    for (auto j = placements.begin(); j != placements.end(); ++j) {
        if (j->imageInstanceID != imageInstanceID)
            continue;
        SL_ASSERT(j->sectionID == sectionID);
        placements.erase(j);
        return;
    }
    SL_ASSERT(false);
}

void ImagesTable::moveImageInstance(int32_t imageID, int32_t imageInstanceID, int32_t srcSectionID,
                                    SectionCategory, int32_t dstSectionID, SectionCategory dstCateg)
{
    auto i = fakeImages().find(imageID);
    SL_ASSERT(i != fakeImages().end());
    for (DataManager::ImgInstInfo& placement : i->second.placements) {
        if (placement.imageInstanceID != imageInstanceID)
            continue;
        SL_ASSERT(placement.sectionID == srcSectionID);
        placement.sectionID = dstSectionID;
        placement.categ = dstCateg;
        return;
    }
    SL_ASSERT(false);
}
void ImageTagsTable::load() { calls().push_back("imageTags.load"); }

void ImageTagsTable::getTagImages(int32_t tagID, IDSet& imageIDs)
{
    Utils::DB::Command command(*DataManager::getConnection());
    command.create(L"SELECT image_id FROM ImageTags WHERE tag_id=?");
    command.addIntParameter(tagID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext())
        imageIDs.addID(recSet.getInt(0));
}

void ImageTagsTable::assignTag(int32_t tagID, const IDSet& imageIDs)
{
    calls().push_back("imageTags.assignTag");
    for (int32_t imageID : imageIDs) {
        Utils::DB::Command command(*DataManager::getConnection());
        command.create(L"INSERT INTO ImageTags (image_id, tag_id) VALUES (?, ?)");
        command.addIntParameter(imageID);
        command.addIntParameter(tagID);
        command.execute();
    }
}

void ImageTagsTable::unassignTag(int32_t tagID, const IDSet& imageIDs)
{
    calls().push_back("imageTags.unassignTag");
    for (int32_t imageID : imageIDs) {
        Utils::DB::Command command(*DataManager::getConnection());
        command.create(L"DELETE FROM ImageTags WHERE tag_id=? AND image_id=?");
        command.addIntParameter(tagID);
        command.addIntParameter(imageID);
        command.execute();
    }
}

void DataManager::startBackgroundTasks(int) { calls().push_back("background.start"); }
void DataManager::stopBackgroundTasks() { calls().push_back("background.stop"); }
void DataManager::flushThumbnailsCache() { calls().push_back("thumbnails.flush"); }

} // namespace Data

namespace Data {

void DataManager::suspendBackgroundTasks(bool resume, bool)
{
    calls().push_back(resume ? "background.resume" : "background.suspend");
}

} // namespace Data
