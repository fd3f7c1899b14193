// odbc_test_support.h: data sources for the ODBC tests.
//
// The tests write their own driver and data source files into a temporary
// folder and point unixODBC at them (ODBCSYSINI, ODBCINI) before the first
// ODBC call, so nothing of the machine's configuration is used or changed.
// The SQLite data source is a file in that folder; the PostgreSQL one is the
// server that tests/odbc/pg_server.sh started for the test run, whose port
// the state file names.
#ifndef QEL_TESTS_ODBC_TEST_SUPPORT_H
#define QEL_TESTS_ODBC_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qeltest {

constexpr const char *kPostgresPassword =
    "se,cr;e}t"; // has the characters a connection text must survive

inline std::string FirstExisting(std::initializer_list<const char *> candidates)
{
    for (const char *path : candidates)
        if (std::filesystem::exists(path))
            return path;
    return *candidates.begin();
}

// The temporary ODBC configuration of one test process.
class OdbcConfiguration {
public:
    static OdbcConfiguration &Get()
    {
        static OdbcConfiguration configuration;
        return configuration;
    }

    const std::filesystem::path &Folder() const { return folder_; }
    // "dsn,user,password" texts for 'MIni'.
    std::string SqliteConnection() const { return "qel_sqlite,qel,unused"; }
    std::string PostgresConnection() const
    {
        return "qel_pg,qeladmin," + std::string(kPostgresPassword);
    }
    bool HasPostgres() const { return postgresPort_ != 0; }
    int PostgresPort() const { return postgresPort_; }
    std::filesystem::path SqliteFile() const { return folder_ / "sqlite.db"; }
    std::string PostgresUtf8Connection() const
    {
        return "qel_pg_utf8,qeladmin," + std::string(kPostgresPassword);
    }
    // Restarts the test run's server (pg_server.sh restart); false when it fails.
    bool RestartPostgres() const
    {
#if defined(QEL_PG_STATE) && defined(QEL_PG_SCRIPT)
        std::string command = "sh '" QEL_PG_SCRIPT "' restart '" QEL_PG_STATE "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
#else
        return false;
#endif
    }

    ~OdbcConfiguration()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    OdbcConfiguration()
    {
        folder_ = std::filesystem::temp_directory_path() / ("qel-odbc-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
#ifdef QEL_PG_STATE
        std::ifstream state(QEL_PG_STATE);
        std::string pgFolder;
        if (!(state >> postgresPort_ >> pgFolder))
            postgresPort_ = 0;
#endif
        const std::string odbcFolder = "/usr/lib/x86_64-linux-gnu/odbc/";
        std::ofstream drivers(folder_ / "odbcinst.ini");
        drivers << "[QelSQLite3]\nDriver="
                << FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                                  "/usr/lib/odbc/libsqlite3odbc.so"})
                << "\n\n[QelPostgreSQL]\nDriver="
                << FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so",
                                  "/usr/lib/odbc/psqlodbca.so"})
                << "\n";
        drivers.close();
        std::ofstream sources(folder_ / "odbc.ini");
        sources << "[qel_sqlite]\nDriver=QelSQLite3\nDatabase=" << SqliteFile().string()
                << "\nTimeout=5000\n\n";
        if (postgresPort_ != 0) {
            sources << "[qel_pg]\nDriver=QelPostgreSQL\nServername=127.0.0.1\nPort="
                    << postgresPort_ << "\nDatabase=postgres\n\n";
            // A UTF-8 database of the same server (made by the tests that use it).
            sources << "[qel_pg_utf8]\nDriver=QelPostgreSQL\nServername=127.0.0.1\nPort="
                    << postgresPort_ << "\nDatabase=qelutf8\n\n";
            // The login in the entry: a data source named without user and password.
            sources << "[qel_pg_login]\nDriver=QelPostgreSQL\nServername=127.0.0.1\nPort="
                    << postgresPort_
                    << "\nDatabase=postgres\nUsername=qeladmin\nPassword=" << kPostgresPassword
                    << "\n\n";
            // A server that is not running: nothing listens on port 1.
            sources
                << "[qel_pg_down]\nDriver=QelPostgreSQL\nServername=127.0.0.1\nPort=1\nDatabase=postgres\n";
        }
        sources.close();
        setenv("ODBCSYSINI", folder_.c_str(), 1);
        setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
    }

    std::filesystem::path folder_;
    int postgresPort_ = 0;
};

} // namespace qeltest

#endif
