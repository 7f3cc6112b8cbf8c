// The text of the assertion check that a call fails.
#pragma once

#include "Utils/Exceptions.h"

#include <string>

namespace Testing {

// The failed check's description and message, or "(passed)" when the call
// failed none.
template <typename Call> std::wstring failedCheck(Call call)
{
    try {
        call();
    } catch (const Utils::Exceptions::AssertException& e) {
        return e.getDescription() + L" " + e.getMessage();
    }
    return L"(passed)";
}

} // namespace Testing
