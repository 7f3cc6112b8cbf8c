/*
 * Shares one session of the disc library between its users and puts their work in line.
 * getInstance starts the library and keeps the session in holder; releaseInstance lets it go once
 * holder is the last owner. Work runs under the session's lock, either on the caller's thread
 * through lock or on a detached thread through runAside, whose running jobs are counted for
 * waitUntilIdle to poll.
 */
#include "BurnCD/CNumediaWrapper.h"

#include "BurnCD/MessageTexts.h"
#include "Platform/DiscWriting/DiscWriting.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

#include <unistd.h>

#include <thread>

namespace BurnCD {

namespace {

constexpr uint32_t IDS_COMPONENT_BROKEN = 7365;

std::mutex holderLock;
std::shared_ptr<CNumediaWrapper> holder;

CNumediaWrapper::TerminationCheck& terminationCheck()
{
    static CNumediaWrapper::TerminationCheck check;
    return check;
}

} // namespace

std::shared_ptr<CNumediaWrapper> CNumediaWrapper::getInstance()
{
    static const auto category = Logging::getCategory("CNumediaWrapper::getInstance");
    std::lock_guard<std::mutex> lock(holderLock);
    if (holder)
        return holder;
    std::string error;
    // Started under holderLock, so two threads cannot both start it. After a failure holder stays
    // empty and the next call tries again.
    if (!Platform::DiscWriting::start(error)) {
        Logging::error(category, L"The disc-writing library did not start: %hs", error);
        return {};
    }
    holder = std::make_shared<CNumediaWrapper>();
    return holder;
}

void CNumediaWrapper::releaseInstance()
{
    std::lock_guard<std::mutex> lock(holderLock);
    // A count of 1 is holder itself; the copy captured by a running job raises it and so keeps the
    // session.
    if (holder && holder.use_count() == 1)
        holder.reset();
}

bool CNumediaWrapper::componentCheck()
{
    if (getInstance())
        return true;
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(IDS_PRODUCT_NAME),
                                       Utils::StringTable::load(IDS_COMPONENT_BROKEN), Utils::UI::MessageIcon::Exclamation);
    return false;
}

std::unique_lock<std::recursive_mutex> CNumediaWrapper::lock()
{
    return std::unique_lock<std::recursive_mutex>(mutex);
}

void CNumediaWrapper::runAside(std::function<void()> job)
{
    // Counted before the thread exists, so a waitUntilIdle right after this call sees the job.
    ++jobsAside;
    std::thread([self = shared_from_this(), job = std::move(job)] {
        try {
            auto held = self->lock();
            job();
        } catch (const std::exception& e) {
            static const auto category = Logging::getCategory("CNumediaWrapper::runAside");
            Logging::error(category, L"A disc job failed: %hs", e.what());
        }
        // Comes after held has gone out of scope, so whoever sees the count at 0 finds the lock
        // already released by this job.
        --self->jobsAside;
    }).detach();
}

void CNumediaWrapper::waitUntilIdle(Utils::UI::ProgressThread* progress)
{
    if (progress == nullptr)
        return;
    while (jobsAside.load() > 0) {
        ErrorHandler::throwIfCancelled(progress);
        ::usleep(20000);
    }
}

void CNumediaWrapper::logLibraryMessages()
{
    logLibraryMessages(Platform::DiscWriting::takeMessages());
}

void CNumediaWrapper::logLibraryMessages(const std::vector<std::string>& messages)
{
    static const auto category = Logging::getCategory("CNumediaWrapper::library");
    for (const std::string& message : messages) {
        // rfind with position 0 matches only at the start, so a message that mentions FAILURE
        // further on stays at debug level.
        const bool problem = message.rfind("FAILURE", 0) == 0 || message.rfind("SORRY", 0) == 0 ||
                             message.rfind("FATAL", 0) == 0 || message.rfind("WARNING", 0) == 0;
        if (problem)
            Logging::warn(category, L"%hs", message);
        else
            Logging::debug(category, L"%hs", message);
    }
}

void CNumediaWrapper::setTerminationCheck(TerminationCheck check)
{
    terminationCheck() = std::move(check);
}

bool CNumediaWrapper::isTerminationRequested()
{
    // An empty std::function throws when called, so it is tested first.
    return terminationCheck() && terminationCheck()();
}

} // namespace BurnCD
