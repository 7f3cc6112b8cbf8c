/*
 * Runs an import engine once and afterwards works only on what that run produced. The first
 * execute fills importedItems and createdSectionID; undo deletes those items into savedItems, and
 * a redo restores them from there. The recorded ids serve each later undo too, which depends on
 * restored items keeping their ids.
 */
#include "Commands/ImportFilesCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <algorithm>

namespace Commands {

using Data::DataManager;
using Data::theDataManager;

namespace {

constexpr uint32_t IDS_IMPORT = 5011;
constexpr uint32_t IDS_FIND_UNUSED_FILES = 8236;

// The static is built at the first call, so the factory can be registered whatever the order in
// which other static objects are initialized. It stays empty until then, which execute checks.
ImportEngineFactory& engineFactory()
{
    static ImportEngineFactory factory;
    return factory;
}

// The section whose subsections include the child; INVALID_ID for none.
int32_t findParentSection(int32_t childID)
{
    // Looks through the direct children of one section after another, so the cost grows with the
    // number of sections.
    std::vector<int32_t> tree;
    theDataManager.getSectionTree(theDataManager.getRootSectionID(), tree);
    for (int32_t id : tree) {
        const auto& children = theDataManager.getSection(id)->getSubsections();
        if (std::any_of(children.begin(), children.end(),
                        [&](const Data::Section* child) { return child->getID() == childID; }))
            return id;
    }
    return Data::INVALID_ID;
}

} // namespace

ImportFilesCmd::ImportFilesCmd(bool findsUnusedFiles, int32_t sectionID,
                               Data::SectionCategory categ, int32_t position,
                               std::shared_ptr<const Import::ImportOptions> options,
                               bool selectsInPlace)
    : findsUnusedFiles(findsUnusedFiles), sectionID(sectionID), categ(categ), position(position),
      options(std::move(options)), selectsInPlace(selectsInPlace)
{
    // The parameter hides the member of the same name and is null after the move, hence `this->`.
    SL_ASSERT(this->options.get() != NULL);
}

void ImportFilesCmd::setEngineFactory(ImportEngineFactory factory)
{
    engineFactory() = std::move(factory);
}

bool ImportFilesCmd::execute(bool firstTime)
{
    // A redo must not run the engine again: the folders may have changed, and new items would not
    // match the recorded ids. The list is cleared because the next undo fills it again.
    if (!firstTime) {
        WaitCursor waitCursor;
        savedItems.restoreAll();
        savedItems.clear();
        return true;
    }
    if (position != DataManager::POSITION_UNSPECIFIED)
        dependentImageIDs.addImageOfItem(sectionID, categ, position);
    const ImportEngineFactory& factory = engineFactory();
    SL_ASSERT(factory != nullptr);
    {
        // The inner block destroys the engine as soon as the import is over, before the results
        // are evaluated.
        std::unique_ptr<Import::ImportEngine> engine = factory(findsUnusedFiles);
        SL_ASSERT(engine.get() != NULL);
        createdSectionID = engine->importFiles(sectionID, categ, position, *options, importedItems);
    }
    dependentImageIDs.addImagesOfItems(sectionID, Data::CATEG_USED, importedItems.usedItems, true);
    dependentImageIDs.addImagesOfItems(sectionID, Data::CATEG_NOT_USED,
                                       importedItems.notUsedItems, true);
    // A section made for the import counts as a change even when no file
    // went into it: it can be taken out again.
    return !importedItems.isEmpty() || createdSectionID != Data::INVALID_ID;
}

bool ImportFilesCmd::undo()
{
    WaitCursor waitCursor;
    if (!importedItems.usedItems.empty())
        theDataManager.deleteSectionItems(sectionID, Data::CATEG_USED, importedItems.usedItems,
                                          savedItems);
    if (!importedItems.notUsedItems.empty())
        theDataManager.deleteSectionItems(sectionID, Data::CATEG_NOT_USED,
                                          importedItems.notUsedItems, savedItems);
    removeCreatedSection();
    return true;
}

// A section that the import created but did not report among its items
// (an album made for files that were then not found) goes too.
void ImportFilesCmd::removeCreatedSection()
{
    // If deleting the imported items already took the section away, the existence check ends the
    // work here, so undo has to call this after those deletions.
    if (createdSectionID == Data::INVALID_ID || !theDataManager.sectionExists(createdSectionID))
        return;
    // The lock covers the search for the parent, the lookup of the placeholder and the deletion,
    // so that all three see the same tree.
    Utils::Synchronize::Lock lock(theDataManager);
    const int32_t parentID = findParentSection(createdSectionID);
    SL_ASSERT(parentID != Data::INVALID_ID);
    // A section is taken out through the item that stands for it on its parent's page, so the
    // deletion needs the id of that item, not the section's own id.
    const int32_t placeholder =
        theDataManager.getSection(parentID)->getSubsectionItem(Data::CATEG_USED, createdSectionID);
    theDataManager.deleteSectionItems(parentID, Data::CATEG_USED, {placeholder}, savedItems);
}

tstring ImportFilesCmd::getName() const
{
    return Utils::StringTable::load(findsUnusedFiles ? IDS_FIND_UNUSED_FILES : IDS_IMPORT);
}

// Each recorded id counts 4 bytes: 3 used and 2 other items add 20. The share of savedItems
// varies, as undo fills the list and a redo empties it.
uint64_t ImportFilesCmd::getSize() const
{
    return Command::getSize() + uint64_t(savedItems.getSize()) + 32
         + 4 * uint64_t(importedItems.usedItems.size() + importedItems.notUsedItems.size());
}

void ImportFilesCmd::showResult(bool afterExecute)
{
    ResultsView& controller = mainController();
    if (!afterExecute) {
        controller.showSection(sectionID, categ);
        return;
    }
    // A created section is opened in place of the target unless the caller wants the target to
    // stay in view.
    if (!selectsInPlace && createdSectionID != Data::INVALID_ID) {
        controller.showSection(createdSectionID, Data::CATEG_USED);
        return;
    }
    controller.showSection(sectionID, categ);
    controller.selectItems(Data::CATEG_USED, importedItems.usedItems);
    // An empty list would clear the selection just made on the page, so the shoebox is asked only
    // when it received something.
    if (!importedItems.notUsedItems.empty())
        controller.selectItems(Data::CATEG_NOT_USED, importedItems.notUsedItems);
}

} // namespace Commands
