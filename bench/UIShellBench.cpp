// Speed of the shell's start-up and shut-down pieces, on the offscreen
// platform:
//  - the splash screen shown and painted, from its creation, target under
//    200 ms (it must be on screen before the database opens);
//  - loading the seven option records, target under 10 ms;
//  - saving them at close, in one atomic write of the registry file,
//    target under 20 ms.
// Each figure is the best of several runs. The settings live in a temp
// folder.
//
//   UIShellBench
#include "BenchSupport.h"

#include "Options/OptionRecords.h"
#include "Options/OtherOptions.h"
#include "UI/CSplashScreenController.h"
#include "UI/ShellImages.h"
#include "Utils/Preferences.h"

#include <QApplication>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

    std::filesystem::remove_all(root);
    return 0;
}
