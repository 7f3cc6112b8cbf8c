// Speed of the programs for a file type and of the Options dialog, on the
// offscreen platform, with a desktop of 300 entries of its own (half of them
// for JPEG) and the system's shared MIME database:
//  - the programs for ".jpg" with their descriptions and icons, the first
//    time (GIO reads the entries then), target under 35 ms;
//  - the same again from ProgramInfoCache, target under 0.1 ms a program;
//  - the Options dialog made and its first page shown, target under 48 ms;
//  - the file associations page filled (22 formats), target under 30 ms.
// GIO reads the desktop once per process: the first-time figures are one
// run each, the processor time the process spends on it (with busy loops on
// its processors the programs took 25-29 ms and the dialog 30-42 ms, while
// the thread's time less its waits for a processor read up to 1.2 s for the
// dialog, the thread asleep on work the load slowed).
//
//   UIOptionsBench
#include "BenchSupport.h"

#include "Platform/DesktopApps/FileTypeHandlers.h"
#include "UI/CMainOptionsDlg.h"
#include "UI/Views/ProgramInfoCache.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int RUNS = 7;
constexpr int ENTRIES = 300;

void report(const char* what, double seconds, double limit)
{
    std::printf("%-58s %9.3f ms  (target < %.1f ms) %s\n", what, seconds * 1000, limit * 1000,
                Bench::verdict(Bench::below(seconds, limit)));
}

// The processor time all threads of this process have spent, in seconds.
double processorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One run's processor time, all threads of the process: on a loaded machine
// the calling thread also sleeps on work slowed by the load (not waiting for
// a processor but for another thread or the disc), which its time less its
// waits for a processor still counts. That figure and the whole time are
// printed beside.
double timeOnce(const std::function<void()>& fn)
{
    double runningBefore = 0, waitingBefore = 0, runningAfter = 0, waitingAfter = 0;
    Bench::StampingSession::threadTimes(runningBefore, waitingBefore);
    const double processorBefore = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processor = processorSeconds() - processorBefore;
    Bench::StampingSession::threadTimes(runningAfter, waitingAfter);
    const double waited = waitingAfter - waitingBefore;
    std::printf("  (%.3f ms of processor time; %.3f ms in all, %.3f ms less the thread's waits for a processor)\n",
                processor * 1000, took * 1000, (took - waited) * 1000);
    return processor;
}

std::filesystem::path makeTempDesktop()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::exit(Bench::finish(2));
    const std::filesystem::path root = pattern;
    for (const char* sub : {"config", "data/applications", "runtime", "home", "system/etc", "system/share"})
        std::filesystem::create_directories(root / sub);
    std::filesystem::create_directory_symlink("/usr/share/mime", root / "system/share/mime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "system/share").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "system/etc").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);

    QImage icon(48, 48, QImage::Format_ARGB32);
    icon.fill(Qt::darkCyan);
    const auto iconFile = root / "icon.png";
    icon.save(QString::fromStdString(iconFile.string()));
    for (int i = 0; i < ENTRIES; ++i) {
        std::ofstream out(root / "data/applications" / ("program-" + std::to_string(i) + ".desktop"));
        out << "[Desktop Entry]\nType=Application\nName=Program " << i << "\nExec=true %f\nIcon=" << iconFile.string()
            << "\nMimeType=" << (i % 2 == 0 ? "image/jpeg;" : "text/plain;") << "\n";
    }
    std::ofstream(root / "data/applications/OrvanelPhotoAlbum.desktop")
        << "[Desktop Entry]\nType=Application\nName=Orvanel Photo Album\nExec=true %F\nMimeType=image/jpeg;\n";
    // GIO finds the programs of a type through the folder's cache, as
    // update-desktop-database writes it.
    std::ofstream cache(root / "data/applications/mimeinfo.cache");
    cache << "[MIME Cache]\nimage/jpeg=OrvanelPhotoAlbum.desktop;";
    for (int i = 0; i < ENTRIES; i += 2)
        cache << "program-" << i << ".desktop;";
    cache << "\ntext/plain=";
    for (int i = 1; i < ENTRIES; i += 2)
        cache << "program-" << i << ".desktop;";
    cache << "\n";
    return root;
}

void describeAll(const FileTypeHandlers::ProgramList& list)
{
    for (const auto& command : list) {
        tstring description;
        std::shared_ptr<QImage> icon;
        ProgramInfoCache::getProgramInfo(command.programKey, description, icon);
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path root = makeTempDesktop();
    QApplication app(argc, argv);

    FileTypeHandlers::ProgramList list;
    const double first = timeOnce([&] {
        FileTypeHandlers::getOpenWithPrograms(list, L".jpg");
        describeAll(list);
    });
    std::printf("programs for .jpg: %zu\n", list.size());
    report("programs for .jpg with descriptions and icons, first time", first, 0.035);
    const double cached = Bench::bestOf(RUNS, [&] { describeAll(list); });
    report("descriptions and icons from the cache, per program", cached / double(std::max<size_t>(list.size(), 1)),
           0.0001);

    const double dialog = timeOnce([] {
        Options::CMainOptionsDlg sheet;
        sheet.show();
        QApplication::processEvents();
    });
    report("the Options dialog, first page shown", dialog, 0.048);

    Preferences(L"/UI").putInt(L"Last Options Dialog Page", Options::CMainOptionsDlg::THUMBNAILS);
    Options::CMainOptionsDlg sheet;
    sheet.show();
    const double associations = timeOnce([&] { sheet.setActivePage(Options::CMainOptionsDlg::FILE_ASSOCIATIONS); });
    report("the file associations page filled (22 formats)", associations, 0.030);
    sheet.reject();

    std::filesystem::remove_all(root);
    return Bench::finish();
}
