// The tag commands against a real catalogue: the tag tree and the tags of
// images come back exactly after undo, with the same ids after redo.
#include "CommandsTestSupport.h"

#include "Commands/AssignTagCmd.h"
#include "Commands/CopyTagCmd.h"
#include "Commands/CreateTagCmd.h"
#include "Commands/DeleteTagCmd.h"
#include "Commands/MoveTagCmd.h"
#include "Commands/UpdateTagCmd.h"
#include "Data/DataManager.h"
#include "Data/TagsManager.h"

namespace {

using namespace Testing;
using namespace Commands;
using Data::theTagsManager;

// Builds a small tree for each test: Family with the children Ann and Bob, and Trips beside it.
// Ann is on images 1 and 2, Bob on 2 and 3, Family itself on 4, so image 2 carries two tags.
class TagCommands : public CommandsTest {
protected:
    void SetUp() override
    {
        // The base class prepares the catalogue first. The tags are then written directly, not by
        // commands, so the undo list does not contain them.
        CommandsTest::SetUp();
        people = theTagsManager.writeTag(L"Family", Data::INVALID_ID, Data::INVALID_ID,
                                         Data::INVALID_ID);
        ann = theTagsManager.writeTag(L"Ann", people, Data::INVALID_ID, Data::INVALID_ID);
        bob = theTagsManager.writeTag(L"Bob", people, Data::INVALID_ID, Data::INVALID_ID);
        places = theTagsManager.writeTag(L"Trips", Data::INVALID_ID, Data::INVALID_ID,
                                         Data::INVALID_ID);
        theTagsManager.assignTag(ann, Data::IDSet{{1, 2}});
        theTagsManager.assignTag(bob, Data::IDSet{{2, 3}});
        theTagsManager.assignTag(people, Data::IDSet{{4}});
    }
    Data::IDSet imagesOf(int32_t tagID)
    {
        Data::IDSet images;
        theTagsManager.getTagImages(tagID, images);
        return images;
    }
    // Returns the ids in the order of the siblings, so the comparisons below check positions as
    // well as membership.
    std::vector<int32_t> childrenOf(int32_t tagID)
    {
        std::vector<int32_t> ids;
        for (const auto& child : theTagsManager.getTag(tagID)->children)
            ids.push_back(child->id);
        return ids;
    }

    // Filled in by SetUp with the ids that the tags receive.
    int32_t people = 0;
    int32_t ann = 0;
    int32_t bob = 0;
    int32_t places = 0;
};

// An assignment has to narrow the given images to those it really changes; otherwise its undo
// would take the tag from images that had it before.
TEST_F(TagCommands, AssigningChangesOnlyTheImagesWhoseTagsChange)
{
    // Images 1 and 2 already have Ann, so of 1 to 5 only 3, 4 and 5 are changed, and the undo
    // leaves 1 and 2 tagged.
    auto assign = std::make_shared<AssignTagCmd>(ann, true, Data::IDSet{{1, 2, 3, 4, 5}});
    checkUndoRedo(assign);
    EXPECT_EQ(assign->getImageIDs(), (Data::IDSet{{3, 4, 5}}));
    EXPECT_EQ(assign->modifiedImageIDs, (Data::IDSet{{3, 4, 5}}));
    EXPECT_EQ(assign->getName(), L"Assign Tag");
    manager.undo();
    EXPECT_EQ(imagesOf(ann), (Data::IDSet{{1, 2}}));

    // Bob is on 2 and 3, so of 1, 3 and 6 only image 3 loses the tag.
    auto remove = std::make_shared<AssignTagCmd>(bob, false, Data::IDSet{{1, 3, 6}});
    checkUndoRedo(remove);
    EXPECT_EQ(remove->getImageIDs(), (Data::IDSet{{3}}));
    EXPECT_EQ(remove->getName(), L"Remove Tag");
    EXPECT_EQ(view.calls.back(), "tag " + std::to_string(bob));

    const std::string before = snapshot();
    // Neither command has an image left to change: 5 and 6 lack Bob, and image 1 already has Ann.
    // Both decline with false.
    EXPECT_FALSE(manager.execute(std::make_shared<AssignTagCmd>(bob, false, Data::IDSet{{5, 6}})));
    EXPECT_FALSE(manager.execute(std::make_shared<AssignTagCmd>(ann, true, Data::IDSet{{1}})));
    EXPECT_EQ(snapshot(), before);
}

// The rename is merged into the creation, and the single step that remains keeps the name of the
// creation.
TEST_F(TagCommands, CreatingATagAndTypingItsNameIsOneStep)
{
    // The new tag goes in front of Bob, so it ends up between Ann and Bob.
    auto create = std::make_shared<CreateTagCmd>(L"New Tag", people, bob);
    const std::string before = snapshot();
    ASSERT_TRUE(manager.execute(create));
    ASSERT_TRUE(manager.execute(std::make_shared<UpdateTagCmd>(create->getTagID(), L"Cleo")));
    manager.mergeNewestCommands();
    ASSERT_EQ(manager.getUndoCmds().size(), 1u);
    EXPECT_EQ(manager.getUndoCmds().front()->getName(), L"Create Tag");
    const std::string after = snapshot();
    manager.undo();
    EXPECT_EQ(snapshot(), before);
    // The created tag is gone after the undo, so the view is sent to its parent.
    EXPECT_EQ(view.calls.back(), "tag " + std::to_string(people));
    manager.redo();
    EXPECT_EQ(snapshot(), after);
    EXPECT_EQ(theTagsManager.getTag(create->getTagID())->name, L"Cleo");
    EXPECT_EQ(childrenOf(people), (std::vector<int32_t>{ann, create->getTagID(), bob}));
}

// Renames a tag and moves tags to another parent and to the top level, undoing each before the
// next.
TEST_F(TagCommands, RenamingAndMovingComeBack)
{
    checkUndoRedo(std::make_shared<UpdateTagCmd>(bob, L"Robert"));
    manager.undo();
    // The last child moved away comes back last; a middle one before the
    // sibling that followed it.
    checkUndoRedo(std::make_shared<MoveTagCmd>(bob, places, Data::INVALID_ID));
    manager.undo();
    EXPECT_EQ(childrenOf(people), (std::vector<int32_t>{ann, bob}));
    // Moves Ann to the top level in front of Family. The undo has to know that Bob followed her,
    // or she would come back behind him.
    checkUndoRedo(std::make_shared<MoveTagCmd>(ann, Data::INVALID_ID, people));
    manager.undo();
    EXPECT_EQ(childrenOf(people), (std::vector<int32_t>{ann, bob}));
}

// Copies Family with its children below Trips, and checks that the copy brings the tags but not
// their images.
TEST_F(TagCommands, ACopyIsRedoneWithTheSameIds)
{
    auto copy = std::make_shared<CopyTagCmd>(people, places, Data::INVALID_ID);
    checkUndoRedo(copy);
    // Read after the redo, so the checks below look at the tree that the redo made.
    const int32_t copyID = copy->getCopyID();
    ASSERT_EQ(childrenOf(copyID).size(), 2u);
    // Family is on image 4 and both children are on images, yet the copied tags start with none.
    EXPECT_TRUE(imagesOf(copyID).empty());
    for (int32_t child : childrenOf(copyID))
        EXPECT_TRUE(imagesOf(child).empty());
    EXPECT_EQ(view.calls.back(), "tag " + std::to_string(copyID));
}

TEST_F(TagCommands, ADeletedTreeComesBackWithItsImagesAndDependsOnThem)
{
    auto deletion = std::make_shared<DeleteTagCmd>(people);
    checkUndoRedo(deletion);
    // The union over the subtree: 1 and 2 from Ann, 2 and 3 from Bob, 4 from Family.
    EXPECT_EQ(deletion->dependentImageIDs, (Data::IDSet{{1, 2, 3, 4}}));
    manager.undo();
    EXPECT_EQ(imagesOf(bob), (Data::IDSet{{2, 3}}));
    EXPECT_EQ(view.calls.back(), "tag " + std::to_string(people));

    // An image of the subtree deleted meanwhile: the command goes.
    manager.redo();
    // Sends only the notice that image 3 was deleted. The tag deletion depends on that image and
    // is the one command kept, so the undo list becomes empty.
    Data::theDataManager.notifyObservers(
        [](Data::DataManager::DataManagerObserver* o) { o->onImageDeleted(3); });
    EXPECT_TRUE(manager.getUndoCmds().empty());
}

} // namespace
