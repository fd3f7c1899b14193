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

#include "server/boundary/database_service.h"
#include "server/engine/odbc/odbc_backend.h"
#include "tests/odbc/odbc_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 5;
constexpr int kPageSize = 20;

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

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QelArg A(const void *p)
{
    return reinterpret_cast<QelArg>(p);
}

// A service of the dispatcher taking a handle and one text (a2, a3).
uint32_t WithText(qelhost::DatabaseService &service, uint32_t code, uint32_t handle,
                  const std::string &text)
{
    uint32_t size = uint32_t(text.size() + 1);
    return service.Dispatch(code, A(&handle), A(text.c_str()), A(&size), 0, 0, 0);
}

// One tag call's page, through the database dispatcher as the module calls
// it (the same as host_odbc_postgres_bench's): start (a pooled connection), open, search, count, move to the page,
// read its records' fields as text, stop.
double HostPage(const std::string &connection, int32_t skip)
{
    auto start = Clock::now();
    qelhost::DatabaseService service(nullptr);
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

void Report(const char *task, double host, double client)
{
    std::printf("%-28s host %9.2f ms   mariadb %9.2f ms   ratio %6.2f\n", task, host, client,
                client > 0 ? host / client : 0.0);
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
    qelhost::InstallOdbcDataSources();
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
    std::vector<double> first, far;
    for (int i = 0; i < kRepeats; ++i)
        first.push_back(HostPage(connection, 0));
    for (int i = 0; i < kRepeats; ++i)
        far.push_back(HostPage(connection, pageOffset));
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
        auto backend = qelhost::MakeOdbcBackend(connection, &error);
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
        auto backend = qelhost::MakeOdbcBackend(connection, &error);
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
