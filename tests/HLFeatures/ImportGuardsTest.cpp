// The copy import's own checks of where it copies to, as a run started
// without the options page (a repeated import, a camera) meets them.
#include "ImportEngineTestSupport.h"

#include "Data/SimulatedDrive.h"

using namespace Testing;

namespace {

class ImportDestinationGuard : public ImportEngineTest {
protected:
    // A disc saved as a folder (a backup) at `folder`.
    static void makeDiscFolder(const fs::path& folder)
    {
        textFile(folder / Utils::pathFromText(Data::SimulatedDrive::INFO_FILE_NAME),
                 Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R,
                                                                700 * Data::SimulatedDrive::MEBIBYTE, 0, L"Backup", 3)));
    }
    static size_t filesBelow(const fs::path& folder)
    {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }
};

} // namespace

// The day's folder of a copy import is a link into a disc saved as a
// folder: the run refuses it, and not a photo is copied into the disc.
TEST_F(ImportDestinationGuard, ACopyIntoTheDaysFolderThatLeadsIntoADiscIsRefused)
{
    const fs::path disc = disk() / "Backups" / "Disc 1";
    makeDiscFolder(disc);
    const size_t discFiles = filesBelow(disc);
    photo(src() / "Card" / "beach.jpg", 1);
    fs::create_directories(dest());
    fs::create_directory_symlink(disc / "Trip", dest() / "Today");
    fs::create_directories(disc / "Trip");

    Import::ImportOptions options = copyOptions({src() / "Card"});
    options.copyToSubfolder = true;
    options.copyDestSubfolder = L"Today";
    run(options);

    EXPECT_EQ(filesBelow(disc), discFiles) << "a photo was copied into the disc";
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(imageCount(), 0);
    ASSERT_EQ(boxes.dialogs.size(), 1u) << "the refusal is said";
    EXPECT_NE(boxes.dialogs[0].text.find(L"disc"), tstring::npos) << Utils::toUtf8(boxes.dialogs[0].text);
}

// One disc saved as a folder met twice in one import (a folder of it ticked
// and a photo of it dropped with it): the end names it once.
TEST_F(ImportDestinationGuard, ADiscMetTwiceInOneImportIsNamedOnce)
{
    const fs::path disc = src() / "Backup" / "Photos";
    makeDiscFolder(disc);
    photo(disc / "Trip" / "beach.jpg", 1);
    const fs::path dropped = photo(disc / "top.jpg", 2);
    run(catalogOptions({disc / "Trip", dropped}));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(progress.lines[0], L"No image files found.");
    EXPECT_EQ(progress.lines[1],
              L"Left out \"" + Utils::pathToText(disc) + L"\": a disc saved as a folder: a backup, never imported.");
}
