/*
 * Registers observers with the notifier, raises a critical error and compares who was told and in
 * what order. The observers append their ids to one shared vector, which the notifier's last step
 * also reads. Registrations are static and outlive a test, so each test unregisters its stack
 * observers before they go out of scope.
 */
#include "Utils/CriticalErrorNotifier.h"

#include "Utils/Exceptions.h"

#include <gtest/gtest.h>
#include <vector>

using Utils::CriticalErrorNotifier;

namespace {

std::vector<int> told;

class Observer : public CriticalErrorNotifier::CriticalErrorObserver {
public:
    explicit Observer(int id, bool leaveWhenTold = false) : _id(id), _leave(leaveWhenTold) {}
    void onCriticalError() override
    {
        told.push_back(_id);
        // Leaving from inside the callback changes the notifier's list while a notification is
        // still going through it.
        if (_leave)
            CriticalErrorNotifier::removeObserver(this);
    }

private:
    int _id;
    bool _leave;
};

int lastSteps = 0;

} // namespace

TEST(CriticalErrorNotifier, TellsEveryoneInOrderEvenWhenOneLeavesMeanwhile)
{
    told.clear();
    lastSteps = 0;
    Observer a(1), b(2, true), c(3);
    CriticalErrorNotifier::addObserver(&a);
    CriticalErrorNotifier::addObserver(&b);
    CriticalErrorNotifier::addObserver(&c);
    // With three ids recorded the step sets 1; run too early, say after two observers, it would
    // set -1.
    CriticalErrorNotifier::setLastStep([] { lastSteps = told.size() == 3 ? 1 : -1; });
    CriticalErrorNotifier::notifyCriticalError();
    EXPECT_EQ(told, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lastSteps, 1) << "the toolkit's step runs last";

    told.clear();
    CriticalErrorNotifier::notifyCriticalError();
    // 2 is gone because b removed itself in the first round, in which c, registered after it, was
    // still told.
    EXPECT_EQ(told, (std::vector<int>{1, 3}));
    CriticalErrorNotifier::setLastStep(nullptr);
    CriticalErrorNotifier::removeObserver(&a);
    CriticalErrorNotifier::removeObserver(&c);
}

TEST(CriticalErrorNotifier, DoubleRegistrationAndUnknownRemovalFailTheCheck)
{
    Observer a(1);
    CriticalErrorNotifier::addObserver(&a);
    try {
        CriticalErrorNotifier::addObserver(&a);
        FAIL() << "no exception";
    } catch (const Utils::Exceptions::AssertException& e) {
        EXPECT_NE(e.getDescription().find(L"i == observers.end()"), std::wstring::npos);
    }
    CriticalErrorNotifier::removeObserver(&a);
    try {
        CriticalErrorNotifier::removeObserver(&a);
        FAIL() << "no exception";
    } catch (const Utils::Exceptions::AssertException& e) {
        EXPECT_NE(e.getDescription().find(L"i != observers.end()"), std::wstring::npos);
    }
}
