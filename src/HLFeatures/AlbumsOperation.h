// How a wizard's operation over the chosen albums (export, refresh images)
// opens and closes its run, so that each one only writes its own work.
//
// The run collects the images of the chosen albums; with none it says so
// (7020) and ends. Otherwise it begins a progress session with the
// operation's caption, suspends the catalogue's background tasks, refreshes
// the media and forgets any earlier "Ignore All", then calls the work. The
// work sets the ending lines and says whether it completed; the session then
// waits for Close. A cancel ends the session at once; any other failure is
// reported once (10064) after the guards have closed the session and resumed
// the background tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class ChooseAlbumsOptions;
namespace Utils::UI {
class ProgressThread;
}

namespace AlbumsOperation {

// `prog` (the operation's member, null) points at the session while the work
// runs. True when there were images and the work returned true.
bool run(const ChooseAlbumsOptions& albums, uint32_t caption, const char* category, Utils::UI::ProgressThread*& prog,
         const std::function<bool(const std::vector<int32_t>& imageIDs)>& work);

} // namespace AlbumsOperation
