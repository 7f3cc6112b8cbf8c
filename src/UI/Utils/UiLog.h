// Log lines of the toolkit's windows.
//
// The toolkit writes the few lines it logs (refused progress positions, the
// cancel request) through these two functions, each under the category that
// names the method, as in "CProgressDlg::OnSetProgress".
#pragma once

#include "Utils/Utils.h"

namespace Utils::UI::UiLog {

void error(const char* category, const tstring& text);
void debug(const char* category, const tstring& text);

} // namespace Utils::UI::UiLog
