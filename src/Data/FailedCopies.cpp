/*
 * Collects the failed copies of photos during a run and turns them into text for the user. A fetch
 * result is filtered first, then each failed copy is reduced to a place and filed under its photo,
 * in one collector for photos left out and another for those served by a different copy. The text
 * is built from these collectors at the end: a phrase for each photo, lines up to a limit, and a
 * count of the rest.
 */
#include "Data/FailedCopies.h"

#include "Data/DataManager.h"
#include "Data/ImageGopher.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <algorithm>

namespace Data::FailedCopies {

namespace {

// IDS_COPY_ON_DISC, IDS_COPY_IN_FOLDER and IDS_COPIES_AT are formatted with the photo first and
// its place or places second; the texts for a disc, discs or a folder take the place alone.
constexpr uint32_t IDS_COPY_ON_DISC = 13467;
constexpr uint32_t IDS_COPY_IN_FOLDER = 13468;
constexpr uint32_t IDS_COPIES_AT = 13905;
constexpr uint32_t IDS_ON_THE_DISC = 13906;
constexpr uint32_t IDS_ON_THE_DISCS = 13907;
constexpr uint32_t IDS_IN_FOLDER = 13908;
constexpr uint32_t IDS_ONE_MORE_PHOTO = 13909;
constexpr uint32_t IDS_MORE_PHOTOS = 13910;
constexpr uint32_t IDS_ALSO_FAILED_SERVED = 14102;

} // namespace

Place placeOf(const RevisionFile& file)
{
    // Held to the end, so that the medium's data and the file's path are read from the same state
    // of the catalogue.
    Utils::Synchronize::Lock lock(Data::theDataManager);
    Data::Media media;
    Data::theMediasManager.getMedia(file.mediaID, media);
    Place where;
    where.onDisc = !Data::theMediasManager.isMediaWriteable(file.mediaID) && !media.volumeLabel.empty();
    where.place = where.onDisc ? media.volumeLabel : Utils::pathToText(file.getFullPath().parent_path());
    return where;
}

void Collector::add(int32_t imageID, const tstring& photo, const Place& where)
{
    // Stores a position, not a pointer, because push_back may move the photos. For a new image the
    // current size is the index its entry is about to get; for a known one it is ignored.
    const auto [at, isNew] = indexOfImage.try_emplace(imageID, photos.size());
    if (isNew)
        photos.push_back({photo, {}, 0});
    Photo& entry = photos[at->second];
    // Counts copies, not places: two failed copies on disc D1 give two copies and one place.
    ++entry.copies;
    if (std::find(entry.places.begin(), entry.places.end(), where) == entry.places.end())
        entry.places.push_back(where);
}

// One place as "the copy on the disc" or "in" its folder; several as the
// discs together, then each folder.
tstring describePhoto(const Photo& photo)
{
    using Utils::StringTable::get;
    // Two copies in the same place do not qualify, so they get the plural wording below.
    if (photo.places.size() == 1 && photo.copies <= 1) {
        const Place& only = photo.places.front();
        return Utils::formatted(get(only.onDisc ? IDS_COPY_ON_DISC : IDS_COPY_IN_FOLDER), photo.photo, only.place);
    }
    std::vector<tstring> discs;
    std::vector<tstring> parts;
    for (const Place& place : photo.places) {
        if (place.onDisc)
            discs.push_back(place.place);
        else
            parts.push_back(Utils::formatted(get(IDS_IN_FOLDER), place.place));
    }
    if (discs.size() == 1) {
        // Discs go in front of the folders, whatever order the copies were read in.
        parts.insert(parts.begin(), Utils::formatted(get(IDS_ON_THE_DISC), discs.front()));
    } else if (!discs.empty()) {
        tstring labels;
        // The labels are quoted here because the plural text receives them as one finished list,
        // such as "D1", "D2".
        for (const tstring& label : discs)
            labels += (labels.empty() ? L"\"" : L", \"") + label + L"\"";
        parts.insert(parts.begin(), Utils::formatted(get(IDS_ON_THE_DISCS), labels));
    }
    tstring where;
    for (const tstring& part : parts)
        where += (where.empty() ? L"" : L", ") + part;
    return Utils::formatted(get(IDS_COPIES_AT), photo.photo, where);
}

namespace {

// lead is a format that receives the finished phrase of a photo, or null for the bare phrase. With
// 12 photos and a limit of 10, ten lines are followed by a count of 2.
tstring describeLines(const std::vector<Photo>& photos, size_t maxPhotos, const wchar_t* lead)
{
    tstring text;
    for (size_t i = 0; i < photos.size() && i < maxPhotos; ++i)
        text += L"\n" + (lead ? Utils::formatted(lead, describePhoto(photos[i])) : describePhoto(photos[i]));
    if (photos.size() > maxPhotos)
        text += L"\n" +
                Utils::StringTable::counted(int32_t(photos.size() - maxPhotos), IDS_ONE_MORE_PHOTO, IDS_MORE_PHOTOS);
    return text;
}

} // namespace

tstring describeEach(const std::vector<Photo>& photos, size_t maxPhotos)
{
    return describeLines(photos, maxPhotos, nullptr);
}

tstring describeServed(const std::vector<Photo>& photos, size_t maxPhotos)
{
    const tstring text = describeLines(photos, maxPhotos, Utils::StringTable::get(IDS_ALSO_FAILED_SERVED));
    // Removes the first line break, which describe puts back. The empty case is handled apart
    // because substr(1) throws on an empty string.
    return text.empty() ? text : text.substr(1);
}

void RunCopies::noteFetch(const ImageGopher& gopher, int32_t imageID, const tstring& photo, bool wasServed)
{
    // A photo left out for a reason other than damaged copies is not reported.
    if (!wasServed && !gopher.foundNoIntactCopy())
        return;
    // The test for failed copies comes first, so a fetch without them does not mark the image as
    // noted and a later one can still be recorded.
    if (gopher.getFailedCopies().empty() || !noted.insert(imageID).second)
        return;
    for (const RevisionFile& failed : gopher.getFailedCopies())
        noteFailedCopy(imageID, photo, placeOf(failed), wasServed);
}

// Does not consult noted, so several copies of one photo can be added one call at a time.
void RunCopies::noteFailedCopy(int32_t imageID, const tstring& photo, const Place& where, bool wasServed)
{
    (wasServed ? served : leftOut).add(imageID, photo, where);
}

tstring RunCopies::describe(uint32_t oneLeftOutID, uint32_t manyLeftOutID, size_t maxPhotos) const
{
    tstring text;
    const std::vector<Photo>& lost = leftOut.getPhotos();
    // The count covers all photos left out, while maxPhotos limits the names. The limit applies to
    // each of the two groups separately.
    if (!lost.empty())
        text += L"\n" + Utils::StringTable::counted(int32_t(lost.size()), oneLeftOutID, manyLeftOutID) +
                describeEach(lost, maxPhotos);
    const tstring alsoFailed = describeServed(served.getPhotos(), maxPhotos);
    if (!alsoFailed.empty())
        text += L"\n" + alsoFailed;
    return text;
}

} // namespace Data::FailedCopies
