// odbc_page_bench.h: what the ODBC benches share: one tag call's page made
// through the database dispatcher as the module makes it (the result list's
// count and 20 records with every field read), the median of runs, and the
// line that sets the host beside a server's own client.
#ifndef QEL_BENCH_ODBC_PAGE_BENCH_H
#define QEL_BENCH_ODBC_PAGE_BENCH_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel/qel.h"
#include "server/boundary/database_service.h"

namespace qelbench {

using Clock = std::chrono::steady_clock;
constexpr int kPageSize = 20;

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline QelArg A(const void *p)
{
    return reinterpret_cast<QelArg>(p);
}

// A service of the dispatcher taking a handle and one text (a2, a3).
inline uint32_t WithText(qelhost::DatabaseService &service, uint32_t code, uint32_t handle,
                         const std::string &text)
{
    uint32_t size = uint32_t(text.size() + 1);
    return service.Dispatch(code, A(&handle), A(text.c_str()), A(&size), 0, 0, 0);
}

// One tag call's page, through the database dispatcher as the module calls
// it: start (a connection of the sources' pool), open, search, count, move
// to the page, read its records' fields as text, stop.
inline double HostPage(const std::shared_ptr<qelhost::DataSourceBackends> &sources,
                       const std::string &connection, int32_t skip)
{
    auto start = Clock::now();
    qelhost::DatabaseService service(nullptr, sources);
    uint32_t size = uint32_t(connection.size() + 1);
    bool started =
        service.Dispatch(QelDbStartSystem, 0, A(connection.c_str()), A(&size), 0, 0, 0) == 0;
    uint32_t handle = 0, count = 0, mode = QelAccessShared;
    auto t0 = Clock::now();
    const std::string table = "customers", id = "id";
    uint32_t tableSize = uint32_t(table.size() + 1), idSize = uint32_t(id.size() + 1);
    bool opened =
        started && service.Dispatch(QelDbOpenDatabase, A(&handle), A(table.c_str()), A(&tableSize),
                                    A(id.c_str()), A(&idSize), A(&mode)) == 0;
    auto t1 = Clock::now();
    bool counted =
        opened && WithText(service, QelDbSearch, handle, "ORDER BY id") == 0 &&
        service.Dispatch(QelDbCountSearchResults, A(&handle), 0, 0, 0, 0, A(&count)) == 0;
    auto t2 = Clock::now();
    if (getenv("QEL_BENCH_DETAIL"))
        std::fprintf(stderr, "connect %.2f open %.2f count %.2f\n", Ms(t0 - start), Ms(t1 - t0),
                     Ms(t2 - t1));
    uint32_t jump = uint32_t(skip);
    if (!opened || !counted ||
        service.Dispatch(QelDbMoveToFirstRecord, A(&handle), 0, 0, 0, 0, 0) != 0 ||
        (skip > 0 && service.Dispatch(QelDbJumpRecords, A(&handle), 0, 0, 0, 0, A(&jump)) != 0)) {
        std::fprintf(stderr, "the page could not be read: %s\n", service.LastErrorText().c_str());
        std::exit(1);
    }
    auto t3 = Clock::now();
    const char *fields[] = {"id", "name", "city", "balance", "joined", "active"};
    char buffer[256];
    for (int row = 0; row < kPageSize; ++row) {
        for (const char *field : fields) {
            uint32_t fieldSize = uint32_t(std::strlen(field) + 1), capacity = sizeof buffer;
            uint32_t form = QelValueText;
            service.Dispatch(QelDbGetFieldValue, A(&handle), A(field), A(&fieldSize), A(buffer),
                             A(&capacity), A(&form));
        }
        if (row + 1 < kPageSize &&
            service.Dispatch(QelDbMoveToNextRecord, A(&handle), 0, 0, 0, 0, 0) != 0)
            break;
    }
    auto t4 = Clock::now();
    service.Dispatch(QelDbCloseDatabase, A(&handle), 0, 0, 0, 0, 0);
    service.Dispatch(QelDbStopSystem, 0, 0, 0, 0, 0, 0);
    if (getenv("QEL_BENCH_DETAIL"))
        std::fprintf(stderr, "move %.2f rows %.2f close %.2f\n", Ms(t3 - t2), Ms(t4 - t3),
                     Ms(Clock::now() - t4));
    return Ms(Clock::now() - start);
}

// One task's line: the host's median beside the client's, and their ratio.
inline void Report(const char *task, double host, const char *clientName, double client)
{
    std::printf("%-28s host %9.2f ms   %s %9.2f ms   ratio %6.2f\n", task, host, clientName, client,
                client > 0 ? host / client : 0.0);
}

} // namespace qelbench

#endif
