// A private X display for the tests of one test program: an Xvfb server
// (it picks a free display number itself, so test programs run side by side)
// with the openbox window manager on it, started on first use and ended with
// the program (or with the test program's death). The program's windows go
// there through Qt's xcb platform.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Testing {

class XDisplay {
public:
    // The display, started on first use; null, with the reason, when Xvfb
    // is not installed or does not start.
    static XDisplay* get(std::string& whyNot);

    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":<number>".
    const std::string& name() const { return _name; }
    // Points this process (and the programs it starts) at the display:
    // DISPLAY, and the xcb platform for Qt.
    void useForQt() const;

private:
    XDisplay() = default;
    bool start(std::string& whyNot);

    std::string _name;
    pid_t _server = -1;
    pid_t _windowManager = -1;
};

// The program's path found on PATH, or empty.
std::string findProgram(const std::string& name);
// Starts a program that ends when this process ends; its pid, or -1. Its
// standard error goes to this process's with `showErrors`, else nowhere.
pid_t startChild(const std::vector<std::string>& arguments, int keepFd = -1, bool showErrors = false);
// Runs a program to its end (killed after the timeout); its exit code, or -1.
int runToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
             std::string* output = nullptr);
// Ends a child started here: SIGTERM, then SIGKILL after the grace time.
void endChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

} // namespace Testing
