// ODBC on PostgreSQL: pages, import and export through the host's database
// services against the same work in psql, on a server this program starts
// (tests/odbc/pg_server.sh) with a table of 200,000 customers.
//
//   host_odbc_postgres_bench [rows]
//
// QEL_BENCH_PROFILE_PAGES=N runs only N calls of each page (for a profiler);
// QEL_BENCH_DETAIL=1 prints the parts of each page call.
//
// Printed per task: the host's median, psql's median (\timing; \copy for the
// transfers) and their ratio. A page is the count of the selection and its
// 20 records with every field read, as the result list does, through the
// database dispatcher as a tag call makes them; psql runs the count and the
// SELECT ... OFFSET ... LIMIT 20 of the same order.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/odbc_page_bench.h"
#include "server/boundary/database_service.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "tests/odbc/odbc_test_support.h"

namespace {

using namespace qelbench;

constexpr int kRepeats = 5;

std::string g_port;
std::string g_psql;

int Shell(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a psql script; the times of its \timing lines, in milliseconds.
std::vector<double> Psql(const std::string &script)
{
    const std::string file = "/tmp/qel-bench-psql-" + std::to_string(getpid()) + ".sql";
    std::ofstream(file) << "\\timing on\n" << script;
    const std::string out = file + ".out";
    Shell("PGPASSWORD='" + std::string(qeltest::kPostgresPassword) + "' " + g_psql +
          " -X -q -h 127.0.0.1 -p " + g_port + " -U qeladmin -d postgres -v ON_ERROR_STOP=1 -f " +
          file + " > " + out + " 2>&1");
    std::ifstream in(out);
    std::string line;
    std::vector<double> times;
    const std::regex time("^Time: ([0-9.]+) ms");
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, time))
            times.push_back(std::stod(match[1]));
        else if (line.find("ERROR") != std::string::npos)
            std::fprintf(stderr, "psql: %s\n", line.c_str());
    std::remove(file.c_str());
    std::remove(out.c_str());
    return times;
}

void Report(const char *task, double host, double client)
{
    qelbench::Report(task, host, "psql", client);
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const int imported = std::max(1000, rows / 4);
    const std::string state = QEL_PG_STATE;
    if (Shell("sh '" QEL_PG_SCRIPT "' start '" + state + "'") != 0) {
        std::fprintf(stderr, "the PostgreSQL server could not be started\n");
        return 1;
    }
    {
        std::ifstream in(state);
        in >> g_port;
    }
    const std::string bin = []() {
        FILE *p = popen("ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1", "r");
        char buffer[256] = {0};
        if (p && fgets(buffer, sizeof buffer, p))
            buffer[strcspn(buffer, "\n")] = 0;
        if (p)
            pclose(p);
        return std::string(buffer);
    }();
    g_psql = bin + "/psql";
    qeltest::OdbcConfiguration::Get(); // the ODBC files, with the server's port
    // The data sources of one site, with the default options.
    const auto sources = qelhost::OdbcDataSources::Make(qelhost::OdbcOptions());
    const std::string connection = qeltest::OdbcConfiguration::Get().PostgresConnection();

    std::ostringstream make;
    make
        << "CREATE TABLE customers (id serial PRIMARY KEY, name varchar(40), city text, balance numeric(12,2), "
           "joined date, active boolean);\n"
        << "INSERT INTO customers (name, city, balance, joined, active) SELECT 'Customer ' || i, "
           "'City ' || (i % 500), (i % 100000) / 100.0, DATE '2000-01-01' + (i % 9000), i % 3 = 0 "
           "FROM generate_series(1, "
        << rows << ") AS i;\nANALYZE customers;\n";
    Psql(make.str());
    const int pageOffset = std::min(rows - kPageSize, (5000 - 1) * kPageSize);

    // Pages: the host's tag call against psql's count and page query.
    HostPage(sources, connection, 0); // the pool's connection, and the server's caches
    if (const char *loops = getenv("QEL_BENCH_PROFILE_PAGES")) {
        // Only page calls, for a profiler: N of page 1, then N of the far page.
        const int n = std::max(1, std::atoi(loops));
        double one = 0, other = 0;
        for (int i = 0; i < n; ++i)
            one += HostPage(sources, connection, 0);
        for (int i = 0; i < n; ++i)
            other += HostPage(sources, connection, pageOffset);
        std::printf("page 1 %.2f ms, far page %.2f ms (mean of %d)\n", one / n, other / n, n);
        Shell("sh '" QEL_PG_SCRIPT "' stop '" + state + "'");
        return 0;
    }
    std::vector<double> first, far;
    for (int i = 0; i < kRepeats; ++i)
        first.push_back(HostPage(sources, connection, 0));
    for (int i = 0; i < kRepeats; ++i)
        far.push_back(HostPage(sources, connection, pageOffset));
    std::ostringstream pages;
    for (int i = 0; i < kRepeats; ++i)
        pages
            << "SELECT COUNT(*) FROM customers;\nSELECT id, name, city, balance, joined, active FROM customers "
               "ORDER BY id LIMIT 20;\n";
    for (int i = 0; i < kRepeats; ++i)
        pages
            << "SELECT COUNT(*) FROM customers;\nSELECT id, name, city, balance, joined, active FROM customers "
               "ORDER BY id OFFSET "
            << pageOffset << " LIMIT 20;\n";
    std::vector<double> times = Psql(pages.str());
    std::vector<double> psqlFirst, psqlFar;
    for (size_t i = 0; i + 1 < times.size(); i += 2)
        (i < size_t(2 * kRepeats) ? psqlFirst : psqlFar).push_back(times[i] + times[i + 1]);

    // Export of the whole table and import of a CSV into a new table.
    const std::string folder = "/tmp/qel-bench-" + std::to_string(getpid());
    Shell("mkdir -p " + folder + " && chmod 777 " + folder);
    std::vector<double> hostExport, hostImport, psqlExport, psqlImport;
    for (int i = 0; i < kRepeats; ++i) {
        std::string error;
        auto backend = sources->Connect(connection, &error);
        uint32_t handle = 0, count = 0;
        auto start = Clock::now();
        bool exported = false;
        if (backend)
            exported = backend->OpenDatabase("customers", QelAccessShared, "id", &handle) == 0 &&
                       backend->ExportRecords(handle, folder + "/all.csv", "", &count) == 0;
        if (!exported) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        hostExport.push_back(Ms(Clock::now() - start));
        backend->CloseDatabase(handle);
    }
    {
        std::ofstream csv(folder + "/in.csv");
        csv << "name,city,balance,joined,active\n";
        for (int i = 1; i <= imported; ++i)
            csv << "Person " << i << ",Town " << i % 300 << "," << (i % 5000) << "."
                << (i % 100 < 10 ? "0" : "") << i % 100 << ",2020-01-" << (i % 28 < 9 ? "0" : "")
                << i % 28 + 1 << "," << (i % 2) << "\n";
    }
    std::ostringstream transfers;
    for (int i = 0; i < kRepeats; ++i) {
        std::string error;
        Psql("DROP TABLE IF EXISTS imported;\n");
        auto backend = sources->Connect(connection, &error);
        uint32_t handle = 0, count = 0;
        auto start = Clock::now();
        bool done = false;
        if (backend)
            done = backend->OpenDatabase("imported", QelAccessExclusive, "", &handle) == 0 &&
                   backend->ImportRecords(handle, folder + "/in.csv", &count) == 0;
        if (!done || count != uint32_t(imported)) {
            std::fprintf(stderr, "the import failed: %s\n",
                         backend ? backend->ErrorText(handle).c_str() : error.c_str());
            return 1;
        }
        hostImport.push_back(Ms(Clock::now() - start));
        backend->CloseDatabase(handle);
        transfers << "\\copy (SELECT * FROM customers ORDER BY id) TO '" << folder
                  << "/psql.csv' WITH (FORMAT csv, HEADER)\n";
    }
    for (double t : Psql(transfers.str()))
        psqlExport.push_back(t);
    // \copy into the same table as the host made (its columns typed, a
    // counter): emptied before each run.
    std::ostringstream copies;
    for (int i = 0; i < kRepeats; ++i)
        copies << "TRUNCATE imported;\n\\copy imported (name, city, balance, joined, active) FROM '"
               << folder << "/in.csv' WITH (FORMAT csv, HEADER)\n";
    times = Psql(copies.str());
    for (size_t i = 1; i < times.size(); i += 2)
        psqlImport.push_back(times[i]);

    std::printf("PostgreSQL through psqlODBC, %d rows (median of %d):\n", rows, kRepeats);
    Report("page 1 (count + 20 rows)", Median(first), Median(psqlFirst));
    Report(("page " + std::to_string(pageOffset / kPageSize + 1) + " (OFFSET)").c_str(),
           Median(far), Median(psqlFar));
    Report(("import of " + std::to_string(imported) + " rows").c_str(), Median(hostImport),
           Median(psqlImport));
    Report(("export of " + std::to_string(rows) + " rows").c_str(), Median(hostExport),
           Median(psqlExport));
    Shell("rm -rf " + folder);
    Shell("sh '" QEL_PG_SCRIPT "' stop '" + state + "'");
    return 0;
}
