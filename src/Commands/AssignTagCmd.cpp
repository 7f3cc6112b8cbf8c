/*
 * Narrows a request to tag or untag images to the images it really changes, then applies or
 * reverts exactly that set through theTagsManager. The first execute settles imageIDs and fills
 * the base's two id sets; undo and redo reuse them, so they rely on that first run.
 */
#include "Commands/AssignTagCmd.h"

#include "Commands/ResultsView.h"
#include "Data/DataManager.h"
#include "Data/TagsManager.h"
#include "Utils/StringTable.h"

#include <algorithm>
#include <iterator>

namespace Commands {

namespace {
constexpr uint32_t IDS_ASSIGN_TAG = 5545;
constexpr uint32_t IDS_REMOVE_TAG = 5546;
} // namespace

AssignTagCmd::AssignTagCmd(int32_t tagID, bool assign, const Data::IDSet& imageIDs)
    : tagID(tagID), assign(assign), imageIDs(imageIDs)
{
}

bool AssignTagCmd::execute(bool firstTime)
{
    // A redo skips this, the set being settled already. With images {1, 2, 3} and tagged {2, 5},
    // assigning keeps {1, 3} and removing keeps {2}, so undo leaves alone an image that was in the
    // wanted state before.
    if (firstTime) {
        Data::IDSet tagged;
        Data::theTagsManager.getTagImages(tagID, tagged);
        Data::IDSet changing;
        if (assign)
            std::set_difference(imageIDs.begin(), imageIDs.end(), tagged.begin(), tagged.end(),
                                std::inserter(changing, changing.end()));
        else
            std::set_intersection(imageIDs.begin(), imageIDs.end(), tagged.begin(), tagged.end(),
                                  std::inserter(changing, changing.end()));
        imageIDs = std::move(changing);
        if (imageIDs.empty())
            return false;
        dependentImageIDs.addAll(imageIDs);
        modifiedImageIDs.addAll(imageIDs);
    }
    setAssigned(assign);
    return true;
}

bool AssignTagCmd::undo()
{
    setAssigned(!assign);
    return true;
}

void AssignTagCmd::setAssigned(bool assigned)
{
    if (assigned)
        Data::theTagsManager.assignTag(tagID, imageIDs);
    else
        Data::theTagsManager.unassignTag(tagID, imageIDs);
}

tstring AssignTagCmd::getName() const
{
    return Utils::StringTable::load(assign ? IDS_ASSIGN_TAG : IDS_REMOVE_TAG);
}

uint64_t AssignTagCmd::getSize() const
{
    // After the first execute a kept image counts 12 bytes: 8 from the base's two sets and 4 here.
    return Command::getSize() + 4 * uint64_t(imageIDs.size());
}

void AssignTagCmd::showResult(bool)
{
    mainController().refreshTag(tagID);
}

} // namespace Commands
