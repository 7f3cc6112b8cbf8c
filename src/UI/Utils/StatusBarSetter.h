// What a pane tells the main window's status bar about itself.
//
// The thumbnail panes, the files pane and image mode's big image implement
// it; the main window asks the first active pane that does. The information
// text holds one part per line ("\n" between parts).
#pragma once

#include "Utils/Utils.h"

namespace UI {

class StatusBarSetter {
public:
    virtual ~StatusBarSetter() = default;
    virtual void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) = 0;
};

} // namespace UI
