// metrics.h: the host's counters, scraped at /qel-admin/metrics in the
// Prometheus text format (pages/metrics_page.h).
//
// One registry per site, owned by its Site. Every counter is an atomic (the
// busiest spread over cache lines), so the request threads only add; a
// tag's or a backend's counters are found by name under a lock only the
// first time a thread names them: each thread keeps the last few it used.
#ifndef QELHOST_SITE_METRICS_H
#define QELHOST_SITE_METRICS_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel/qel.h"

namespace qelhost {

class Site;

// A latency histogram with fixed buckets, in seconds.
class LatencyHistogram {
public:
    static constexpr std::array<double, 13> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                       0.25,  0.5,    1.0,   2.5,  5.0,   10.0};
    void Observe(double seconds);
    // Appends the histogram's lines under the given name.
    void Write(const std::string &name, std::string *out) const;
    uint64_t Count() const;

private:
    // Every request is observed from its own thread: each thread adds to a
    // cell of its own cache lines, and a reading sums the cells.
    struct alignas(64) Cell {
        std::array<std::atomic<uint64_t>, kBounds.size() + 1>
            buckets{}; // the last: above every bound
        std::atomic<uint64_t> count{0};
        std::atomic<uint64_t> sumMicros{0};
    };
    std::array<Cell, 16> cells_;
};

// The cell of a spread counter that the calling thread adds to.
size_t MetricsCellOfThread(size_t cells);

class Metrics {
public:
    Metrics();
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;

    // One answered request: its status and its time from read to written.
    void RequestEnded(int status, double seconds);
    // One page run through the tag processor, and how long it took.
    void PageProcessed(double seconds) { pageSeconds_.Observe(seconds); }
    // One run of a module tag (its registered name) and whether it failed.
    void TagRan(const std::string &tag, bool failed);
    // One database service call on a backend ("internal", "odbc") and
    // whether it failed.
    void DatabaseCall(const char *backend, bool failed)
    {
        DatabaseCalls(backend, 1, failed ? 1 : 0);
    }
    // Several such calls at once: runs calls, failures of them failed.
    void DatabaseCalls(const char *backend, uint64_t runs, uint64_t failures);
    // The connection layer's state.
    void ConnectionOpened() { openConnections_.fetch_add(1, std::memory_order_relaxed); }
    void ConnectionClosed() { openConnections_.fetch_sub(1, std::memory_order_relaxed); }
    // Connections closed at max_connections for holding a place without a request.
    void ConnectionsEvicted(size_t count)
    {
        evictedConnections_.fetch_add(static_cast<int64_t>(count), std::memory_order_relaxed);
    }
    void WorkerBusy() { busyWorkers_.fetch_add(1, std::memory_order_relaxed); }
    void WorkerIdle() { busyWorkers_.fetch_sub(1, std::memory_order_relaxed); }

    // The whole registry in the Prometheus text format; gauges are values
    // known only to the caller (worker pool size, ODBC pool size), appended.
    std::string Text(const std::vector<std::pair<std::string, double>> &gauges = {}) const;

private:
    // A count that many threads add to at once: each thread adds to a cell
    // of its own cache line, and a reading sums the cells.
    class SpreadCount {
    public:
        void Add(uint64_t n = 1);
        uint64_t load() const;

    private:
        struct alignas(64) Cell {
            std::atomic<uint64_t> value{0};
        };
        std::array<Cell, 16> cells_;
    };
    struct Pair {
        SpreadCount runs;
        SpreadCount failures;
    };
    Pair &Named(std::map<std::string, std::unique_ptr<Pair>, std::less<>> &table,
                std::string_view name);

    const uint64_t serial_; // tells registries apart in the threads' kept counters
    std::array<SpreadCount, 6> requestsByClass_; // 1xx..5xx, other
    LatencyHistogram requestSeconds_;
    LatencyHistogram pageSeconds_;
    mutable std::mutex namedMutex_;
    std::map<std::string, std::unique_ptr<Pair>, std::less<>> tags_;
    std::map<std::string, std::unique_ptr<Pair>, std::less<>> backends_;
    std::atomic<int64_t> openConnections_{0};
    std::atomic<int64_t> evictedConnections_{0};
    std::atomic<int64_t> busyWorkers_{0};
};

// Whether a database service's status is a failure: not the answers that
// are part of ordinary use (a buffer too small, no record before or after).
inline bool IsDatabaseFailure(uint32_t status)
{
    return status != 0 && status != QelStatusBufferTooSmall && status != QelStatusBeginOfFile &&
           status != QelStatusEndOfFile;
}

// Times a page's processing into a registry.
class PageTimer {
public:
    explicit PageTimer(Metrics &metrics)
        : metrics_(metrics), start_(std::chrono::steady_clock::now())
    {}
    ~PageTimer()
    {
        metrics_.PageProcessed(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    Metrics &metrics_;
    std::chrono::steady_clock::time_point start_;
};

// The name a tag was registered under (name as written in a page, any
// case), so that counters do not split by spelling; "" when none matches.
std::string RegisteredTagName(const Site &site, std::string_view written);

} // namespace qelhost

#endif
