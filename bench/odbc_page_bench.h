// odbc_page_bench.h: what the ODBC benches share: one tag call's page made
// through the database dispatcher as the module makes it (the result list's
// count and 20 records with every field read), the host's export and import
// of the customers, the script a server's own client runs for the same
// pages, the median of runs, and the lines that set the host beside that
// client.
#ifndef QEL_BENCH_ODBC_PAGE_BENCH_H
#define QEL_BENCH_ODBC_PAGE_BENCH_H

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/qel.h"
#include "server/boundary/database_service.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_data_sources.h"

namespace qelbench {

using Clock = std::chrono::steady_clock;
constexpr int kPageSize = 20;

// The data sources of the bench's one site, with the default options.
inline const std::shared_ptr<qelhost::OdbcDataSources> &BenchDataSources()
{
    static const auto sources = qelhost::OdbcDataSources::Make(qelhost::OdbcOptions());
    return sources;
}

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
// it: start (a pooled connection), open, search, count, move to the page,
// read its records' fields as text, stop.
inline double HostPage(const std::string &connection, int32_t skip)
{
    auto start = Clock::now();
    qelhost::DatabaseService service(nullptr, BenchDataSources());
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

// The calls of page 1, then those of the page after `offset` records, each
// a tag call's page.
inline void HostPages(const std::string &connection, int offset, int repeats,
                      std::vector<double> *first, std::vector<double> *far)
{
    for (int i = 0; i < repeats; ++i)
        first->push_back(HostPage(connection, 0));
    for (int i = 0; i < repeats; ++i)
        far->push_back(HostPage(connection, offset));
}

// The same pages in the client's script: each page the count and one
// SELECT, repeats of page 1, then repeats of the far page, whose SELECT ends
// in farPaging (the dialect's OFFSET and LIMIT).
inline std::string PageScript(int repeats, const std::string &farPaging)
{
    const std::string page = "SELECT COUNT(*) FROM customers;\nSELECT id, name, city, balance, "
                             "joined, active FROM customers ORDER BY id ";
    std::string script;
    for (int i = 0; i < repeats; ++i)
        script += page + "LIMIT 20;\n";
    for (int i = 0; i < repeats; ++i)
        script += page + farPaging + ";\n";
    return script;
}

// The client's times of PageScript, a page the sum of its two statements.
inline void SplitPageTimes(const std::vector<double> &times, int repeats,
                           std::vector<double> *first, std::vector<double> *far)
{
    for (size_t i = 0; i + 1 < times.size(); i += 2)
        (i < size_t(2 * repeats) ? first : far)->push_back(times[i] + times[i + 1]);
}

// One transfer through the host's backend, in milliseconds: opens table,
// runs transfer on it (which sets *count), closes it; ends the bench when
// it fails or moves other than rows records.
inline double HostTransfer(
    const std::string &connection, const char *what, const char *table, uint32_t mode,
    const char *id, int rows,
    const std::function<uint32_t(qelhost::DatabaseBackend &, uint32_t, uint32_t *)> &transfer)
{
    std::string error;
    auto backend = BenchDataSources()->Connect(connection, &error);
    uint32_t handle = 0, count = 0;
    auto start = Clock::now();
    bool done = false;
    if (backend)
        done = backend->OpenDatabase(table, mode, id, &handle) == 0 &&
               transfer(*backend, handle, &count) == 0;
    if (!done || count != uint32_t(rows)) {
        std::fprintf(stderr, "the %s failed: %s\n", what,
                     backend ? backend->ErrorText(handle).c_str() : error.c_str());
        std::exit(1);
    }
    const double ms = Ms(Clock::now() - start);
    backend->CloseDatabase(handle);
    return ms;
}

// One export of the customers to file (all rows of them).
inline double HostExport(const std::string &connection, const std::string &file, int rows)
{
    return HostTransfer(connection, "export", "customers", QelAccessShared, "id", rows,
                        [&](qelhost::DatabaseBackend &backend, uint32_t handle, uint32_t *count) {
                            return backend.ExportRecords(handle, file, "", count);
                        });
}

// One import of file (rows records) into the new table "imported".
inline double HostImport(const std::string &connection, const std::string &file, int rows)
{
    return HostTransfer(connection, "import", "imported", QelAccessExclusive, "", rows,
                        [&](qelhost::DatabaseBackend &backend, uint32_t handle, uint32_t *count) {
                            return backend.ImportRecords(handle, file, count);
                        });
}

// The CSV file the imports read: rows people, their columns those of the
// customers but the ID.
inline void WriteImportFile(const std::string &file, int rows)
{
    std::ofstream csv(file);
    csv << "name,city,balance,joined,active\n";
    for (int i = 1; i <= rows; ++i)
        csv << "Person " << i << ",Town " << i % 300 << "," << (i % 5000) << "."
            << (i % 100 < 10 ? "0" : "") << i % 100 << ",2020-01-" << (i % 28 < 9 ? "0" : "")
            << i % 28 + 1 << "," << (i % 2) << "\n";
}

// A shell command's exit status, -1 when it did not exit.
inline int Shell(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a server's own client on a script: writes it to a temporary file,
// runs "command FILE" with the output in a second one and hands each line
// of that output to onLine.
inline void RunClientScript(const std::string &command, const std::string &script,
                            const std::function<void(const std::string &)> &onLine)
{
    const std::string file = "/tmp/qel-bench-client-" + std::to_string(getpid()) + ".sql";
    std::ofstream(file) << script;
    const std::string out = file + ".out";
    Shell(command + " " + file + " > " + out + " 2>&1");
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
        onLine(line);
    std::remove(file.c_str());
    std::remove(out.c_str());
}

// The times of each task, the host's or the client's.
struct TaskTimes {
    std::vector<double> first;   // page 1
    std::vector<double> far;     // the far page
    std::vector<double> imports; // the CSV file into a new table
    std::vector<double> exports; // the whole table to a file
};

// One task's line: the host's median beside the client's, and their ratio.
inline void Report(const std::string &task, double host, const char *clientName, double client)
{
    std::printf("%-28s host %9.2f ms   %s %9.2f ms   ratio %6.2f\n", task.c_str(), host, clientName,
                client, client > 0 ? host / client : 0.0);
}

// The lines of the four tasks.
inline void ReportTasks(const TaskTimes &host, const char *clientName, const TaskTimes &client,
                        int farOffset, int imported, int rows)
{
    Report("page 1 (count + 20 rows)", Median(host.first), clientName, Median(client.first));
    Report("page " + std::to_string(farOffset / kPageSize + 1) + " (OFFSET)", Median(host.far),
           clientName, Median(client.far));
    Report("import of " + std::to_string(imported) + " rows", Median(host.imports), clientName,
           Median(client.imports));
    Report("export of " + std::to_string(rows) + " rows", Median(host.exports), clientName,
           Median(client.exports));
}

} // namespace qelbench

#endif
