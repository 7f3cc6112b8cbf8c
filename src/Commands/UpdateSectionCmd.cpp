/*
 * Changes a section's name, note and title image as one step that can be undone. execute first
 * reads the present values into the old members, then apply sends the flagged fields one at a time
 * through setValues; undo takes the same path with the direction reversed. When a field fails,
 * apply turns the finished ones back before the exception goes on to the caller.
 */
#include "Commands/UpdateSectionCmd.h"

#include "Commands/Rollback.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

namespace {
constexpr uint32_t IDS_ALBUM_DETAILS = 5010;
constexpr uint32_t IDS_ALBUM_NAME = 5013;
constexpr uint32_t IDS_ALBUM_DESCRIPTION = 5014;
constexpr uint32_t IDS_ALBUM_TITLE_IMAGE = 5015;
} // namespace

UpdateSectionCmd::UpdateSectionCmd(int32_t fields, int32_t sectionID, const tstring& newName,
                                   const tstring& newNote, int32_t newTitleImageID,
                                   int32_t showSectionID)
    : fields(fields), sectionID(sectionID), newName(newName), newNote(newNote),
      newTitleImageID(newTitleImageID), showSectionID(showSectionID)
{
}

bool UpdateSectionCmd::execute(bool firstTime)
{
    {
        // Held while the details are read through the section pointer, and released before apply
        // starts to write.
        Utils::Synchronize::Lock lock(theDataManager);
        Data::Section* section = theDataManager.getSection(sectionID);
        oldName = section->getName();
        oldNote = section->getNote();
        oldTitleImageID = section->hasTitleImage() ? section->getTitleImage().getImageID()
                                                   : Data::INVALID_ID;
        oldTitleInstanceID = section->getTitleImage().imageInstanceID;
    }
    // A redo brings in no other images, so the set is filled on the first run only.
    if (firstTime && (fields & TITLE_IMAGE) != 0) {
        dependentImageIDs.addID(newTitleImageID);
        dependentImageIDs.addID(oldTitleImageID);
    }
    apply(true, "UpdateSectionCmd::execute");
    return true;
}

bool UpdateSectionCmd::undo()
{
    apply(false, "UpdateSectionCmd::undo");
    return true;
}

void UpdateSectionCmd::setValues(int32_t mask, bool forward)
{
    if ((mask & NAME) != 0)
        theDataManager.setSectionName(sectionID, forward ? newName : oldName);
    if ((mask & NOTE) != 0)
        theDataManager.setSectionNote(sectionID, forward ? newNote : oldNote);
    if ((mask & TITLE_IMAGE) == 0)
        return;
    if (!forward) {
        theDataManager.setSectionTitleImage(sectionID, oldTitleImageID, true, oldTitleInstanceID);
        return;
    }
    // titleInstanceID starts as INVALID_ID and then holds what the first call returned, so a redo
    // passes that same ID in again.
    titleInstanceID =
        theDataManager.setSectionTitleImage(sectionID, newTitleImageID, true, titleInstanceID);
}

// Field by field; when one fails, the fields already set get their former
// values back.
void UpdateSectionCmd::apply(bool forward, const char* category)
{
    int32_t done = 0;
    try {
        for (int32_t field : {NAME, NOTE, TITLE_IMAGE}) {
            if ((fields & field) == 0)
                continue;
            setValues(field, forward);
            // Marked only after setValues returned, so the field that threw is not rolled back.
            // With fields 7 and a failure at TITLE_IMAGE, done is 1 | 2 = 3, and only the name and
            // the note are reset.
            done |= field;
        }
    } catch (...) {
        rollBack(category, [&] { setValues(done, !forward); });
        throw;
    }
}

tstring UpdateSectionCmd::getName() const
{
    // The cases match a single flag exactly: a name and note change together is 3, fits no case
    // and gets the general text.
    switch (fields) {
    case NAME:
        return Utils::StringTable::load(IDS_ALBUM_NAME);
    case NOTE:
        return Utils::StringTable::load(IDS_ALBUM_DESCRIPTION);
    case TITLE_IMAGE:
        return Utils::StringTable::load(IDS_ALBUM_TITLE_IMAGE);
    default:
        return Utils::StringTable::load(IDS_ALBUM_DETAILS);
    }
}

uint64_t UpdateSectionCmd::getSize() const
{
    return Command::getSize() + newName.capacity() + oldName.capacity() + newNote.capacity()
         + oldNote.capacity();
}

void UpdateSectionCmd::showResult(bool)
{
    // A change made on another section's page is shown there, with this section as the selected
    // subsection. Otherwise the section itself is shown, and the last argument is true only if the
    // name or title image changed: fields 2 gives false, 5 gives true.
    if (showSectionID != Data::INVALID_ID && showSectionID != sectionID) {
        Data::IDSet subsections;
        subsections.addID(sectionID);
        showSectionItems(showSectionID, Data::CATEG_USED, {}, {}, subsections, false);
        return;
    }
    showSectionItems(sectionID, Data::CATEG_USED, {}, {}, {},
                     (fields & (NAME | TITLE_IMAGE)) != 0);
}

} // namespace Commands
