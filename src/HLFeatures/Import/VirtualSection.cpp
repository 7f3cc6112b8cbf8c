/*
 * Turns a tree of planned sections into database sections at the moment an image needs them, and
 * counts what was placed. addImage() looks for an existing holder first, then has create() climb
 * to the nearest section that exists and make the missing ones downwards, and finally inserts the
 * image. The root is built from an existing ID, which ends the climbing; having no parent is also
 * what marks it as the target that keeps the counts. Children are owned by their parent but point
 * back to it with a plain pointer, so the parent must outlive their use.
 */
#include "HLFeatures/Import/VirtualSection.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/Section.h"
#include "Utils/Exceptions.h"

namespace Import {

using Data::theDataManager;

VirtualSection::VirtualSection(int32_t sectionID, ImportedItems* importedItems)
    : sectionID(sectionID), importedItems(importedItems), wasThereBefore(true)
{
    SL_ASSERT(sectionID != Data::INVALID_ID);
}

VirtualSection::VirtualSection(const tstring& name, VirtualSection* parentSection, int32_t position)
    : name(name), parentSection(parentSection), position(position)
{
}

bool VirtualSection::existedBefore() const
{
    SL_ASSERT(exists());
    return wasThereBefore;
}

void VirtualSection::create()
{
    if (exists())
        return;
    SL_ASSERT(parentSection != NULL);
    // The parent goes first because its ID is needed both to look for the twin and to create the
    // section under it.
    parentSection->create();
    // An earlier import of the same folder made the section already: what
    // is new joins it, so any number of imports end as one clean run did.
    const int32_t twin = findTwinSection();
    if (twin != Data::INVALID_ID) {
        sectionID = twin;
        wasThereBefore = true;
        return;
    }
    Data::Section* section = theDataManager.createSection(name, parentSection->sectionID, position);
    createdHere = true;
    sectionID = section->getID();
    // The name is read back from the section made, so getName() answers what the database holds.
    name = section->getName();
    // Only the target carries the list, so a section is added to it when made directly under the
    // target, not deeper.
    if (parentSection->importedItems != nullptr)
        parentSection->importedItems->add(
            Data::CATEG_USED,
            theDataManager.getSection(parentSection->sectionID)
                ->getSubsectionItem(Data::CATEG_USED, sectionID));
    SL_ASSERT(exists());
}

std::shared_ptr<VirtualSection> VirtualSection::addSubsection(const tstring& subsectionName,
                                                              int32_t subPosition)
{
    children.push_back(std::make_shared<VirtualSection>(subsectionName, this, subPosition));
    return children.back();
}

// The database is searched at most once per planned section, and finding nothing is remembered
// too. A parent without a twin settles it for the child without a search. Once create() has set
// the ID, that answers before the remembered result.
int32_t VirtualSection::findTwinSection()
{
    if (exists())
        return sectionID;
    if (!twinKnown) {
        twinKnown = true;
        const int32_t parentTwin =
            parentSection != nullptr ? parentSection->findTwinSection() : Data::INVALID_ID;
        if (parentTwin != Data::INVALID_ID) {
            for (const Data::Section* child : theDataManager.getSection(parentTwin)->getSubsections()) {
                if (child->getName() == name) {
                    twinID = child->getID();
                    break;
                }
            }
        }
    }
    return twinID;
}

int32_t VirtualSection::getTwinSectionID()
{
    if (parentSection == nullptr || createdHere)
        return Data::INVALID_ID;
    return findTwinSection();
}

int32_t VirtualSection::addImage(int32_t imageID, Data::SectionCategory categ, int32_t successor,
                                 bool allowDuplicate)
{
    if (!allowDuplicate) {
        // Asked without creating anything, so an image already held leaves a planned section
        // unmade.
        const int32_t holder = findTwinSection();
        // Left as it is, unannounced: the album page keeps the user's
        // selection when an import finds what it holds already.
        if (holder != Data::INVALID_ID && theDataManager.imageHasInstances(imageID, holder, false))
            return Data::INVALID_ID;
    }
    create();
    Data::Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    const int32_t itemID = theDataManager.insertImageInstance(sectionID, categ, image, successor,
                                                              Data::INVALID_ID, Data::INVALID_ID);
    if (importedItems != nullptr)
        importedItems->add(categ, itemID);
    used = true;
    VirtualSection* target = this;
    while (target->parentSection != nullptr)
        target = target->parentSection;
    // Counted on the root: image 7 placed in two sections adds 2 here but a single ID to the set.
    ++target->placedImages;
    target->placedImageIDs.insert(imageID);
    return itemID;
}

void VirtualSection::getCreatedChildren(std::vector<std::shared_ptr<VirtualSection>>& out) const
{
    out.clear();
    for (const auto& child : children) {
        // Sections that joined their twin have an ID as well, so they are listed along with the
        // new ones.
        if (child->exists())
            out.push_back(child);
    }
}

} // namespace Import
