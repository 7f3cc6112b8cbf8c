// load_library <library>: a program with the thread-start hook that loads a
// library with dlopen and prints "loaded" (exit code 0), or the loader's
// error (exit code 1). Exit code 3: the hook is not in the program.
#include "Platform/CrashCapture/CrashSignals.h"

#include <cstdio>
#include <dlfcn.h>
#include <pthread.h>

namespace {

void* alternateStackSize(void* size)
{
    *static_cast<size_t*>(size) = Platform::CrashCapture::ThreadSignalStack::currentSize();
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    size_t size = 0;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, alternateStackSize, &size) != 0)
        return 3;
    pthread_join(thread, nullptr);
    if (size < Platform::CrashCapture::ThreadSignalStack::SIZE)
        return 3;
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("loaded\n");
    return 0;
}
