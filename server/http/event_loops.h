// event_loops.h: the event loops of the connection layer, each run by two
// threads in turn, so that a page can run on the thread that read its
// request without holding up the loop's other connections.
//
// A connection lives on one loop. When its request is whole, the loop's
// thread runs the page itself: no hand-off to a worker and back, which cost
// two thread wake-ups per request. Meanwhile the loop's second thread, its
// standby, waits. A watch looks at every loop each millisecond while pages
// run; a page that has run for kHandOverAfter gives its loop to the standby,
// which goes on with the loop's other connections; the page's thread, when
// the page ends, hands its reply to the loop and becomes the standby.
//
// States of a loop (pageSince_):
//   0            dispatching: the owner runs the loop's handlers; the
//                standby waits.
//   > 0          in a page since that steady-clock tick: the owner runs a
//                page; the standby waits.
//   kHandedOver  the standby runs the loop; the old owner is still in its
//                page, so no standby waits and pages go to the workers.
// Invariants:
//  1. One thread at a time runs the loop's handlers. After a hand-over the
//     old owner touches none of the loop's connections; it only posts its
//     reply to the loop, and leaves the loop once its handler returns.
//  2. A page starts on the loop only while the standby waits (0 -> since).
//  3. Each move has one mover: the owner 0 -> since -> 0, the watch
//     since -> kHandedOver (only for the page it saw), the old owner
//     kHandedOver -> 0 when it is the standby again.
#ifndef QELHOST_HTTP_EVENT_LOOPS_H
#define QELHOST_HTTP_EVENT_LOOPS_H

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qelhost {

class EventLoops;

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    explicit EventLoop(EventLoops &loops);
    ~EventLoop(); // stops and joins
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    boost::asio::io_context &Context() { return context_; }

    // The loop whose handlers the calling thread runs, or null (a worker).
    static EventLoop *Current();

    // On the loop's thread, in a handler: true when a page may run here
    // now (the standby waits), the loop being in a page from then on.
    bool BeginPage(Clock::time_point now);
    // On the same thread, after the page: true while this thread still runs
    // the loop; false when the loop was handed over meanwhile, so that what
    // the page produced must be posted to the loop.
    bool EndPage();

private:
    friend class EventLoops;
    static constexpr int64_t kHandedOver = -1;

    void Start();
    void Stop();
    // The watch's look: hands the loop to its standby when its page began
    // before startedBefore. True while a page runs.
    bool HandOverIfStuck(int64_t startedBefore);
    void Serve(bool owner);
    bool WaitForTurn(); // as the standby; false when the loop stops

    EventLoops &loops_;
    boost::asio::io_context context_{1}; // one thread runs it at a time
    std::atomic<int64_t> pageSince_{0};  // see the states above
    int64_t myPageSince_ = 0;            // the owner's own page, for EndPage
    std::mutex mutex_;
    std::condition_variable turn_;
    bool takeOver_ = false; // the standby is to run the loop
    bool stopping_ = false;
    std::thread owner_, standby_; // as started; they swap roles
};

// The loops and their watch.
class EventLoops {
public:
    using Clock = EventLoop::Clock;
    // A page that runs this long on a loop gives the loop to its standby.
    static constexpr std::chrono::milliseconds kHandOverAfter{2};

    // handOverAfter: kHandOverAfter but in tests that must see no hand-over
    // of a short page by a thread the machine's load held up.
    explicit EventLoops(size_t count, std::chrono::milliseconds handOverAfter = kHandOverAfter);
    ~EventLoops(); // stops and joins
    EventLoops(const EventLoops &) = delete;
    EventLoops &operator=(const EventLoops &) = delete;

    size_t size() const { return loops_.size(); }
    EventLoop &operator[](size_t i) { return *loops_[i]; }

    // Starts every loop's two threads and the watch; std::system_error when
    // a thread cannot be started (those started are stopped again).
    void Start();
    // Stops the loops (what is queued on them is dropped) and joins.
    void Stop();

private:
    friend class EventLoop;
    void PageStarted(); // wakes the watch when it sleeps
    void Watch();

    const std::chrono::milliseconds handOverAfter_;
    std::vector<std::unique_ptr<EventLoop>> loops_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::atomic<bool> watchAsleep_{false};
    bool watchStopping_ = false;
    std::thread watch_;
};

} // namespace qelhost

#endif
