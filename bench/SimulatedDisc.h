// What the benchmarks that burn onto a simulated drive share: a blank disc
// in the drive's folder, and the burn's questions answered quietly.
#pragma once

#include "BurnCD/BurnDialogs.h"
#include "Data/SimulatedDrive.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

namespace Bench {

// A blank simulated DVD-R of `capacity` bytes in the folder (what an
// earlier burn wrote is removed).
inline void blankSimulatedDrive(const std::filesystem::path& folder, uint64_t capacity)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, capacity, 16 * 1350,
                                                          L"(none)", 0));
}

// Installed while it lives: a burn that succeeded says nothing, and no
// other staging or disc folder is offered.
class QuietBurnDialogs : public BurnCD::BurnDialogs {
public:
    QuietBurnDialogs() { install(this); }
    ~QuietBurnDialogs() override { install(nullptr); }
    QuietBurnDialogs(const QuietBurnDialogs&) = delete;
    QuietBurnDialogs& operator=(const QuietBurnDialogs&) = delete;
    void showSucceeded(const tstring&, const tstring&) override {}
    std::optional<std::filesystem::path> chooseStagingFolder(uint64_t) override { return std::nullopt; }
    std::optional<std::filesystem::path> chooseDiscFolder(const std::filesystem::path&) override
    {
        return std::nullopt;
    }
};

} // namespace Bench
