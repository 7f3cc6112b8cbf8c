/*
 * Keeps one process-wide list of observer pointers, not owned here, and one function pointer for
 * the last step. A critical error calls the observers first and that function after them.
 */
#include "Utils/CriticalErrorNotifier.h"

#include "Utils/Exceptions.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace Utils {

namespace {

std::vector<CriticalErrorNotifier::CriticalErrorObserver*>& observerList()
{
    // Built on first use, so registration works even from another static object's constructor.
    static std::vector<CriticalErrorNotifier::CriticalErrorObserver*> list;
    return list;
}

std::atomic<void (*)()> lastStep{nullptr};

} // namespace

void CriticalErrorNotifier::addObserver(CriticalErrorObserver* observer)
{
    auto& observers = observerList();
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void CriticalErrorNotifier::removeObserver(CriticalErrorObserver* observer)
{
    auto& observers = observerList();
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}

void CriticalErrorNotifier::notifyCriticalError()
{
    const auto copy = observerList();
    for (auto* observer : copy)
        observer->onCriticalError();
    // Loaded once, so the null test and the call see the same pointer even if setLastStep runs
    // meanwhile.
    if (auto step = lastStep.load())
        step();
}

void CriticalErrorNotifier::setLastStep(void (*step)())
{
    lastStep.store(step);
}

} // namespace Utils
