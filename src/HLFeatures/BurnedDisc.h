// What the clients of a disc burn (backup, export) do first once a disc was
// burned: say so on the progress window, identify the disc's medium in the
// media library and give it the run's description.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace BurnCD {
class CDBurner;
}
namespace Utils::UI {
class ProgressThread;
}

namespace BurnedDisc {

// The medium's id. A disc that cannot be read is a BurnCDException ("Can't
// read the disc.").
int32_t recordMedium(BurnCD::CDBurner& burner, const tstring& description, Utils::UI::ProgressThread& progress);

} // namespace BurnedDisc
