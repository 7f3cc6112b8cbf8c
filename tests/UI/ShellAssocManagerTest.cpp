/*
 * Checks how file types are taken over from another viewer and given back. Each test body runs
 * inside IN_FRESH_PROCESS on a fake desktop that is filled first, so the manager starts from known
 * entries and a known mimeapps list. What happened is read from three places: the default
 * application the desktop reports, the program name saved per extension in the preferences, and
 * the raw text of the mimeapps list. Restoring is tried with the saved program still there,
 * removed, never recorded, or displaced by a third one.
 */
#include "UI/ShellAssocManager.h"

#include "Images/ImageFileFormat.h"
#include "Platform/DesktopApps/MimeAssociations.h"
#include "Support/FakeDesktop.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

const char OTHER_VIEWER[] = "other-viewer.desktop";
const char THIRD[] = "third-viewer.desktop";

// Our entry, and another viewer that the user chose for JPEG and PNG.
void makeDesktop()
{
    Testing::FakeDesktop::addOurEntry();
    Testing::FakeDesktop::addEntry(OTHER_VIEWER, "Other Viewer", "true %f", "image/jpeg;image/png;");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a manager reads it.
    std::ofstream(Testing::FakeDesktop::mimeappsList())
        << "[Default Applications]\nimage/jpeg=other-viewer.desktop;\nimage/png=other-viewer.desktop;\n";
}

std::string savedDefault(const wchar_t* extension)
{
    // The fallback text is no possible desktop file name, so a missing record can't be mistaken
    // for one saved as an empty string.
    return Utils::toUtf8(
        ShellAssocManager::savedStates().node(extension).get(L"Default Application", L"<nothing saved>"));
}

std::string defaultFor(const char* type)
{
    return DesktopApps::getDefaultApplication(type);
}

TEST(ShellAssocManager, TakingOverJpegSavesTheOtherViewerForEachExtension)
{
    // One take-over of image/jpeg has to leave a record under each of four extensions, thm
    // included, while png, whose type was not taken, must have none.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        makeDesktop();
        ShellAssocManager manager;
        EXPECT_EQ(defaultFor("image/jpeg"), OTHER_VIEWER);
        EXPECT_TRUE(manager.takeOver(FMT_JPEG));
        EXPECT_EQ(defaultFor("image/jpeg"), ShellAssocManager::OUR_DESKTOP_ID);
        EXPECT_EQ(defaultFor("image/png"), OTHER_VIEWER);
        for (const wchar_t* extension : {L"jpg", L"jpeg", L"jpe", L"thm"})
            EXPECT_EQ(savedDefault(extension), OTHER_VIEWER) << extension;
        EXPECT_EQ(savedDefault(L"png"), "<nothing saved>");

        // A second take-over keeps what the first saved.
        EXPECT_TRUE(manager.takeOver(FMT_JPEG));
        EXPECT_EQ(savedDefault(L"jpeg"), OTHER_VIEWER);

        manager.restore(FMT_JPEG);
        EXPECT_EQ(defaultFor("image/jpeg"), OTHER_VIEWER);
        EXPECT_FALSE(manager.isAssociated(FMT_JPEG));
    });
}

TEST(ShellAssocManager, RestoreLeavesATypeThatAnotherProgramTookMeanwhile)
{
    // The third viewer becomes the default after the take-over, so at restore the type is no
    // longer ours. Putting the saved viewer back would undo the later choice.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        makeDesktop();
        Testing::FakeDesktop::addEntry(THIRD, "Third Viewer", "true %U", "image/png;");
        ShellAssocManager manager;
        ASSERT_TRUE(manager.takeOver(FMT_PNG));
        std::string error;
        ASSERT_TRUE(DesktopApps::setDefaultApplication("image/png", THIRD, error)) << error;
        manager.restore(FMT_PNG);
        EXPECT_EQ(defaultFor("image/png"), THIRD);
    });
}

// The saved program was removed: another installed one gets the type.
TEST(ShellAssocManager, RestoreFallsBackToAnotherInstalledProgram)
{
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        makeDesktop();
        ShellAssocManager manager;
        ASSERT_TRUE(manager.takeOver(FMT_PNG));
        std::filesystem::remove(Testing::FakeDesktop::applications() / OTHER_VIEWER);
        Testing::FakeDesktop::writeMimeCache();
        Testing::FakeDesktop::addEntry(THIRD, "Third Viewer", "true %U", "image/png;");
        // GIO follows the folder and its type cache through file monitors,
        // each on its own: a bounded wait until both show the change.
        auto seen = [] {
            // The loop below polls this up to 400 times, 25 ms apart, so about 10 s. The ASSERT
            // after it ends the test before restore could run on an outdated view of the programs.
            return !DesktopApps::desktopEntryExists(OTHER_VIEWER) && DesktopApps::desktopEntryExists(THIRD)
                   && DesktopApps::findOtherApplication("image/png", ShellAssocManager::OUR_DESKTOP_ID) == THIRD;
        };
        for (int i = 0; i < 400 && !seen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(seen());
        manager.restore(FMT_PNG);
        EXPECT_EQ(defaultFor("image/png"), THIRD);
    });
}

TEST(ShellAssocManager, WithNothingSavedAndNoOtherProgramTheUsersChoiceIsRemoved)
{
    // The take-over writes a line for the CRW type into the list. With no saved program and no
    // other candidate, restore must take that line out again instead of naming some program in it.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        makeDesktop();
        ShellAssocManager manager;
        ASSERT_TRUE(manager.takeOver(FMT_CRW));
        EXPECT_NE(Testing::FakeDesktop::readMimeapps().find("image/x-canon-crw"), std::string::npos);
        EXPECT_TRUE(manager.isAssociated(FMT_CRW));
        manager.restore(FMT_CRW);
        EXPECT_EQ(Testing::FakeDesktop::readMimeapps().find("image/x-canon-crw"), std::string::npos)
            << Testing::FakeDesktop::readMimeapps();
        EXPECT_FALSE(manager.isAssociated(FMT_CRW));
    });
}

TEST(ShellAssocManager, WithoutOurDesktopEntryNothingChanges)
{
    // makeDesktop would install our entry, so the viewer and the list are written by hand here.
    // JPEG has a line in the list and PNG has none, and both must be refused. Comparing the whole
    // text also catches a rewrite that leaves the defaults the same.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry(OTHER_VIEWER, "Other Viewer", "true %f", "image/jpeg;image/png;");
        const std::string before = "[Default Applications]\nimage/jpeg=other-viewer.desktop;\n";
        {
            std::ofstream out(Testing::FakeDesktop::mimeappsList());
            out << before;
        }
        ShellAssocManager manager;
        EXPECT_FALSE(manager.takeOver(FMT_JPEG));
        EXPECT_FALSE(manager.takeOver(FMT_PNG));
        EXPECT_EQ(Testing::FakeDesktop::readMimeapps(), before);
        EXPECT_EQ(savedDefault(L"jpg"), "<nothing saved>");
    });
}

TEST(ShellAssocManager, IsAssociatedFollowsWhatOpensEachType)
{
    // Only JPEG and PNG have a line in the list, and JPEG's is pointed at us first. The answers
    // for GIF, CRW and DNG therefore depend on which installed programs handle the type.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        makeDesktop();
        std::string error;
        ASSERT_TRUE(DesktopApps::setDefaultApplication("image/jpeg", ShellAssocManager::OUR_DESKTOP_ID, error));
        ShellAssocManager manager;
        const std::pair<int, bool> cases[] = {
            {FMT_JPEG, true},  // the user's choice (thm goes with it)
            {FMT_PNG, false},  // the user's other viewer
            {FMT_GIF, true},   // the only program for the type
            {FMT_CRW, false},  // no program at all
            {FMT_DNG, true},   // a kind of TIFF: the TIFF program opens it
        };
        for (const auto& [format, associated] : cases)
            EXPECT_EQ(manager.isAssociated(format), associated) << format;
    });
}

} // namespace
