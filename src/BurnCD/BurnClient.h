// What fills the discs of a burn: a backup or an export.
#pragma once

#include <cstdint>

namespace Utils::UI {
class ProgressThread;
}

namespace BurnCD {

class CDBurner;

class BurnClient {
public:
    virtual ~BurnClient() = default;

    // The client's running progress session.
    virtual Utils::UI::ProgressThread* getProgress() = 0;
    // Places files into the burner's current image until it is full
    // (BurnCDFullException from the burner); true when all of the client's
    // files are now placed. A file that does not fit on a disc that holds
    // nothing of the client's yet is reported (ignorable: "The file '%s' is
    // too large to fit on a disc.") and skipped; the controller treats an
    // answer of false after adding nothing to a fresh disc as a fault of
    // the client.
    virtual bool addFilesToDisc(CDBurner& burner) = 0;
    // After a disc was burned: records what it holds and gives the id of
    // its medium (CDBurner::detectBurnedMedia). A disc that cannot be
    // identified is a BurnCDException.
    virtual void diskBurned(CDBurner& burner, int32_t& mediaID) = 0;
};

} // namespace BurnCD
