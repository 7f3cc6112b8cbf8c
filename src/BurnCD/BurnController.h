// Runs a burn over as many discs as the client needs: for each disc it
// waits for a blank disc, lets the client fill the image, burns it,
// verifies it when asked, lets the client record it and reports it.
//
// run answers true only when every file of the client was burned. A folder
// of discs without room for the next disc asks for another folder; when the
// user stops there, run answers false with the discs written so far
// recorded. A failure the user does not retry is shown (with Try Again where
// the prepared disc can be burned again) and makes run answer false; the
// discs burned before it were recorded already. A cancel at a prompt or in the progress window
// is reported once and passed on as ActivityException. Everything runs on
// the user-interface thread while the client's progress session is open.
#pragma once

#include "BurnCD/BurnOptions.h"

#include <cstdint>
#include <memory>

namespace Utils::UI {
class ProgressThread;
}

namespace BurnCD {

class BurnClient;
class CDBurner;

class BurnController {
public:
    // Any capacity will do (waitForWriteableDisc).
    static constexpr uint64_t ANY_CAPACITY = ~uint64_t(0);

    // The burner is made from options.burnerInfo, which must be set.
    BurnController(const BurnOptions& options, BurnClient& client);
    ~BurnController();
    BurnController(const BurnController&) = delete;
    BurnController& operator=(const BurnController&) = delete;

    bool run();

private:
    bool prepareFiles();
    void burnDisk();
    uint64_t waitForWriteableDisc(uint64_t expectedCapacity, bool announceAnotherDisc);
    // A folder of discs whose disk is full or gone: the user may choose
    // another folder (which the burner then writes into) or stop the run.
    void askForAnotherDiscFolder();
    tstring nextLabel();

    BurnOptions options;
    BurnClient& client;
    Utils::UI::ProgressThread* progress;
    std::shared_ptr<CDBurner> burner;
    bool labelIsDefault = false;
    int32_t diskNumber = 1;
    tstring curLabel;
    uint64_t curDiskCapacity = 0;
};

} // namespace BurnCD
