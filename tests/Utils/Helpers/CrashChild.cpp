// A program that crashes on purpose, in the way its first argument names,
// under the crash handler. The crash-handler tests run it and read what it
// leaves behind.
//
//   crash_child <mode> <reporter program> <record folder>
//
// "wait-for-signal" does not crash by itself: it writes "ready.txt" into the
// record folder and waits for the test to send it a signal.
//
// The reporter program stands in for Trouvant; an empty one leaves the
// crash handler's default (Trouvant beside this program). The record folder receives
// "observer.txt" when the critical-error observers are told and
// "message.txt" when the crash handler shows a message box.
//
// The program has an allocator of its own in front of the C library's, which
// every allocation of the process goes through. In "count-allocations" and
// "fault-in-allocator" it writes a line into "allocations.txt" for every
// call the faulting thread makes between the fault and the moment the
// hand-over file ("TMP" in $XDG_RUNTIME_DIR) appears, when the report is
// written. (The libraries' own threads may allocate meanwhile.) "fault-in-allocator" also makes it hold a lock
// of its own around each call, as the C library's allocator does, and
// faults while holding it: any allocation after that waits for ever.
//
// "warnings-then-null-write" and "warnings-then-exception" log one warning
// three times before they crash.
//
// "stalled-walk" and "stalled-log-copy" stop the faulting thread for ever,
// once, where the crash path walks the stack (the loader's list of modules,
// which the walk reads) or opens the log for its report copy ("..._log.txt"):
// what a stuck file system or a debugger's stop does there. The
// "...-stalled-after-text" modes stop it once it has written the error
// context's text to standard error.
#include "Utils/CrashHandler.h"
#include "Utils/CriticalErrorNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <fstream>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* memory);
}

namespace {

// ---------------------------------------------------------------------------
// The allocator in front of the C library's.

std::atomic<bool> watchingAllocations{false}; // from the fault on
std::atomic<long> faultingThread{0};
char handOverFile[4096];                      // once it exists, the report is written
std::atomic<bool> lockingAllocator{false};
std::atomic<bool> faultInNextAllocation{false};
pthread_mutex_t allocatorLock = PTHREAD_MUTEX_INITIALIZER;
int allocationsFile = -1;

// "malloc 1\n": with write(2) alone, as nothing here may allocate.
void noteAllocatorCall(const char* function)
{
    static std::atomic<int> calls{0};
    if (!watchingAllocations.load() || allocationsFile < 0 || ::syscall(SYS_gettid) != faultingThread.load() ||
        ::access(handOverFile, F_OK) == 0)
        return;
    char line[64];
    size_t n = 0;
    for (const char* p = function; *p && n < 40; ++p)
        line[n++] = *p;
    line[n++] = ' ';
    char digits[12];
    size_t d = 0;
    for (int value = ++calls; value && d < sizeof(digits); value /= 10)
        digits[d++] = static_cast<char>('0' + value % 10);
    while (d)
        line[n++] = digits[--d];
    line[n++] = '\n';
    ssize_t ignored = ::write(allocationsFile, line, n);
    (void)ignored;
}

int* volatile nowhereInAllocator = nullptr;

void watchThisThread()
{
    faultingThread.store(::syscall(SYS_gettid));
    watchingAllocations.store(true);
}

[[gnu::noinline]] void faultInsideAllocator()
{
    watchThisThread();
    *nowhereInAllocator = 1;
    asm volatile("" ::: "memory");
}

// Runs one call of the C library's allocator, under the lock when it is in
// use (and faulting under it once, when asked to).
template <typename Call>
auto allocatorCall(const char* function, Call call)
{
    noteAllocatorCall(function);
    if (!lockingAllocator.load())
        return call();
    pthread_mutex_lock(&allocatorLock);
    if (faultInNextAllocation.exchange(false))
        faultInsideAllocator();
    auto result = call();
    pthread_mutex_unlock(&allocatorLock);
    return result;
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    return allocatorCall("malloc", [=] { return __libc_malloc(size); });
}

void* calloc(size_t count, size_t size)
{
    return allocatorCall("calloc", [=] { return __libc_calloc(count, size); });
}

void* realloc(void* memory, size_t size)
{
    return allocatorCall("realloc", [=] { return __libc_realloc(memory, size); });
}

void* memalign(size_t alignment, size_t size)
{
    return allocatorCall("memalign", [=] { return __libc_memalign(alignment, size); });
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return allocatorCall("aligned_alloc", [=] { return __libc_memalign(alignment, size); });
}

int posix_memalign(void** memory, size_t alignment, size_t size)
{
    void* result = allocatorCall("posix_memalign", [=] { return __libc_memalign(alignment, size); });
    if (!result)
        return ENOMEM;
    *memory = result;
    return 0;
}

void free(void* memory)
{
    if (!memory)
        return;
    allocatorCall("free", [=] {
        __libc_free(memory);
        return 0;
    });
}

} // extern "C"

namespace {

// ---------------------------------------------------------------------------
// A step of the crash path that never ends.

enum class Stall { NONE, STACK_WALK, LOG_COPY, AFTER_CONTEXT_TEXT };
std::atomic<Stall> stallAt{Stall::NONE};

// Once, on the faulting thread after the fault.
bool stallsHere(Stall step)
{
    if (stallAt.load() != step || !watchingAllocations.load() || ::syscall(SYS_gettid) != faultingThread.load())
        return false;
    stallAt.store(Stall::NONE);
    return true;
}

void stallForever()
{
    for (;;)
        pause();
}

bool endsWith(const char* text, const char* end)
{
    const size_t length = std::strlen(text), endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

int openFile(const char* path, int flags, va_list& rest)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = static_cast<mode_t>(va_arg(rest, int));
    if (endsWith(path, "_log.txt") && stallsHere(Stall::LOG_COPY))
        stallForever();
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

const char* const CONTEXT_TEXT = "Error initializing the albums database.";

using PhdrCallback = int (*)(struct dl_phdr_info*, size_t, void*);
std::atomic<int (*)(PhdrCallback, void*)> loadersIteration{nullptr};

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = openFile(path, flags, rest);
    va_end(rest);
    return fd;
}

// The same function under its large-file name.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

ssize_t write(int fd, const void* data, size_t length)
{
    const auto written = static_cast<ssize_t>(::syscall(SYS_write, fd, data, length));
    if (fd == STDERR_FILENO && written > 0 && ::memmem(data, length, CONTEXT_TEXT, std::strlen(CONTEXT_TEXT)) &&
        stallsHere(Stall::AFTER_CONTEXT_TEXT))
        stallForever();
    return written;
}

int dl_iterate_phdr(PhdrCallback callback, void* data)
{
    if (stallsHere(Stall::STACK_WALK))
        stallForever();
    auto* real = loadersIteration.load();
    if (!real) {
        real = reinterpret_cast<int (*)(PhdrCallback, void*)>(dlsym(RTLD_NEXT, "dl_iterate_phdr"));
        loadersIteration.store(real);
    }
    return real(callback, data);
}

} // extern "C"

namespace {

std::string recordFolder;

class RecordingObserver : public Utils::CriticalErrorNotifier::CriticalErrorObserver {
public:
    void onCriticalError() override
    {
        std::ofstream(recordFolder + "/observer.txt") << "told";
    }
};

class RecordingMessageBoxes : public Utils::UI::MessageBoxService {
public:
    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest&) override { return 0; }
    void showMessageBox(const tstring& caption, const tstring& text, Utils::UI::MessageIcon) override
    {
        std::ofstream(recordFolder + "/message.txt") << Utils::toUtf8(caption) << "\n" << Utils::toUtf8(text);
    }
};

volatile int zero = 0;
// Read at run time, so that the compiler cannot see the null pointer.
int* volatile nowhere = nullptr;

[[gnu::noinline]] void crashByNullWrite()
{
    *nowhere = 1;
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void crashByDivision()
{
    std::printf("%d\n", 10 / zero);
}

[[gnu::noinline]] void crashByTrap()
{
    __builtin_trap();
}

// Reading a mapped file past its end.
[[gnu::noinline]] void crashByVanishedMapping()
{
    std::string path = recordFolder + "/empty.bin";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    auto* p = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    std::printf("%d\n", p[0]);
}

// Recursion without an end, hidden from the compiler behind a pointer.
int (*volatile recurse)(int);

[[gnu::noinline]] int recurseForever(int depth)
{
    volatile char block[1024];
    block[0] = static_cast<char>(depth);
    return recurse(depth + 1) + block[0];
}

// A stack overflow on a thread the program started without the crash
// handler's help: a thread of a pool of its own, of Qt's global pool, or a
// plain thread.
void overflowOnPool(QThreadPool& pool)
{
    recurse = recurseForever;
    pool.start([] { recurseForever(0); });
    pool.waitForDone();
}

void overflowOnPlainThread()
{
    recurse = recurseForever;
    std::thread([] { recurseForever(0); }).join();
}

// A call through a null function pointer, two callers deep.
void (*volatile nothingToCall)() = nullptr;

[[gnu::noinline]] void crashByNullCall()
{
    nothingToCall();
    asm volatile("" ::: "memory"); // keeps the call from becoming a jump
}

[[gnu::noinline]] void callThroughNull()
{
    crashByNullCall();
    asm volatile("" ::: "memory");
}

// A thread started as GLib starts its own: with every signal blocked in
// its creator, whose mask it inherits.
void runOnThreadWithSignalsBlocked(void (*body)())
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread(body);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    thread.join();
}

// The same warning three times: written once, then counted.
void warnThreeTimes()
{
    static const auto category = Logging::getCategory("CrashChild::warn");
    for (int i = 0; i < 3; ++i)
        Logging::warn(category, L"Can't read %s", L"/photos/été.jpg");
}

[[gnu::noinline]] void throwOnWorker()
{
    SL_ASSERT(1 + 1 == 3);
}

void crashOnWorker()
{
    std::thread worker([] { CrashHandler::runGuarded(throwOnWorker); });
    worker.join();
}

// Two threads crash at the same moment.
void crashTwiceAtOnce()
{
    std::barrier start(2);
    auto body = [&start] {
        CrashHandler::runGuarded([&start] {
            start.arrive_and_wait();
            throw Utils::Exceptions::AppErrorException(L"two at once");
        });
    };
    std::thread first(body), second(body);
    first.join();
    second.join();
}

// Allocates with the allocator's lock in use: the allocation faults inside
// it, holding the lock.
[[gnu::noinline]] void allocateWithFault()
{
    lockingAllocator.store(true);
    faultInNextAllocation.store(true);
    // Through a pointer, so that the compiler cannot leave the call out.
    void* (*volatile allocate)(size_t) = malloc;
    free(allocate(64));
}

void openAllocationsFile()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::snprintf(handOverFile, sizeof(handOverFile), "%s/TMP", runtime ? runtime : "/tmp");
    allocationsFile = ::open((recordFolder + "/allocations.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

[[gnu::noinline]] void terminateWithoutException()
{
    std::terminate();
}

// Tells the record folder it is ready ("ready.txt"), then waits for a
// signal another process sends.
void waitForSignal()
{
    std::ofstream(recordFolder + "/ready.part") << getpid();
    std::rename((recordFolder + "/ready.part").c_str(), (recordFolder + "/ready.txt").c_str());
    for (;;)
        pause();
}

int crashInMainLoop(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] { throw std::bad_alloc(); });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: crash_child <mode> <reporter> <record folder>\n");
        return 2;
    }
    const std::string mode = argv[1];
    recordFolder = argv[3];
    CrashHandler handler;
    if (argv[2][0])
        CrashHandler::setReporterProgram(argv[2]);
    RecordingObserver observer;
    Utils::CriticalErrorNotifier::addObserver(&observer);
    RecordingMessageBoxes messageBoxes;
    Utils::UI::MessageBoxService::install(&messageBoxes);

    if (mode == "null-write")
        crashByNullWrite();
    else if (mode == "count-allocations") {
        openAllocationsFile();
        watchThisThread();
        crashByNullWrite();
    } else if (mode == "fault-in-allocator") {
        openAllocationsFile();
        allocateWithFault();
    }
    else if (mode == "context-fault-in-allocator") {
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        allocateWithFault();
    } else if (mode == "stalled-walk" || mode == "stalled-log-copy") {
        stallAt.store(mode == "stalled-walk" ? Stall::STACK_WALK : Stall::LOG_COPY);
        watchThisThread();
        crashByNullWrite();
    }
    else if (mode == "abort")
        abort();
    else if (mode == "divide")
        crashByDivision();
    else if (mode == "trap")
        crashByTrap();
    else if (mode == "vanished-mapping")
        crashByVanishedMapping();
    else if (mode == "stack-overflow") {
        recurse = recurseForever;
        return recurseForever(0);
    }
    else if (mode == "worker-stack-overflow") {
        recurse = recurseForever;
        std::thread worker([] { CrashHandler::runGuarded([] { recurseForever(0); }); });
        worker.join();
    } else if (mode == "pool-stack-overflow") {
        QThreadPool pool;
        overflowOnPool(pool);
    } else if (mode == "global-pool-stack-overflow")
        overflowOnPool(*QThreadPool::globalInstance());
    else if (mode == "thread-stack-overflow")
        overflowOnPlainThread();
    else if (mode == "null-call")
        callThroughNull();
    else if (mode == "warnings-then-null-write") {
        warnThreeTimes();
        crashByNullWrite();
    } else if (mode == "warnings-then-exception") {
        warnThreeTimes();
        crashOnWorker();
    } else if (mode == "blocked-thread-stack-overflow") {
        recurse = recurseForever;
        runOnThreadWithSignalsBlocked([] { recurseForever(0); });
    } else if (mode == "blocked-thread-null-call")
        runOnThreadWithSignalsBlocked(callThroughNull);
    else if (mode == "worker-exception")
        crashOnWorker();
    else if (mode == "terminate")
        terminateWithoutException();
    else if (mode == "wait-for-signal")
        waitForSignal();
    else if (mode == "main-loop-exception")
        return crashInMainLoop(argc, argv);
    else if (mode == "two-at-once")
        crashTwiceAtOnce();
    else if (mode == "context") {
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        CrashHandler::ErrorContextScope scope;
        throw Utils::Exceptions::SLException(L"no database");
    } else if (mode == "context-null-write") {
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        crashByNullWrite();
    } else if (mode == "context-stalled-terminate") {
        // A step of start-up ends the program while the crash path's stack
        // walk never ends.
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        CrashHandler::ErrorContextScope scope;
        stallAt.store(Stall::STACK_WALK);
        watchThisThread();
        std::terminate();
    } else if (mode == "context-stalled-after-text") {
        // The same, the crash path stopping once it has said the text.
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        CrashHandler::ErrorContextScope scope;
        stallAt.store(Stall::AFTER_CONTEXT_TEXT);
        watchThisThread();
        std::terminate();
    } else if (mode == "context-null-write-stalled-after-text") {
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        stallAt.store(Stall::AFTER_CONTEXT_TEXT);
        watchThisThread();
        crashByNullWrite();
    } else if (mode == "context-other-thread") {
        CrashHandler::setErrorContext(L"Error initializing the albums database.");
        crashOnWorker();
    } else if (mode == "nested") {
        // An observer that crashes again while the first crash is handled.
        static struct : Utils::CriticalErrorNotifier::CriticalErrorObserver {
            void onCriticalError() override { crashByNullWrite(); }
        } crashing;
        Utils::CriticalErrorNotifier::removeObserver(&observer);
        Utils::CriticalErrorNotifier::addObserver(&crashing);
        throw std::runtime_error("first");
    }
    else if (mode == "hanging-observer") {
        // An observer that never returns (a lock the thrower held).
        static struct : Utils::CriticalErrorNotifier::CriticalErrorObserver {
            void onCriticalError() override
            {
                for (;;)
                    pause();
            }
        } hanging;
        Utils::CriticalErrorNotifier::addObserver(&hanging);
        throw std::runtime_error("hanging observer");
    }
    std::fprintf(stderr, "unknown mode or no crash: %s\n", mode.c_str());
    return 3;
}
