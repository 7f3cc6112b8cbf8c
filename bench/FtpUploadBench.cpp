// The web album upload against a plain FTP client, on the tests' local FTP
// server (pyftpdlib on loopback), plain and TLS.
//
//   FtpUploadBench [scale]    every figure below; scale (default 1) divides
//                             the number of files, for a quick run
//
// ORVANEL_BENCH_ONLY, a list of part names separated by commas ("plain",
// "TLS", "200 MB file"), keeps those parts only (for a profile); by default
// every part runs.
//
// An album like the ones Create Web Album makes: 1,000 large images of
// about 75 KB, 1,000 thumbnails of about 10 KB and 1,040 pages of about
// 4 KB in 6 folders, and one 200 MB file for memory, progress gaps and
// cancel. R is Python's ftplib (Debian's /usr/bin/python3,
// ftp_reference_upload.py beside this file) uploading the same files to the
// same server: one connection, passive mode, a STOR a file, nothing waited
// for but the server. Best of 5, each run of it beside one of ours, and the
// server, ours and R on one processor, so both meet the same load and take
// turns with the server alike. (The curl command is no reference here:
// libcurl 7.88 waits up to a second on most files after the server's "229"
// reply.)
//
// The sessions time each STOR from the arrival of the server's passive reply
// before it to its sending (Platform::Ftp::observePassiveReplies), whatever
// the upload's thread did between: over two uploads after the timed ones
// (the timing has the library trace every exchange, a cost the timed
// uploads do not carry) no more than one file in 1,000 may wait more than
// 5 ms there. Only the time the thread was
// ready to run and waited for a processor (a loaded machine's, not the program's), its
// waits that the server's traffic ended and, on a virtual machine, the
// time its host took the processor from the running thread are left out;
// its running counts, over TLS too (the data connection's handshake lies
// between there), so a busy stall is a stall.
#include "BenchSupport.h"

#include "Platform/Ftp/FtpSession.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/LocalFtpServer.h"
#include "Support/TempDir.h"
#include "Support/TestPaths.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "WebAlbums/FTPItems.h"
#include "WebAlbums/FTPPasswords.h"
#include "WebAlbums/FTPSettings.h"
#include "WebAlbums/FTPUploader.h"

#include <QCoreApplication>

#include <atomic>
#include <sched.h>
#include <dirent.h>
#include <fstream>
#include <sstream>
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

// The uploads' most, as ratios to R: about a quarter above what they
// measure, so that an upload half again as slow misses. With the server,
// ours and R on one processor, the first upload measured 1.02-1.12 plain
// on one kind of processor; on an AMD EPYC (Zen 5, family 26) beside builds
// on the other processors, timed without the observer, 0.98-1.07 plain, and
// over TLS 0.77-0.82 (1.21-1.23 with the upload's own work for each file
// made half again as slow), held to ftplib's time itself. Each data
// connection resumes the login's TLS session, as ftplib's do; before, the
// library let most of them make a full handshake, which the server signs,
// and the upload measured 0.99-1.08 there. Each still costs the library a
// TLS context of its own, where ftplib makes one for the session.
struct Targets {
    double first;
    double unchanged;
};
constexpr Targets PLAIN_TARGETS{1.4, 0.027};
constexpr Targets TLS_TARGETS{1.0, 0.01};

const char* const REFERENCE_NAME = "Python's ftplib, one connection, passive, a STOR a file";
constexpr int FIRST_UPLOAD_RUNS = 5;
// The uploads after them whose STORs are timed from their passive replies.
constexpr int OBSERVED_UPLOAD_RUNS = 2;

struct ReferenceRun {
    double seconds = -1; // < 0: it failed, `failure` says why
    int files = 0;
    std::string failure;
};

// The reference upload of the album into `remote` (absolute, its parent
// made too); its own time from the connection to the goodbye.
ReferenceRun ftplibReference(const LocalFtpServer& server, bool tls, const fs::path& album, const std::string& remote)
{
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     (Testing::sourceDir() / "bench/ftp_reference_upload.py").string(),
                                     "--port",
                                     std::to_string(server.port()),
                                     "--user",
                                     LocalFtpServer::USER,
                                     "--album",
                                     album.string(),
                                     "--remote",
                                     remote};
    if (tls)
        argv.insert(argv.end(), {"--ca-file", server.caFile()});
    ReferenceRun run;
    Testing::ChildProcess python;
    if (!python.start(argv, {{"ORVANEL_FTP_PASSWORD", LocalFtpServer::PASSWORD}})) {
        run.failure = "/usr/bin/python3 could not be started";
        return run;
    }
    std::string output;
    const int status = python.finish(output, std::chrono::minutes(5));
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SECONDS ", 0) == 0)
            run.seconds = std::atof(line.c_str() + 8);
        else if (line.rfind("FILES ", 0) == 0)
            run.files = std::atoi(line.c_str() + 6);
        else if (line.rfind("FAILED ", 0) == 0)
            run.failure = line.substr(7);
    }
    if (status != 0 || run.seconds < 0) {
        if (run.failure.empty())
            run.failure = status < 0 ? "it did not end within 5 minutes" : "it ended with status " + std::to_string(status);
        run.seconds = -1;
    }
    return run;
}

// Each transfer's time from the server's passive reply to its command, as
// the sessions tell it on the upload's worker thread: in all, and without
// the thread's waits for a processor.
constexpr auto LATE_COMMAND = std::chrono::milliseconds(5);
struct PassiveReplyCounts {
    std::atomic<int> timed{0};
    std::atomic<int> late{0};    // the command came more than 5 ms after
    std::atomic<int> ownLate{0}; // so, even without the waits for a processor or the server
    std::atomic<long long> longestUs{0};
    std::atomic<long long> longestOwnUs{0};
    std::atomic<long long> longestTakenUs{0}; // by a virtual machine's host
};
PassiveReplyCounts passiveReplies;
// The thread's running counts, over TLS too, where the data connection's
// handshake lies between the 229 and the STOR: a busy stall there is a
// stall like any other. The handshake's own work (the session resumed, on
// the processor the server shares) stays below the 5 ms but for a few on a
// loaded machine, which the one in 1,000 allowed takes in.
void raiseTo(std::atomic<long long>& longest, std::chrono::steady_clock::duration d)
{
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    long long seen = longest.load();
    while (us > seen && !longest.compare_exchange_weak(seen, us)) {
    }
}

void countPassiveReply(const Platform::Ftp::PassiveReplyTiming& timing)
{
    ++passiveReplies.timed;
    const auto own = timing.untilCommand - timing.waitingForProcessor - timing.waitingForServer - timing.takenByHost;
    raiseTo(passiveReplies.longestTakenUs, timing.takenByHost);
    passiveReplies.late += timing.untilCommand > LATE_COMMAND ? 1 : 0;
    passiveReplies.ownLate += own > LATE_COMMAND ? 1 : 0;
    raiseTo(passiveReplies.longestUs, timing.untilCommand);
    raiseTo(passiveReplies.longestOwnUs, own);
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

// Keeps the calling thread, and the threads and processes it starts, on
// one processor while it lives; the affinity before comes back after.
class OnOneProcessor {
public:
    OnOneProcessor()
    {
        if (::sched_getaffinity(0, sizeof _before, &_before) != 0)
            return;
        int cpu = ::sched_getcpu();
        if (cpu < 0 || !CPU_ISSET(cpu, &_before))
            for (cpu = 0; cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &_before); ++cpu) {
            }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        _pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
        if (_pinned)
            processor = cpu;
    }
    ~OnOneProcessor()
    {
        if (_pinned)
            ::sched_setaffinity(0, sizeof _before, &_before);
    }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;
    int processor = -1;

private:
    cpu_set_t _before{};
    bool _pinned = false;
};

void runServer(LocalFtpServer::Mode mode, const char* label, const fs::path& album, const fs::path& work)
{
    // The server, our upload's threads and the reference's process all on
    // one processor: a STOR is a few exchanges between the client and the
    // server, and our upload hands each file between two threads where the
    // reference runs one. Spread over processors that other programs keep
    // busy, each of those wake-ups waits for a processor of its own, and
    // ours has more of them; on one, the two sides take turns alike.
    const OnOneProcessor pinned;
    LocalFtpServer server(mode);
    if (!server.skipReason().empty()) {
        // Nothing measured is no pass: the run says it cannot run here.
        Bench::cannotMeasure(std::string(label) + ": every figure", server.skipReason());
        return;
    }
    const bool tls = mode == LocalFtpServer::Mode::Tls;
    const int files = filesIn(album);
    double reference = 1e9;
    std::string referenceFailure;
    double first = 1e9;
    int firstSent = 0;
    int storsSent = 0;
    for (auto* count : {&passiveReplies.timed, &passiveReplies.late, &passiveReplies.ownLate})
        *count = 0;
    passiveReplies.longestUs = 0;
    passiveReplies.longestOwnUs = 0;
    passiveReplies.longestTakenUs = 0;
    // The timed uploads run without the observer: it has the library trace
    // every exchange, which cost an upload over TLS up to a fifth of its
    // time. The STORs' timing comes from the uploads after them.
    for (int run = 0; run < FIRST_UPLOAD_RUNS + OBSERVED_UPLOAD_RUNS; ++run) {
        const bool timed = run < FIRST_UPLOAD_RUNS;
        if (timed) {
            const ReferenceRun ref = ftplibReference(server, tls, album,
                                                     "/ref" + std::to_string(run) + "/" + album.filename().string());
            if (ref.seconds < 0)
                referenceFailure = ref.failure;
            else if (ref.files != files)
                referenceFailure = "it sent " + std::to_string(ref.files) + " of " + std::to_string(files) + " files";
            else
                reference = std::min(reference, ref.seconds);
        }
        fs::remove(album / "ftp_files.dat");
        useServer(server, tls, L"/ours" + std::to_wstring(run));
        StampingProgress progress;
        const size_t beforeRun = server.commands().size();
        if (!timed)
            Platform::Ftp::observePassiveReplies(countPassiveReply);
        const double took = upload(album, progress);
        Platform::Ftp::observePassiveReplies(nullptr);
        const int sent = countVerbs(server.commandsSince(beforeRun), {"STOR"});
        if (!timed)
            storsSent += sent;
        else if (took < first) {
            first = took;
            firstSent = sent;
        }
    }
    const Targets targets = tls ? TLS_TARGETS : PLAIN_TARGETS;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.2f x R", targets.first);
    const std::string firstFigure =
        std::string(label) + ": first upload (best of " + std::to_string(FIRST_UPLOAD_RUNS) + "), limit " + limit;
    if (!referenceFailure.empty()) {
        std::printf("%s: R (%s) failed: %s\n", label, REFERENCE_NAME, referenceFailure.c_str());
        Bench::notMeasured(firstFigure.c_str(), "its reference failed");
    } else {
        std::printf("%s: R (%s; best of %d, in turn with ours, on processor %d with the server) = %.3f s\n", label,
                    REFERENCE_NAME, FIRST_UPLOAD_RUNS, pinned.processor, reference);
        Bench::report(firstFigure.c_str(), first, targets.first * reference);
        std::printf("%s: first upload %.3f x R\n", label, first / reference);
    }
    Bench::reportCount((std::string(label) + ": files sent by that upload").c_str(), firstSent, files);
    // Counted: the wall time from the 229's arrival to the STOR's sending,
    // less the thread's waits for a processor on a busy machine, for the
    // server, and the time a virtual machine's host took its processor
    // away while it ran; the whole of it is shown beside.
    const std::string lateFigure =
        std::string(label) + ": observed uploads' STORs > 5 ms after their 229 (less waits on others)";
    if (passiveReplies.timed.load() != storsSent) {
        const std::string why = std::to_string(passiveReplies.timed.load()) + " of " + std::to_string(storsSent) +
                                " STORs were timed from their passive reply";
        Bench::notMeasured(lateFigure.c_str(), why.c_str());
    } else {
        // At most one in 1,000 (the 99.9th percentile within 5 ms): a
        // virtual machine's host takes the processor for 10 ms now and then
        // where it cannot be told from the thread's running, while a stall
        // of the program's own comes back file after file.
        const int allowed = storsSent / 1000;
        const int late = passiveReplies.ownLate.load();
        std::printf("%-78s %6d     (at most %d, one in 1,000) %s\n", lateFigure.c_str(), late, allowed,
                    Bench::verdict(Bench::check(late <= allowed)));
        Bench::inform((std::string(label) + ": longest time from a 229 to its STOR, less waits on others").c_str(),
                      passiveReplies.longestOwnUs.load() / 1e6);
        std::printf("%s: %d of %d STORs came > 5 ms after their 229 in all (longest %.3f ms; the host took "
                    "up to %.3f ms)\n",
                    label, passiveReplies.late.load(), storsSent, passiveReplies.longestUs.load() / 1e3,
                    passiveReplies.longestTakenUs.load() / 1e3);
    }
    const size_t before = server.commands().size();
    StampingProgress progress;
    const double again = Bench::bestOf(3, [&] { upload(album, progress); });
    const auto commands = server.commandsSince(before);
    std::snprintf(limit, sizeof limit, "%.3f x R", targets.unchanged);
    const std::string againFigure = std::string(label) + ": unchanged upload (best of 3), limit " + limit;
    if (!referenceFailure.empty())
        Bench::notMeasured(againFigure.c_str(), "its reference failed");
    else
        Bench::report(againFigure.c_str(), again, targets.unchanged * reference);
    Bench::report((std::string(label) + ": STOR, MKD, LIST, DELE of the unchanged uploads").c_str(),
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

// The parts, by the names ORVANEL_BENCH_ONLY takes.
bool wanted(const std::string& part)
{
    const char* only = std::getenv("ORVANEL_BENCH_ONLY");
    if (only == nullptr || *only == 0)
        return true;
    const std::string list = std::string(",") + only + ",";
    if (list.find("," + part + ",") != std::string::npos)
        return true;
    Bench::leaveOut("\"" + part + "\" (ORVANEL_BENCH_ONLY)");
    return false;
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
    std::printf("album: %d files in %zu folders (scale %d)\n", filesIn(album), std::size(FOLDERS), scale);
    if (wanted("plain"))
        runServer(LocalFtpServer::Mode::Plain, "plain", album, work.path());
    fs::remove(album / "ftp_files.dat");
    if (wanted("TLS"))
        runServer(LocalFtpServer::Mode::Tls, "TLS", album, work.path());
    if (wanted("200 MB file"))
        runLargeFile(work.path());
    return Bench::finish();
}
