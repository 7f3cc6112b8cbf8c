// Putting back what a failed change had already done. The failure that
// started it is the one the caller must see, so a failure of the putting
// back itself is only logged (under the given "Class::method" category).
#pragma once

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <exception>

namespace Commands {

template <typename F>
void rollBack(const char* category, F&& putBack) noexcept
{
    try {
        putBack();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory(category), e,
                              L"Failed to put back the changes of a failed command");
    } catch (const std::exception& e) {
        Logging::error(Logging::getCategory(category),
                       L"Failed to put back the changes of a failed command: %hs", e.what());
    }
}

} // namespace Commands
