// What the random walk sees of the program on the X display, the way a
// window manager does: the windows a process shows (kind, place, title) and
// whether it still answers (the window manager's ping). The X library
// stays inside the .cpp file: its macros clash with Qt's and gtest's names.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Testing {

struct ShownWindow {
    enum Kind { NORMAL, DIALOG, MENU, TOOLTIP, SPLASH, OTHER };
    unsigned long id = 0;
    Kind kind = OTHER;
    // On the screen; for a managed window the client area, without the
    // window manager's frame.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title;
    // Of the window manager's _NET_WM_STATE: shown over the whole screen.
    bool fullScreen = false;
};

class XWindows {
public:
    // Connects to the display of DISPLAY; null with the reason when it
    // cannot.
    static std::unique_ptr<XWindows> open(std::string& whyNot);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // The viewable windows of the process, managed ones and the popups
    // (menus, tooltips) that go round the window manager, bottom first.
    std::vector<ShownWindow> windowsOf(pid_t pid);
    // Sends the window the window manager's ping and waits for its answer:
    // the program's user-interface thread answers it from its event loop,
    // so a window that does not answer within `limit` has a frozen
    // program. False when no answer came.
    bool answersPing(unsigned long window, std::chrono::milliseconds limit);
    // Asks the window to close, as its frame's close button does.
    void askToClose(unsigned long window);
    // The window that has the keyboard focus (0: none).
    unsigned long focusedWindow();
    // The screen's size.
    int screenWidth() const;
    int screenHeight() const;

private:
    XWindows() = default;
    struct Connection;
    std::unique_ptr<Connection> _x;
};

} // namespace Testing
