#include "Utils/ProgressThread.h"

#include "Utils/CriticalErrorNotifier.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>
#include <vector>

using Utils::UI::ProgressThread;

namespace {

// What the fake session was asked to do, kept after it is deleted.
struct Journal {
    std::vector<std::wstring> calls;
    bool cancelled = false;
};

class FakeSession : public ProgressThread {
public:
    explicit FakeSession(Journal& journal) : _journal(journal) {}
    ~FakeSession() override { _journal.calls.push_back(L"deleted"); }

    void showEstimatedTime(bool) override {}
    void setProgressAndMax(int64_t current, int64_t maximum) override
    {
        _journal.calls.push_back(Utils::formatted(L"range %I64d/%I64d", current, maximum));
    }
    void incProgress(int64_t) override {}
    bool isCancelled() override { return _journal.cancelled; }
    void onCriticalError() override { _journal.calls.push_back(L"critical"); }

protected:
    void applyCaption(const tstring& text) override { _journal.calls.push_back(L"caption " + text); }
    void applyLine(int line, const tstring& text, bool isPath) override
    {
        _journal.calls.push_back(Utils::formatted(L"line %d %s%s", line, text, isPath ? L" (path)" : L""));
    }
    void close() override { _journal.calls.push_back(L"close"); }
    void waitUntilClosed() override { _journal.calls.push_back(L"wait"); }

private:
    Journal& _journal;
};

class ProgressThreadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ProgressThread::setFactory([this] { return std::make_unique<FakeSession>(journal); });
    }
    void TearDown() override { ProgressThread::setFactory(nullptr); }
    Journal journal;
};

} // namespace

TEST_F(ProgressThreadTest, OneSessionAtATimeAndEndDeletesIt)
{
    auto* session = ProgressThread::begin();
    EXPECT_EQ(ProgressThread::getInstance(), session);
    EXPECT_THROW(ProgressThread::begin(), Utils::Exceptions::AssertException);
    session->setCaption(189);
    session->setLine(1, L"/photos/a.jpg", true);
    EXPECT_THROW(session->setLine(2, L"x"), Utils::Exceptions::AssertException);
    Utils::CriticalErrorNotifier::notifyCriticalError();
    session->end();
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_EQ(journal.calls, (std::vector<std::wstring>{L"caption Error", L"line 1 /photos/a.jpg (path)",
                                                        L"critical", L"close", L"deleted"}));
    Utils::CriticalErrorNotifier::notifyCriticalError(); // the ended session is no longer told
    EXPECT_EQ(journal.calls.back(), L"deleted");
}

TEST_F(ProgressThreadTest, EndWhenClosedWaitsForTheUserUnlessCancelled)
{
    ProgressThread::begin()->endWhenClosed();
    EXPECT_EQ(journal.calls, (std::vector<std::wstring>{L"wait", L"close", L"deleted"}));
    journal.calls.clear();
    journal.cancelled = true;
    ProgressThread::begin()->endWhenClosed();
    EXPECT_EQ(journal.calls, (std::vector<std::wstring>{L"close", L"deleted"}));
}

TEST_F(ProgressThreadTest, ScopeEndsTheSessionWhenAnOperationFails)
{
    try {
        ProgressThread::Scope progress(ProgressThread::begin());
        progress->setProgressAndMax(0, 10);
        throw Utils::Exceptions::SLException(L"failed");
    } catch (const Utils::Exceptions::SLException&) {
    }
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_EQ(journal.calls.back(), L"deleted");
}

TEST(ProgressThread, BeginWithoutAnInstalledFactoryFailsTheCheck)
{
    EXPECT_THROW(ProgressThread::begin(), Utils::Exceptions::AssertException);
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
}
