#include "Utils/RemovalsAside.h"

#include "Utils/FileUtils.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Utils {

namespace {

// The removals under way. Never destroyed: a removal may outlive the
// program's static objects.
struct Removals {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};

Removals& removals()
{
    static auto* instance = new Removals;
    return *instance;
}

void removeFolder(const std::filesystem::path& folder)
{
    deleteFolderContents(folder, false);
    ::rmdir(folder.c_str());
}

void removalEnded()
{
    Removals& state = removals();
    std::lock_guard guard(state.lock);
    --state.running;
    state.ended.notify_all();
}

// Runs the removal on a thread of its own, counted until it ends.
void runAside(std::function<void()> removal)
{
    {
        Removals& state = removals();
        std::lock_guard guard(state.lock);
        ++state.running;
    }
    try {
        std::thread([removal] {
            removal();
            removalEnded();
        }).detach();
    } catch (...) {
        // No thread (or no memory for one) to be had: removed here and now,
        // so that the count goes down again.
        removal();
        removalEnded();
    }
}

} // namespace

void removeFolderAside(const std::filesystem::path& folder, int descriptor)
{
    runAside([folder, descriptor] {
        removeFolder(folder);
        if (descriptor >= 0)
            ::close(descriptor);
    });
}

void removeFileAside(const std::filesystem::path& file, int descriptor)
{
    runAside([file, descriptor] {
        ::unlink(file.c_str());
        if (descriptor >= 0)
            ::close(descriptor);
    });
}

void removeFilesAside(std::vector<std::pair<std::filesystem::path, int>> files)
{
    if (files.empty())
        return;
    runAside([files = std::move(files)] {
        for (const auto& [file, descriptor] : files) {
            ::unlink(file.c_str());
            if (descriptor >= 0)
                ::close(descriptor);
        }
    });
}

void waitForRemovalsAside()
{
    Removals& state = removals();
    std::unique_lock guard(state.lock);
    state.ended.wait(guard, [&state] { return state.running == 0; });
}

} // namespace Utils
