// request_deadline.h: the time limit of the request a thread is serving.
//
// The HTTP server gives each page it processes a deadline and makes it the
// current one of the worker thread for as long as the page runs. The
// database service consults it before every call (a call past it fails at
// once with kDeadlineErrorText), SQLite's progress handler interrupts a
// running statement once it has passed, and ODBC statements get the time
// left as their query timeout. Shutting down ends every deadline at once,
// which also cancels a running ODBC statement (SQLCancel). It also carries
// what the request learnt about its data sources' reach: a data source that
// could not be reached at all is noted on it, so that the page's answer says
// so in its status.
#ifndef QELHOST_COMMON_REQUEST_DEADLINE_H
#define QELHOST_COMMON_REQUEST_DEADLINE_H

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qelhost {

inline constexpr const char kDeadlineErrorText[] =
    "The page ran out of time: its database calls took longer than the server allows for one page.";
inline constexpr const char kStoppingErrorText[] =
    "The server is stopping: the database call was not completed and its changes were undone.";

class RequestDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit RequestDeadline(Clock::time_point at) : at_(at) {}

    // True once the time is up or the deadline was ended early. Every
    // database call and statement step asks, so the clock read is the
    // coarse one (a few milliseconds' resolution, a fraction of the cost)
    // until the deadline is near.
    bool Passed() const;
    // Ends the deadline now (the server is stopping) and runs the
    // registered cancellers on the calling thread; safe from any thread.
    void EndNow();
    // A canceller stops a call that is running under this deadline (such
    // as SQLCancel for an ODBC statement); it is registered for the call.
    int AddCanceller(std::function<void()> cancel);
    void RemoveCanceller(int id); // once it returns, the canceller does not run
    // Time left, zero once passed.
    std::chrono::milliseconds Remaining() const;
    // The error text a refused call reports.
    const char *ErrorText() const
    {
        return stopped_.load() ? kStoppingErrorText : kDeadlineErrorText;
    }

    // A data source this request could not reach at all (its server is
    // down or cannot be reached); safe from any thread.
    void NoteUnreachable(const std::string &dataSource);
    // The first data source noted, "" when every one answered.
    std::string Unreachable() const;

private:
    Clock::time_point at_;
    mutable std::mutex unreachableMutex_;
    std::string unreachable_;
    std::atomic<bool> stopped_{false};
    std::mutex cancelMutex_;
    std::map<int, std::function<void()>> cancellers_;
    int nextCanceller_ = 0;
};

// The deadline of the request this thread serves, or null (no limit).
RequestDeadline *CurrentRequestDeadline();

// While it lives, ending the current deadline of this thread early runs
// cancel (on the thread that ends it).
class CancelWhenEnded {
public:
    explicit CancelWhenEnded(std::function<void()> cancel);
    ~CancelWhenEnded();
    CancelWhenEnded(const CancelWhenEnded &) = delete;
    CancelWhenEnded &operator=(const CancelWhenEnded &) = delete;

private:
    RequestDeadline *deadline_;
    int id_ = -1;
};

// Makes a deadline the current one of this thread while the scope lives.
class RequestDeadlineScope {
public:
    explicit RequestDeadlineScope(RequestDeadline *deadline);
    ~RequestDeadlineScope();
    RequestDeadlineScope(const RequestDeadlineScope &) = delete;
    RequestDeadlineScope &operator=(const RequestDeadlineScope &) = delete;

private:
    RequestDeadline *saved_;
};

} // namespace qelhost

#endif
