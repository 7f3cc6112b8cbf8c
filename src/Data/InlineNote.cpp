/*
 * Turns a note on a page into a saved item holding a copy of it, reports that item's size, and
 * puts the note back through the data manager under its former ids.
 */
#include "Data/InlineNote.h"

#include "Data/DataManager.h"
#include "Data/SavedNoteInstance.h"
#include "Utils/Exceptions.h"

namespace Data {

SavedSectionItem* InlineNoteInstance::createSavedItem(int32_t sectionID, SectionCategory categ,
                                                      int32_t successorItemID) const
{
    return new SavedNoteInstance(sectionID, categ, successorItemID, new InlineNoteInstance(*this));
}

int32_t SavedNoteInstance::getContentItemID() const
{
    SL_ASSERT(noteInst.get() != NULL);
    return noteInst->getContentItemID();
}

int32_t SavedNoteInstance::getSize() const
{
    SL_ASSERT(noteInst.get() != NULL);
    return noteInst->note.getMemorySize() + 20;
}

void SavedNoteInstance::restore()
{
    SL_ASSERT(noteInst.get() != NULL);
    // A copy is handed over, so the saved note stays as it was.
    InlineNote note(noteInst->note);
    theDataManager.addInlineNote(note, sectionID, categ, successorItemID, note.getNoteID(),
                                 noteInst->getContentItemID());
}

} // namespace Data
