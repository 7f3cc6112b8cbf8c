// The web album upload against the curl command, on the tests' local FTP
// server (pyftpdlib on loopback), plain and TLS.
//
//   FtpUploadBench [scale]    every figure below; scale (default 1) divides
//                             the number of files, for a quick run
//
// An album like the ones Create Web Album makes: 1,000 large images of
// about 75 KB, 1,000 thumbnails of about 10 KB and 1,040 pages of about
// 4 KB in 6 folders, and one 200 MB file for memory, progress gaps and
// cancel. R is curl uploading the same files to the same server, one
// invocation per folder, best of 3.
#include "BenchSupport.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/LocalFtpServer.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "WebAlbums/FTPItems.h"
#include "WebAlbums/FTPPasswords.h"
#include "WebAlbums/FTPSettings.h"
#include "WebAlbums/FTPUploader.h"

#include <QCoreApplication>

#include <dirent.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Testing::LocalFtpServer;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void writeRandom(const fs::path& path, size_t size, std::mt19937& random)
{
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
}

// images/ and thumbs/ in two halves, pages/ in two halves.
const char* const FOLDERS[] = {"images/a", "images/b", "thumbs/a", "thumbs/b", "pages/a", "pages/b"};

void makeAlbum(const fs::path& album, int scale)
{
    std::mt19937 random(58);
    for (const char* folder : FOLDERS)
        fs::create_directories(album / folder);
    const int photos = 1000 / scale;
    const int pages = 1040 / scale;
    for (int i = 0; i < photos; ++i) {
        const char* half = i < photos / 2 ? "a" : "b";
        const std::string name = "photo" + std::to_string(i) + ".jpg";
        writeRandom(album / "images" / half / name, 70000 + random() % 10000, random);
        writeRandom(album / "thumbs" / half / name, 9000 + random() % 2000, random);
    }
    for (int i = 0; i < pages; ++i)
        writeRandom(album / "pages" / (i < pages / 2 ? "a" : "b") / ("page" + std::to_string(i) + ".html"),
                    3500 + random() % 1000, random);
}

std::unique_ptr<FTP::LocalDir> treeOf(const fs::path& folder)
{
    auto dir = std::make_unique<FTP::LocalDir>(folder.filename().wstring());
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::wstring name = entry.path().filename().wstring();
        if (name == L"ftp_files.dat")
            continue;
        if (entry.is_directory()) {
            dir->addItem(treeOf(entry.path()));
            continue;
        }
        const auto time =
            std::chrono::duration_cast<std::chrono::seconds>(entry.last_write_time().time_since_epoch()).count();
        dir->addItem(std::make_unique<FTP::LocalFile>(name, entry.file_size(), time));
    }
    return dir;
}

// Stamps every call; answers a cancel once asked to.
class StampingProgress : public Utils::UI::ProgressThread {
public:
    Clock::time_point last = Clock::now();
    Clock::duration longestGap{};
    std::function<bool()> cancelWhen;
    Clock::time_point cancelledAt{};

    void stamp()
    {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
    }
    void showEstimatedTime(bool) override { stamp(); }
    void setProgressAndMax(int64_t, int64_t) override { stamp(); }
    void incProgress(int64_t) override { stamp(); }
    void setProgress(int64_t) override { stamp(); }
    void getProgress(int64_t& c, int64_t& m) override
    {
        stamp();
        c = m = 0;
    }
    bool isCancelled() override
    {
        stamp();
        if (cancelWhen && cancelWhen()) {
            if (cancelledAt == Clock::time_point{})
                cancelledAt = Clock::now();
            return true;
        }
        return false;
    }
    void enableCancel(bool) override {}
    void pauseAnimation() override {}
    void resumeAnimation() override {}
    void onCriticalError() override {}

protected:
    void applyCaption(const tstring&) override { stamp(); }
    void applyLine(int, const tstring&, bool) override { stamp(); }
    void close() override {}
    void waitUntilClosed() override {}
};

void useServer(const LocalFtpServer& server, bool tls, const std::wstring& base)
{
    const Preferences prefs(L"/FTP");
    prefs.put(L"Server", L"127.0.0.1");
    prefs.putInt(L"Port", server.port());
    prefs.put(L"Username", Utils::fromUtf8(LocalFtpServer::USER));
    prefs.put(L"Base Directory", base);
    prefs.putBoolean(L"Use TLS", tls);
    prefs.put(L"CA File", Utils::fromUtf8(server.caFile()));
    FTP::FTPSettings settings;
    settings.load();
    settings.password = Utils::fromUtf8(LocalFtpServer::PASSWORD);
    FTP::FTPPasswords::holdForThisRun(settings);
}

double upload(const fs::path& album, StampingProgress& progress)
{
    const auto start = Clock::now();
    auto root = treeOf(album);
    root->setBaseLocalPath(album.parent_path().wstring() + L"/");
    FTPUploader uploader(std::move(root), &progress, {});
    uploader.upload();
    return seconds(Clock::now() - start);
}

// curl, one invocation per folder; seconds.
double curlReference(const LocalFtpServer& server, bool tls, const fs::path& album, const std::string& base)
{
    const auto start = Clock::now();
    for (const char* folder : FOLDERS) {
        std::string list;
        for (const auto& entry : fs::directory_iterator(album / folder))
            list += (list.empty() ? "" : ",") + entry.path().string();
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-S", "--ftp-create-dirs", "-u",
                                         std::string(LocalFtpServer::USER) + ":" + LocalFtpServer::PASSWORD,
                                         "-T", "{" + list + "}",
                                         "ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + base + "/" +
                                             folder + "/"};
        if (tls)
            argv.insert(argv.end(), {"--ssl-reqd", "--cacert", server.caFile()});
        Testing::ChildProcess curl;
        curl.start(argv);
        std::string output;
        if (curl.finish(output, std::chrono::minutes(5)) != 0)
            std::printf("curl failed: %s\n", output.c_str());
    }
    return seconds(Clock::now() - start);
}

// The album's files, as treeOf lists them (the upload's record left out).
int filesIn(const fs::path& album)
{
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(album))
        n += entry.is_regular_file() && entry.path().filename() != "ftp_files.dat" ? 1 : 0;
    return n;
}

size_t threadCount()
{
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

int countVerbs(const std::vector<std::string>& commands, std::initializer_list<const char*> verbs)
{
    int n = 0;
    for (const auto& c : commands) {
        for (const char* verb : verbs)
            n += c.rfind(std::string(verb) + " ", 0) == 0 || c == verb;
    }
    return n;
}

void runServer(LocalFtpServer::Mode mode, const char* label, const fs::path& album, const fs::path& work)
{
    LocalFtpServer server(mode);
    if (!server.skipReason().empty()) {
        // Nothing measured is no pass: the run says it cannot run here.
        Bench::cannotMeasure(std::string(label) + ": every figure", server.skipReason());
        return;
    }
    const bool tls = mode == LocalFtpServer::Mode::Tls;
    double reference = 1e9;
    for (int run = 0; run < 3; ++run)
        reference = std::min(reference, curlReference(server, tls, album, "ref" + std::to_string(run)));
    std::printf("%s: R (curl, one call per folder, best of 3) = %.3f s\n", label, reference);
    double first = 1e9;
    int firstSent = 0;
    for (int run = 0; run < 3; ++run) {
        fs::remove(album / "ftp_files.dat");
        useServer(server, tls, L"/ours" + std::to_wstring(run));
        StampingProgress progress;
        const size_t beforeRun = server.commands().size();
        const double took = upload(album, progress);
        if (took < first) {
            first = took;
            firstSent = countVerbs(server.commandsSince(beforeRun), {"STOR"});
        }
    }
    Bench::report((std::string(label) + ": first upload (best of 3), limit 1.2 x R").c_str(), first, 1.2 * reference);
    Bench::reportCount((std::string(label) + ": files sent by that upload").c_str(), firstSent, filesIn(album));
    const size_t before = server.commands().size();
    StampingProgress progress;
    const double again = upload(album, progress);
    const auto commands = server.commandsSince(before);
    Bench::report((std::string(label) + ": unchanged second upload, limit 0.05 x R").c_str(), again, 0.05 * reference);
    Bench::report((std::string(label) + ": STOR, MKD, LIST, DELE of the unchanged upload").c_str(),
                  countVerbs(commands, {"STOR", "MKD", "LIST", "DELE"}), 0, "", 1);
    // One photo's two images and its page change.
    std::mt19937 random(7);
    writeRandom(album / "images" / "a" / "photo1.jpg", 76000, random);
    writeRandom(album / "thumbs" / "a" / "photo1.jpg", 9500, random);
    writeRandom(album / "pages" / "a" / "page1.html", 3900, random);
    const size_t beforeChange = server.commands().size();
    upload(album, progress);
    Bench::reportCount((std::string(label) + ": files sent after one photo changed").c_str(),
                       countVerbs(server.commandsSince(beforeChange), {"STOR"}), 3);
    (void)work;
}

void runLargeFile(const fs::path& work)
{
    const fs::path album = work / "Large Album";
    fs::create_directories(album);
    {
        std::ofstream out(album / "movie.bin", std::ios::binary);
        std::string chunk(1 << 20, 'm');
        for (int i = 0; i < 200; ++i)
            out << chunk;
    }
    {
        LocalFtpServer server(LocalFtpServer::Mode::Plain);
        if (!server.skipReason().empty()) {
            Bench::cannotMeasure("200 MB file: every figure", server.skipReason());
            return;
        }
        useServer(server, false, L"/large");
        const Bench::PeakWindow uploadPeak;
        StampingProgress progress;
        progress.last = Clock::now();
        const double took = upload(album, progress);
        std::printf("200 MB file: uploaded in %.3f s\n", took);
        long long arrived = -1;
        for (const auto& entry : fs::recursive_directory_iterator(server.root()))
            if (entry.path().filename() == "movie.bin")
                arrived = (long long)entry.file_size();
        Bench::reportCount("200 MB file: bytes on the server", arrived, (long long)fs::file_size(album / "movie.bin"));
        Bench::report("200 MB file: peak memory growth", uploadPeak.above() / 1024.0, 16, "MB", 1);
        Bench::report("200 MB file: longest gap between progress calls", seconds(progress.longestGap), 0.25);
    }
    {
        LocalFtpServer slow(LocalFtpServer::Mode::Throttled, 4 << 20);
        if (!slow.skipReason().empty()) {
            Bench::cannotMeasure("throttled 200 MB file: every figure", slow.skipReason());
            return;
        }
        fs::remove(album / "ftp_files.dat");
        useServer(slow, false, L"/cancel");
        const size_t threadsBefore = threadCount();
        StampingProgress progress;
        const auto start = Clock::now();
        progress.cancelWhen = [start] { return Clock::now() - start > std::chrono::seconds(3); };
        Clock::time_point returned;
        try {
            upload(album, progress);
        } catch (const Utils::Exceptions::ActivityException&) {
        }
        returned = Clock::now();
        if (progress.cancelledAt == Clock::time_point{})
            Bench::notMeasured("throttled 200 MB file: cancel to upload() returning", "the upload never saw the cancel");
        else
            Bench::report("throttled 200 MB file: cancel to upload() returning",
                          seconds(returned - progress.cancelledAt), 0.3);
        while (threadCount() > threadsBefore && Clock::now() - returned < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Bench::report("throttled 200 MB file: worker thread ended after upload() returned",
                      seconds(Clock::now() - returned), 0.3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Testing::TempDir work;
    for (const char* sub : {"config", "data", "cache", "home"})
        fs::create_directories(work.path() / sub);
    setenv("XDG_CONFIG_HOME", (work.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (work.path() / "cache").c_str(), 1);
    setenv("HOME", (work.path() / "home").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bench-no-bus", 1);
    Testing::FakeMessageBoxes boxes;
    const fs::path album = work.path() / "Bench Album";
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    makeAlbum(album, scale);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    runServer(LocalFtpServer::Mode::Plain, "plain", album, work.path());
    fs::remove(album / "ftp_files.dat");
    runServer(LocalFtpServer::Mode::Tls, "TLS", album, work.path());
    runLargeFile(work.path());
    return Bench::finish();
}
