// Where the main window comes back: "UI"/"WindowPos" holds ten numbers
// ("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d"): flags, show command, minimized and
// maximized positions, and the normal rectangle (left, top, right, bottom,
// right and bottom exclusive). Show commands: 1 normal, 3 maximized, 5
// shown; the hidden and minimized ones (0, 2, 6, 7, 11) come back normal.
//
// Restoring puts the window on a connected screen when its saved rectangle
// lies on none. Under Wayland a position cannot be set: the size and the
// maximized state come back, the compositor places the window.
#pragma once

#include "Utils/Preferences.h"
#include "Utils/Utils.h"

#include <QRect>

#include <optional>
#include <vector>

class QWidget;

namespace Utils::UI {

// The "UI" node of the preferences: the main window's layout and state.
Preferences uiNode();

struct StoredWindowPlacement {
    unsigned flags = 0;
    unsigned showCommand = 1;
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    QRect normal; // as Qt's rectangle (right and bottom inclusive)
};

// Nothing when the text is empty or not ten numbers.
std::optional<StoredWindowPlacement> parseWindowPlacement(const tstring& text);
tstring formatWindowPlacement(const StoredWindowPlacement& placement);

struct WindowPlacementChoice {
    QRect normal;
    int showCommand; // 1 normal or 3 maximized (or the requested command)
};

// The choice for a stored text, the show command the start asked for (-1:
// none) and the screens' work areas (the first is the primary screen's).
WindowPlacementChoice chooseWindowPlacement(const tstring& stored, int requestedShowCommand,
                                            const std::vector<QRect>& workAreas);

// What to store for a window in this state: `maximized` and `minimized` as
// its window state says, `normal` its normal geometry.
StoredWindowPlacement placementOfWindow(const QRect& normal, bool maximized, bool minimized);

void saveWindowPlacement(QWidget* frame);
void restoreWindowPlacement(QWidget* frame, int showCommand);

} // namespace Utils::UI
