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
#include "server/engine/odbc/odbc_backend.h"
#include "tests/odbc/odbc_test_support.h"

namespace {

using namespace qelbench;

constexpr int kRepeats = 5;

std::string g_port;
std::string g_psql;

// Runs a psql script; the times of its \timing lines, in milliseconds.
std::vector<double> Psql(const std::string &script)
{
    std::vector<double> times;
    const std::regex time("^Time: ([0-9.]+) ms");
    RunClientScript("PGPASSWORD='" + std::string(qeltest::kPostgresPassword) + "' " + g_psql +
                        " -X -q -h 127.0.0.1 -p " + g_port +
                        " -U qeladmin -d postgres -v ON_ERROR_STOP=1 -f",
                    "\\timing on\n" + script, [&](const std::string &line) {
                        std::smatch match;
                        if (std::regex_search(line, match, time))
                            times.push_back(std::stod(match[1]));
                        else if (line.find("ERROR") != std::string::npos)
                            std::fprintf(stderr, "psql: %s\n", line.c_str());
                    });
    return times;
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
    HostPage(connection, 0); // the pool's connection, and the server's caches
    if (const char *loops = getenv("QEL_BENCH_PROFILE_PAGES")) {
        // Only page calls, for a profiler: N of page 1, then N of the far page.
        const int n = std::max(1, std::atoi(loops));
        double one = 0, other = 0;
        for (int i = 0; i < n; ++i)
            one += HostPage(connection, 0);
        for (int i = 0; i < n; ++i)
            other += HostPage(connection, pageOffset);
        std::printf("page 1 %.2f ms, far page %.2f ms (mean of %d)\n", one / n, other / n, n);
        Shell("sh '" QEL_PG_SCRIPT "' stop '" + state + "'");
        return 0;
    }
    TaskTimes host, client;
    HostPages(connection, pageOffset, kRepeats, &host.first, &host.far);
    SplitPageTimes(Psql(PageScript(kRepeats, "OFFSET " + std::to_string(pageOffset) + " LIMIT 20")),
                   kRepeats, &client.first, &client.far);

    // Export of the whole table and import of a CSV into a new table.
    const std::string folder = "/tmp/qel-bench-" + std::to_string(getpid());
    Shell("mkdir -p " + folder + " && chmod 777 " + folder);
    for (int i = 0; i < kRepeats; ++i)
        host.exports.push_back(HostExport(connection, folder + "/all.csv", rows));
    WriteImportFile(folder + "/in.csv", imported);
    std::ostringstream transfers;
    for (int i = 0; i < kRepeats; ++i) {
        Psql("DROP TABLE IF EXISTS imported;\n");
        host.imports.push_back(HostImport(connection, folder + "/in.csv", imported));
        transfers << "\\copy (SELECT * FROM customers ORDER BY id) TO '" << folder
                  << "/psql.csv' WITH (FORMAT csv, HEADER)\n";
    }
    client.exports = Psql(transfers.str());
    // \copy into the same table as the host made (its columns typed, a
    // counter): emptied before each run.
    std::ostringstream copies;
    for (int i = 0; i < kRepeats; ++i)
        copies << "TRUNCATE imported;\n\\copy imported (name, city, balance, joined, active) FROM '"
               << folder << "/in.csv' WITH (FORMAT csv, HEADER)\n";
    const std::vector<double> times = Psql(copies.str());
    for (size_t i = 1; i < times.size(); i += 2)
        client.imports.push_back(times[i]);

    std::printf("PostgreSQL through psqlODBC, %d rows (median of %d):\n", rows, kRepeats);
    ReportTasks(host, "psql", client, pageOffset, imported, rows);
    Shell("rm -rf " + folder);
    Shell("sh '" QEL_PG_SCRIPT "' stop '" + state + "'");
    return 0;
}
