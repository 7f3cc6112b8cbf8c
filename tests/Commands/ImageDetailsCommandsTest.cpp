// Changes of image details (date, description, note) against a real
// catalogue: every image changes or none does.
#include "CommandsTestSupport.h"

#include "Commands/UpdateImageCmd.h"
#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Utils/Exceptions.h"

namespace {

using namespace Testing;
using namespace Commands;
using Data::theDataManager;

class ImageDetails : public CommandsTest {
protected:
    // Sets all three details whatever the command under test is meant to change, so a field that
    // is written without its flag shows up in the stored image.
    Data::Image details(int32_t imageID, int64_t time, const tstring& description,
                        const tstring& note)
    {
        Data::Image image;
        EXPECT_TRUE(theDataManager.getImage(imageID, image));
        image.timeCreated = time;
        image.description = description;
        image.note = note;
        return image;
    }
    // Covers both ways to fail, an exception or a false result. In either case the album must be
    // as before and the command must not land on the undo stack.
    void expectNoChange(const CommandPtr& cmd, bool throws)
    {
        const std::string before = snapshot();
        if (throws)
            EXPECT_THROW(manager.execute(cmd), Utils::Exceptions::SLException);
        else
            EXPECT_FALSE(manager.execute(cmd));
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(manager.getUndoCmds().empty());
    }
};

TEST_F(ImageDetails, OnlyTheFlaggedFieldsChangeAndComeBack)
{
    struct Case {
        int32_t fields;
        uint32_t nameID;
        const wchar_t* name;
    };
    // With a name id of 0 the name follows from the flags: a description alone has its own name,
    // and a combination gets the general one. A given name id decides the name itself.
    const Case cases[] = {
        {UpdateImageCmd::DESCRIPTION, 0, L"Image Description"},
        {UpdateImageCmd::NOTE | UpdateImageCmd::DESCRIPTION, 0, L"Image Details"},
        {UpdateImageCmd::TIME_CREATED, UpdateImageCmd::IDS_FIX_DATE_TIME, L"Fix Date/Time"},
    };
    for (const Case& c : cases) {
        auto cmd = std::make_shared<UpdateImageCmd>(c.fields, c.nameID);
        cmd->addImage(details(1, 1000, L"Sunset", L"By the sea"), 11);
        cmd->addImage(details(2, 2000, L"Dawn", L"Up early"), 12);
        cmd->setShowResultInfo(2, Data::CATEG_USED);
        checkUndoRedo(cmd);
        EXPECT_EQ(cmd->getName(), c.name);
        EXPECT_EQ(cmd->modifiedImageIDs, (Data::IDSet{{1, 2}}));
        EXPECT_EQ(view.calls.back(), "update 0 i[11,12] n[] s[]");
        Data::Image stored;
        ASSERT_TRUE(theDataManager.getImage(2, stored));
        // A field without its flag must still have the fixture's value, empty text or time 0. In
        // the first case image 2 ends with "Dawn", no note and time 0.
        EXPECT_EQ(stored.description, (c.fields & UpdateImageCmd::DESCRIPTION) ? L"Dawn" : L"");
        EXPECT_EQ(stored.note, (c.fields & UpdateImageCmd::NOTE) ? L"Up early" : L"");
        EXPECT_EQ(stored.timeCreated, (c.fields & UpdateImageCmd::TIME_CREATED) ? 2000 : 0);
        // The check above ends with the command applied, so this undo gives the next case the
        // untouched album.
        manager.undo();
    }
}

// A change of several images that cannot finish gives the images already
// changed their former details back.
TEST_F(ImageDetails, AChangeThatFailsPartwayChangesNoImage)
{
    auto goneImage = std::make_shared<UpdateImageCmd>(UpdateImageCmd::DESCRIPTION, 0);
    goneImage->addImage(details(1, 0, L"First", L""), 11);
    Data::Image gone = details(2, 0, L"Gone", L"");
    // The album has images 1 to 6, so 99 does not exist. Image 1 comes first in the command and
    // its new description must be taken back when the second image fails.
    gone.imageID = 99;
    goneImage->addImage(gone, 0);
    expectNoChange(goneImage, false);

    auto tooLong = std::make_shared<UpdateImageCmd>(UpdateImageCmd::DESCRIPTION, 0);
    tooLong->addImage(details(1, 0, L"First", L""), 11);
    // This time the second image exists but its description of 300 characters is refused with an
    // exception, so the rollback of image 1 is also checked on that path.
    tooLong->addImage(details(2, 0, tstring(300, L'x'), L""), 12);
    expectNoChange(tooLong, true);
}

} // namespace
