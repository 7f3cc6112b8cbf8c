/*
 * Supplies the commands' default size and merge answers, and keeps the one results view through
 * which they show their outcome. setMainController must come before the first use of
 * mainController, which asserts that a view is set.
 */
#include "Commands/Command.h"

#include "Commands/ResultsView.h"
#include "Data/DataManager.h"
#include "Utils/Exceptions.h"

namespace Commands {

namespace {
// A plain pointer that is not owned here: the view must outlive its use or be replaced through
// setMainController.
ResultsView* theMainController = nullptr;
}

uint64_t Command::getSize() const
{
    // An id in both sets counts twice: 3 dependent and 2 modified ids give 20 bytes.
    return 4 * uint64_t(dependentImageIDs.size() + modifiedImageIDs.size());
}

bool Command::merge(const CommandPtr&, bool)
{
    return false;
}

void Command::setMainController(ResultsView* controller)
{
    theMainController = controller;
}

ResultsView* Command::getMainController()
{
    return theMainController;
}

ResultsView& Command::mainController()
{
    ResultsView* mainController = theMainController;
    SL_ASSERT(mainController != NULL);
    return *mainController;
}

void Command::showSectionItems(int32_t sectionID, Data::SectionCategory categ,
                               const Data::IDSet& imageInstanceIDs, const Data::IDSet& noteIDs,
                               const Data::IDSet& subsectionIDs, bool selectTitle)
{
    // Fetched before the section is tested, so a view must be set even when the section is gone.
    ResultsView& controller = mainController();
    if (sectionID == Data::INVALID_ID || !Data::theDataManager.sectionExists(sectionID))
        return;
    controller.showSection(sectionID, categ);
    controller.updateItems(categ, imageInstanceIDs, noteIDs, subsectionIDs, selectTitle);
}

} // namespace Commands
