// Calls carried from worker threads to the thread that owns their target.
//
// An AsyncCaller<T> lives inside (or beside) its target and is built on the
// target's thread, normally the user-interface thread. A worker calls
//
//     _caller.postToMyThread(&Target::onDone, std::move(result));
//
// and returns at once. The call travels to the AsyncCallReceiver of the
// owner thread, which queues it; the application's idle processing performs
// the queued calls in order (AsyncCallReceiver::deliverPending). A call is
// performed only while the caller that posted it is alive: calls posted to a
// target that has gone since, or to a new target that took the old one's
// memory, are dropped. A call that is not performed - dropped, posted while
// the thread has no receiver, or left when the receiver goes - destroys its
// argument, so an argument held by std::unique_ptr is always freed.
//
// A caller and its target are destroyed on the owner thread.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace Utils {

// One posted call: the target, the member function and the argument.
class AsyncCallParamsBase {
public:
    explicit AsyncCallParamsBase(uint32_t callerId) : _callerId(callerId) {}
    virtual ~AsyncCallParamsBase() = default;
    AsyncCallParamsBase(const AsyncCallParamsBase&) = delete;
    AsyncCallParamsBase& operator=(const AsyncCallParamsBase&) = delete;

    uint32_t getCallerId() const { return _callerId; }
    // Performs the call; the argument goes to the called function.
    virtual void invoke() = 0;

private:
    uint32_t _callerId;
};

template <class T, class A>
class AsyncCallParams : public AsyncCallParamsBase {
public:
    using Function = void (T::*)(A);

    AsyncCallParams(T* target, uint32_t callerId, Function function, A argument)
        : AsyncCallParamsBase(callerId), _target(target), _function(function),
          _argument(std::move(argument))
    {
    }

    void invoke() override { (_target->*_function)(std::move(_argument)); }

private:
    T* _target;
    Function _function;
    A _argument;
};

class AsyncCallerBase {
public:
    // Takes the next id (the first caller gets 1; ids are never reused) and
    // enters the registry of live callers. The calling thread becomes the
    // owner thread.
    AsyncCallerBase();
    virtual ~AsyncCallerBase();
    AsyncCallerBase(const AsyncCallerBase&) = delete;
    AsyncCallerBase& operator=(const AsyncCallerBase&) = delete;

    uint32_t getId() const { return _id; }
    // Whether the calling thread is the owner thread; a target acts at once
    // when it is, and posts otherwise.
    bool isInMyThread() const { return std::this_thread::get_id() == _ownerThread; }

    // On the owner thread: performs the call and frees the block.
    void dispatch(AsyncCallParamsBase* block);

    // Performs a received call if its caller is still alive and returns true;
    // otherwise frees the block and returns false. The caller pointer is not
    // touched before the registry of live callers confirms it.
    static bool deliverCall(AsyncCallerBase* caller, AsyncCallParamsBase* block);

protected:
    // Hands the block to the owner thread's receiver (any thread).
    void post(AsyncCallParamsBase* block);

private:
    const uint32_t _id;
    const std::thread::id _ownerThread;
};

template <class T>
class AsyncCaller : public AsyncCallerBase {
public:
    explicit AsyncCaller(T* target) : _target(target) {}

    // Posts target->function(argument) to the owner thread. Any thread.
    template <class A>
    void postToMyThread(void (T::*function)(A), std::type_identity_t<A> argument)
    {
        post(new AsyncCallParams<T, A>(_target, getId(), function, std::move(argument)));
    }

private:
    T* _target;
};

} // namespace Utils
