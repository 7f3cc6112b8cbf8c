/*
 * Replaces an inline note's record with a new one and keeps the replaced record, so that undo can
 * write it back. The old record is read anew at each execute, redo included, so undo restores what
 * the latest run found.
 */
#include "Commands/UpdateInlineNoteCmd.h"

#include "Data/DataManager.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

namespace {
constexpr uint32_t IDS_NOTE_TEXT = 5001;
}

UpdateInlineNoteCmd::UpdateInlineNoteCmd(const Data::InlineNote& newNote) : newNote(newNote) {}

void UpdateInlineNoteCmd::setShowResultInfo(int32_t sectionID, Data::SectionCategory categ)
{
    showSectionID = sectionID;
    showCategory = categ;
}

bool UpdateInlineNoteCmd::execute(bool)
{
    // Read into a local first, so that oldNote keeps its former value when the lookup fails.
    Data::InlineNote current;
    if (!theDataManager.getInlineNote(newNote.getNoteID(), current))
        return false;
    oldNote = current;
    theDataManager.updateInlineNote(newNote);
    return true;
}

bool UpdateInlineNoteCmd::undo()
{
    // Undo needs the record that a successful execute saved.
    SL_ASSERT(oldNote.getNoteID() != Data::INVALID_ID);
    theDataManager.updateInlineNote(oldNote);
    return true;
}

tstring UpdateInlineNoteCmd::getName() const
{
    return Utils::StringTable::load(IDS_NOTE_TEXT);
}

uint64_t UpdateInlineNoteCmd::getSize() const
{
    return Command::getSize() + uint64_t(newNote.getMemorySize()) + uint64_t(oldNote.getMemorySize())
         + 8;
}

void UpdateInlineNoteCmd::showResult(bool)
{
    if (showSectionID == Data::INVALID_ID)
        return;
    Data::IDSet notes;
    notes.addID(newNote.getNoteID());
    showSectionItems(showSectionID, showCategory, {}, notes, {}, false);
}

} // namespace Commands
