// An album section that exists or that an import has only planned. A
// planned section reaches the database when an image goes into it or into
// a section below it, so folders whose files all fail, or are all already
// there, leave no empty section behind.
//
// A planned section's twin is the existing section of the same name at the
// same place (the first of that name), which an earlier import of the same
// folder made. The planned section becomes its twin instead of a new one:
// importing a folder again places nothing twice and puts what is new into
// the section made before, so repeated, cancelled or killed runs end with
// the sections and placements of one clean run. A run that stopped before
// it finished a section (a cancel, a kill) left it without its title image:
// the next run that finds the section gives it one.
#pragma once

#include "Commands/ImportEngine.h"
#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Import {

class VirtualSection {
public:
    // The import's target: an existing section that carries the list of
    // created items.
    VirtualSection(int32_t sectionID, ImportedItems* importedItems);
    // A planned section under the parent, before the parent's item
    // `position` (INVALID_ID: at the end).
    VirtualSection(const tstring& name, VirtualSection* parentSection, int32_t position);

    bool exists() const { return sectionID != Data::INVALID_ID; }
    bool existedBefore() const;
    int32_t getSectionID() const { return sectionID; }
    const tstring& getName() const { return name; }
    bool isUsed() const { return used; }

    // Creates the section (and the planned sections above it, top-down)
    // unless it or its twin exists.
    void create();
    std::shared_ptr<VirtualSection> addSubsection(const tstring& subsectionName, int32_t subPosition);
    // Places the image before the item `successor` of the category, creating
    // the section first. Without allowDuplicate an image that the section
    // holds already is left alone (nothing is announced, so its view keeps
    // its selection); INVALID_ID is then the answer. Needs an open change
    // scope.
    int32_t addImage(int32_t imageID, Data::SectionCategory categ, int32_t successor,
                     bool allowDuplicate);
    void getCreatedChildren(std::vector<std::shared_ptr<VirtualSection>>& out) const;
    // On the target: the images this run placed in it or in any section
    // below it, new or existing (the items list names only those placed
    // right in the target).
    int32_t getPlacedImages() const { return placedImages; }
    // On the target: how many images those placements are (identical files
    // are one image, placed once for each).
    int32_t getDistinctPlacedImages() const { return int32_t(placedImageIDs.size()); }
    // For a planned section that an earlier import made (whether or not
    // this run added to it): that section; INVALID_ID for any other.
    int32_t getTwinSectionID();

private:
    // The section itself once it exists; else the existing section of the
    // same name under the parent's twin; else INVALID_ID.
    int32_t findTwinSection();

    int32_t sectionID = Data::INVALID_ID;
    ImportedItems* importedItems = nullptr;
    tstring name;
    VirtualSection* parentSection = nullptr;
    int32_t position = Data::INVALID_ID;
    bool wasThereBefore = false;
    bool createdHere = false;
    std::vector<std::shared_ptr<VirtualSection>> children;
    bool used = false;
    int32_t placedImages = 0; // kept on the target only
    std::set<int32_t> placedImageIDs; // kept on the target only
    bool twinKnown = false;
    int32_t twinID = Data::INVALID_ID;
};

} // namespace Import
