/*
 * Forwards each question or report of a burn to the one installed BurnDialogs object, or gives the
 * answer of a cancel when there is none.
 */
#include "BurnCD/BurnDialogs.h"

namespace BurnCD {

namespace {
// Not owned: install overwrites the pointer without deleting, so the object must outlive its
// installation.
BurnDialogs* installedDialogs = nullptr;
}

void BurnDialogs::install(BurnDialogs* dialogs)
{
    installedDialogs = dialogs;
}

BurnDialogs* BurnDialogs::instance()
{
    return installedDialogs;
}

void BurnDialogs::succeeded(const tstring& label, const tstring& description)
{
    if (installedDialogs != nullptr)
        installedDialogs->showSucceeded(label, description);
}

std::optional<std::filesystem::path> BurnDialogs::stagingFolder(uint64_t requiredBytes)
{
    if (installedDialogs == nullptr)
        return std::nullopt;
    return installedDialogs->chooseStagingFolder(requiredBytes);
}

std::optional<std::filesystem::path> BurnDialogs::discFolder(const std::filesystem::path& current)
{
    if (installedDialogs == nullptr)
        return std::nullopt;
    return installedDialogs->chooseDiscFolder(current);
}

} // namespace BurnCD
