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
//    update check off and against an update service that accepts the
//    connection and never answers: the silent service may hold the start
//    at most 5 s longer (the request's time-out), target under 5.5 s;
//  - the start-up checks after the window is shown, when nothing is due,
//    target under 5 ms.
// Each figure is the best of several runs (the silent service's start:
// one). The settings live in a temp folder; each start runs as a child
// process of its own ("UIShellBench --start <off|silent> <port>").
//
// Given a catalogue made by `CatalogueBench --generate [--images N]
// folder`, it measures instead the start-up with that catalogue: the
// catalogue's load alone and the time from its end to the main window
// painted (target under 300 ms whatever the size), best of three starts,
// and the count of images not backed up that the start-up checks take
// once the window shows (the window does not answer meanwhile).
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr int RUNS = 7;

void report(const char* what, double seconds, double limit)
{
    std::printf("%-58s %9.3f ms  (target < %.1f ms) %s\n", what, seconds * 1000, limit * 1000,
                seconds < limit ? "ok" : "SLOW");
}

std::filesystem::path makeTempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::exit(1);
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

// A local port that takes connections (the kernel's backlog) and never
// answers: an update service that stalls. Closed with the process.
int silentPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::exit(1);
    return ntohs(address.sin_port);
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

// Runs one start in a child process: {seconds to painted, checks}.
std::pair<double, double> startChild(const char* mode, int port)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--start"), QString::fromLatin1(mode), QString::number(port)});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the %s start failed: %s\n", mode, child.readAllStandardError().constData());
        std::exit(1);
    }
    const QStringList words = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
    if (words.size() != 2)
        std::exit(1);
    return {words[0].toDouble(), words[1].toDouble()};
}

// Runs one start over a generated catalogue in a child process: {seconds
// to the catalogue loaded, seconds to the window painted, seconds of the
// count of images not backed up}.
std::array<double, 3> startCatalogueChild(const char* folder)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--start-catalogue"), QString::fromLocal8Bit(folder)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the start failed: %s\n", child.readAllStandardError().constData());
        std::exit(1);
    }
    const QStringList words = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
    if (words.size() != 3)
        std::exit(1);
    return {words[0].toDouble(), words[1].toDouble(), words[2].toDouble()};
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
        double load = 1e100;
        double after = 1e100;
        double counted = 1e100;
        for (int i = 0; i < 3; ++i) {
            const auto [loaded, painted, count] = startCatalogueChild(argv[2]);
            std::printf("start %d: catalogue loaded at %.3f s, window painted at %.3f s, backup count %.3f s\n",
                        i + 1, loaded, painted, count);
            load = std::min(load, loaded);
            after = std::min(after, painted - loaded);
            counted = std::min(counted, count);
        }
        std::printf("catalogue of %d images\n", images);
        report("start-up to the catalogue loaded (the load and what precedes it)", load, 1e6);
        report("from the catalogue loaded to the main window painted", after, 0.300);
        // No target of its own: the window does not answer while it runs.
        report("the count of images not backed up, after the window shows", counted, 1e6);
        return 0;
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
                registryInode() != before ? "ok" : "NO WRITE");

    // The update check that is not due makes no request: against the
    // silent service a request would take its whole time-out.
    const int port = silentPort();
    Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::Update, serviceAddress(port));
    auto& other = Options::theOtherOptions;
    const auto notDue = [](const char* what, const std::function<void()>& prepare) {
        report(what, Bench::bestOf(RUNS, prepare, [] { AutoUpdate().downloadUpdatesData(); }), 0.001);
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
    double checks = 1e100;
    for (int i = 0; i < 3; ++i) {
        const auto [painted, took] = startChild("off", port);
        off = std::min(off, painted);
        checks = std::min(checks, took);
    }
    const double silent = startChild("silent", port).first;
    report("start-up to the main window painted, update check off", off, 2.0);
    report("the same against a silent update service", silent, off + 5.5);
    report("  the silent service's delay", silent - off, 5.5);
    report("start-up checks with nothing due", checks, 0.005);

    std::filesystem::remove_all(root);
    return 0;
}
