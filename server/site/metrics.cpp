// metrics.cpp: the counters and their Prometheus text.
#include "server/site/metrics.h"

#include <cmath>
#include <cstdio>

#include "server/common/text_utilities.h"
#include "server/site/site.h"

namespace qelhost {

namespace {

// Counts requests, latencies, tag runs and database calls with relaxed atomic adds, and renders
// them as Prometheus text on demand. Each thread gets a number once, which picks its cell in the
// spread counters and histograms, so writers seldom share a cache line and readers sum the cells.
// Tags and backends are found by name through Named, which takes the mutex when the thread's own
// small cache misses. Reading goes on while threads still add, so the text is not a snapshot of a
// single moment.
std::string Number(double value)
{
    char text[64];
    // Nine significant digits without trailing zeros: the bound 10.0 prints as 10, and 0.0025
    // stays 0.0025.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A label value with \, " and line feeds escaped.
std::string LabelValue(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        // The raw line feed must not reach the output, since the text format ends a sample at it.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Called once for each metric name, before its samples, as the text format wants; help is written
// without escaping.
void Head(std::string *out, const std::string &name, const char *type, const char *help)
{
    *out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

size_t MetricsCellOfThread(size_t cells)
{
    // Numbers the process's threads (truly per process: a thread serves
    // every site), spreading them over any registry's cells.
    static std::atomic<size_t> threads{0};
    // Drawn at a thread's first call and kept for its life. With 16 cells, threads 0 and 16 share
    // cell 0, which is why the cells are still atomics.
    thread_local const size_t mine = threads.fetch_add(1, std::memory_order_relaxed);
    return mine % cells;
}

void LatencyHistogram::Observe(double seconds)
{
    size_t bucket = 0;
    // Bounds are inclusive, matching the le label: 0.005 lands in bucket 2 and 0.03 in bucket 5
    // (up to 0.05). Anything above 10 runs off the end into the extra last bucket.
    while (bucket < kBounds.size() && seconds > kBounds[bucket])
        ++bucket;
    Cell &cell = cells_[MetricsCellOfThread(cells_.size())];
    cell.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    cell.count.fetch_add(1, std::memory_order_relaxed);
    // The sum is held in whole microseconds so that an integer add suffices: 0.0015 s adds 1500. A
    // negative time adds 0, as the unsigned sum would otherwise wrap.
    cell.sumMicros.fetch_add(uint64_t(std::llround(std::max(seconds, 0.0) * 1e6)),
                             std::memory_order_relaxed);
}

uint64_t LatencyHistogram::Count() const
{
    uint64_t sum = 0;
    for (const Cell &cell : cells_)
        sum += cell.count.load(std::memory_order_relaxed);
    return sum;
}

void LatencyHistogram::Write(const std::string &name, std::string *out) const
{
    std::array<uint64_t, kBounds.size() + 1> buckets{};
    uint64_t sumMicros = 0;
    for (const Cell &cell : cells_) {
        for (size_t i = 0; i < buckets.size(); ++i)
            buckets[i] += cell.buckets[i].load(std::memory_order_relaxed);
        sumMicros += cell.sumMicros.load(std::memory_order_relaxed);
    }
    // Cells hold separate buckets, while the format wants running totals: observations of 0.003
    // and 0.03 give 1 at le 0.005 and 2 from le 0.05 on. The final total also serves as _count, so
    // it agrees with the +Inf line even if another thread adds during the reading.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
        cumulative += buckets[i];
        *out += name + "_bucket{le=\"" + Number(kBounds[i]) + "\"} " + std::to_string(cumulative) +
                "\n";
    }
    cumulative += buckets[kBounds.size()];
    *out += name + "_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + "\n";
    *out += name + "_sum " + Number(double(sumMicros) / 1e6) + "\n";
    *out += name + "_count " + std::to_string(cumulative) + "\n";
}

Metrics::Metrics()
    : serial_([] {
          static std::atomic<uint64_t> made{0};
          // Serials start at 1, so the zeroed slots of a thread's cache match no registry.
          return made.fetch_add(1, std::memory_order_relaxed) + 1;
      }())
{}

void Metrics::RequestEnded(int status, double seconds)
{
    // 404 gives 4 - 1 = 3, the 4xx place; a status outside 100 to 599 goes to place 5. Text's
    // kClasses relies on this order.
    size_t index = status >= 100 && status < 600 ? size_t(status / 100 - 1) : 5;
    requestsByClass_[index].Add();
    requestSeconds_.Observe(seconds);
}

void Metrics::SpreadCount::Add(uint64_t n)
{
    cells_[MetricsCellOfThread(cells_.size())].value.fetch_add(n, std::memory_order_relaxed);
}

uint64_t Metrics::SpreadCount::load() const
{
    uint64_t sum = 0;
    for (const Cell &cell : cells_)
        sum += cell.value.load(std::memory_order_relaxed);
    return sum;
}

Metrics::Pair &Metrics::Named(std::map<std::string, std::unique_ptr<Pair>, std::less<>> &table,
                              std::string_view name)
{
    // Every database call counts here, from every worker at once: each thread
    // keeps the few counters it used last, so a count takes no lock. Counters
    // are never removed, so a kept address stays good while its registry
    // lives; the registry's serial, never reused, keeps a later registry at
    // the same address from finding a gone one's counters.
    struct Kept {
        uint64_t registry;
        const void *table;
        std::string name;
        Pair *pair;
    };
    // The eight slots serve every registry and both tables the thread uses, so a match needs
    // serial, table address and name together; a tag and a backend of the same name stay apart.
    thread_local std::array<Kept, 8> kept{};
    thread_local size_t next = 0;
    for (const Kept &entry : kept)
        if (entry.pair && entry.registry == serial_ && entry.table == &table && entry.name == name)
            return *entry.pair;
    Pair *pair;
    {
        // Search and insertion share one lock, so two threads naming a new counter at once get the
        // same Pair. The Pair lives on the heap behind its unique_ptr, so its address holds after
        // the lock is released and as the map grows.
        std::lock_guard<std::mutex> guard(namedMutex_);
        auto found = table.find(name);
        pair = found != table.end()
                   ? found->second.get()
                   : table.emplace(std::string(name), std::make_unique<Pair>()).first->second.get();
    }
    kept[next] = Kept{serial_, &table, std::string(name), pair};
    // Slots are refilled in turn, whatever their last use: a ninth name takes the place of the
    // first, which then costs one locked search to bring back.
    next = (next + 1) % kept.size();
    return *pair;
}

void Metrics::TagRan(const std::string &tag, bool failed)
{
    Pair &pair = Named(tags_, tag);
    pair.runs.Add();
    if (failed)
        pair.failures.Add();
}

void Metrics::DatabaseCalls(const char *backend, uint64_t runs, uint64_t failures)
{
    Pair &pair = Named(backends_, backend);
    pair.runs.Add(runs);
    // Named has already made the pair, so a backend without failures still shows a failures line
    // of 0.
    if (failures)
        pair.failures.Add(failures);
}

std::string Metrics::Text(const std::vector<std::pair<std::string, double>> &gauges) const
{
    std::string out;
    Head(&out, "qel_http_requests_total", "counter", "HTTP requests answered, by status class.");
    static const char *const kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx", "other"};
    for (size_t i = 0; i < requestsByClass_.size(); ++i)
        out += std::string("qel_http_requests_total{class=\"") + kClasses[i] + "\"} " +
               std::to_string(requestsByClass_[i].load()) + "\n";
    Head(&out, "qel_http_request_duration_seconds", "histogram",
         "Time from a request read to its answer written.");
    requestSeconds_.Write("qel_http_request_duration_seconds", &out);
    Head(&out, "qel_page_processing_seconds", "histogram",
         "Time to run a page through the tag processor.");
    pageSeconds_.Write("qel_page_processing_seconds", &out);
    {
        // Named may insert from another thread, so the maps are walked under its mutex. One hold
        // covers all four loops, which makes the runs and failures lists carry the same names.
        std::lock_guard<std::mutex> guard(namedMutex_);
        Head(&out, "qel_tag_runs_total", "counter", "Runs of module tags, by tag.");
        for (const auto &[name, pair] : tags_)
            out += "qel_tag_runs_total{tag=\"" + LabelValue(name) + "\"} " +
                   std::to_string(pair->runs.load()) + "\n";
        Head(&out, "qel_tag_failures_total", "counter",
             "Module tags that answered a failure, by tag.");
        for (const auto &[name, pair] : tags_)
            out += "qel_tag_failures_total{tag=\"" + LabelValue(name) + "\"} " +
                   std::to_string(pair->failures.load()) + "\n";
        Head(&out, "qel_database_calls_total", "counter", "Database service calls, by backend.");
        for (const auto &[name, pair] : backends_)
            out += "qel_database_calls_total{backend=\"" + LabelValue(name) + "\"} " +
                   std::to_string(pair->runs.load()) + "\n";
        Head(&out, "qel_database_failures_total", "counter",
             "Database service calls that failed, by backend.");
        for (const auto &[name, pair] : backends_)
            out += "qel_database_failures_total{backend=\"" + LabelValue(name) + "\"} " +
                   std::to_string(pair->failures.load()) + "\n";
    }
    Head(&out, "qel_http_open_connections", "gauge", "Client connections open now.");
    out += "qel_http_open_connections " + std::to_string(openConnections_.load()) + "\n";
    Head(&out, "qel_http_connections_evicted_total", "counter",
         "Connections closed at max_connections for holding a place without a request.");
    out +=
        "qel_http_connections_evicted_total " + std::to_string(evictedConnections_.load()) + "\n";
    Head(&out, "qel_http_workers_busy", "gauge",
         "Pages running now, on an event loop's thread or a worker (of qel_http_workers places).");
    out += "qel_http_workers_busy " + std::to_string(busyWorkers_.load()) + "\n";
    // The caller's names go out unescaped and so must be valid metric names; each gets its own
    // head, with a general help text unless it is one of the two known here.
    for (const auto &[name, value] : gauges) {
        Head(&out, name, "gauge",
             name == "qel_http_workers"            ? "Worker threads of the server."
             : name == "qel_odbc_pool_connections" ? "Idle pooled ODBC connections."
                                                   : "A gauge.");
        out += name + " " + Number(value) + "\n";
    }
    return out;
}

std::string RegisteredTagName(const Site &site, std::string_view written)
{
    // Tags are tried in their registered order and the first match wins, returned in its
    // registered spelling for use as a counter name.
    for (const RegisteredTag &tag : site.Registration().tags)
        if (EqualsIgnoreCase(tag.name, written))
            return tag.name;
    return {};
}

} // namespace qelhost
