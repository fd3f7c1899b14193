// request_deadline.cpp: the time limit of the request a thread is serving.
#include "server/common/request_deadline.h"

namespace qelhost {

namespace {
thread_local RequestDeadline *current = nullptr;
}

std::chrono::milliseconds RequestDeadline::Remaining() const
{
    if (stopped_.load(std::memory_order_relaxed))
        return std::chrono::milliseconds(0);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

void RequestDeadline::EndNow()
{
    stopped_.store(true, std::memory_order_relaxed);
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
