// GUIDs as text: 36 characters without braces, such as
// "1B4E28BA-2FA1-11D2-883F-0016D3CCA427".
#pragma once

#include "Utils/Utils.h"

namespace Utils::OLE {

// A new random GUID in upper case.
tstring createGUIDString();
// Whether the text is a GUID in that form (any letter case).
bool isGUIDValid(const tstring& text);

} // namespace Utils::OLE
