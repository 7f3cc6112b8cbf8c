/*
 * Adds a text note to a section and removes it again on undo. The command keeps the note and the
 * id of its content item between runs, so a redo builds the note from these members. merge folds a
 * following text update into the kept note, which leaves one step for creating and typing.
 */
#include "Commands/CreateInlineNoteCmd.h"

#include "Commands/UpdateInlineNoteCmd.h"
#include "Data/DataManager.h"
#include "Data/SavedItemsList.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

namespace {
constexpr uint32_t IDS_NOTE = 5008;
}

CreateInlineNoteCmd::CreateInlineNoteCmd(const Data::InlineNote& note, int32_t sectionID,
                                         Data::SectionCategory categ, int32_t position)
    : inlineNote(Data::INVALID_ID, note.getText()), sectionID(sectionID), categ(categ),
      position(position)
{
    dependentImageIDs.addImageOfItem(sectionID, categ, position);
}

bool CreateInlineNoteCmd::execute(bool)
{
    // Both ids are invalid on the first run; a redo passes in those of the earlier run, so the
    // note comes back under the same ids.
    contentItemID = theDataManager.addInlineNote(inlineNote, sectionID, categ, position,
                                                 inlineNote.getNoteID(), contentItemID);
    return true;
}

bool CreateInlineNoteCmd::undo()
{
    SL_ASSERT(contentItemID != Data::INVALID_ID);
    // Required by the call but dropped afterwards: a redo needs only inlineNote and the ids.
    Data::SavedItemsList saved;
    theDataManager.deleteSectionItems(sectionID, categ, {contentItemID}, saved);
    return true;
}

tstring CreateInlineNoteCmd::getName() const
{
    return Utils::StringTable::load(IDS_NOTE);
}

uint64_t CreateInlineNoteCmd::getSize() const
{
    return Command::getSize() + uint64_t(inlineNote.getMemorySize());
}

void CreateInlineNoteCmd::showResult(bool)
{
    Data::IDSet notes;
    notes.addID(inlineNote.getNoteID());
    showSectionItems(sectionID, categ, {}, notes, {}, false);
}

bool CreateInlineNoteCmd::merge(const CommandPtr& other, bool append)
{
    const auto* cmdUpdate = dynamic_cast<const UpdateInlineNoteCmd*>(other.get());
    if (!append || cmdUpdate == nullptr)
        return false;
    SL_ASSERT(cmdUpdate->getNewNote().getNoteID() == inlineNote.getNoteID());
    // The update must start from the empty text of a fresh note, since its old text is lost in the
    // merge.
    SL_ASSERT(cmdUpdate->getOldNote().getText().empty());
    inlineNote.setText(cmdUpdate->getNewNote().getText());
    return true;
}

} // namespace Commands
