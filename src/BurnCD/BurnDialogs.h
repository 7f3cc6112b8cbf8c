// The windows of a burn that the engine cannot show itself: the report of a
// disc burned (with its label and description, to be written on the disc),
// the choice of a folder for the staging area when the one set in the
// options cannot be used, and the choice of another folder of discs when
// the one chosen has no room for the next disc.
//
// The widget library of disc burning implements this interface and the
// application installs it at start-up with installBurnDialogs(true) (and
// removes it with installBurnDialogs(false) before the frame goes). With
// nothing installed, as in tests that do not install a fake, no succeeded
// report is shown and the folder questions answer Cancel (the staging one
// ends the burn with ActivityException). User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace BurnCD {

class BurnDialogs {
public:
    virtual ~BurnDialogs() = default;

    // Shown modally after each burned disc.
    virtual void showSucceeded(const tstring& label, const tstring& description) = 0;
    // The folder to stage files in, with room for `requiredBytes`; nothing
    // when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseStagingFolder(uint64_t requiredBytes) = 0;
    // Another folder for the discs still to write, starting from `current`;
    // nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseDiscFolder(const std::filesystem::path& current) = 0;

    // The installed dialogs, or null.
    static void install(BurnDialogs* dialogs);
    static BurnDialogs* instance();

    // Through the installed dialogs, or the answers of none.
    static void succeeded(const tstring& label, const tstring& description);
    static std::optional<std::filesystem::path> stagingFolder(uint64_t requiredBytes);
    static std::optional<std::filesystem::path> discFolder(const std::filesystem::path& current);
};

// Installs (true) or removes (false) the program's burn dialogs. Defined by
// the widget library of disc burning (orvanel_burnui).
void installBurnDialogs(bool install);

} // namespace BurnCD
