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
#include "server/engine/odbc/odbc_backend.h"
#include "tests/odbc/odbc_test_support.h"

namespace {

using namespace qelbench;

constexpr int kRepeats = 5;

std::string g_client; // the mariadb command line, to the server's socket

// Runs a script in one client session; the times it prints for each
// statement ("(0.012 sec)"), in milliseconds.
std::vector<double> Client(const std::string &script, const std::string &options = "")
{
    std::vector<double> times;
    const std::regex time("\\((?:([0-9]+) min )?([0-9.]+) sec\\)");
    RunClientScript(g_client + " -vvv " + options + " <", script, [&](const std::string &line) {
        std::smatch match;
        if (std::regex_search(line, match, time))
            times.push_back((match[1].matched ? std::stod(match[1]) * 60000 : 0) +
                            std::stod(match[2]) * 1000);
        else if (line.rfind("ERROR", 0) == 0)
            std::fprintf(stderr, "mariadb: %s\n", line.c_str());
    });
    return times;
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
    HostPage(connection, 0); // the pool's connection, and the server's caches
    TaskTimes host, client;
    HostPages(connection, pageOffset, kRepeats, &host.first, &host.far);
    SplitPageTimes(Client(PageScript(kRepeats, "LIMIT 20 OFFSET " + std::to_string(pageOffset))),
                   kRepeats, &client.first, &client.far);

    // Export of the whole table and import of a CSV into a new table.
    const std::string folder = "/tmp/qel-bench-maria-" + std::to_string(getpid());
    Shell("mkdir -p " + folder + " && chmod 777 " + folder);
    for (int i = 0; i < kRepeats; ++i) {
        host.exports.push_back(HostExport(connection, folder + "/all.csv", rows));
        auto start = Clock::now();
        Shell(g_client + " -B -e 'SELECT * FROM customers ORDER BY id' > " + folder +
              "/client.tsv");
        client.exports.push_back(Ms(Clock::now() - start));
    }
    WriteImportFile(folder + "/in.csv", imported);
    for (int i = 0; i < kRepeats; ++i) {
        Client("DROP TABLE IF EXISTS imported;\n");
        host.imports.push_back(HostImport(connection, folder + "/in.csv", imported));
    }
    // LOAD DATA into the same table as the host made (its columns typed, a
    // counter): emptied before each run.
    std::ostringstream loads;
    for (int i = 0; i < kRepeats; ++i)
        loads << "TRUNCATE imported;\nLOAD DATA LOCAL INFILE '" << folder
              << "/in.csv' INTO TABLE imported FIELDS TERMINATED BY ',' IGNORE 1 LINES "
                 "(name, city, balance, joined, active);\n";
    const std::vector<double> times = Client(loads.str(), "--local-infile=1");
    for (size_t i = 1; i < times.size(); i += 2)
        client.imports.push_back(times[i]);

    std::printf("MariaDB through Connector/ODBC, %d rows (median of %d):\n", rows, kRepeats);
    ReportTasks(host, "mariadb", client, pageOffset, imported, rows);
    Shell("rm -rf " + folder);
    Shell("sh '" QEL_MARIA_SCRIPT "' stop '" + state + "'");
    return 0;
}
