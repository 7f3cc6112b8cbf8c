// Copies made a few ahead and finished in order: one thread starts the next
// items (handing their bytes to a copier thread, say) while it finishes the
// ones before them (naming and cataloguing each), so that names and
// catalogue entries come in the order of the items, as if they were made one
// by one. The progress advances by one as each item is finished, and a
// cancel is looked for after each step.
#pragma once

#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace CopiesInOrder {

// `count` items; at most `ahead` started and not finished. `start` answers
// the next item started; `finish` ends the oldest. While `waitForEarlier`
// (when given) answers true, the next item is not started until every
// earlier one is finished (an item that takes its name as soon as it is
// started). Abort on an item (an ActivityException that is not a cancel)
// ends the run after the items before it were finished; a cancel ends it at
// once, and what was started and not finished is dropped with the queue.
template <class Pending>
void run(size_t count, size_t ahead, Utils::UI::ProgressThread* prog,
         const std::function<std::unique_ptr<Pending>()>& start, const std::function<void(Pending&)>& finish,
         const std::function<bool()>& waitForEarlier = nullptr)
{
    std::deque<std::unique_ptr<Pending>> queue;
    const auto finishFront = [&] {
        finish(*queue.front());
        queue.pop_front();
        prog->incProgress(1);
    };
    size_t started = 0;
    while (started < count || !queue.empty()) {
        while (started < count && queue.size() < ahead) {
            if (!queue.empty() && waitForEarlier && waitForEarlier())
                break;
            ++started;
            try {
                queue.push_back(start());
            } catch (const Utils::Exceptions::ActivityException& e) {
                if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
                    while (!queue.empty() && !prog->isCancelled())
                        finishFront();
                throw;
            }
            ErrorHandler::throwIfCancelled(prog);
        }
        finishFront();
        ErrorHandler::throwIfCancelled(prog);
    }
}

} // namespace CopiesInOrder
