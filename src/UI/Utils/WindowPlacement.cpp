/*
 * Keeps a window's place between runs as ten comma-separated numbers in the "WindowPos"
 * preference. Saving takes the unmaximized rectangle and the state, and formats them. Restoring
 * parses the text, weighs the stored state against the requested one, makes sure the rectangle
 * touches a screen, and applies the result. The parsing and choosing functions work on their
 * arguments alone and touch no window.
 */
#include "UI/Utils/WindowPlacement.h"

#include "Utils/Preferences.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cwchar>

namespace Utils::UI {

namespace {

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;

// For these values chooseWindowPlacement lets the stored state, or the default, decide; other
// requests override it.
bool isShowNormalRequest(int command)
{
    return command == 1 || command == 5 || command == 10 || command == -1;
}

bool isHiddenOrMinimized(int command)
{
    return command == 0 || command == 2 || command == 6 || command == 7 || command == 11;
}

// A rectangle that lies on no screen goes onto the primary one, no larger
// than its work area.
QRect ontoAScreen(QRect rect, const std::vector<QRect>& workAreas)
{
    if (workAreas.empty())
        return rect;
    // Any overlap is enough to leave the rectangle as it is, even if most of it is off the screen.
    for (const QRect& area : workAreas) {
        if (area.intersects(rect))
            return rect;
    }
    // The first area is the primary screen's when there is one. A 1200 by 900 rectangle on no
    // screen becomes 1024 by 768 at the corner of an area of that size.
    const QRect& area = workAreas.front();
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    rect.moveTopLeft(area.topLeft());
    return rect;
}

std::vector<QRect> connectedWorkAreas()
{
    std::vector<QRect> areas;
    // The primary screen goes first because ontoAScreen and the default placement use the front
    // entry.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen->availableGeometry());
    }
    return areas;
}

} // namespace

Preferences uiNode() { return Preferences(L"/UI"); }

std::optional<StoredWindowPlacement> parseWindowPlacement(const tstring& text)
{
    if (text.empty())
        return std::nullopt;
    unsigned flags = 0, show = 0;
    int v[8] = {};
    wchar_t extra = 0;
    // The final %lc catches leftover text: ten complete numbers give a count of 10, one more
    // character gives 11, and a missing number gives less than 10.
    const int read = std::swscanf(text.c_str(), L"%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%lc", &flags, &show,
                                  &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &extra);
    if (read != 10)
        return std::nullopt;
    StoredWindowPlacement placement;
    placement.flags = flags;
    placement.showCommand = show;
    placement.minX = v[0];
    placement.minY = v[1];
    placement.maxX = v[2];
    placement.maxY = v[3];
    // An empty or inverted rectangle makes the whole text unusable, so the caller falls back to
    // the default placement.
    if (v[6] <= v[4] || v[7] <= v[5])
        return std::nullopt;
    // The text holds right and bottom as one past the edge, while QRect's corners are inclusive:
    // 100 to 900 becomes 100 to 899, which is 800 wide. formatWindowPlacement adds the 1 back.
    placement.normal = QRect(QPoint(v[4], v[5]), QPoint(v[6] - 1, v[7] - 1));
    return placement;
}

tstring formatWindowPlacement(const StoredWindowPlacement& p)
{
    return Utils::formatted(L"%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCommand, p.minX,
                            p.minY, p.maxX, p.maxY, p.normal.left(), p.normal.top(),
                            p.normal.right() + 1, p.normal.bottom() + 1);
}

WindowPlacementChoice chooseWindowPlacement(const tstring& stored, int requestedShowCommand,
                                            const std::vector<QRect>& workAreas)
{
    WindowPlacementChoice choice;
    if (const auto placement = parseWindowPlacement(stored)) {
        int command = requestedShowCommand;
        // With 3 stored, a request of 1 opens maximized; a request of 3 wins over a stored 1. A
        // stored 5 is taken as 1.
        if (isShowNormalRequest(requestedShowCommand))
            command = placement->showCommand == SW_SHOW ? SW_SHOWNORMAL : int(placement->showCommand);
        // Tested after the choice, so neither the stored state nor the request can bring the
        // window up hidden or minimized.
        if (isHiddenOrMinimized(command))
            command = SW_SHOWNORMAL;
        choice.normal = ontoAScreen(placement->normal, workAreas);
        choice.showCommand = command;
        return choice;
    }
    // With nothing usable stored, the window gets the first work area less 50 on each side, so
    // 1024 by 768 leaves 924 by 668, and a normal request opens it maximized.
    const QRect area = workAreas.empty() ? QRect(0, 0, 1024, 768) : workAreas.front();
    choice.normal = area.adjusted(50, 50, -50, -50);
    choice.showCommand =
        isShowNormalRequest(requestedShowCommand) ? SW_SHOWMAXIMIZED : requestedShowCommand;
    if (isHiddenOrMinimized(choice.showCommand))
        choice.showCommand = SW_SHOWNORMAL;
    return choice;
}

StoredWindowPlacement placementOfWindow(const QRect& normal, bool maximized, bool minimized)
{
    StoredWindowPlacement placement;
    placement.normal = normal;
    // A minimized window that was not maximized is stored as 5, which chooseWindowPlacement reads
    // back as normal.
    if (minimized)
        placement.showCommand = maximized ? SW_SHOWMAXIMIZED : SW_SHOW;
    else
        placement.showCommand = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    return placement;
}

void saveWindowPlacement(QWidget* frame)
{
    if (!frame)
        return;
    const Qt::WindowStates state = frame->windowState();
    // geometry() of a maximized or full-screen window is the enlarged rectangle, not the one to
    // return to.
    const QRect normal = frame->isMaximized() || frame->isMinimized() || frame->isFullScreen()
                             ? frame->normalGeometry()
                             : frame->geometry();
    // Without a valid rectangle the placement saved earlier stays untouched.
    if (!normal.isValid())
        return;
    const auto placement = placementOfWindow(normal, state.testFlag(Qt::WindowMaximized),
                                             state.testFlag(Qt::WindowMinimized));
    uiNode().put(L"WindowPos", formatWindowPlacement(placement));
}

void restoreWindowPlacement(QWidget* frame, int showCommand)
{
    const auto choice =
        chooseWindowPlacement(uiNode().get(L"WindowPos", L""), showCommand, connectedWorkAreas());
    // A Wayland client cannot position its own top-level window, so only the size is applied
    // there.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        frame->resize(choice.normal.size());
    else
        frame->setGeometry(choice.normal);
    // Only 3 maximizes; every other command shows the window normally. The geometry is set
    // beforehand, so a maximized window has a size to return to.
    if (choice.showCommand == SW_SHOWMAXIMIZED)
        frame->showMaximized();
    else
        frame->showNormal();
    frame->raise();
    frame->activateWindow();
}

} // namespace Utils::UI
