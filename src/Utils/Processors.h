// How many processors the program may keep busy.
#pragma once

namespace Utils {

// The processors this process may run on (its affinity, which taskset or a
// container may narrow; not every processor of the machine), at least 1:
// how many workers keep every core busy without crowding out the
// user-interface thread.
int usableProcessors();

} // namespace Utils
