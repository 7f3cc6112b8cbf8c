// The albums (sections) that a wizard's album choice selected, and the
// distinct images they hold. A set of section ids, copied, compared and
// cleared as a set.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace Data {

class AlbumItemsCollection {
public:
    // The section and every section below it.
    void addSectionTree(int32_t sectionID);
    void addSection(int32_t sectionID) { sections.insert(sectionID); }
    void clear() { sections.clear(); }
    bool contains(int32_t sectionID) const { return sections.count(sectionID) != 0; }
    const std::set<int32_t>& getSections() const { return sections; }

    // The images of the chosen sections, each once, at its first place in
    // the order of the album tree: a section's title image, then its page,
    // then (when asked) its shoebox; sections in pre-order. User-interface
    // thread only.
    void getImageIDs(std::vector<int32_t>& imageIDs, bool includeShoeboxes) const;

    bool operator==(const AlbumItemsCollection& other) const = default;

private:
    std::set<int32_t> sections;
};

} // namespace Data
