// A random walk through the running program: the real program, started as
// its own process on the test's X display, and a user who does random
// things to whatever window it shows (clicks, double and right clicks,
// context-menu and menu-bar items, keys, drags, wheel turns, thumbnail
// sizes, image mode and its tools, Undo and Redo pressed right after a
// command or a change of mode, dialogs answered at random, window resizes),
// each action chosen from a seed so that a walk can be run again.
//
// After each action the walk checks that the program still runs (an orderly
// exit, as File > Exit makes, starts it again), that no crash file was
// written and the crash-report program did not start, that its window
// answers the window manager's ping within the allowed time, and that its
// log gained no ERROR line naming an assertion. A failure says what went
// wrong, with the seed and the last 50 actions.
#pragma once

#include "WalkWindows.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Testing {

// Where the program runs: its folders, its outside world, its user.
struct WalkPlace {
    std::filesystem::path program;
    // The folder that holds the program's config, data, cache, runtime and
    // home folders; nothing outside it is the program's to change.
    std::filesystem::path root;
    // The environment the program gets (DISPLAY, PATH with the recording
    // scripts first, the XDG folders...), as "NAME=value".
    std::vector<std::string> environment;
    // Run as this user and group (when the test runs as root), so that
    // nothing outside `root` can be changed; -1: as the test's own user.
    int uid = -1;
    int gid = -1;
    // Where the program writes its log and crash files.
    std::filesystem::path appData;
    // Where a failed walk leaves the screen and the log.
    std::filesystem::path keep;
};

class RandomWalk {
public:
    RandomWalk(WalkPlace place, XWindows& x, uint64_t seed, std::chrono::milliseconds answerLimit);
    ~RandomWalk();
    RandomWalk(const RandomWalk&) = delete;
    RandomWalk& operator=(const RandomWalk&) = delete;

    // Starts the program and walks for `length`, then closes it. Empty when
    // nothing went wrong, else what went wrong with the seed and the last
    // actions.
    std::string walk(std::chrono::seconds length);

    size_t actionCount() const { return _actionCount; }
    // Orderly exits the walk made (File > Exit...), each followed by a new
    // start.
    size_t exits() const { return _exits; }
    // ERROR lines of the log that name no assertion: not faults of their
    // own, kept for the report.
    const std::vector<std::string>& otherErrors() const { return _otherErrors; }
    const std::deque<std::string>& lastActions() const { return _lastActions; }

private:
    bool startProgram(std::string& failure);
    // Closes the program as a user does; what went wrong on the way.
    std::string stopProgram();
    // Empty while the program is sound; an orderly exit restarts it.
    std::string check();
    // Whether the program ended; its status in _status.
    bool hasEnded();
    std::string failureText(const std::string& what) const;
    std::string readNewLogLines();

    void act();
    void actOnMenu(const ShownWindow& menu);
    // One of the orders of Undo and Redo a hurried user presses.
    std::vector<std::string> undoRedoKeys();
    void actOnDialog(const ShownWindow& dialog);
    void actOnWindow(const ShownWindow& window);
    // Records the action and runs xdotool with the arguments.
    void user(const std::string& what, const std::vector<std::string>& xdotool);

    int pick(int below);
    bool chance(double p);
    std::pair<int, int> pointIn(const ShownWindow& window, int margin = 2);
    std::string where(const ShownWindow& window) const;

    WalkPlace _place;
    XWindows& _x;
    uint64_t _seed;
    std::chrono::milliseconds _answerLimit;
    std::mt19937_64 _random;
    pid_t _pid = -1;
    int _status = 0;
    bool _ended = false;
    unsigned long _mainWindow = 0;
    std::string _mainTitle;
    std::chrono::steady_clock::time_point _start;
    size_t _actionCount = 0;
    size_t _exits = 0;
    std::deque<std::string> _lastActions;
    std::vector<std::string> _otherErrors;
    uintmax_t _logOffset = 0;
    std::string _errorEntry;
    int _errorEntryAge = 0;
    std::string _xdotool;
};

} // namespace Testing
