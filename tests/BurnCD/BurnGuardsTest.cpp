// What a burn into a folder of discs checks again as it writes, and how
// soon a cancel stops the copy of a large file.
#include "BurnCD/BurnCDException.h"
#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/FileStreams.h"
#include "BurnCD/SimulatedBurner.h"
#include "BurnTestSupport.h"
#include "Support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using BurnCD::SimulatedBurner;
using BurnCD::SimulatedBurnerInfo;
using Data::SimulatedDrive;

class BurnGuardsTest : public Testing::BurnTest {};

} // namespace

// The folder of discs was found to hold a blank disc, then became a disc
// saved as a folder (a backup copied there) before the disc was begun: the
// disc is refused, and nothing is made inside the other disc.
TEST_F(BurnGuardsTest, AFolderOfDiscsThatBecameADiscMeanwhileIsRefusedWhenTheDiscBegins)
{
    const fs::path discs = dir / "discs";
    fs::create_directories(discs);
    SimulatedBurner burner(*SimulatedBurnerInfo::discFolders(driveText(discs), SimulatedDrive::MEBIBYTE));
    int32_t status = 0;
    uint64_t capacity = 0;
    std::vector<int32_t> speeds;
    burner.beginRun();
    burner.examineDiskInDrive(status, capacity, speeds);
    ASSERT_EQ(status, BurnCD::CDBurnerInfo::DISC_BLANK_CD);

    writeInfo(discs, SimulatedDrive::TYPE_CD_R, 1, 16 * 150, L"Backup 1", 0x10001);
    const auto before = std::distance(fs::directory_iterator(discs), fs::directory_iterator());
    EXPECT_THROW(burner.startDisc(L"Trip", capacity), BurnCD::BurnCDException);
    EXPECT_EQ(std::distance(fs::directory_iterator(discs), fs::directory_iterator()), before)
        << "a folder was made inside the disc";
}

namespace {

// The highest offset of a large file's copy handed to the disk, by a disk
// that takes 2 ms a piece (a fast one would take the whole file between
// two looks at Cancel).
class HandedToDisk {
public:
    HandedToDisk()
    {
        BurnCD::FileStreams::setHandedToDiskForTests([this](uint64_t end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            uint64_t seen = highest.load();
            while (end > seen && !highest.compare_exchange_weak(seen, end)) {
            }
        });
    }
    ~HandedToDisk() { BurnCD::FileStreams::setHandedToDiskForTests(nullptr); }
    std::atomic<uint64_t> highest {0};
};

} // namespace

// A cancel during the copy of a large file stops the copy after the piece
// in hand: the rest of the file is not written to the disc for nothing.
TEST(BurnCopyCancel, ACancelStopsTheCopyOfALargeFileAfterThePieceInHand)
{
    Testing::TempDir temp;
    constexpr size_t size = size_t(160) << 20;
    const fs::path source = temp / "large.bin";
    {
        std::ofstream out(source, std::ios::binary);
        const std::vector<char> piece(size_t(1) << 20, 'p');
        for (size_t written = 0; written < size; written += piece.size())
            out.write(piece.data(), std::streamsize(piece.size()));
    }
    fs::create_directories(temp / "disc");
    HandedToDisk disk;
    struct Cancelled : std::runtime_error {
        Cancelled() : std::runtime_error("cancelled") {}
    };
    // Cancelled as soon as the copy is past its first 64 MB.
    EXPECT_THROW(BurnCD::FileStreams::copyFile(source, temp / "disc" / "copy.bin", 1700000000,
                                               [&](uint64_t done) {
                                                   if (done > (uint64_t(64) << 20))
                                                       throw Cancelled();
                                               }),
                 Cancelled);
    EXPECT_LT(disk.highest.load(), uint64_t(size) * 3 / 4) << "the copy went on after the cancel";
    EXPECT_TRUE(fs::is_empty(temp / "disc"));
}
