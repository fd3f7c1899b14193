// ODBC on MariaDB: pages, import and export through the host's database
// services against the same work in the mariadb client, on a server this
// program starts (tests/odbc/maria_server.sh) with a table of 200,000
// customers in a utf8mb4 database.
//
//   host_odbc_mariadb_bench [rows]
//
// QEL_BENCH_DETAIL=1 prints the parts of each page call.
//
// Printed per task: the host's median, the client's median and their ratio.
// A page is the count of the selection and its 20 records with every field
// read, as the result list does, through the database dispatcher as a tag
// call makes them; the client runs the count and the SELECT ... LIMIT 20
// OFFSET ... of the same order in one session (the times it prints). The
// export is timed against `mariadb -B` writing the table to a file (the
// whole run), the import against LOAD DATA LOCAL INFILE.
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

std::string g_client; // the mariadb command line, to the server's socket

int Shell(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a script in one client session; the times it prints for each
// statement ("(0.012 sec)"), in milliseconds.
std::vector<double> Client(const std::string &script, const std::string &options = "")
{
    const std::string file = "/tmp/qel-bench-maria-" + std::to_string(getpid()) + ".sql";
    std::ofstream(file) << script;
    const std::string out = file + ".out";
    Shell(g_client + " -vvv " + options + " < " + file + " > " + out + " 2>&1");
    std::ifstream in(out);
    std::string line;
    std::vector<double> times;
    const std::regex time("\\((?:([0-9]+) min )?([0-9.]+) sec\\)");
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, time))
            times.push_back((match[1].matched ? std::stod(match[1]) * 60000 : 0) +
                            std::stod(match[2]) * 1000);
        else if (line.rfind("ERROR", 0) == 0)
            std::fprintf(stderr, "mariadb: %s\n", line.c_str());
    std::remove(file.c_str());
    std::remove(out.c_str());
    return times;
}

void Report(const char *task, double host, double client)
{
    qelbench::Report(task, host, "mariadb", client);
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const int imported = std::max(1000, rows / 4);
    const std::string state = QEL_MARIA_STATE;
    if (Shell("sh '" QEL_MARIA_SCRIPT "' start '" + state + "'") != 0) {
        std::fprintf(stderr, "the MariaDB server could not be started\n");
        return 1;
    }
    std::string port, serverFolder;
    {
        std::ifstream in(state);
        in >> port >> serverFolder;
    }
    g_client = "mariadb --no-defaults --socket='" + serverFolder + "/server.sock' -uqeladmin -p'" +
               std::string(qeltest::kPostgresPassword) + "' qel";
    qeltest::OdbcConfiguration::Get(); // the ODBC files, with the server's port
    // The data sources of one site, with the default options.
    const auto sources = qelhost::OdbcDataSources::Make(qelhost::OdbcOptions());
    const std::string connection = qeltest::OdbcConfiguration::Get().MariaDbConnection();

    std::ostringstream make;
    make << "SET SESSION max_recursive_iterations = " << rows + 1 << ";\n"
         << "CREATE TABLE customers (id int AUTO_INCREMENT PRIMARY KEY, name varchar(40), city "
            "text, balance decimal(12,2), joined date, active boolean) DEFAULT CHARSET=utf8mb4;\n"
         << "INSERT INTO customers (name, city, balance, joined, active) WITH RECURSIVE s(i) AS "
            "(SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
         << rows
         << ") SELECT CONCAT('Customer ', i), CONCAT('City ', i % 500), (i % 100000) / 100.0, "
            "DATE '2000-01-01' + INTERVAL (i % 9000) DAY, i % 3 = 0 FROM s;\n"
            "ANALYZE TABLE customers;\n";
    Client(make.str());
    const int pageOffset = std::min(rows - kPageSize, (5000 - 1) * kPageSize);

    // Pages: the host's tag call against the client's count and page query.
    HostPage(sources, connection, 0); // the pool's connection, and the server's caches
    std::vector<double> first, far;
    for (int i = 0; i < kRepeats; ++i)
        first.push_back(HostPage(sources, connection, 0));
    for (int i = 0; i < kRepeats; ++i)
        far.push_back(HostPage(sources, connection, pageOffset));
    std::ostringstream pages;
    for (int i = 0; i < kRepeats; ++i)
        pages << "SELECT COUNT(*) FROM customers;\nSELECT id, name, city, balance, joined, active "
                 "FROM customers ORDER BY id LIMIT 20;\n";
    for (int i = 0; i < kRepeats; ++i)
        pages << "SELECT COUNT(*) FROM customers;\nSELECT id, name, city, balance, joined, active "
                 "FROM customers ORDER BY id LIMIT 20 OFFSET "
              << pageOffset << ";\n";
    std::vector<double> times = Client(pages.str());
    std::vector<double> clientFirst, clientFar;
    for (size_t i = 0; i + 1 < times.size(); i += 2)
        (i < size_t(2 * kRepeats) ? clientFirst : clientFar).push_back(times[i] + times[i + 1]);

    // Export of the whole table and import of a CSV into a new table.
    const std::string folder = "/tmp/qel-bench-maria-" + std::to_string(getpid());
    Shell("mkdir -p " + folder + " && chmod 777 " + folder);
    std::vector<double> hostExport, hostImport, clientExport, clientImport;
    for (int i = 0; i < kRepeats; ++i) {
        std::string error;
        auto backend = sources->Connect(connection, &error);
        uint32_t handle = 0, count = 0;
        auto start = Clock::now();
        bool exported = false;
        if (backend)
            exported = backend->OpenDatabase("customers", QelAccessShared, "id", &handle) == 0 &&
                       backend->ExportRecords(handle, folder + "/all.csv", "", &count) == 0;
        if (!exported || count != uint32_t(rows)) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        hostExport.push_back(Ms(Clock::now() - start));
        backend->CloseDatabase(handle);
        start = Clock::now();
        Shell(g_client + " -B -e 'SELECT * FROM customers ORDER BY id' > " + folder +
              "/client.tsv");
        clientExport.push_back(Ms(Clock::now() - start));
    }
    {
        std::ofstream csv(folder + "/in.csv");
        csv << "name,city,balance,joined,active\n";
        for (int i = 1; i <= imported; ++i)
            csv << "Person " << i << ",Town " << i % 300 << "," << (i % 5000) << "."
                << (i % 100 < 10 ? "0" : "") << i % 100 << ",2020-01-" << (i % 28 < 9 ? "0" : "")
                << i % 28 + 1 << "," << (i % 2) << "\n";
    }
    for (int i = 0; i < kRepeats; ++i) {
        std::string error;
        Client("DROP TABLE IF EXISTS imported;\n");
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
    }
    // LOAD DATA into the same table as the host made (its columns typed, a
    // counter): emptied before each run.
    std::ostringstream loads;
    for (int i = 0; i < kRepeats; ++i)
        loads << "TRUNCATE imported;\nLOAD DATA LOCAL INFILE '" << folder
              << "/in.csv' INTO TABLE imported FIELDS TERMINATED BY ',' IGNORE 1 LINES "
                 "(name, city, balance, joined, active);\n";
    times = Client(loads.str(), "--local-infile=1");
    for (size_t i = 1; i < times.size(); i += 2)
        clientImport.push_back(times[i]);

    std::printf("MariaDB through Connector/ODBC, %d rows (median of %d):\n", rows, kRepeats);
    Report("page 1 (count + 20 rows)", Median(first), Median(clientFirst));
    Report(("page " + std::to_string(pageOffset / kPageSize + 1) + " (OFFSET)").c_str(),
           Median(far), Median(clientFar));
    Report(("import of " + std::to_string(imported) + " rows").c_str(), Median(hostImport),
           Median(clientImport));
    Report(("export of " + std::to_string(rows) + " rows").c_str(), Median(hostExport),
           Median(clientExport));
    Shell("rm -rf " + folder);
    Shell("sh '" QEL_MARIA_SCRIPT "' stop '" + state + "'");
    return 0;
}
