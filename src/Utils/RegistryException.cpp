/*
 * Carries the description of the offending value beside the message, so that getDescription can
 * put it into the text for logs or users.
 */
#include "Utils/RegistryException.h"

namespace Utils {

RegistryException::RegistryException(const wchar_t* message, Kind kind, tstring valueText)
    : SLException(message), _kind(kind), _valueText(std::move(valueText))
{
}

tstring RegistryException::getDescription() const
{
    SL_ASSERT(_kind == INVALID_TYPE);
    return formatted(L"%s: Invalid Type. Value = %s", getClassName(), _valueText);
}

} // namespace Utils
