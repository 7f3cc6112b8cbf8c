/*
 * Creates a subsection under a parent section and deletes it again through its placeholder item on
 * the parent's page. The first execute learns two ids, the section's and the placeholder's; undo
 * needs the second, and a redo hands both back. merge takes over the name from a rename that
 * follows, without touching the database.
 */
#include "Commands/CreateSectionCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/DataManager.h"
#include "Data/SavedItemsList.h"
#include "Data/Section.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

namespace {
constexpr uint32_t IDS_ALBUM = 5009;
}

CreateSectionCmd::CreateSectionCmd(const tstring& name, int32_t parentSectionID, int32_t position)
    : name(name), parentSectionID(parentSectionID), position(position)
{
    dependentImageIDs.addImageOfItem(parentSectionID, Data::CATEG_USED, position);
}

bool CreateSectionCmd::execute(bool)
{
    // Covers the creation and the use of the section pointers that follow it.
    Utils::Synchronize::Lock lock(theDataManager);
    // Both ids are invalid on the first run. On a redo they carry the earlier values, so that
    // later steps naming this section still find it.
    Data::Section* section =
        theDataManager.createSection(name, parentSectionID, position, sectionID, contentItemID);
    sectionID = section->getID();
    contentItemID =
        theDataManager.getSection(parentSectionID)->getSubsectionItem(Data::CATEG_USED, sectionID);
    return true;
}

bool CreateSectionCmd::undo()
{
    SL_ASSERT(contentItemID != Data::INVALID_ID);
    Data::SavedItemsList saved;
    // The saved items are dropped, as a redo creates the section anew from its name, parent and
    // position.
    theDataManager.deleteSectionItems(parentSectionID, Data::CATEG_USED, {contentItemID}, saved);
    return true;
}

tstring CreateSectionCmd::getName() const
{
    return Utils::StringTable::load(IDS_ALBUM);
}

uint64_t CreateSectionCmd::getSize() const
{
    return Command::getSize() + name.capacity();
}

void CreateSectionCmd::showResult(bool afterExecute)
{
    mainController().showSection(afterExecute ? sectionID : parentSectionID, Data::CATEG_USED);
}

bool CreateSectionCmd::merge(const CommandPtr& other, bool append)
{
    const auto* cmdUpdate = dynamic_cast<const UpdateSectionCmd*>(other.get());
    if (!append || cmdUpdate == nullptr)
        return false;
    SL_ASSERT(cmdUpdate->getFields() == UpdateSectionCmd::NAME);
    SL_ASSERT(cmdUpdate->getSectionID() == sectionID);
    // The rename must continue from the name held here. Created as A and renamed to B, the merged
    // step creates B directly on a redo, and its undo removes the section without passing through
    // A.
    SL_ASSERT(cmdUpdate->getOldName().compare(name) == 0);
    name = cmdUpdate->getNewName();
    return true;
}

} // namespace Commands
