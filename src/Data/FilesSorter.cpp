/*
 * Groups opaque pointers by medium and flattens the groups into one list in which the files of a
 * medium stand together. Adding only fills the map of groups; sort asks theMediasManager about
 * each medium, ranks the groups and rebuilds the list. Reads by index see that list alone, so a
 * file added after the last sort is not in it yet.
 */
#include "Data/FilesSorter.h"

#include "Data/DataBasic.h"
#include "Data/Drive.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Utils/Exceptions.h"

#include <algorithm>

namespace Data {

namespace {

// The keys of a group, best first: has a medium, connected, fixed drive,
// more files.
struct GroupKey {
    bool hasMedia;
    bool connected;
    bool fixed;
    size_t numFiles;
};

bool comesFirst(const GroupKey& a, const GroupKey& b)
{
    if (a.hasMedia != b.hasMedia)
        return a.hasMedia;
    if (a.connected != b.connected)
        return a.connected;
    if (a.fixed != b.fixed)
        return a.fixed;
    // Equal keys give false both ways, as std::stable_sort requires of its comparison.
    return a.numFiles > b.numFiles;
}

} // namespace

void FilesSorter::addFile(int32_t mediaID, void* file)
{
    auto i = medias.find(mediaID);
    if (i == medias.end())
        i = medias.emplace(mediaID, MediaFiles{mediaID, {}}).first;
    i->second.files.push_back(file);
}

void FilesSorter::sort()
{
    std::vector<std::pair<GroupKey, const MediaFiles*>> groups;
    size_t total = 0;
    for (const auto& [mediaID, group] : medias) {
        // The group under INVALID_ID has no medium to ask about, so its connected and fixed stay
        // false.
        GroupKey key{mediaID != INVALID_ID, false, false, group.files.size()};
        if (key.hasMedia) {
            Media media;
            theMediasManager.getMedia(mediaID, media);
            key.connected = media.isConnected;
            key.fixed = media.driveType == Drive::DRIVE_FIXED;
        }
        groups.push_back({key, &group});
        total += group.files.size();
    }
    // Groups with equal keys keep the map's order, ascending mediaID. A connected fixed medium
    // with 10 files still precedes a disconnected one with 5000, since the count decides last.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return comesFirst(a.first, b.first); });
    sortedFiles.clear();
    sortedFiles.reserve(total);
    for (const auto& [key, group] : groups)
        sortedFiles.insert(sortedFiles.end(), group->files.begin(), group->files.end());
}

void* FilesSorter::getFile(int32_t index) const
{
    SL_ASSERT(index >= 0 && size_t(index) < sortedFiles.size());
    return sortedFiles[size_t(index)];
}

} // namespace Data
