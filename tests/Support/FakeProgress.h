// A progress session for tests of long operations: installs itself as the
// factory of Utils::UI::ProgressThread while it lives, and keeps a journal of
// what the sessions were asked to do (kept after they are deleted). Set
// `cancelled` to make the next isCancelled() answer true; `onCall` hears each
// entry of the journal as it is made (to cancel at a chosen step, say).
#pragma once

#include "Utils/ProgressThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Testing {

class FakeProgress {
public:
    FakeProgress()
    {
        Utils::UI::ProgressThread::setFactory([this] { return std::make_unique<Session>(*this); });
    }
    ~FakeProgress() { Utils::UI::ProgressThread::setFactory(nullptr); }
    FakeProgress(const FakeProgress&) = delete;
    FakeProgress& operator=(const FakeProgress&) = delete;

    std::vector<std::wstring> calls;
    std::function<void(const std::wstring& call)> onCall;
    // Set from any thread (a flush held by a test answers the window).
    std::atomic<bool> cancelled = false;
    // How often the session was asked for a cancel (readable from any
    // thread: a test's device can tell whether the window is answered).
    std::atomic<uint64_t> cancelChecks = 0;
    int64_t position = 0;
    int64_t maximum = 0;
    // Every position asked for with setProgress, in order.
    std::vector<int64_t> setPositions;
    std::wstring lines[2];

private:
    void record(const std::wstring& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    class Session : public Utils::UI::ProgressThread {
    public:
        explicit Session(FakeProgress& owner) : _owner(owner) { _owner.record(L"begin"); }
        ~Session() override { _owner.record(L"deleted"); }

        void showEstimatedTime(bool) override {}
        void setProgressAndMax(int64_t current, int64_t maximum) override
        {
            _owner.position = current;
            _owner.maximum = maximum;
            _owner.record(Utils::formatted(L"range %I64d/%I64d", current, maximum));
        }
        void incProgress(int64_t delta) override { _owner.position += delta; }
        void setProgress(int64_t current) override
        {
            _owner.position = current;
            _owner.setPositions.push_back(current);
        }
        void getProgress(int64_t& current, int64_t& maximum) override
        {
            current = _owner.position;
            maximum = _owner.maximum;
        }
        bool isCancelled() override
        {
            ++_owner.cancelChecks;
            return _owner.cancelled;
        }
        void enableCancel(bool enable) override
        {
            _owner.record(enable ? L"enable cancel" : L"disable cancel");
        }
        void pauseAnimation() override { _owner.record(L"pause"); }
        void resumeAnimation() override { _owner.record(L"resume"); }
        void onCriticalError() override { _owner.record(L"critical"); }

    protected:
        void applyCaption(const tstring& text) override { _owner.record(L"caption " + text); }
        void applyLine(int line, const tstring& text, bool isPath) override
        {
            _owner.lines[line] = text;
            _owner.record(
                Utils::formatted(L"line %d %s%s", line, text, isPath ? L" (path)" : L""));
        }
        void close() override { _owner.record(L"close"); }
        void waitUntilClosed() override { _owner.record(L"wait"); }

    private:
        FakeProgress& _owner;
    };
};

} // namespace Testing
