// What the benchmark programs share: the best time of several runs, a
// photo-like test picture, byte-unique copies of the sample photos and a
// progress session that stamps each call.
#pragma once

#include "Images/CNBitmap.h"
#include "Utils/ProgressThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <execinfo.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Bench {

// Every line a benchmark writes to its standard output (its own and that of
// the programs it runs) gets the time of day it was written before it
// ("09:41:07.250 "), so that a run shows when each figure was measured: a
// small process of its own, forked before main, reads the output through a
// pipe and stamps it. The process's identity goes into the environment
// (ORVANEL_BENCH_STAMPED): a measuring child whose lines the benchmark
// passes on, or the benchmark run again by hugePagesForAll, stamps nothing
// twice. At exit the benchmark waits, a bounded time, for its last lines to
// be written.
namespace StampedOutput {

constexpr const char* VARIABLE = "ORVANEL_BENCH_STAMPED";

// The stamping process's loop: `in` to standard output, a stamp before each
// line. Never returns.
[[noreturn]] inline void stampLines(int in)
{
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    char buffer[1 << 16];
    bool atLineStart = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string out;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        tm parts{};
        ::localtime_r(&now.tv_sec, &parts);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld ", parts.tm_hour, parts.tm_min, parts.tm_sec,
                      now.tv_nsec / 1000000);
        for (ssize_t i = 0; i < n; ++i) {
            if (atLineStart)
                out += stamp;
            out += buffer[i];
            atLineStart = buffer[i] == '\n';
        }
        for (size_t written = 0; written < out.size();) {
            const ssize_t w = ::write(STDOUT_FILENO, out.data() + written, out.size() - written);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ::_exit(0);
            written += size_t(w);
        }
    }
    ::_exit(0);
}

// At exit: the output's end to the stamping process, and a wait of at most
// two seconds for it to write the rest (a server the run started may still
// hold the pipe).
inline void waitForLastLines()
{
    const char* stamper = std::getenv(VARIABLE);
    std::fflush(stdout);
    ::close(STDOUT_FILENO);
    const pid_t pid = stamper != nullptr ? pid_t(std::atol(stamper)) : 0;
    for (int i = 0; pid > 0 && i < 200; ++i) {
        const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
        if (ended != 0)
            return; // it ended, or it is not this process's (ECHILD)
        ::usleep(10000);
    }
}

inline bool start()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* stamper = std::getenv(VARIABLE)) {
        // Run again by hugePagesForAll: the process that stamps is ours.
        if (std::atol(stamper) > 0 && ::waitpid(pid_t(std::atol(stamper)), nullptr, WNOHANG) == 0)
            std::atexit(waitForLastLines);
        return true;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        ::close(ends[1]);
        stampLines(ends[0]);
    }
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    ::setenv(VARIABLE, std::to_string(pid).c_str(), 1);
    std::atexit(waitForLastLines);
    return true;
}

} // namespace StampedOutput

inline const bool stampedOutput = StampedOutput::start();

// A number from the environment, or `fallback` when it is not a positive one.
inline int envNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// The path between single quotes, for a command line run by the shell.
inline std::string shellQuoted(const std::filesystem::path& path)
{
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs a reference command through the shell; a failure is said.
inline void shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// What a command run through the shell writes to its standard output.
inline std::string output(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The process's peak resident memory so far, in kilobytes.
inline long peakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory from /proc/self/status ("VmRSS", "VmHWM"), in kilobytes;
// 0 when it cannot be read.
inline long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

// A window on the peak resident memory of one stretch of work: opened, it
// starts the process's high-water mark again from the present resident
// memory (/proc/self/clear_refs, "5"); above() is how far the peak rose
// over that since. Unlike peakKilobytes(), a higher peak earlier in the
// run (generating photos, the import) does not hide the work's own. When
// the mark cannot be reset, above() falls back to the rusage peak.
class PeakWindow {
public:
    PeakWindow() : _base(statusKilobytes("VmRSS"))
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        _reset = bool(clear);
        _fallback = peakKilobytes();
    }
    long above() const
    {
        return _reset ? std::max(0L, statusKilobytes("VmHWM") - _base) : std::max(0L, peakKilobytes() - _fallback);
    }
    long base() const { return _base; }

private:
    long _base = 0;
    long _fallback = 0;
    bool _reset = false;
};

// Drops the page cache's copy of every file in `folder` (or of the file
// itself), so that the next read comes from the disk as after a reboot:
// posix_fadvise(POSIX_FADV_DONTNEED) after the file's dirty pages are
// written, which needs no root. Answers the files dropped.
inline int dropCachedPages(const std::filesystem::path& where)
{
    const auto drop = [](const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        ::fdatasync(fd);
        const int dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 ? 1 : 0;
        ::close(fd);
        return dropped;
    };
    std::error_code error;
    if (!std::filesystem::is_directory(where, error))
        return drop(where);
    int count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(where, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error))
            count += drop(it->path());
    }
    return count;
}

// The bytes of the files in `folder` (at any depth) that are in the page
// cache (mmap and mincore, in whole pages). After dropCachedPages, what a
// run brought back: the bytes it read of those files, each read rounded
// to whole pages, whichever process read them.
inline long long cachedBytes(const std::filesystem::path& folder)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    long long bytes = 0;
    std::error_code error;
    std::vector<unsigned char> resident;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        void* map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (map != MAP_FAILED) {
            resident.resize(size_t((size + page - 1) / page));
            if (::mincore(map, size_t(size), resident.data()) == 0)
                for (unsigned char r : resident)
                    bytes += (r & 1) ? page : 0;
            ::munmap(map, size_t(size));
        }
        ::close(fd);
    }
    return bytes;
}

// The bytes the process has read through read() and its kind so far (any
// file, the catalogue's too: /proc/self/io's rchar).
inline long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Every figure that has a target goes through check(): it counts the
// figures measured and the ones that missed, and finish() prints the tally
// as the program's last line and answers the exit status (1 when a figure
// missed). A figure kept for information carries no target and is printed
// without a verdict.
struct Tally {
    int measured = 0;
    int missed = 0;
    // Why figures could not be measured here (no display, no server, a
    // tool missing): no fault of the program's, and no miss.
    std::vector<std::string> cannotRun;
    // Parts the run was not asked to measure (another argument measures
    // them): no miss either.
    std::vector<std::string> leftOut;
};
inline Tally tally;

// Counts one figure; answers `ok` again, for the caller's own line.
inline bool check(bool ok)
{
    ++tally.measured;
    if (!ok)
        ++tally.missed;
    return ok;
}

inline bool atMost(double value, double limit) { return check(value <= limit); }
inline bool atLeast(double value, double limit) { return check(value >= limit); }
inline bool below(double value, double limit) { return check(value < limit); }
inline const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// Counts one figure that must be at most `limit` and prints the verdict on a
// line of its own (for figures printed in a layout of their own).
inline bool expectAtMost(const char* what, double value, double limit)
{
    const bool ok = atMost(value, limit);
    if (!ok)
        std::printf("  MISSED: %s %.3f over its target %.3f\n", what, value, limit);
    return ok;
}

inline bool expectAtLeast(const char* what, double value, double limit)
{
    const bool ok = atLeast(value, limit);
    if (!ok)
        std::printf("  MISSED: %s %.3f under its target %.3f\n", what, value, limit);
    return ok;
}

// The exit status of a benchmark that cannot run here, or not all of it (no
// display, no server, a tool it needs is missing) while every figure it
// measured met its target: neither all met (0) nor a figure missed (1) nor
// a run that failed on the way (2).
constexpr int CANNOT_RUN = 77;

// Figures this machine cannot measure (`what`), and why: said at once, and
// again on the run's last line; they count as neither met nor missed.
inline void cannotMeasure(const std::string& what, const std::string& why)
{
    std::printf("%-66s not measured here (%s)\n", what.c_str(), why.c_str());
    tally.cannotRun.push_back(why);
}

// The last lines of a benchmark's run and its exit status: the tally of the
// figures, then, when some could not be measured here, why, and the parts
// left out, as the last lines. The status is `status` when the run already
// failed, else 1 when a figure missed, else CANNOT_RUN when some could not
// be measured or were left out, else 0.
inline int finish(int status = 0)
{
    std::printf("%d figures measured against a target, %d missed\n", tally.measured, tally.missed);
    if (!tally.cannotRun.empty()) {
        std::string why;
        for (const std::string& reason : tally.cannotRun)
            if (why.find(reason) == std::string::npos)
                why += (why.empty() ? "" : "; ") + reason;
        std::printf("cannot run here: %s\n", why.c_str());
    }
    if (!tally.leftOut.empty()) {
        std::string parts;
        for (const std::string& part : tally.leftOut)
            parts += (parts.empty() ? "" : "; ") + part;
        std::printf("left out: %s\n", parts.c_str());
    }
    std::fflush(stdout);
    if (status != 0)
        return status;
    if (tally.missed != 0)
        return 1;
    return tally.cannotRun.empty() && tally.leftOut.empty() ? 0 : CANNOT_RUN;
}

// A part of the benchmark this run leaves out (`what`, and how to measure
// it): said on the run's last line; the run ends with CANNOT_RUN when no
// figure it measured missed.
inline void leaveOut(const std::string& what)
{
    tally.leftOut.push_back(what);
}

// Ends a benchmark that cannot run here at all: why, then finish().
inline int cannotRun(const std::string& why)
{
    cannotMeasure("every figure", why);
    return finish();
}

// Runs a measuring child process (a command line for the shell) whose
// figures count with this process's: its output is passed on, except its
// own closing tally, which is added to this one, as is what it could not
// measure here. Answers the child's exit status (1 when one of its figures
// missed, CANNOT_RUN when some could not be measured here; another when it
// failed).
inline int runCountedChild(const std::string& command)
{
    std::fflush(stdout);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int measured = 0;
        int missed = 0;
        char rest[64] = {};
        if (std::sscanf(line, "%d figures measured against a target, %d misse%63s", &measured, &missed, rest) == 3) {
            tally.measured += measured;
            tally.missed += missed;
            continue;
        }
        // What it could not measure here is this run's too.
        if (std::strncmp(line, "cannot run here: ", 17) == 0) {
            std::string why = line + 17;
            while (!why.empty() && why.back() == '\n')
                why.pop_back();
            tally.cannotRun.push_back(why);
            continue;
        }
        if (std::strncmp(line, "left out: ", 10) == 0) {
            std::string part = line + 10;
            while (!part.empty() && part.back() == '\n')
                part.pop_back();
            tally.leftOut.push_back(part);
            continue;
        }
        std::fputs(line, stdout);
    }
    std::fflush(stdout);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the calling thread, and the threads and processes it starts, on the
// first `count` processors it may use while it lives; the affinity before
// comes back after.
class OnProcessors {
public:
    explicit OnProcessors(int count)
    {
        if (::sched_getaffinity(0, sizeof _before, &_before) != 0)
            return;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < count; ++cpu)
            if (CPU_ISSET(cpu, &_before))
                CPU_SET(cpu, &some);
        _pinned = ::sched_setaffinity(0, sizeof some, &some) == 0;
    }
    ~OnProcessors()
    {
        if (_pinned)
            ::sched_setaffinity(0, sizeof _before, &_before);
    }
    OnProcessors(const OnProcessors&) = delete;
    OnProcessors& operator=(const OnProcessors&) = delete;

private:
    cpu_set_t _before{};
    bool _pinned = false;
};

// Every thread of this process, and the threads they start, on the first
// `count` processors the process may use while it lives (OnProcessors keeps
// only the calling thread and what it starts); each thread's affinity before
// comes back after.
class AllThreadsOnProcessors {
public:
    explicit AllThreadsOnProcessors(int count)
    {
        cpu_set_t usable;
        if (::sched_getaffinity(0, sizeof usable, &usable) != 0)
            return;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < count; ++cpu)
            if (CPU_ISSET(cpu, &usable))
                CPU_SET(cpu, &some);
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            const pid_t tid = pid_t(std::atol(task.path().filename().c_str()));
            cpu_set_t before;
            if (tid > 0 && ::sched_getaffinity(tid, sizeof before, &before) == 0 &&
                ::sched_setaffinity(tid, sizeof some, &some) == 0)
                _pinned.emplace_back(tid, before);
        }
    }
    ~AllThreadsOnProcessors()
    {
        for (const auto& [tid, before] : _pinned)
            ::sched_setaffinity(tid, sizeof before, &before);
    }
    AllThreadsOnProcessors(const AllThreadsOnProcessors&) = delete;
    AllThreadsOnProcessors& operator=(const AllThreadsOnProcessors&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> _pinned;
};

// Serves the event loop until `ready`, at most `limitMs`. Between looks it
// sleeps only until the next event (a reader posts one after every step) or
// a 1-ms timer, so that the wait ends within a millisecond of the work it
// waits for (QTest::qWaitFor sleeps 10 ms between looks).
inline bool waitPromptly(const std::function<bool()>& ready, int limitMs)
{
    if (ready())
        return true;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    QElapsedTimer waited;
    waited.start();
    while (!ready()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The processor time all threads of this process have spent, in seconds.
inline double processorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time the calling thread has spent, in seconds.
inline double threadProcessorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time the ended child processes have spent, in seconds.
inline double childrenProcessorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processors this process may run on (its affinity mask, as taskset
// sets it), which targets that depend on the machine scale with.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    return std::max(1, CPU_COUNT(&set));
}

// Says once which processor count the targets assumed.
inline int announceCores()
{
    const int cores = usableCores();
    std::printf("targets assume %d usable processor(s)\n", cores);
    return cores;
}

// The catalogue's start-up targets, the same for every benchmark that opens
// one: up to 100,000 images under 0.5 s and 150 MB; above, up to a million,
// under 5 s and 1 GB. From the disk (its pages not in the cache, as after a
// reboot) it may take twice as long. The start-up reads the records on two
// threads at once: the times hold with two processors and grow as 2 / N
// below (`cores`, the usable processors by default).
struct CatalogueTargets {
    double seconds;
    double coldSeconds;
    double megabytes;
};

// How much longer a catalogue start-up may take on `cores` processors than
// on the two its targets assume.
inline double catalogueStartScale(int cores = usableCores())
{
    return std::max(1.0, 2.0 / std::max(1, cores));
}

inline CatalogueTargets catalogueStartTargets(int images, int cores = usableCores())
{
    const double perCores = catalogueStartScale(cores);
    if (images <= 100000)
        return {0.5 * perCores, 1.0 * perCores, 150};
    return {5 * perCores, 10 * perCores, 1024};
}

// Prints a figure beside its target (seconds, shown in milliseconds unless
// told otherwise); one over its target counts as a miss.
inline void report(const char* what, double value, double limit, const char* unit = "ms", double scale = 1000)
{
    const bool ok = atMost(value, limit);
    std::printf("%-66s %10.3f %s  (target <= %.3f %s) %s\n", what, value * scale, unit, limit * scale, unit,
                verdict(ok));
}

// Prints a count that must be exactly `expected`, beside it; any other
// count is a miss (the work it names did not happen, or not all of it).
inline bool reportCount(const char* what, long long value, long long expected)
{
    const bool ok = check(value == expected);
    std::printf("%-66s %10lld     (expected %lld) %s\n", what, value, expected, verdict(ok));
    return ok;
}

// A figure the run was meant to measure and could not (its event never
// came, its tool refused): counted as a miss, with why.
inline void notMeasured(const char* what, const char* why)
{
    check(false);
    std::printf("%-66s not measured (%s) MISSED\n", what, why);
}

// From a Cancel to the run returning, the worst over the points where
// Cancel was pressed (`seen` of `points` saw it); a figure none of the
// points saw is not measured, and misses.
inline void reportCancel(const char* what, double worst, int seen, int points, double limit = 0.3)
{
    if (seen == 0) {
        char why[96];
        std::snprintf(why, sizeof why, "none of the %d cancels was seen before the run ended", points);
        notMeasured(what, why);
        return;
    }
    std::printf("%s: %d of %d points saw the cancel\n", what, seen, points);
    report(what, worst, limit);
}

// Prints a figure kept for information: no target, no verdict.
inline void inform(const char* what, double value, const char* unit = "ms", double scale = 1000)
{
    std::printf("%-66s %10.3f %s  (information)\n", what, value * scale, unit);
}

// A section layout (32-bit ids, little-endian) as an SQL blob literal, for
// the generated catalogues.
inline std::string layoutLiteral(const std::vector<int32_t>& values)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (int32_t v : values) {
        for (int b = 0; b < 4; ++b) {
            const unsigned byte = (uint32_t(v) >> (8 * b)) & 0xFF;
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out + "'";
}

// The `fraction` percentile of `samples` (0.95: the one that 95 % of them
// do not exceed): a worst time that one preemption on a loaded machine
// does not make.
inline double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t at = std::min(samples.size() - 1, size_t(fraction * double(samples.size() - 1) + 0.5));
    return samples[at];
}

// The shortest of `runs` timed runs of `fn`, in seconds, each after an
// untimed `prepare` (emptying a cache, say).
inline double bestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& fn)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The shortest of `runs` timed runs, in seconds.
inline double bestOf(int runs, const std::function<void()>& fn)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Gradients with noise: compresses and decodes like a photograph.
inline void makePhotoLike(CNBitmap& bmp, int width, int height)
{
    Codecs::PixelBuffer p;
    p.allocate(width, height, 3);
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            int noise = int(random() % 24);
            row[x * 3 + 0] = uint8_t((x / 24 + noise) & 0xFF);
            row[x * 3 + 1] = uint8_t((y / 16 + noise) & 0xFF);
            row[x * 3 + 2] = uint8_t(((x + y) / 40 + noise) & 0xFF);
        }
    }
    bmp.setPixels(std::move(p));
}

// The whole contents of a file.
inline std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a JPEG made unique by a comment segment after its start marker.
inline void writeUniqueJpeg(const std::filesystem::path& path, const std::string& photo, const std::string& comment)
{
    const size_t length = comment.size() + 2;
    std::ofstream(path, std::ios::binary) << photo.substr(0, 2) << "\xff\xfe" << char(length >> 8)
                                          << char(length & 0xff) << comment << photo.substr(2);
}

// The JPEGs directly in `samples` of at most `maxBytes` each, in name order.
inline std::vector<std::string> loadSamplePhotos(const std::filesystem::path& samples,
                                                 uintmax_t maxBytes = UINTMAX_MAX)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jpg" && entry.file_size() <= maxBytes)
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> photos;
    for (const auto& path : paths)
        photos.push_back(readWhole(path));
    return photos;
}

// `count` byte-unique JPEGs in `folders` folders below `target`: file i is
// "<folder>/<prefix><i>.jpg" in folder "folder<i % folders>", a copy of
// sample i (round robin) with the comment "<prefix> copy <i>". Samples are
// the JPEGs of the `samples` folder up to `maxBytes` each (see
// loadSamplePhotos). Answers the files' paths, in order.
inline std::vector<std::filesystem::path> makeUniqueJpegs(const std::filesystem::path& samples,
                                                          const std::filesystem::path& target, int count,
                                                          int folders, const std::string& prefix = "photo",
                                                          uintmax_t maxBytes = UINTMAX_MAX)
{
    const std::vector<std::string> photos = loadSamplePhotos(samples, maxBytes);
    std::vector<std::filesystem::path> paths;
    if (photos.empty()) {
        std::cerr << "no sample JPEGs in " << samples << "\n";
        return paths;
    }
    std::cout << "generating " << count << " unique JPEGs in " << folders << " folders below " << target << "\n";
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path folder = target / ("folder" + std::to_string(i % folders));
        std::filesystem::create_directories(folder);
        paths.push_back(folder / (prefix + std::to_string(i) + ".jpg"));
        writeUniqueJpeg(paths.back(), photos[size_t(i) % photos.size()], prefix + " copy " + std::to_string(i));
    }
    return paths;
}

// The folder a benchmark keeps its inputs in from one run to the next:
// `given` (the command line's) when there is one, else
// "orvanel-bench-<name>" in the temp folder for the default count and
// "orvanel-bench-<name>-<count>" for any other, so that a quick run and a
// full one never measure each other's inputs.
inline std::filesystem::path workFolder(const std::string& name, int count, int defaultCount,
                                        const char* given = nullptr)
{
    if (given != nullptr && *given != 0)
        return given;
    // Appended piece by piece: GCC 12 at -O3 takes `"-" + std::to_string(n)`
    // for a copy that may overlap itself (-Wrestrict, a false positive).
    std::string folder = "orvanel-bench-";
    folder += name;
    if (count != defaultCount) {
        folder += '-';
        folder += std::to_string(count);
    }
    return std::filesystem::temp_directory_path() / folder;
}

// The JPEG files below `folder`, at any depth (0 when there is none).
inline long jpegsIn(const std::filesystem::path& folder)
{
    std::error_code error;
    long count = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        count += entry->is_regular_file(error) && entry->path().extension() == ".jpg" ? 1 : 0;
    return count;
}

// The photos of a run, as makeUniqueJpegs makes them below `target`: kept
// from an earlier run only when that run asked for the same (a note beside
// the folder, "<target>.made", says what it made, and is written once all
// of it is there) and the folder holds exactly `count` JPEGs; else the
// folder is emptied and made again. Prints the count the run measures.
// Answers the JPEGs there.
inline long keepUniqueJpegs(const std::filesystem::path& samples, const std::filesystem::path& target, int count,
                            int folders, const std::string& prefix = "photo", uintmax_t maxBytes = UINTMAX_MAX)
{
    const std::filesystem::path note = target.parent_path() / (target.filename().string() + ".made");
    const std::string asked = std::to_string(count) + " photos in " + std::to_string(folders) + " folders, \"" +
                              prefix + "\", at most " + std::to_string(maxBytes) + " bytes each, from " +
                              samples.string();
    std::string made;
    std::getline(std::ifstream(note), made);
    long found = jpegsIn(target);
    if (made == asked && found == count) {
        std::printf("%ld photos in %s (made by an earlier run)\n", found, target.c_str());
        return found;
    }
    std::error_code ignored;
    std::filesystem::remove(note, ignored);
    std::filesystem::remove_all(target, ignored);
    makeUniqueJpegs(samples, target, count, folders, prefix, maxBytes);
    found = jpegsIn(target);
    if (found == count)
        std::ofstream(note) << asked << "\n";
    std::printf("%ld photos in %s\n", found, target.c_str());
    return found;
}

// A progress session that stamps each call and keeps the longest gap
// between two calls. It answers a cancel from a set moment on (as if the
// user pressed Cancel then) and remembers whether the run could see it.
// Install it with Utils::UI::ProgressThread::setFactory.
class StampingSession : public Utils::UI::ProgressThread {
public:
    using Clock = std::chrono::steady_clock;
    static inline double longestGap = 0;
    // The most processor time the stamping thread used between two calls
    // (tracing only): the part of a gap that is the program's own work,
    // whatever else the machine runs.
    static inline double longestRun = 0;
    static inline Clock::time_point cancelAt = Clock::time_point::max();
    // With tracing, each gap over 50 ms: when, and how long of it the thread
    // was blocked (neither running nor waiting for a processor); and the
    // longest of the others.
    struct LongGap {
        Clock::time_point from, to;
        double gap, blocked;
    };
    static inline std::vector<LongGap> longGaps;
    static inline double longestShortGap = 0;

    // The run saw the cancel (it was not pressed while Cancel was off).
    static inline bool cancelSeen = false;
    // When the run first saw it.
    static inline Clock::time_point cancelSeenAt = Clock::time_point::max();
    // The progress stood at its maximum when the run first saw it: the
    // cancel fell after the last item (in a print run, while the file is
    // finished or submitted).
    static inline bool cancelSeenAtEnd = false;
    // The progress calls so far.
    static inline uint64_t calls = 0;
    // Each text the first line was given, with when: where a run's stages
    // ("Checking Files", "Creating Thumbnails") began.
    static inline std::vector<std::pair<Clock::time_point, tstring>> headlines;
    // Whether each call also notes where it came from and the thread's
    // times, so that the longest gap can be shown (printLongest). That costs
    // a stack walk and a read of /proc per call: a run that times work of a
    // few microseconds a file turns it off, and then measures gaps only.
    static inline bool tracing = true;

    static void reset()
    {
        longestGap = 0;
        longestRun = 0;
        longGaps.clear();
        longestShortGap = 0;
        cancelAt = Clock::time_point::max();
        cancelSeen = false;
        cancelSeenAt = Clock::time_point::max();
        cancelSeenAtEnd = false;
        calls = 0;
        headlines.clear();
        cancelGapFrom.clear();
        cancelGapTo.clear();
    }
    // Presses Cancel `seconds` from now.
    static void cancelAfter(double seconds)
    {
        cancelAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    // The calling thread's processor time and time spent waiting for a
    // processor, in seconds.
    static void threadTimes(double& running, double& waiting)
    {
        running = waiting = 0;
        // Opened once by each thread that stamps: cheap enough for every call.
        static thread_local const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        char text[128];
        const ssize_t length = file < 0 ? -1 : ::pread(file, text, sizeof text - 1, 0);
        unsigned long long run = 0, wait = 0;
        if (length > 0) {
            text[length] = 0;
            if (std::sscanf(text, "%llu %llu", &run, &wait) == 2) {
                running = double(run) / 1e9;
                waiting = double(wait) / 1e9;
            }
        }
    }
    void stamp()
    {
        ++calls;
        const auto now = Clock::now();
        if (!tracing) {
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
            return;
        }
        void* frames[32];
        const int depth = ::backtrace(frames, 32);
        double running = 0, waiting = 0;
        threadTimes(running, waiting);
        const double gap = std::chrono::duration<double>(now - last).count();
        if (last < cancelAt && cancelAt <= now) {
            // The calls on either side of the moment Cancel was pressed.
            cancelGapFrom.assign(lastFrames, lastFrames + lastDepth);
            cancelGapTo.assign(frames, frames + depth);
        }
        if (stamped) {
            longestRun = std::max(longestRun, running - lastRunning);
            if (gap > 0.05)
                longGaps.push_back({last, now, gap, gap - (running - lastRunning) - (waiting - lastWaiting)});
            else
                longestShortGap = std::max(longestShortGap, gap);
        }
        stamped = true;
        if (gap > longestGap) {
            longestGap = gap;
            // Where the longest gap began and ended, for a gap too long,
            // and how much of it the thread ran or waited for a processor.
            longestFrom.assign(lastFrames, lastFrames + lastDepth);
            longestTo.assign(frames, frames + depth);
            longestRunning = running - lastRunning;
            longestWaiting = waiting - lastWaiting;
        }
        std::copy(frames, frames + depth, lastFrames);
        lastDepth = depth;
        last = now;
        lastRunning = running;
        lastWaiting = waiting;
    }
    static inline double longestRunning = 0, longestWaiting = 0;
    double lastRunning = 0, lastWaiting = 0;
    bool stamped = false;
    static void printLongest()
    {
        std::printf("    the thread ran %.3f s of it and waited %.3f s for a processor\n", longestRunning,
                    longestWaiting);
        for (auto* frames : {&longestFrom, &longestTo}) {
            std::printf("    %s:\n", frames == &longestFrom ? "from" : "to");
            std::fflush(stdout);
            ::backtrace_symbols_fd(frames->data(), int(frames->size()), 1);
        }
    }
    static inline std::vector<void*> longestFrom, longestTo;
    static inline std::vector<void*> cancelGapFrom, cancelGapTo;
    // Where the gap in which Cancel was pressed lies (with tracing on).
    static void printCancelGap()
    {
        for (auto* frames : {&cancelGapFrom, &cancelGapTo}) {
            std::printf("    %s:\n", frames == &cancelGapFrom ? "from" : "to");
            std::fflush(stdout);
            ::backtrace_symbols_fd(frames->data(), int(frames->size()), 1);
        }
    }
    void showEstimatedTime(bool) override {}
    void setProgressAndMax(int64_t current, int64_t maximum) override
    {
        position = current;
        this->maximum = maximum;
        stamp();
    }
    void incProgress(int64_t delta) override
    {
        position += delta;
        stamp();
    }
    void setProgress(int64_t current) override
    {
        position = current;
        stamp();
    }
    void getProgress(int64_t& current, int64_t& max) override
    {
        current = position;
        max = maximum;
        stamp();
    }
    bool isCancelled() override
    {
        stamp();
        const bool cancelled = cancelEnabled && Clock::now() >= cancelAt;
        if (cancelled && !cancelSeen) {
            cancelSeenAt = Clock::now();
            cancelSeenAtEnd = maximum > 0 && position >= maximum;
        }
        cancelSeen = cancelSeen || cancelled;
        return cancelled;
    }
    void enableCancel(bool enable) override
    {
        cancelEnabled = enable;
        stamp();
    }
    void pauseAnimation() override {}
    void resumeAnimation() override {}
    void onCriticalError() override {}

protected:
    void applyCaption(const tstring&) override {}
    void applyLine(int line, const tstring& text, bool) override
    {
        stamp();
        if (line == 0)
            headlines.emplace_back(Clock::now(), text);
    }
    void close() override {}
    void waitUntilClosed() override {}

private:
    int64_t position = 0, maximum = 0;
    void* lastFrames[32] = {};
    int lastDepth = 0;
    bool cancelEnabled = true;
    Clock::time_point last = Clock::now();
};

// One run of `fn`, work done on the calling thread alone: its time on the
// clock less the thread's waits for a processor in it, which are the
// machine's load and not the work; never less than the thread ran in it (a
// wait the scheduler books late can fall into the window whole, though
// part of it came before). `waited`, when given, gets those waits.
inline double timeLessWaits(const std::function<void()>& fn, double* waited = nullptr)
{
    double runningBefore = 0, waitingBefore = 0, runningAfter = 0, waitingAfter = 0;
    StampingSession::threadTimes(runningBefore, waitingBefore);
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    StampingSession::threadTimes(runningAfter, waitingAfter);
    if (waited != nullptr)
        *waited = waitingAfter - waitingBefore;
    return std::max(took - (waitingAfter - waitingBefore), runningAfter - runningBefore);
}

// A run's time on the clock and the processor time it spent, in seconds;
// keepLeast keeps the least of each over the runs it is given.
struct RunTimes {
    double clock = 1e100;
    double processor = 1e100;
    void keepLeast(const RunTimes& run)
    {
        clock = std::min(clock, run.clock);
        processor = std::min(processor, run.processor);
    }
};

// Runs a reference's shell command once: its time on the clock and the
// processor time of its processes (a failure is said on stderr).
inline RunTimes timedCommand(const std::string& command)
{
    RunTimes took;
    const double processorBefore = childrenProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    took.clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    took.processor = childrenProcessorSeconds() - processorBefore;
    return took;
}

// The shortest of `runs` such runs.
inline double bestLessWaits(int runs, const std::function<void()>& fn)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, timeLessWaits(fn));
    return best;
}

// The thread's processor time for one call of `fn`, the mean of `times`
// calls in a row, in seconds: for work done on the calling thread alone
// and too short to time once (a tenth of a millisecond is a few timer
// ticks, one cold cache line more or less); a loaded machine's waits for
// a processor do not count, as they are not the work's.
inline double processorTimeEach(int times, const std::function<void()>& fn)
{
    const double before = threadProcessorSeconds();
    for (int i = 0; i < times; ++i)
        fn();
    return (threadProcessorSeconds() - before) / std::max(1, times);
}

// Beside a run that writes files, a thread that writes, renames and
// deletes a small file of its own in a folder on the same file system every
// 10 ms, and keeps the moments it was held: blocked more than 20 ms, neither
// running nor waiting for a processor. Those are times the file system held
// every writer (a journal commit behind other programs' writes), whatever
// the program does. A gap between progress calls that the program spent
// blocked at such a moment is the disk's, not the program's: noteGap leaves
// that part out while a probe is installed (and says so).
class FileSystemProbe {
public:
    using Clock = std::chrono::steady_clock;

    explicit FileSystemProbe(std::filesystem::path folder) : folder(std::move(folder))
    {
        std::filesystem::create_directories(this->folder);
        thread = std::thread([this] { run(); });
        current = this;
    }
    ~FileSystemProbe()
    {
        current = nullptr;
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    FileSystemProbe(const FileSystemProbe&) = delete;
    FileSystemProbe& operator=(const FileSystemProbe&) = delete;

    // How long, between `from` and `to`, the probe was held.
    double heldWithin(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lock(mutex);
        double held = 0;
        for (const Hold& hold : holds) {
            const auto start = std::max(from, hold.from), end = std::min(to, hold.to);
            if (start < end)
                held += std::chrono::duration<double>(end - start).count() * hold.share;
        }
        return held;
    }

    static inline FileSystemProbe* current = nullptr;

private:
    struct Hold {
        Clock::time_point from, to;
        // The part of [from, to] the probe was blocked.
        double share;
    };

    void cycle(unsigned n)
    {
        const auto name = folder / ("probe-" + std::to_string(n));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            static const char page[4096] = {};
            (void)!::write(fd, page, sizeof page);
            ::close(fd);
        }
        ::chmod(name.c_str(), 0644);
        auto renamed = name;
        renamed += ".done";
        ::rename(name.c_str(), renamed.c_str());
        ::unlink(renamed.c_str());
    }
    void run()
    {
        for (unsigned n = 0;; ++n) {
            double running0 = 0, waiting0 = 0, running1 = 0, waiting1 = 0;
            StampingSession::threadTimes(running0, waiting0);
            const auto from = Clock::now();
            cycle(n);
            const auto to = Clock::now();
            StampingSession::threadTimes(running1, waiting1);
            const double took = std::chrono::duration<double>(to - from).count();
            const double blocked = took - (running1 - running0) - (waiting1 - waiting0);
            std::unique_lock lock(mutex);
            if (blocked > 0.02)
                holds.push_back({from, to, std::clamp(blocked / took, 0.0, 1.0)});
            if (wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return quit; }))
                return;
        }
    }

    std::filesystem::path folder;
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::vector<Hold> holds;
    std::thread thread;
};

// The run's longest gap between progress calls; where it lies when it is
// over `warnAbove` seconds.
// With a FileSystemProbe installed (and tracing on), the part of each gap
// the thread was blocked while the probe was held too is left out.
inline double noteGap(const char* run, double warnAbove = 0.2)
{
    if (StampingSession::longestGap > warnAbove) {
        std::printf("%s: a gap of %.3f s\n", run, StampingSession::longestGap);
        StampingSession::printLongest();
    }
    FileSystemProbe* probe = FileSystemProbe::current;
    if (probe == nullptr || !StampingSession::tracing)
        return StampingSession::longestGap;
    double longest = StampingSession::longestShortGap;
    for (const StampingSession::LongGap& gap : StampingSession::longGaps) {
        const double held = std::min(std::max(0.0, gap.blocked), probe->heldWithin(gap.from, gap.to));
        const double own = gap.gap - held;
        if (gap.gap > warnAbove && held > 0)
            std::printf("%s: a gap of %.3f s, of which the file system held the probe beside it %.3f s: counted "
                        "%.3f s\n",
                        run, gap.gap, held, own);
        longest = std::max(longest, own);
    }
    return longest;
}

// The worst time from a Cancel to the run returning, over cancels pressed
// at `points` moments spread over a run of `full` seconds (install a
// StampingSession first). `prepare` readies each run; `run` makes it and
// answers when it returned. `seen` counts the runs that saw the cancel (a
// short run may end first); with none seen the answer measures nothing,
// which reportCancel says. A cancel slower than 300 ms is shown: when it
// was seen, and where Cancel was pressed.
inline double worstCancel(const char* what, double full, int points, const std::function<void()>& prepare,
                          const std::function<StampingSession::Clock::time_point()>& run, int& seen)
{
    double worst = 0;
    seen = 0;
    for (int point = 1; point <= points; ++point) {
        prepare();
        StampingSession::reset();
        StampingSession::cancelAfter(full * point / (points + 1));
        const auto returned = run();
        if (!StampingSession::cancelSeen)
            continue;
        ++seen;
        const double took = std::chrono::duration<double>(returned - StampingSession::cancelAt).count();
        worst = std::max(worst, took);
        if (took > 0.3) {
            std::printf("%s, cancel at point %d of %d: seen after %.3f s, the run returned %.3f s later; Cancel was "
                        "pressed between\n",
                        what, point, points,
                        std::chrono::duration<double>(StampingSession::cancelSeenAt - StampingSession::cancelAt).count(),
                        std::chrono::duration<double>(returned - StampingSession::cancelSeenAt).count());
            StampingSession::printCancelGap();
        }
    }
    StampingSession::reset();
    return worst;
}

// The program's pixel memory asks for transparent huge pages; references
// (libjpeg-turbo, libvips, vipsthumbnail) allocate with malloc and do not,
// and first touching fresh memory costs many times more without them. So
// that a ratio measures the work and not the allocator, a benchmark calls
// this first thing in main: it runs the process again with glibc's malloc
// asking for huge pages too (inherited by the programs it starts), and
// prints how memory is treated. Where the system allows no huge pages, or
// only for everyone, both sides are treated alike already.
inline void hugePagesForAll(char** argv)
{
    std::string mode;
    {
        std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
        std::getline(file, mode);
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool asked =
        tunables != nullptr && std::string(tunables).find("glibc.malloc.hugetlb=1") != std::string::npos;
    if (mode.find("[madvise]") != std::string::npos && !asked && argv != nullptr && argv[0] != nullptr) {
        std::string value = "glibc.malloc.hugetlb=1";
        if (tunables != nullptr && *tunables != 0)
            value = std::string(tunables) + ":" + value;
        ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        // Not run again: said below.
    }
    if (mode.find("[madvise]") != std::string::npos)
        std::printf("memory: transparent huge pages for ours and the references alike%s\n",
                    asked ? " (GLIBC_TUNABLES=glibc.malloc.hugetlb=1)" : "; NOT for the references (re-run failed)");
    else if (mode.find("[always]") != std::string::npos)
        std::printf("memory: transparent huge pages for every allocation (system setting \"always\")\n");
    else
        std::printf("memory: no transparent huge pages for ours nor the references\n");
    std::fflush(stdout);
}

} // namespace Bench
