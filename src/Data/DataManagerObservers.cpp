// Registration of the observers of the album database and the senders of
// single notices.
#include "Data/DataManager.h"

#include "Data/ImagesTable.h"
#include "Utils/Logging.h"

namespace Data {

using Utils::Synchronize::Lock;

// Keeps two registers: with INVALID_ID the observer joins the general list, otherwise it is
// entered under that one image. The general list refuses an observer it already holds; entries
// under an image are not checked for repeats.
void DataManager::addObserver(DataManagerObserver* observer, int32_t imageID)
{
    Lock lock(*this);
    if (imageID != INVALID_ID) {
        imageObservers.emplace(imageID, observer);
        return;
    }
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

// The imageID must be the one given at registration, since it selects the register to search. An
// observer that is not found there fails the check.
void DataManager::removeObserver(DataManagerObserver* observer, int32_t imageID)
{
    Lock lock(*this);
    if (imageID != INVALID_ID) {
        auto range = imageObservers.equal_range(imageID);
        auto j = std::find_if(range.first, range.second,
                              [observer](const auto& entry) { return entry.second == observer; });
        SL_ASSERT(j != range.second);
        // Erasing by iterator removes this single entry; erasing by key would drop the image's
        // other observers too.
        imageObservers.erase(j);
        return;
    }
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}

bool DataManager::isGeneralObserver(DataManagerObserver* observer) const
{
    return std::find(observers.begin(), observers.end(), observer) != observers.end();
}

bool DataManager::isImageObserver(DataManagerObserver* observer, int32_t imageID) const
{
    auto range = imageObservers.equal_range(imageID);
    return std::any_of(range.first, range.second,
                       [observer](const auto& entry) { return entry.second == observer; });
}

// The exception may be null, in which case just the fixed text is logged.
void DataManager::logObserverFailure(const Utils::Exceptions::SLException* e)
{
    auto category = Logging::getCategory("DataManager::notifyObservers");
    if (e)
        Logging::logException(category, *e, L"An observer of the album database failed");
    else
        Logging::error(category, L"An observer of the album database failed");
}

void DataManager::notifyImageUpdated(const Image& image)
{
    Lock lock(*this);
    // The table is updated before the notice, so an observer that asks for the image gets the new
    // data.
    theImagesTable.updateImage(image);
    notifyObservers([&](DataManagerObserver* o) { o->onImageUpdated(image); });
}

void DataManager::notifyImageChanged(int32_t imageID, const QImage* thumbnail, int32_t code,
                                     const std::vector<int32_t>* requestIDs)
{
    Lock lock(*this);
    // A code of 0 is passed on as state -1; any other value, such as 3, stays as it is.
    const ThumbnailState state = ThumbnailState(code == 0 ? -1 : code);
    std::vector<ImgInstInfo> instances;
    theImagesTable.getImageInstances(imageID, INVALID_ID, true, instances);
    Image image;
    theImagesTable.getImage(imageID, image);
    // This notice goes to the observers entered under the image, not to the general list.
    notifyImageObservers(imageID, [&](DataManagerObserver* o) {
        o->onImageChanged(image, instances, state, thumbnail, requestIDs);
    });
}

void DataManager::notifyInlineNoteChanged(const InlineNote& note, int32_t sectionID,
                                          SectionCategory categ)
{
    notifyObservers([&](DataManagerObserver* o) { o->onInlineNoteChanged(note, sectionID, categ); });
}

void DataManager::notifyFileAdded(const RevisionFile& file)
{
    notifyObservers([&](DataManagerObserver* o) { o->onFileAdded(file); });
}

void DataManager::notifyFileRemoved(const std::filesystem::path& path, const RevisionFile& file)
{
    Lock lock(*this);
    std::error_code ec;
    // Checked once, so that all observers get the same answer. With the error code, a failing file
    // system query yields false instead of an exception.
    const bool exists = std::filesystem::exists(path, ec);
    notifyObservers([&](DataManagerObserver* o) { o->onFileRemoved(path, exists, file); });
}

} // namespace Data
