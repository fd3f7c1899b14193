// request_deadline.cpp: the time limit of the request a thread is serving.
#include "server/common/request_deadline.h"

#include <time.h>

namespace qelhost {

namespace {
// Tracks, per thread, the deadline of the request being served, and lets another thread end it
// early. Scopes swap this pointer and put the former one back, so they nest. A blocking call
// registers its canceller through CancelWhenEnded, and EndNow runs the registered ones under the
// mutex that also guards adding and removing.
thread_local RequestDeadline *current = nullptr;
}

bool RequestDeadline::Passed() const
{
    if (stopped_.load(std::memory_order_relaxed))
        return true;
#ifdef CLOCK_MONOTONIC_COARSE
    // The coarse clock counts from the same start as steady_clock's.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
        const Clock::time_point coarse(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
        if (coarse >= at_)
            return true;
        // The coarse clock lags slightly, so it alone settles only clear cases: 50 ms left answers
        // false here, 15 ms left goes on to the precise clock.
        if (at_ - coarse > std::chrono::milliseconds(20))
            return false;
    }
#endif
    return Clock::now() >= at_;
}

std::chrono::milliseconds RequestDeadline::Remaining() const
{
    if (stopped_.load(std::memory_order_relaxed))
        return std::chrono::milliseconds(0);
    // The cast drops fractions, so 0.9 ms left already counts as zero.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

void RequestDeadline::EndNow()
{
    stopped_.store(true, std::memory_order_relaxed);
    // Held while the cancellers run, so RemoveCanceller waits for them and its caller may then
    // free what they use. A canceller must not add or remove cancellers itself: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(cancelMutex_);
    for (auto &entry : cancellers_)
        entry.second();
}

int RequestDeadline::AddCanceller(std::function<void()> cancel)
{
    std::lock_guard<std::mutex> guard(cancelMutex_);
    int id = nextCanceller_++;
    cancellers_.emplace(id, std::move(cancel));
    return id;
}

void RequestDeadline::RemoveCanceller(int id)
{
    std::lock_guard<std::mutex> guard(cancelMutex_);
    cancellers_.erase(id);
}

void RequestDeadline::NoteUnreachable(const std::string &dataSource)
{
    std::lock_guard<std::mutex> guard(unreachableMutex_);
    // Only the first name is kept; an empty one gets a placeholder, since an empty unreachable_
    // means nothing was noted.
    if (unreachable_.empty())
        unreachable_ = dataSource.empty() ? std::string("(unnamed)") : dataSource;
}

std::string RequestDeadline::Unreachable() const
{
    std::lock_guard<std::mutex> guard(unreachableMutex_);
    return unreachable_;
}

RequestDeadline *CurrentRequestDeadline()
{
    return current;
}

CancelWhenEnded::CancelWhenEnded(std::function<void()> cancel) : deadline_(current)
{
    if (deadline_)
        id_ = deadline_->AddCanceller(std::move(cancel));
}

CancelWhenEnded::~CancelWhenEnded()
{
    if (deadline_)
        deadline_->RemoveCanceller(id_);
}

RequestDeadlineScope::RequestDeadlineScope(RequestDeadline *deadline) : saved_(current)
{
    current = deadline;
}

RequestDeadlineScope::~RequestDeadlineScope()
{
    current = saved_;
}

} // namespace qelhost
