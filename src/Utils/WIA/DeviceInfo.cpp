/*
 * Writes a device's fields as an indented block; indent and unindent must stay paired, or later
 * text keeps the deeper level.
 */
#include "Utils/WIA/DeviceInfo.h"

#include "Utils/StringBuilder.h"

namespace WIA {

void DeviceInfo::dump(StringBuilder& text) const
{
    text.appendLine(L"WIA::DeviceInfo:");
    text.indent();
    text.appendLine(L"deviceID: %s", deviceID);
    text.appendLine(L"deviceName: %s", deviceName);
    text.appendLine(L"deviceDescription: %s", deviceDescription);
    text.appendLine(L"deviceType: %d", deviceType);
    text.unindent();
}

} // namespace WIA
