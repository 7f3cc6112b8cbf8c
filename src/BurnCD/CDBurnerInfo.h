// One drive that can burn discs, as a provider found it, and what was last
// seen of the disc in it. The burn page lists these; the burn controller
// makes its burner from the chosen one.
//
// Write speeds are in kilobytes per second of the program's scale: one "x"
// is 150 for a CD and 1350 for a DVD. A speed of 0 stands for the drive's
// fastest, for drives that report no speeds.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BurnCD {

class CDBurner;

class CDBurnerInfo {
public:
    // What examineDiskInDrive found; only the blank kinds can be burned.
    enum DiscStatus : int32_t {
        DISC_NONE = 0,      // no usable disc, or none
        DISC_CD_DATA = 1,   // a CD that holds data
        DISC_DVD_DATA = 2,  // a DVD that holds data
        DISC_BLANK_CD = 3,  // a blank writeable CD
        DISC_BLANK_DVD = 4, // a blank writeable DVD
    };
    static constexpr int32_t CD_SPEED_FACTOR = 150;
    static constexpr int32_t DVD_SPEED_FACTOR = 1350;

    CDBurnerInfo(const tstring& description, const tstring& drive);
    virtual ~CDBurnerInfo();

    // A new burner for this drive, with its own copy of this record.
    virtual std::shared_ptr<CDBurner> createBurner() const = 0;
    // Names on this drive's discs may hold any Unicode character.
    virtual bool acceptsAllCharacters() const = 0;
    // A copy of the same kind.
    virtual std::shared_ptr<CDBurnerInfo> clone() const = 0;
    // Discs become folders on a disk, one after the other: nobody inserts
    // them, nor writes on them.
    virtual bool isDiscFolders() const { return false; }

    // Looks at the disc in the drive through a new burner and stores its
    // status, capacity and write speeds here.
    void examineDisc();

    static bool isBlank(int32_t status) { return status == DISC_BLANK_CD || status == DISC_BLANK_DVD; }
    static bool isDVD(int32_t status) { return status == DISC_DVD_DATA || status == DISC_BLANK_DVD; }
    // 1350 for a DVD, else 150.
    static int32_t speedFactor(int32_t status);
    // The choices of write speed for a drive whose fastest is `maxSpeed`:
    // the fastest, then every multiple of 4x below it down to 4x, and for a
    // DVD the 2x and 1x steps. Fastest first.
    static void makeWriteSpeeds(int32_t maxSpeed, bool dvd, std::vector<int32_t>& speeds);
    // "16x", "1.5x", or "Maximum" for 0.
    static tstring formatWriteSpeed(int32_t speed, int32_t status);

    tstring description; // shown to the user
    tstring drive;       // the drive's address, kept as "Burner Drive Letter"
    int32_t discStatus = DISC_NONE;
    std::vector<int32_t> writeSpeeds{CD_SPEED_FACTOR};
    uint64_t capacity = 0; // bytes of the blank disc last examined, else 0
};

// Lists the drives of one kind.
class CDBurnerProvider {
public:
    virtual ~CDBurnerProvider() = default;
    virtual std::vector<std::shared_ptr<CDBurnerInfo>> getBurners() = 0;
};

} // namespace BurnCD
