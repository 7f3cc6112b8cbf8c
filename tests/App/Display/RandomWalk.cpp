/*
 * Starts the program as a process of its own and works it with random clicks, keys, drags and
 * window changes until the time is up or something fails. walk repeats act, a short pause and
 * check, which looks for crash files, logged assertions, a silent main window and an ended
 * program. Failures travel as text, and an empty string means none was found. _pid becomes -1 once
 * the process has been waited for. The choices come from one generator, so a seed fixes the draws,
 * while the windows found decide what the draws are used for.
 */
#include "RandomWalk.h"

#include "XDisplay.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t KEPT_ACTIONS = 50;

// Keys a user presses in the program's windows. F11 is left out: it opens
// the photo in an outside editor.
const char* const WINDOW_KEYS[] = {
    "Left",   "Right",  "Up",     "Down",      "Prior",  "Next",    "Home",   "End",    "Delete",
    "F2",     "Return", "Escape", "Tab",       "ctrl+z", "ctrl+y",  "F9",     "space",  "ctrl+a",
    "F5",     "plus",   "minus",  "shift+Tab", "ctrl+i", "BackSpace", "Menu", "F1",     "ctrl+c",
    "ctrl+v", "ctrl+x", "ctrl+b", "ctrl+f",    "ctrl+e", "ctrl+t",  "alt+Delete", "shift+Down", "ctrl+Right",
};

const char* const DIALOG_KEYS[] = {
    "Tab",  "shift+Tab", "space", "Return", "Escape", "Up",    "Down",  "Left",   "Right",
    "Prior", "Next",     "Home",  "End",    "F1",     "alt+n", "alt+y", "Delete", "BackSpace",
};

std::string text(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

std::string kindName(ShownWindow::Kind kind)
{
    switch (kind) {
    case ShownWindow::NORMAL:
        return "window";
    case ShownWindow::DIALOG:
        return "dialog";
    case ShownWindow::MENU:
        return "menu";
    case ShownWindow::TOOLTIP:
        return "tooltip";
    case ShownWindow::SPLASH:
        return "splash";
    case ShownWindow::OTHER:
        break;
    }
    return "other";
}

// Keeps a moving window of the last lines, so a long log is never held whole: with lines at 30 and
// a log of 1000 lines, 971 to 1000 remain. A file that cannot be opened gives an empty text.
std::string tail(const fs::path& file, size_t lines)
{
    std::ifstream in(file);
    std::deque<std::string> kept;
    for (std::string line; std::getline(in, line);) {
        kept.push_back(line);
        if (kept.size() > lines)
            kept.pop_front();
    }
    std::string all;
    for (const std::string& line : kept)
        all += "    " + line + "\n";
    return all;
}

// The crash-report program of this walk's home, when it runs.
pid_t crashReporterOf(const fs::path& program, const fs::path& root)
{
    const fs::path reporter = program.parent_path() / "Trouvant";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code linkError;
        // The exe link holds the resolved path of the running file, so the program's path must be
        // absolute and free of links to match. A link that cannot be read gives an empty path, and
        // the process is passed over.
        if (fs::read_symlink(entry.path() / "exe", linkError) != reporter)
            continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        // Several walks may use the same program file, so the root in the process's environment is
        // what ties a reporter to this walk.
        if (variables.find(root.string()) != std::string::npos)
            return pid_t(std::stoi(name));
    }
    return -1;
}

// How the program ended, when it was not an orderly exit.
std::string endText(int status)
{
    // The status is the raw one from waitpid, not an exit code: exit code 3 arrives as 768 and the
    // macros take it apart. An empty answer means exit code 0 and nothing else.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFSIGNALED(status))
        return "the program ended by signal " + std::to_string(WTERMSIG(status));
    return "the program ended with exit code " + std::to_string(WEXITSTATUS(status));
}

} // namespace

RandomWalk::RandomWalk(WalkPlace place, XWindows& x, uint64_t seed, std::chrono::milliseconds answerLimit)
    : _place(std::move(place)), _x(x), _seed(seed), _answerLimit(answerLimit), _random(seed),
      _xdotool(findProgram("xdotool"))
{
}

RandomWalk::~RandomWalk()
{
    // This test keeps a _pid of -1 away from kill, for which -1 means every process it may signal.
    // The group is killed first, which takes the program's children along, then the process itself
    // in case it has not made its group yet; waitpid then clears the dead child away.
    if (_pid > 0) {
        ::kill(-_pid, SIGKILL);
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
}

// Gives 0 to below - 1: a draw of 1234 with below at 100 gives 34. With below at 1 or less the
// answer is 0 and nothing is drawn.
int RandomWalk::pick(int below) { return below <= 1 ? 0 : int(_random() % uint64_t(below)); }

bool RandomWalk::chance(double p) { return double(_random() % 10000) < p * 10000.0; }

// A window at x 100, 200 wide, with a margin of 3 gives x from 103 to 296. One no wider than its
// two margins gives the single column at the margin. The braces fix that x is drawn before y, so a
// seed gives the same point each time.
std::pair<int, int> RandomWalk::pointIn(const ShownWindow& window, int margin)
{
    const int width = std::max(1, window.width - 2 * margin);
    const int height = std::max(1, window.height - 2 * margin);
    return {window.x + margin + pick(width), window.y + margin + pick(height)};
}

std::string RandomWalk::where(const ShownWindow& window) const
{
    return kindName(window.kind) + " \"" + window.title + "\" " + std::to_string(window.width) + "x"
           + std::to_string(window.height) + "+" + std::to_string(window.x) + "+" + std::to_string(window.y);
}

// The action is written down before xdotool runs, so the one that brings the program down is in
// the list. Without arguments only the note is made, for things done by other means; it still
// counts as an action.
void RandomWalk::user(const std::string& what, const std::vector<std::string>& xdotool)
{
    ++_actionCount;
    const double at = std::chrono::duration<double>(Clock::now() - _start).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6.1fs ", at);
    _lastActions.push_back(stamp + what + (xdotool.empty() ? "" : "  [xdotool " + text(xdotool) + "]"));
    if (_lastActions.size() > KEPT_ACTIONS)
        _lastActions.pop_front();
    if (xdotool.empty())
        return;
    std::vector<std::string> arguments{_xdotool};
    arguments.insert(arguments.end(), xdotool.begin(), xdotool.end());
    const auto begun = Clock::now();
    runToEnd(arguments, std::chrono::seconds(20));
    const double took = std::chrono::duration<double>(Clock::now() - begun).count();
    if (took > 1.5)
        _lastActions.back() += " (took " + std::to_string(int(took * 10) / 10.0).substr(0, 4) + " s)";
}

// Called by walk, and again by check after an orderly exit. When it returns false, failure holds
// the reason, and a process that is still there is left for the destructor to kill.
bool RandomWalk::startProgram(std::string& failure)
{
    // envp points into these strings, so the copy must stay unchanged until execve. It is built
    // before the fork because the child of a process with several threads must not count on
    // allocating memory.
    std::vector<std::string> environment = _place.environment;
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string program = _place.program.string();
    const std::string output = (_place.root / "program-output.txt").string();
    const std::string home = (_place.root / "home").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        failure = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (::chdir(home.c_str()) != 0)
            ::_exit(126);
        // The groups are changed before the user, because after setuid the process no longer has
        // the right to change them. A negative gid means that the user stays as it is.
        if (_place.gid >= 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(_place.gid)) != 0 || ::setuid(uid_t(_place.uid)) != 0))
            ::_exit(126);
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl was called; one that died
        // earlier shows here as a changed parent id.
        if (::getppid() != parent)
            ::_exit(127);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    // A restart must forget the process before it: an _ended left true would make hasEnded report
    // the new process as gone.
    _pid = pid;
    _ended = false;
    _mainWindow = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            // The raw status is shown: a failed execve exits with 127 and reads 32512 here, a
            // failed change of folder or user exits with 126 and reads 32256.
            failure = "the program ended while it started (status " + std::to_string(status) + ")";
            return false;
        }
        for (const ShownWindow& window : _x.windowsOf(_pid)) {
            if (window.kind == ShownWindow::NORMAL && window.width > 300 && window.height > 200) {
                _mainWindow = window.id;
                _mainTitle = window.title;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure = "the program showed no main window within 90 s";
    return false;
}

std::string RandomWalk::stopProgram()
{
    if (_pid <= 0)
        return {};
    // Dialogs first (a closed main window behind a modal dialog stays),
    // then the main window; a question on the way is answered with its
    // default button.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int round = 0;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            return endText(status);
        }
        const std::vector<ShownWindow> windows = _x.windowsOf(_pid);
        auto dialog = std::find_if(windows.rbegin(), windows.rend(), [](const ShownWindow& window) {
            return window.kind == ShownWindow::DIALOG || window.kind == ShownWindow::MENU;
        });
        if (dialog != windows.rend()) {
            // Three ways take turns while a dialog or menu stands: round 0 presses Escape, round 1
            // Return, round 2 asks the window to close, and round 3 starts over, so a dialog that
            // ignores one way meets the next. With --window the key goes to that window and not to
            // the one with the focus.
            if (round % 3 == 2)
                _x.askToClose(dialog->id);
            else
                runToEnd({_xdotool, "key", "--window", std::to_string(dialog->id), round % 3 ? "Return" : "Escape"},
                         std::chrono::seconds(10));
        } else if (_mainWindow != 0) {
            _x.askToClose(_mainWindow);
        }
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    _lastActions.push_back("(the program did not end within 30 s of being closed: killed)");
    ::kill(-_pid, SIGKILL);
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
    return {};
}

// Reads on from _logOffset and returns the error entries that name an assertion; other errors only
// go to _otherErrors, up to 200 of them. An entry can spread over several calls, so the open one
// waits in _errorEntry between them.
std::string RandomWalk::readNewLogLines()
{
    const fs::path log = _place.appData / "OrvanelPhotoAlbum_log.txt";
    std::error_code error;
    const uintmax_t size = fs::file_size(log, error);
    if (error)
        return {};
    // A log that rolled over starts again.
    if (size < _logOffset)
        _logOffset = 0;
    std::ifstream in(log, std::ios::binary);
    in.seekg(std::streamoff(_logOffset));
    std::string failure;
    // An entry is its line and the lines after it that start with blanks
    // (a logged exception's description, where an assertion names itself).
    auto endEntry = [this, &failure] {
        if (_errorEntry.empty())
            return;
        if (_errorEntry.find("Assert") != std::string::npos || _errorEntry.find("assert") != std::string::npos)
            failure += _errorEntry;
        else if (_otherErrors.size() < 200)
            _otherErrors.push_back(_errorEntry);
        _errorEntry.clear();
    };
    for (std::string line; std::getline(in, line);) {
        if (in.eof())
            break; // a line still being written is read next time
        // The one more is the newline, and the count is in bytes because the file is read as
        // binary: from offset 100 a line of 40 brings it to 141.
        _logOffset += line.size() + 1;
        if (!line.empty() && line[0] == ' ') {
            if (!_errorEntry.empty())
                _errorEntry += "\n    " + line;
            continue;
        }
        endEntry();
        if (line.find(" ERROR - ") != std::string::npos || line.find(" CRITICAL - ") != std::string::npos) {
            _errorEntry = "    " + line;
            // The call that finds the entry already raises this to 1, so an entry with nothing
            // after it is closed at the end of the third call, or at once when the program is
            // gone.
            _errorEntryAge = 0;
        }
    }
    // The next entry has not come yet: the description is whole once the
    // program has had a moment for it.
    if (!_errorEntry.empty() && (_pid <= 0 || ++_errorEntryAge > 2))
        endEntry();
    return failure;
}

// The order matters: a crash also silences the window and ends the process, and would be reported
// as one of those if the crash files and the log were not looked at first.
std::string RandomWalk::check()
{
    for (const char* name : {"OrvanelPhotoAlbum_crash.txt", "OrvanelPhotoAlbum_dump.dmp"}) {
        const fs::path crash = _place.appData / name;
        if (fs::exists(crash))
            return "a crash file was written: " + crash.string() + "\n"
                   + tail(_place.appData / "OrvanelPhotoAlbum_crash.txt", 40);
    }
    if (const pid_t reporter = crashReporterOf(_place.program, _place.root); reporter > 0) {
        ::kill(reporter, SIGKILL);
        return "the crash-report program started";
    }
    if (std::string assertions = readNewLogLines(); !assertions.empty())
        return "the log names an assertion:\n" + assertions;
    // No process is left when walk calls this after stopProgram; the files have been looked at by
    // now, and there is nothing to ping or start again.
    if (_pid <= 0)
        return {};
    const auto pinged = Clock::now();
    // A program that has ended cannot answer either, so hasEnded is asked before the silence
    // counts as a failure; an end is judged further down by its status.
    if (_mainWindow != 0 && !_x.answersPing(_mainWindow, _answerLimit) && !hasEnded())
        return "the main window did not answer for "
               + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(_answerLimit).count()) + " s";
    if (const double waited = std::chrono::duration<double>(Clock::now() - pinged).count(); waited > 1.0)
        _lastActions.push_back("        (the window answered after " + std::to_string(waited).substr(0, 4) + " s)");
    if (!hasEnded())
        return {};
    _pid = -1;
    if (std::string ended = endText(_status); !ended.empty())
        return ended;
    // File > Exit or a closed main window: the user starts it again.
    ++_exits;
    user("(the program ended in order; starting it again)", {});
    std::string failure;
    startProgram(failure);
    return failure;
}

// waitpid hands out an ended child's status only once, so the answer is kept in _ended and the
// status in _status. check may call this twice in one pass.
bool RandomWalk::hasEnded()
{
    if (!_ended && ::waitpid(_pid, &_status, WNOHANG) == _pid)
        _ended = true;
    return _ended;
}

std::string RandomWalk::failureText(const std::string& what) const
{
    std::ostringstream out;
    out << "The random walk with seed " << _seed << " failed after " << _actionCount << " actions ("
        << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - _start).count() << " s): " << what
        << "\nRun it again with ORVANEL_WALK_SEEDS=" << _seed << ". The last actions:\n";
    for (const std::string& action : _lastActions)
        out << "  " << action << "\n";
    out << "The end of the log:\n" << tail(_place.appData / "OrvanelPhotoAlbum_log.txt", 30);
    out << "The program's own output:\n" << tail(_place.root / "program-output.txt", 15);
    return out.str();
}

// Each of the five orders is equally likely. The callers append the keys to the xdotool call of
// the command itself, so they arrive without waiting for the command to finish.
std::vector<std::string> RandomWalk::undoRedoKeys()
{
    static const std::vector<std::string> orders[] = {
        {"ctrl+z"}, {"ctrl+y"}, {"ctrl+z", "ctrl+y"}, {"ctrl+y", "ctrl+z"}, {"ctrl+z", "ctrl+z", "ctrl+y"}};
    return orders[pick(int(std::size(orders)))];
}

void RandomWalk::actOnMenu(const ShownWindow& menu)
{
    const int choice = pick(10);
    if (choice < 6) {
        std::vector<std::string> keys{"key", "--delay", "60"};
        // In a menu of the menu bar, Left and Right go to the next menus.
        if (chance(0.3))
            for (int i = pick(3) + 1; i > 0; --i)
                keys.push_back(chance(0.5) ? "Left" : "Right");
        // One to twelve Downs: a draw of 3 makes four. All the keys go to one xdotool call, 60 ms
        // apart, so no other action and no check falls between them.
        for (int i = pick(12) + 1; i > 0; --i)
            keys.push_back("Down");
        if (chance(0.2)) {
            // Right opens a submenu where the item has one; none to three more Downs then move
            // within it.
            keys.push_back("Right");
            for (int i = pick(4); i > 0; --i)
                keys.push_back("Down");
        }
        keys.push_back("Return");
        // Undo and Redo while the chosen command may still run (a window of
        // its own, its result leaving image mode).
        std::string then;
        if (chance(0.35))
            for (const std::string& key : undoRedoKeys()) {
                keys.push_back(key);
                then += " " + key;
            }
        user("choose an item of the " + where(menu) + (then.empty() ? "" : ", then" + then), keys);
    } else if (choice < 8) {
        const auto [x, y] = pointIn(menu, 3);
        user("click into the " + where(menu),
             {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.15", "click", "1"});
    } else {
        user("leave the " + where(menu), {"key", "Escape"});
    }
}

// The bounds are running totals out of a hundred: 32 draws click, 3 double-click, 3 right-click,
// 32 press a key from the list, and so on down to the last 3, which wait. To change one share,
// move the bounds after it as well. The point is drawn even when the action does not use it.
void RandomWalk::actOnDialog(const ShownWindow& dialog)
{
    const std::string id = std::to_string(dialog.id);
    const int choice = pick(100);
    const auto [x, y] = pointIn(dialog, 4);
    const std::string at = std::to_string(x) + "," + std::to_string(y);
    if (choice < 32) {
        user("click " + at + " in the " + where(dialog),
             {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "click", "1"});
    } else if (choice < 35) {
        user("double-click " + at + " in the " + where(dialog),
             {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "click", "--repeat", "2",
              "--delay", "80", "1"});
    } else if (choice < 38) {
        user("right-click " + at + " in the " + where(dialog),
             {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "click", "3"});
    } else if (choice < 70) {
        const char* key = DIALOG_KEYS[pick(int(std::size(DIALOG_KEYS)))];
        // Without --window xdotool sends the key to whatever has the focus; the text only names
        // the window that act chose.
        user(std::string("key ") + key + " in the " + where(dialog), {"key", key});
    } else if (choice < 78) {
        user("Escape in the " + where(dialog), {"key", "Escape"});
    } else if (choice < 83) {
        user("Enter in the " + where(dialog), {"key", "Return"});
    } else if (choice < 87) {
        const std::string typed = "walk" + std::to_string(pick(100));
        user("type \"" + typed + "\" in the " + where(dialog), {"type", "--delay", "30", typed});
    } else if (choice < 91) {
        const auto [x2, y2] = pointIn(dialog, 4);
        // The short first move, 6 right and 6 down, is 12 when the two are added as Qt measures a
        // drag's start, above its usual distance of 10, so a drag can begin near the press.
        user("drag in the " + where(dialog) + " from " + at + " to " + std::to_string(x2) + "," + std::to_string(y2),
             {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "mousedown", "1", "sleep", "0.1",
              "mousemove", std::to_string(x + 6), std::to_string(y + 6), "sleep", "0.1", "mousemove",
              std::to_string(x2), std::to_string(y2), "sleep", "0.2", "mouseup", "1"});
    } else if (choice < 94) {
        const int width = 200 + pick(1000);
        const int height = 150 + pick(700);
        user("resize the " + where(dialog) + " to " + std::to_string(width) + "x" + std::to_string(height),
             {"windowsize", id, std::to_string(width), std::to_string(height)});
    } else if (choice < 97) {
        user("close the " + where(dialog) + " from its frame", {});
        _x.askToClose(dialog.id);
    } else {
        user("wait", {"sleep", "0.5"});
    }
}

// Two of the shares below need the main window. In another window a choice of 80 to 83 falls
// through to Edit Image and one of 95 to 97 to the wait, so moving a bound changes what those
// windows get too.
void RandomWalk::actOnWindow(const ShownWindow& window)
{
    const bool isMain = window.id == _mainWindow;
    const std::string id = std::to_string(window.id);
    const auto [x, y] = pointIn(window, 3);
    const std::string sx = std::to_string(x);
    const std::string sy = std::to_string(y);
    const std::string at = sx + "," + sy;
    if (!isMain && chance(0.1)) {
        user("close the " + where(window) + " from its frame", {});
        _x.askToClose(window.id);
        return;
    }
    const int choice = pick(100);
    if (choice < 18) {
        user("click " + at + " in the " + where(window), {"mousemove", sx, sy, "sleep", "0.05", "click", "1"});
    } else if (choice < 25) {
        user("double-click " + at + " in the " + where(window),
             {"mousemove", sx, sy, "sleep", "0.05", "click", "--repeat", "2", "--delay", "80", "1"});
    } else if (choice < 34) {
        user("right-click " + at + " in the " + where(window), {"mousemove", sx, sy, "sleep", "0.05", "click", "3"});
    } else if (choice < 45) {
        // The menu bar runs along the top of the main window.
        const int mx = window.x + 6 + pick(std::min(window.width - 12, 420));
        const int my = window.y + 10;
        user("open the menu bar at " + std::to_string(mx) + "," + std::to_string(my),
             {"mousemove", std::to_string(mx), std::to_string(my), "sleep", "0.05", "click", "1"});
    } else if (choice < 67) {
        const char* key = WINDOW_KEYS[pick(int(std::size(WINDOW_KEYS)))];
        user(std::string("key ") + key + " in the " + where(window), {"key", key});
    } else if (choice < 75) {
        const auto [x2, y2] = pointIn(window, 3);
        user("drag from " + at + " to " + std::to_string(x2) + "," + std::to_string(y2) + " in the " + where(window),
             {"mousemove", sx, sy, "sleep", "0.05", "mousedown", "1", "sleep", "0.1", "mousemove",
              std::to_string(x + 8), std::to_string(y + 8), "sleep", "0.1", "mousemove",
              std::to_string((x + x2) / 2), std::to_string((y + y2) / 2), "sleep", "0.1", "mousemove",
              std::to_string(x2), std::to_string(y2), "sleep", "0.25", "mouseup", "1"});
    } else if (choice < 80) {
        const bool withCtrl = chance(0.3);
        const std::string button = chance(0.5) ? "4" : "5";
        std::vector<std::string> args{"mousemove", sx, sy, "sleep", "0.05"};
        // Ctrl goes down and up within the one xdotool call, so that it is not left held for the
        // actions that follow.
        if (withCtrl)
            args.insert(args.end(), {"keydown", "ctrl"});
        args.insert(args.end(), {"click", "--repeat", std::to_string(1 + pick(4)), "--delay", "40", button});
        if (withCtrl)
            args.insert(args.end(), {"keyup", "ctrl"});
        user(std::string(withCtrl ? "ctrl+" : "") + "wheel " + (button == "4" ? "up" : "down") + " at " + at, args);
    } else if (choice < 84 && isMain) {
        // View > Thumbnails Size > Small, Medium or Large.
        const char* size[] = {"s", "m", "l"};
        const char* chosen = size[pick(3)];
        user(std::string("thumbnails size ") + chosen, {"key", "--delay", "120", "alt+v", "h", chosen});
    } else if (choice < 88) {
        // Entering or leaving image mode, now and then with Undo and Redo
        // pressed while it happens.
        std::vector<std::string> keys{"key", "--delay", "40", "ctrl+i"};
        std::string then;
        if (chance(0.5))
            for (const std::string& key : undoRedoKeys()) {
                keys.push_back(key);
                then += " " + key;
            }
        user("Edit Image (Ctrl+I)" + (then.empty() ? "" : ", then" + then) + " in the " + where(window), keys);
    } else if (choice < 92) {
        // Image > Crop... or Fix Red Eyes...
        const char* tool = chance(0.5) ? "c" : "e";
        user(std::string("image tool ") + (tool[0] == 'c' ? "Crop" : "Fix Red Eyes"),
             {"key", "--delay", "120", "alt+i", tool});
    } else if (choice < 95) {
        user("zoom in the " + where(window), {"key", chance(0.5) ? "plus" : "minus"});
    } else if (choice < 98 && isMain) {
        // On a screen 1920 wide this gives 500 to 1919. On one no wider than 500 pick answers 0
        // and the width is 500.
        const int width = 500 + pick(_x.screenWidth() - 500);
        const int height = 350 + pick(_x.screenHeight() - 350);
        user("resize the main window to " + std::to_string(width) + "x" + std::to_string(height),
             {"windowsize", id, std::to_string(width), std::to_string(height)});
    } else {
        user("wait", {"sleep", "0.5"});
    }
}

void RandomWalk::act()
{
    std::vector<ShownWindow> windows = _x.windowsOf(_pid);
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [](const ShownWindow& window) {
                                     return window.kind == ShownWindow::TOOLTIP || window.kind == ShownWindow::SPLASH
                                            || window.width < 8 || window.height < 8;
                                 }),
                  windows.end());
    // The list can be empty between two windows, and also when the program has ended; that is for
    // check to find, so this only waits.
    if (windows.empty()) {
        user("wait for a window", {"sleep", "0.3"});
        return;
    }
    auto last = [&windows](ShownWindow::Kind kind) {
        return std::find_if(windows.rbegin(), windows.rend(),
                            [kind](const ShownWindow& window) { return window.kind == kind; });
    };
    // An open menu holds the pointer and the keyboard, so it comes before any dialog or window
    // under it.
    if (auto menu = last(ShownWindow::MENU); menu != windows.rend())
        return actOnMenu(*menu);
    // A dialog is modal more often than not: the user answers it first.
    if (auto dialog = last(ShownWindow::DIALOG); dialog != windows.rend())
        return actOnDialog(*dialog);
    // Now and then the main window, wherever it stands in the stack.
    if (chance(0.2))
        for (const ShownWindow& window : windows)
            if (window.id == _mainWindow)
                return actOnWindow(window);
    actOnWindow(windows.back());
}

// The length counts from before the start-up, so a slow start leaves less time for actions.
std::string RandomWalk::walk(std::chrono::seconds length)
{
    _start = Clock::now();
    std::string failure;
    if (!startProgram(failure))
        return failureText(failure);
    // The start-up's own lines are the first the walk reads.
    while (Clock::now() - _start < length) {
        act();
        // Gives 60 to 199 ms, drawn from the walk's own generator, so the pauses too belong to
        // what the seed fixes.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + pick(140)));
        failure = check();
        if (!failure.empty())
            break;
    }
    if (failure.empty())
        failure = stopProgram();
    // A crash while the program closed.
    if (failure.empty())
        failure = check();
    if (failure.empty())
        return {};
    // What the screen showed, and the whole log.
    std::error_code error;
    fs::create_directories(_place.keep, error);
    const std::string stem = "RandomWalk-" + std::to_string(_seed);
    // Taken while a program that has not ended is still on the screen, since the destructor kills
    // it only later. The result is not looked at, so the failure already found stays the one
    // reported.
    runToEnd({"import", "-window", "root", (_place.keep / (stem + ".png")).string()}, std::chrono::seconds(20));
    fs::copy_file(_place.appData / "OrvanelPhotoAlbum_log.txt", _place.keep / (stem + "_log.txt"),
                  fs::copy_options::overwrite_existing, error);
    return failureText(failure) + "The screen and the whole log are kept as " + (_place.keep / stem).string()
           + ".png and _log.txt\n";
}

} // namespace Testing
