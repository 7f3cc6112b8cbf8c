// Speed of the shell's start-up and shut-down pieces, on the offscreen
// platform:
//  - the splash screen shown and painted, from its creation, target under
//    200 ms (it must be on screen before the database opens);
//  - loading the seven option records, target under 10 ms;
//  - saving them at close, in one atomic write of the registry file,
//    target under 20 ms;
//  - the day's update check when it is not due (checked today, option
//    off): no request, target under 1 ms;
//  - the program's whole start-up, to its main window painted, with the
//    update check off (target under 2 s, timed inside the process and for
//    the whole process from its start, as the user waits) and against an
//    update service that accepts the connection and never answers: the
//    silent service may hold the start at most 5 s longer (the request's
//    time-out), target under 5.5 s;
//  - the start-up checks after the window is shown, when nothing is due,
//    target under 5 ms;
//  - where Xvfb is installed, the whole process again on a real X display
//    of the benchmark's own (target under 2 s).
// Each figure is the best of several runs (the silent service's start:
// one). The settings live in a temp folder; each start runs as a child
// process of its own ("UIShellBench --start <off|silent> <port>").
//
// Given a catalogue made by `CatalogueBench --generate [--images N]
// folder`, it measures instead the start-up with that catalogue, best of
// three starts: the catalogue's load and what precedes it (target 0.2 s
// and the catalogue's own 0.5 s for each 100,000 images, at least 0.5 s),
// the time from its end to the main window painted (target under 300 ms
// whatever the size), the whole process from its start to the window
// painted (the two and 0.1 s for the process's own start), the same with
// the catalogue's files dropped from the page cache first (a start after a
// reboot; target twice the warm one) and on a real X display; and, for
// information, the count of images not backed up that the start-up checks
// take once the window shows (the window does not answer meanwhile).
//
//   UIShellBench
//   UIShellBench --catalogue folder
#include "BenchSupport.h"
#include "Support/FakeVolumes.h"
#include "Data/DataManager.h"

#include "Options/OptionRecords.h"
#include "Options/OtherOptions.h"
#include "UI/AppStartup.h"
#include "UI/AutoUpdate.h"
#include "UI/CMainFrame.h"
#include "UI/CSplashScreenController.h"
#include "UI/ShellImages.h"
#include "UI/SingleInstance.h"
#include "Utils/Preferences.h"
#include "Utils/ServiceAddresses.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr int RUNS = 7;

void report(const char* what, double seconds, double limit)
{
    std::printf("%-58s %9.3f ms  (target < %.1f ms) %s\n", what, seconds * 1000, limit * 1000,
                Bench::verdict(Bench::below(seconds, limit)));
}

void inform(const char* what, double seconds)
{
    std::printf("%-58s %9.3f ms  (information)\n", what, seconds * 1000);
}

// Said by a child start once its main window is painted, so that the parent
// can time the whole process: its start, the loading of its libraries and
// everything before main().
void sayPainted()
{
    std::printf("painted\n");
    std::fflush(stdout);
}

std::filesystem::path makeTempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::exit(Bench::finish(2));
    const std::filesystem::path root = pattern;
    for (const char* sub : {"config", "data", "runtime", "home"})
        std::filesystem::create_directories(root / sub);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    return root;
}

ino_t registryInode()
{
    struct stat st {};
    const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Orvanel/registry.json";
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The listening socket of silentPort.
int silentFd = -1;

// A local port that takes connections (the kernel's backlog) and never
// answers: an update service that stalls. Closed with the process.
int silentPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    silentFd = fd;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::exit(Bench::finish(2));
    return ntohs(address.sin_port);
}

// The connections made to the silent port since the last call (each taken
// from the backlog and closed): the requests the update check made.
int requestsMade()
{
    int made = 0;
    for (int fd; (fd = accept(silentFd, nullptr, nullptr)) >= 0; ++made)
        close(fd);
    return made;
}

tstring serviceAddress(int port)
{
    return L"http://127.0.0.1:" + std::to_wstring(port);
}

// One start of the program in this process, as a later start with the
// update check on or off; prints the seconds to the main window painted
// and the seconds the start-up checks took with nothing due.
int startOnce(int argc, char** argv, bool check, int port)
{
    const auto started = std::chrono::steady_clock::now();
    const std::filesystem::path root = makeTempHome();
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Preferences(L"/UI").putBoolean(L"Show First-Time Wizard", false);
    const Preferences backup = Preferences::root().node(L"Backup (Other)");
    backup.put(L"Backup Database Folder", (root / "backup").wstring());
    backup.putBoolean(L"Auto Backup Database", false);
    const Preferences other = Preferences::root().node(L"Other Options");
    other.putBoolean(L"Show Startup Tips", false);
    other.putBoolean(L"Check For Updates", check);
    Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::Update, serviceAddress(port));

    double painted = -1;
    double checks = -1;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        frame.repaint();
        painted = secondsSince(started);
        sayPainted();
        // After the program's own start-up checks, which were posted first.
        QTimer::singleShot(0, &frame, [&frame, &checks] {
            checks = Bench::bestOf(RUNS, [&frame] { frame.OnStartupChecks(); });
            frame.close();
        });
    };
    theSingleInstance().ensureFirstInstance({});
    const int exitCode = AppStartup::runMainProgram(argc, argv, hooks);
    std::printf("%f %f\n", painted, checks);
    std::filesystem::remove_all(root);
    return exitCode;
}

// One start of the program in this process over a generated catalogue;
// prints the seconds to the catalogue loaded and to the main window
// painted, from the start of the run, and the seconds the count of images
// not backed up takes once the window shows (the start-up checks take it
// first: the window waits for it).
int startWithCatalogue(int argc, char** argv, const std::filesystem::path& folder)
{
    const auto started = std::chrono::steady_clock::now();
    const std::filesystem::path root = makeTempHome();
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Preferences(L"/UI").putBoolean(L"Show First-Time Wizard", false);
    const Preferences backup = Preferences::root().node(L"Backup (Other)");
    backup.put(L"Backup Database Folder", (root / "backup").wstring());
    backup.putBoolean(L"Auto Backup Database", false);
    const Preferences other = Preferences::root().node(L"Other Options");
    other.putBoolean(L"Show Startup Tips", false);
    other.putBoolean(L"Check For Updates", false);
    // The catalogue's fixed disk, as the generator made it known.
    Testing::FakeVolumes volumes(folder);
    volumes.mount((folder / "disk").string(), "ext4", "/dev/sda2", "8:2");
    Data::theDataManager.setDatabaseFolder(folder);

    double loaded = -1;
    double painted = -1;
    double count = -1;
    AppStartup::Hooks hooks;
    hooks.onCatalogueOpened = [&] { loaded = secondsSince(started); };
    hooks.onShown = [&](CMainFrame& frame) {
        frame.repaint();
        painted = secondsSince(started);
        sayPainted();
        QTimer::singleShot(0, &frame, [&frame, &count] {
            const auto before = std::chrono::steady_clock::now();
            frame.snapshotNotBackedUpCount();
            count = secondsSince(before);
            frame.close();
        });
    };
    theSingleInstance().ensureFirstInstance({});
    const int exitCode = AppStartup::runMainProgram(argc, argv, hooks);
    std::printf("%f %f %f\n", loaded, painted, count);
    std::filesystem::remove_all(root);
    return exitCode;
}

// One start of the program in a child process of its own: the numbers of
// the last line it printed (`count` of them), and the seconds from asking
// for the process to its main window painted, as a user who starts the
// program waits for it.
struct ChildStart {
    std::vector<double> numbers;
    double wholeProcess = -1;
    // Why the start failed (empty when it did not).
    std::string failure;
};

// An X server of the benchmark's own (Xvfb, when installed), for starts
// that paint on a real display instead of the offscreen platform; stopped
// with the object.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (std::system("command -v Xvfb > /dev/null 2>&1") != 0 || ::pipe(fds) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0) {
            ::close(fds[0]);
            // Its notes on the display numbers it found taken stay quiet.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                ::dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes the number and its newline apart, and ends
        // when the second finds the pipe closed: read up to the newline.
        std::string number;
        char got = 0;
        while (_pid > 0 && number.size() < 16 && ::read(fds[0], &got, 1) == 1 && got != '\n')
            number += got;
        ::close(fds[0]);
        if (number.empty() || got != '\n')
            return;
        const std::string display = ":" + number;
        // The number comes as the server opens its sockets, before it may
        // answer: it counts as there once a client is served (up to 10 s).
        const std::string probe = "xdpyinfo -display " + display + " > /dev/null 2>&1";
        for (int i = 0; i < 100; ++i) {
            if (std::system(probe.c_str()) == 0) {
                _display = display;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~XServer()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return _display; }

private:
    pid_t _pid = -1;
    std::string _display;
};

// The display a child start paints on: empty for the offscreen platform.
std::string& childDisplay()
{
    static std::string display;
    return display;
}

ChildStart runChild(const QStringList& arguments, int count, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ORVANEL_BENCH_DISPLAY"));
    if (!childDisplay().empty())
        environment.insert(QStringLiteral("ORVANEL_BENCH_DISPLAY"), QString::fromStdString(childDisplay()));
    child.setProcessEnvironment(environment);
    const auto asked = std::chrono::steady_clock::now();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildStart result;
    QByteArray out;
    while (result.wholeProcess < 0 && child.waitForReadyRead(timeoutMs)) {
        out += child.readAllStandardOutput();
        if (out.startsWith("painted\n") || out.contains("\npainted\n"))
            result.wholeProcess = secondsSince(asked);
    }
    const QString what = arguments.join(QLatin1Char(' '));
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0 || result.wholeProcess < 0) {
        const QString error = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
        std::fprintf(stderr, "the start %s failed: %s\n", what.toLocal8Bit().constData(),
                     error.toLocal8Bit().constData());
        result.failure = "the start failed: " + error.split(QLatin1Char('\n')).last().toStdString();
        return result;
    }
    out += child.readAllStandardOutput();
    const QStringList words = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
    if (words.size() != count) {
        result.failure = "the start printed no times";
        return result;
    }
    for (const QString& word : words)
        result.numbers.push_back(word.toDouble());
    return result;
}

// A start that must succeed: without it the run cannot go on, and fails.
ChildStart mustStart(const QStringList& arguments, int count, int timeoutMs)
{
    ChildStart child = runChild(arguments, count, timeoutMs);
    if (!child.failure.empty()) {
        std::printf("%s: %s\n", arguments.join(QLatin1Char(' ')).toLocal8Bit().constData(), child.failure.c_str());
        std::exit(Bench::finish(2));
    }
    return child;
}

// The best of three starts on an X display of the benchmark's own (Xvfb):
// `start` makes one start there, whose whole process is reported as `what`
// against `limit`. Left out, and said so, without Xvfb or when the program
// cannot start on its display (the starts above showed it starts).
void reportOnXDisplay(const char* what, double limit, const std::function<ChildStart()>& start)
{
    const XServer server;
    childDisplay() = server.display();
    if (childDisplay().empty()) {
        Bench::cannotMeasure(what, "no X display for the program (install xvfb)");
    } else {
        double best = 1e100;
        std::string failure;
        for (int i = 0; i < 3 && failure.empty(); ++i) {
            const ChildStart child = start();
            failure = child.failure;
            best = std::min(best, child.wholeProcess);
        }
        if (failure.empty())
            report(what, best, limit);
        else
            Bench::cannotMeasure(what,
                                 "no X display the program could start on (" + childDisplay() + ": " + failure + ")");
    }
    childDisplay().clear();
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless the parent chose an X display for this start.
    if (const char* display = std::getenv("ORVANEL_BENCH_DISPLAY")) {
        setenv("DISPLAY", display, 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (argc == 4 && std::string(argv[1]) == "--start") {
        int childArgc = 1;
        return startOnce(childArgc, argv, std::string(argv[2]) == "silent", std::atoi(argv[3]));
    }
    if (argc == 3 && std::string(argv[1]) == "--start-catalogue") {
        int childArgc = 1;
        return startWithCatalogue(childArgc, argv, argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "--catalogue") {
        QCoreApplication app(argc, argv);
        int images = 0;
        std::ifstream(std::filesystem::path(argv[2]) / "bench-size.txt") >> images;
        // The catalogue's targets grow with it: its load 0.5 s for each
        // 100,000 images (at least 0.5 s), after the start before it; on
        // fewer processors than its two, as the catalogue's own.
        const double loadTarget = 0.2 + std::max(0.5, images * 5e-6) * Bench::catalogueStartScale();
        std::printf("catalogue of %d images\n", images);
        Bench::announceCores();
        const auto start = [&](const char* what) {
            const ChildStart child =
                mustStart({QStringLiteral("--start-catalogue"), QString::fromLocal8Bit(argv[2])}, 3, 600000);
            const double loaded = child.numbers[0];
            const double painted = child.numbers[1];
            std::printf("%s: catalogue loaded at %.3f s, window painted at %.3f s (%.3f s for the whole process), "
                        "backup count %.3f s\n",
                        what, loaded, painted, child.wholeProcess, child.numbers[2]);
            return std::array<double, 4>{loaded, painted - loaded, child.wholeProcess, child.numbers[2]};
        };
        // A start whose catalogue files are not in the page cache, as after a
        // reboot: the files' pages are dropped first (needs no root).
        Bench::dropCachedPages(argv[2]);
        const auto cold = start("cold start");
        std::array<double, 4> best{1e100, 1e100, 1e100, 1e100};
        for (int i = 0; i < 3; ++i) {
            const auto warm = start(("warm start " + std::to_string(i + 1)).c_str());
            for (size_t k = 0; k < best.size(); ++k)
                best[k] = std::min(best[k], warm[k]);
        }
        report("start-up to the catalogue loaded (the load and what precedes it)", best[0], loadTarget);
        report("from the catalogue loaded to the main window painted", best[1], 0.300);
        report("the whole process, from its start to the main window painted", best[2], loadTarget + 0.300 + 0.1);
        report("the same, cold: the catalogue's files not in the page cache", cold[2], 2 * (loadTarget + 0.300 + 0.1));
        reportOnXDisplay("the whole process on an X display (Xvfb), to the window painted", loadTarget + 0.300 + 0.1,
                         [&] {
                             const ChildStart child = runChild(
                                 {QStringLiteral("--start-catalogue"), QString::fromLocal8Bit(argv[2])}, 3, 600000);
                             if (child.failure.empty())
                                 std::printf("on the X display %s: window painted at %.3f s (%.3f s for the whole "
                                             "process)\n",
                                             childDisplay().c_str(), child.numbers[1], child.wholeProcess);
                             return child;
                         });
        // Kept for information: the window does not answer while it runs,
        // and its own target lies with the backup's figures.
        inform("the count of images not backed up, after the window shows", best[3]);
        return Bench::finish();
    }
    const std::filesystem::path root = makeTempHome();
    QApplication app(argc, argv);

    const double splash = Bench::bestOf(RUNS, [] {
        Utils::UI::CSplashScreenController controller(nullptr, UI::ShellImages::SPLASH_PICTURE, 0, 0);
    });
    report("splash screen shown and painted", splash, 0.200);

    // The backup folder is chosen, so that no volume of this machine is
    // looked at or written to.
    Preferences(L"/Backup (Other)").put(L"Backup Database Folder", (root / "backup").wstring());
    Options::OptionRecords::loadAll();
    Options::OptionRecords::saveAll();

    report("loading the seven option records", Bench::bestOf(RUNS, [] { Options::OptionRecords::loadAll(); }),
           0.010);
    // A value changes before each save, as one does at every close: a save
    // of unchanged values writes nothing.
    const auto changeAndSave = [] {
        Options::theOtherOptions.nextStartupTip = Options::theOtherOptions.nextStartupTip % 9999 + 1;
        Options::OptionRecords::saveAll();
    };
    report("saving the seven option records", Bench::bestOf(RUNS, changeAndSave), 0.020);
    // Each save replaces the registry file by renaming a new one over it:
    // one new file for all seven records.
    const ino_t before = registryInode();
    changeAndSave();
    std::printf("%-58s %s\n", "the save wrote the registry file anew, in one piece",
                Bench::check(registryInode() != before) ? "ok" : "MISSED: no new file");

    // The update check that is not due makes no request: against the
    // silent service a request would take its whole time-out.
    const int port = silentPort();
    Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::Update, serviceAddress(port));
    auto& other = Options::theOtherOptions;
    const auto notDue = [](const char* what, const std::function<void()>& prepare) {
        requestsMade();
        report(what, Bench::bestOf(RUNS, prepare, [] { AutoUpdate().downloadUpdatesData(); }), 0.001);
        Bench::reportCount("  requests it made", requestsMade(), 0);
    };
    notDue("update check, already checked today (no request)", [&] {
        other.checkForUpdates = true;
        other.lastCheckUpdatesTime = std::time(nullptr);
    });
    notDue("update check, option off (no request)", [&] {
        other.checkForUpdates = false;
        other.lastCheckUpdatesTime = 0;
    });
    other.checkForUpdates = false;

    // Whole starts, each in a process of its own.
    double off = 1e100;
    double offWhole = 1e100;
    double checks = 1e100;
    requestsMade();
    for (int i = 0; i < 3; ++i) {
        const ChildStart child = mustStart({QStringLiteral("--start"), QStringLiteral("off"), QString::number(port)}, 2,
                                           60000);
        off = std::min(off, child.numbers[0]);
        offWhole = std::min(offWhole, child.wholeProcess);
        checks = std::min(checks, child.numbers[1]);
    }
    const int offRequests = requestsMade();
    const double silent =
        mustStart({QStringLiteral("--start"), QStringLiteral("silent"), QString::number(port)}, 2, 60000).numbers[0];
    const int silentRequests = requestsMade();
    report("start-up to the main window painted, update check off", off, 2.0);
    Bench::reportCount("  requests made by the three starts", offRequests, 0);
    report("the same for the whole process, from its start", offWhole, 2.0);
    // Only a start that asked the silent service shows how long it holds the
    // start.
    std::printf("the same against a silent update service: %.3f s\n", silent);
    if (silentRequests == 0)
        Bench::notMeasured("  the silent service's delay", "the start made no request");
    else
        report("  the silent service's delay", silent - off, 5.5);
    report("start-up checks with nothing due", checks, 0.005);
    reportOnXDisplay("the whole process on an X display (Xvfb), update check off", 2.0, [&] {
        return runChild({QStringLiteral("--start"), QStringLiteral("off"), QString::number(port)}, 2, 60000);
    });

    std::filesystem::remove_all(root);
    return Bench::finish();
}
