/*
 * Dumps a camera's kind and then the one part that kind uses, the root path or the device's own
 * dump, as an indented block.
 */
#include "HLFeatures/Import/CameraInfo.h"

#include "Utils/Exceptions.h"
#include "Utils/StringBuilder.h"

namespace Import {

void CameraInfo::dump(StringBuilder& text) const
{
    SL_ASSERT((type >= DRIVE_CAMERA) && (type <= WIA_CAMERA));
    text.appendLine(L"CameraInfo:");
    text.indent();
    text.appendLine(L"type: %s", type == DRIVE_CAMERA ? L"DRIVE_CAMERA" : L"WIA_CAMERA");
    if (type == DRIVE_CAMERA)
        text.appendLine(L"rootPath: %s", rootPath);
    else
        deviceInfo.dump(text);
    text.unindent();
}

} // namespace Import
