// Stand-ins for the image store, the media library, the section tree and
// the thumbnail machinery as far as the album database's start-up, shut-down
// and tags call them. Each records its call; the image-tag table works on
// the real ImageTags rows so that tag operations can be checked in the file.
// When the real class of a stand-in joins the data library, its stand-in
// here goes (the linker reports the pair).
#include "Fakes/DataFakes.h"

#include "Data/DataManager.h"
#include "Data/Drive.h"
#include "Data/FilesManager.h"
#include "Data/IDSet.h"
#include "Data/ImageTagsTable.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/RevisionsManager.h"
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

MediasManager theMediasManager;
FilesManager theFilesManager;
RevisionsManager theRevisionsManager;
ImageTagsTable theImageTagsTable;
ImagesTable theImagesTable;

void MediasManager::init() { calls().push_back("medias.init"); }
void MediasManager::clear() { calls().push_back("medias.clear"); }
bool MediasManager::getMediaByRootPath(const tstring&, Media&) { return false; }
void Drive::getLogicalDrives(std::vector<tstring>& roots) { roots.clear(); }
void FilesManager::load() { calls().push_back("files.load"); }
void RevisionsManager::load() { calls().push_back("revisions.load"); }
void ImagesTable::load() { calls().push_back("images.load"); }
void ImagesTable::updateImage(const Image&) { calls().push_back("images.updateImage"); }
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

void DataManager::loadSections() { calls().push_back("sections.load"); }
void DataManager::loadTitleImages() { calls().push_back("sections.loadTitleImages"); }
void DataManager::freeSections() { calls().push_back("sections.free"); }
void DataManager::startBackgroundTasks(int) { calls().push_back("background.start"); }
void DataManager::stopBackgroundTasks() { calls().push_back("background.stop"); }
void DataManager::flushThumbnailsCache() { calls().push_back("thumbnails.flush"); }

} // namespace Data
