/*
 * Runs a private cupsd in a temp folder and drives it with the CUPS command-line tools. A
 * googletest environment starts the server and keeps either it or the reason for its absence in
 * function-local statics. start() writes the configuration, a capture backend and a PPD, launches
 * the daemon and points CUPS_SERVER at its socket, which the tools then inherit. A printed job
 * passes through its queue to the backend, which copies the document and arguments to the out
 * folder, where capturedJobs() and waitForJobs() find them. reset() removes the queues and empties
 * that folder.
 */
#include "Support/LocalCupsServer.h"

#include "Support/TempDir.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Testing {

namespace {

std::unique_ptr<LocalCupsServer>& theServer()
{
    static std::unique_ptr<LocalCupsServer> server;
    return server;
}

// The first text stands until a start fails, and a successful start leaves it in place, so it
// means something only while instance() is null.
std::string& theSkipReason()
{
    static std::string reason = "the test CUPS daemon was not started";
    return reason;
}

const char* const CUPSD = "/usr/sbin/cupsd";
// Linked into the private ServerBin by start(), which needs it next to the capture backend.
const char* const CUPS_EXEC = "/usr/lib/cups/daemon/cups-exec";

// Copies the job's document and arguments; a ".done" file marks the job
// complete.
const char* const CAPTURE_BACKEND = R"SH(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture"'; exit 0; fi
out="${DEVICE_URI#capture:}"
printf '%s\n' "$1" "$2" "$3" "$4" "$5" > "$out/job-$1.args"
if [ $# -ge 6 ]; then cp "$6" "$out/job-$1.pdf"; else cat > "$out/job-$1.pdf"; fi
: > "$out/job-$1.done"
exit 0
)SH";

// Letter (the default) and A4, with 18 points left and right and 36 points
// top and bottom outside the printable area.
const char* const MARGINS_PPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "MARGINS.PPD"
*Manufacturer: "Test"
*Product: "(Margins)"
*ModelName: "Test Margins"
*ShortNickName: "Test Margins"
*NickName: "Test Margins"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "18 36 594 756"
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
)PPD";

// A stream that failed to open stays failed, so the one check after writing covers that case too.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("can't write " + path.string());
}

// Connects instead of looking for the file, because a socket file can exist with nobody listening
// on it.
bool socketAnswers(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// googletest calls SetUp() before the first test and TearDown() after the last. A daemon that
// can't start is no failure here: instance() stays null and skipReason() tells why.
class CupsEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        auto server = std::unique_ptr<LocalCupsServer>(new LocalCupsServer);
        std::string failure;
        if (server->start(failure)) {
            // Handed over only after a successful start, so a non-null instance() has answered on
            // its socket. A server that failed is destroyed with its temp folder when SetUp()
            // ends.
            theServer() = std::move(server);
            return;
        }
        theSkipReason() = failure;
        // Nothing may reach the machine's own printers all the same.
        setenv("CUPS_SERVER", "/nonexistent/orvanel-test-cups.sock", 1);
    }
    // Stops the daemon while the test program is still running, not during the destruction of
    // statics after main().
    void TearDown() override { theServer().reset(); }
};

// googletest takes ownership of a registered environment and deletes it, hence the plain new.
testing::Environment* LocalCupsServer::environment() { return new CupsEnvironment; }

LocalCupsServer* LocalCupsServer::instance() { return theServer().get(); }

const std::string& LocalCupsServer::skipReason() { return theSkipReason(); }

LocalCupsServer::LocalCupsServer() = default;

LocalCupsServer::~LocalCupsServer() { stop(); }

// Returns false with the reason in `failure` when a requirement or the daemon is missing; a file
// that can't be written throws instead.
bool LocalCupsServer::start(std::string& failure)
{
    if (::geteuid() != 0) {
        failure = "the test CUPS daemon needs root: cupsd runs its backends only for root";
        return false;
    }
    if (::access(CUPSD, X_OK) != 0 || ::access(CUPS_EXEC, X_OK) != 0) {
        failure = "cupsd is not installed (Debian packages cups-daemon and cups-client)";
        return false;
    }
    _root = std::make_unique<TempDir>();
    const std::filesystem::path& d = _root->path();
    // serverbin replaces the system's ServerBin, so cupsd finds the capture backend there and none
    // of the machine's own backends.
    for (const char* sub : {"state", "spool", "cache", "log", "ssl", "out", "serverbin/backend", "serverbin/daemon"})
        std::filesystem::create_directories(d / sub);
    _socket = d / "cups.sock";
    _out = d / "out";
    // The socket is the only Listen line, so no network port is opened. Requests need no
    // authentication, which lets lpadmin and the others run without a password prompt. Finished
    // jobs are not preserved; the out folder is their record.
    writeFile(d / "cupsd.conf", "Listen " + _socket.string() +
                                    "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                    "PreserveJobHistory No\nPreserveJobFiles No\n"
                                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                    "  </Limit>\n</Policy>\n");
    // State, cache, spool and logs all lie below the temp folder; only the read-only data comes
    // from the system's CUPS.
    writeFile(d / "cups-files.conf",
              "ServerRoot " + d.string() + "\nStateDir " + (d / "state").string() + "\nCacheDir " +
                  (d / "cache").string() + "\nRequestRoot " + (d / "spool").string() + "\nTempDir " +
                  (d / "spool").string() + "\nServerBin " + (d / "serverbin").string() +
                  "\nServerKeychain " + (d / "ssl").string() + "\nDataDir /usr/share/cups\n"
                  "DocumentRoot /usr/share/cups/doc-root\nAccessLog " + (d / "log/access_log").string() +
                  "\nErrorLog " + (d / "log/error_log").string() + "\nPageLog " + (d / "log/page_log").string() +
                  "\nPrintcap " + (d / "printcap").string() +
                  "\nSystemGroup root\nFileDevice Yes\n");
    writeFile(d / "serverbin/backend/capture", CAPTURE_BACKEND);
    // Mode 0700 matters: cupsd runs a backend as root when group and others have no rights to it,
    // and the backend must write to the out folder.
    std::filesystem::permissions(d / "serverbin/backend/capture", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_symlink(CUPS_EXEC, d / "serverbin/daemon/cups-exec");
    writeFile(d / "margins.ppd", MARGINS_PPD);

    _daemon = std::make_unique<QProcess>();
    // Errors show up in the test's own output, while standard output goes to a file that the
    // failure message below can quote.
    _daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _daemon->setStandardOutputFile(QString::fromStdString((d / "log/cupsd.out").string()));
    // -f keeps cupsd in the foreground as the direct child, so processId() is the process that
    // pause() and resume() must signal.
    _daemon->start(QString::fromLatin1(CUPSD),
                   {QStringLiteral("-f"), QStringLiteral("-c"), QString::fromStdString((d / "cupsd.conf").string()),
                    QStringLiteral("-s"), QString::fromStdString((d / "cups-files.conf").string())});
    if (!_daemon->waitForStarted(10000)) {
        failure = "cupsd could not be started";
        _daemon.reset();
        return false;
    }
    // Up to 500 tries 20 ms apart, about 10 s in all.
    for (int i = 0; i < 500 && !socketAnswers(_socket); ++i) {
        if (_daemon->state() == QProcess::NotRunning)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked again because the loop can end without an answer. The logs are read now, as they
    // vanish with the temp folder.
    if (!socketAnswers(_socket)) {
        std::string log;
        for (const char* name : {"log/error_log", "log/cupsd.out"}) {
            std::ifstream in(d / name);
            log += std::string(std::istreambuf_iterator<char>(in), {});
        }
        failure = "cupsd did not open its socket: " + log;
        stop();
        return false;
    }
    // Set for the whole process, so both libcups in the tests and the tools started by run() talk
    // to this daemon.
    setenv("CUPS_SERVER", _socket.c_str(), 1);
    return true;
}

// Does nothing without a daemon, so the destructor may call it again after start() has already
// cleaned up.
void LocalCupsServer::stop()
{
    if (!_daemon)
        return;
    // A process stopped by pause() would not act on the terminate request until continued, and
    // would use up the 5 s before being killed.
    resume();
    _daemon->terminate();
    if (!_daemon->waitForFinished(5000)) {
        _daemon->kill();
        _daemon->waitForFinished(5000);
    }
    _daemon.reset();
}

// Passes the arguments as a list with no shell between, so blanks in a reason or path need no
// quoting. Anything but a normal exit with code 0 within 20 s throws, with the tool's output and
// errors in the message. The daemon must not be paused, as the tools wait for its answer.
std::string LocalCupsServer::run(const std::string& program, const std::vector<std::string>& arguments) const
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program + " failed: " + process.readAll().toStdString());
    return process.readAll().toStdString();
}

void LocalCupsServer::addQueue(const std::string& name, bool margins)
{
    // The place of -E counts: after -p it enables the queue and lets it accept jobs, before it
    // would ask for encryption. The backend cuts "capture:" off the device URI to get the folder.
    std::vector<std::string> arguments = {"-p", name, "-E", "-v", "capture:" + _out.string()};
    if (margins) {
        arguments.push_back("-P");
        arguments.push_back((_root->path() / "margins.ppd").string());
    }
    run("/usr/sbin/lpadmin", arguments);
    // Recorded only once lpadmin succeeded, so reset() does not try to delete a queue that was
    // never made.
    _queues.insert(name);
}

void LocalCupsServer::deleteQueue(const std::string& name)
{
    run("/usr/sbin/lpadmin", {"-x", name});
    _queues.erase(name);
}

void LocalCupsServer::setDefault(const std::string& name) { run("/usr/sbin/lpadmin", {"-d", name}); }

// A rejecting queue refuses new jobs but still prints those it has; disable() is the reverse,
// taking jobs without printing them.
void LocalCupsServer::reject(const std::string& name, const std::string& reason)
{
    run("/usr/sbin/cupsreject", {"-r", reason, name});
}

void LocalCupsServer::accept(const std::string& name) { run("/usr/sbin/cupsaccept", {name}); }

void LocalCupsServer::disable(const std::string& name, const std::string& reason)
{
    run("/usr/sbin/cupsdisable", {"-r", reason, name});
}

// Leaves the daemon running, but a default or captured job from before is gone with its queue or
// file.
void LocalCupsServer::reset()
{
    // lpadmin below needs a daemon that answers.
    resume();
    // Walks a copy, since deleteQueue() erases from _queues and would invalidate the loop's
    // iterator and the name it was given.
    for (const std::string& name : std::set<std::string>(_queues))
        deleteQueue(name);
    for (const auto& entry : std::filesystem::directory_iterator(_out))
        std::filesystem::remove(entry.path());
}

// The frozen daemon keeps its socket open, so clients can still connect but get no answer. Needs a
// started daemon.
void LocalCupsServer::pause() { ::kill(pid_t(_daemon->processId()), SIGSTOP); }

// SIGCONT does nothing to a process that isn't stopped, so stop() and reset() call this without
// asking.
void LocalCupsServer::resume() { ::kill(pid_t(_daemon->processId()), SIGCONT); }

// The hold keeps the job from reaching the backend, so it shows up in pendingJobs() and not in
// capturedJobs().
int LocalCupsServer::holdJob(const std::string& queue, const std::filesystem::path& file)
{
    // "request id is <queue>-<id> (1 file(s))"
    const std::string said = run("/usr/bin/lp", {"-d", queue, "-H", "indefinite", file.string()});
    const std::string marker = queue + "-";
    const size_t at = said.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("lp named no job: " + said);
    // For queue "office", "request id is office-12 (1 file(s))" is read from "12 (1" on; atoi
    // stops at the blank and gives 12.
    return std::atoi(said.c_str() + at + marker.size());
}

std::vector<int> LocalCupsServer::pendingJobs() const
{
    // A line a job: "<queue>-<id> <user> <size> <date>".
    std::vector<int> ids;
    std::istringstream lines(run("/usr/bin/lpstat", {"-W", "not-completed", "-o"}));
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        // The last dash is the right one because queue names may contain dashes: "my-queue-7"
        // gives 7.
        const size_t dash = name.rfind('-');
        if (dash != std::string::npos)
            ids.push_back(std::atoi(name.c_str() + dash + 1));
    }
    return ids;
}

std::vector<CapturedJob> LocalCupsServer::capturedJobs() const
{
    std::vector<CapturedJob> jobs;
    for (const auto& entry : std::filesystem::directory_iterator(_out)) {
        const std::filesystem::path& path = entry.path();
        // The backend creates ".done" last, so a job that has one also has its complete arguments
        // and document.
        if (path.extension() != ".done")
            continue;
        CapturedJob job;
        std::filesystem::path base = path;
        base.replace_extension();
        // Drops "job-" from the name: "job-12" gives 12.
        job.id = std::atoi(base.filename().string().substr(4).c_str());
        std::ifstream in(base.string() + ".args");
        // One line for each of the backend's first five arguments: job id, user, title, copies and
        // options.
        for (std::string line; std::getline(in, line);)
            job.arguments.push_back(line);
        job.document = base.string() + ".pdf";
        jobs.push_back(std::move(job));
    }
    // Directory order is unspecified; ids put the jobs in the order they were submitted.
    std::sort(jobs.begin(), jobs.end(), [](const CapturedJob& a, const CapturedJob& b) { return a.id < b.id; });
    return jobs;
}

// Returns on reaching `count` or the deadline, whichever is first, and doesn't report a timeout.
// The caller must check the size, which may be smaller or larger than `count`.
std::vector<CapturedJob> LocalCupsServer::waitForJobs(size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto jobs = capturedJobs();
        if (jobs.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return jobs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace Testing
