// The base of every undoable change: executed and kept by the commands
// manager, which moves it between its undo and redo stacks.
//
// A command keeps the images it relies on (dependentImageIDs: deleting one
// makes it impossible to undo or redo) and the images whose records it
// rewrites (modifiedImageIDs: someone else rewriting one makes it stale).
//
// A command leaves nothing half-done: when execute or undo fails partway,
// by a false answer or an exception, the command first puts back what it
// had already changed. Commands are held through shared pointers and used
// on the user-interface thread only.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Commands {

class Command;
class ResultsView;
using CommandPtr = std::shared_ptr<Command>;

class Command {
public:
    Command() = default;
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Performs the change; firstTime is false on a redo. False: nothing was
    // changed (the command is not kept).
    virtual bool execute(bool firstTime) = 0;
    // Reverts the change; false when that failed.
    virtual bool undo() = 0;
    // The display name, for the Undo and Redo menu items.
    virtual tstring getName() const = 0;
    // An estimate of the memory held, in bytes; the base part is 4 per id in
    // the two id sets.
    virtual uint64_t getSize() const;
    virtual bool isImageModeCmd() const { return false; }
    // Shows the affected items after a redo (true) or an undo (false).
    virtual void showResult(bool afterExecute) { (void)afterExecute; }
    // Tries to absorb the other command; append is true when the other is
    // the newer one. The base refuses.
    virtual bool merge(const CommandPtr& other, bool append);

    static void setMainController(ResultsView* controller);
    static ResultsView* getMainController();
    // Shows the section's page or shoebox with the items of the three sets
    // (and the title) selected; nothing for a section that no longer exists.
    static void showSectionItems(int32_t sectionID, Data::SectionCategory categ,
                                 const Data::IDSet& imageInstanceIDs, const Data::IDSet& noteIDs,
                                 const Data::IDSet& subsectionIDs, bool selectTitle);

    Data::IDSet dependentImageIDs;
    Data::IDSet modifiedImageIDs;

protected:
    // The results view, which must have been set.
    static ResultsView& mainController();
};

} // namespace Commands
