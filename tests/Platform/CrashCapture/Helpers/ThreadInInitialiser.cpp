// A library whose initialiser starts a thread and waits for it, as some
// plug-ins do: the thread starts while the loader is inside dlopen.
#include <pthread.h>

namespace {

void* doNothing(void*)
{
    return nullptr;
}

[[gnu::constructor]] void startAndJoinAThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, doNothing, nullptr) == 0)
        pthread_join(thread, nullptr);
}

} // namespace
