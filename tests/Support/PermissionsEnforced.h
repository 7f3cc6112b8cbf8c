// File permissions that hold even for root, for the tests of what a run
// does with a file it may not read or a folder it may not write into (the
// tests run as root in CI, and root passes every such check).
//
// While a PermissionsEnforced is alive, the calling thread, and every
// thread it starts meanwhile, lacks CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH in its effective capabilities: the kernel then
// checks a file's mode bits for it as for anyone. They stay in the
// permitted set and come back on destruction. An ordinary user has neither,
// and nothing changes. Threads started before keep theirs.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace Testing {

class PermissionsEnforced {
public:
    PermissionsEnforced()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        for (const unsigned capability : {unsigned(CAP_DAC_OVERRIDE), unsigned(CAP_DAC_READ_SEARCH)})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        dropped = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~PermissionsEnforced()
    {
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
    }
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

    // Whether a file with no permissions at all is refused now (false when
    // this system lets the process through anyway, and the test can only
    // skip).
    static bool holdFor(const std::filesystem::path& scratchFile)
    {
        std::ofstream(scratchFile) << "x";
        std::filesystem::permissions(scratchFile, std::filesystem::perms::none);
        const bool refused = !std::ifstream(scratchFile).is_open();
        std::filesystem::remove(scratchFile);
        return refused;
    }

private:
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
    bool dropped = false;
};

} // namespace Testing
