// event_loops.cpp: the event loops, their two threads each and the watch
// that hands a loop held up by a long page to its standby.
#include "server/http/event_loops.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cassert>

namespace qelhost {

namespace {

// While pages run the watch looks every tick; after this many ticks without
// a page it sleeps until one starts.
constexpr std::chrono::milliseconds kWatchTick{1};
constexpr int kQuietTicksBeforeSleep = 200;

thread_local EventLoop *runningLoop = nullptr; // the loop this thread takes turns on
thread_local bool lostLoop = false;            // its page ended after a hand-over

} // namespace

// ---- One loop ---------------------------------------------------------------

EventLoop::EventLoop(EventLoops &loops) : loops_(loops) {}

EventLoop::~EventLoop()
{
    Stop();
}

EventLoop *EventLoop::Current()
{
    return runningLoop;
}

void EventLoop::Start()
{
    owner_ = std::thread([this] { Serve(true); });
    standby_ = std::thread([this] { Serve(false); });
}

void EventLoop::Stop()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    turn_.notify_all();
    context_.stop();
    for (std::thread *thread : {&owner_, &standby_})
        if (thread->joinable())
            thread->join();
}

bool EventLoop::BeginPage(Clock::time_point now)
{
    assert(runningLoop == this);
    int64_t free = 0;
    const int64_t since = std::max<int64_t>(1, now.time_since_epoch().count());
    if (!pageSince_.compare_exchange_strong(free, since))
        return false; // handed over: the old owner's page still runs
    myPageSince_ = since;
    loops_.PageStarted();
    return true;
}

bool EventLoop::EndPage()
{
    int64_t since = myPageSince_;
    if (pageSince_.compare_exchange_strong(since, 0))
        return true;
    lostLoop = true; // Serve leaves the loop when this handler returns
    return false;
}

bool EventLoop::HandOverIfStuck(int64_t startedBefore)
{
    int64_t since = pageSince_.load();
    if (since > 0 && since < startedBefore &&
        pageSince_.compare_exchange_strong(since, kHandedOver)) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            takeOver_ = true;
        }
        turn_.notify_one();
    }
    return since != 0;
}

void EventLoop::Serve(bool owner)
{
    runningLoop = this;
    if (!owner && !WaitForTurn())
        return;
    for (;;) {
        lostLoop = false;
        while (!lostLoop)
            if (context_.run_one() == 0)
                return; // stopped
        // The loop was handed over during this thread's page. What the
        // page's handler queued, its reply among it, went onto the loop's
        // queue without waking the new owner (the loop assumes one thread):
        // posting from outside a handler wakes it.
        boost::asio::post(context_, [] {});
        pageSince_.store(0); // the standby again
        if (!WaitForTurn())
            return;
    }
}

bool EventLoop::WaitForTurn()
{
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [this] { return takeOver_ || stopping_; });
    takeOver_ = false;
    return !stopping_;
}

// ---- The loops and their watch --------------------------------------------------

EventLoops::EventLoops(size_t count, std::chrono::milliseconds handOverAfter)
    : handOverAfter_(handOverAfter)
{
    for (size_t i = 0; i < count; ++i)
        loops_.push_back(std::make_unique<EventLoop>(*this));
}

EventLoops::~EventLoops()
{
    Stop();
}

void EventLoops::Start()
{
    try {
        for (auto &loop : loops_)
            loop->Start();
        watch_ = std::thread([this] { Watch(); });
    } catch (...) {
        Stop();
        throw;
    }
}

void EventLoops::Stop()
{
    {
        std::lock_guard<std::mutex> guard(watchMutex_);
        watchStopping_ = true;
    }
    watchWake_.notify_all();
    if (watch_.joinable())
        watch_.join();
    for (auto &loop : loops_)
        loop->Stop();
}

void EventLoops::PageStarted()
{
    if (!watchAsleep_.load())
        return;
    {
        std::lock_guard<std::mutex> guard(watchMutex_);
        watchAsleep_.store(false);
    }
    watchWake_.notify_one();
}

void EventLoops::Watch()
{
    std::unique_lock<std::mutex> lock(watchMutex_);
    int quiet = 0; // ticks in a row without a page
    while (!watchStopping_) {
        const int64_t limit = (Clock::now() - handOverAfter_).time_since_epoch().count();
        bool pages = false;
        for (auto &loop : loops_)
            pages = loop->HandOverIfStuck(limit) || pages;
        quiet = pages ? 0 : quiet + 1;
        if (quiet < kQuietTicksBeforeSleep) {
            watchWake_.wait_for(lock, kWatchTick);
            continue;
        }
        // Asleep is said before the loops are looked at again, and a loop
        // marks its page before it looks whether the watch sleeps: one of
        // the two sees the other.
        watchAsleep_.store(true);
        bool any = false;
        for (auto &loop : loops_)
            any = any || loop->pageSince_.load() != 0;
        if (!any)
            watchWake_.wait(lock, [this] { return watchStopping_ || !watchAsleep_.load(); });
        watchAsleep_.store(false);
        quiet = 0;
    }
}

} // namespace qelhost
