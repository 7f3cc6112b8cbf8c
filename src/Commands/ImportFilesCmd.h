// An import of image files into a section (or the search for image files
// that no album uses) as an undoable step: undo takes the imported items
// (and a section that the import created) out of the album again, keeping
// them for a redo, which brings them back with their ids.
#pragma once

#include "Commands/Command.h"
#include "Commands/ImportEngine.h"
#include "Data/SavedItemsList.h"

#include <memory>

namespace Commands {

class ImportFilesCmd : public Command {
public:
    // position: the target item before which the items go, or
    // DataManager::POSITION_UNSPECIFIED. The options record is shared with
    // the caller, who must not change it afterwards.
    ImportFilesCmd(bool findsUnusedFiles, int32_t sectionID, Data::SectionCategory categ,
                   int32_t position, std::shared_ptr<const Import::ImportOptions> options,
                   bool selectsInPlace);

    // The application's engine factory; an import without one fails the
    // assertion check.
    static void setEngineFactory(ImportEngineFactory factory);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    const Import::ImportedItems& getImportedItems() const { return importedItems; }
    int32_t getCreatedSectionID() const { return createdSectionID; }

private:
    void removeCreatedSection();

    bool findsUnusedFiles;
    int32_t sectionID;
    Data::SectionCategory categ;
    int32_t position;
    std::shared_ptr<const Import::ImportOptions> options;
    bool selectsInPlace;
    Import::ImportedItems importedItems;
    int32_t createdSectionID = Data::INVALID_ID;
    Data::SavedItemsList savedItems;
};

} // namespace Commands
