/*
 * Orders and nests folders by a normalised string built once at construction, so comparing two of
 * them parses no path. The volume is looked up only when an ordering needs it.
 */
#include "HLFeatures/PathFolder.h"

#include "Utils/Exceptions.h"
#include "Utils/VolumeTable.h"

#include <algorithm>

namespace {

std::string comparableForm(const std::filesystem::path& path)
{
    std::string form = path.empty() ? std::string() : path.lexically_normal().native();
    while (form.size() > 1 && form.back() == '/')
        form.pop_back();
    // lexically_normal keeps doubled leading separators ("//a").
    while (form.size() > 1 && form[0] == '/' && form[1] == '/')
        form.erase(0, 1);
    // The closing "/" makes a prefix test stop at whole names: "/a/b/" does not begin "/a/bc/",
    // though "/a/b" begins "/a/bc". An empty path ends up as "/", equal to the root.
    if (form.empty() || form.back() != '/')
        form += '/';
    return form;
}

} // namespace

PathFolder::PathFolder(const std::filesystem::path& path) : path(path), comparable(comparableForm(path))
{
}

std::unique_ptr<CFolder> PathFolder::clone() const
{
    return std::make_unique<PathFolder>(*this);
}

bool PathFolder::isDescendantOf(const CFolder& parentFolder, int& distance) const
{
    const PathFolder* parent = dynamic_cast<const PathFolder*>(&parentFolder);
    SL_ASSERT(parent != NULL);
    // A folder counts as its own descendant at distance 0; "/a/b/c/" under "/a/" gives 2.
    return isFormBelow(comparable, parent->comparable, distance);
}

int PathFolder::compare(const CFolder& other) const
{
    const PathFolder* otherFolder = dynamic_cast<const PathFolder*>(&other);
    SL_ASSERT(otherFolder != NULL);
    const int order = comparable.compare(otherFolder->comparable);
    if (order == 0)
        return 0;
    const bool thisNetwork = isOnNetworkVolume();
    if (thisNetwork != otherFolder->isOnNetworkVolume())
        return thisNetwork ? 1 : -1;
    return order < 0 ? -1 : 1;
}

bool PathFolder::isOnNetworkVolume() const
{
    // The answer is kept for the object's life and copied by clone. A relative path, or one whose
    // volume is not found, counts as local.
    if (networkState == 0) {
        Utils::Volume volume;
        const bool found = path.is_absolute() && Utils::VolumeTable::findVolumeOf(path, volume);
        networkState = found && volume.kind == Utils::VolumeKind::Network ? 2 : 1;
    }
    return networkState == 2;
}
