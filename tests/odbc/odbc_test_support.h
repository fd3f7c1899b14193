// odbc_test_support.h: data sources for the ODBC tests.
//
// The tests write their own driver and data source files into a temporary
// folder and point unixODBC at them (ODBCSYSINI, ODBCINI) before the first
// ODBC call, so nothing of the machine's configuration is used or changed.
// The SQLite data source is a file in that folder; the PostgreSQL and
// MariaDB ones are the servers that tests/odbc/pg_server.sh and
// maria_server.sh started for the test run, whose ports the state files
// name. DataSources() is the table of the data sources every suite of the
// backend runs on.
#ifndef QEL_TESTS_ODBC_TEST_SUPPORT_H
#define QEL_TESTS_ODBC_TEST_SUPPORT_H

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    bool HasMariaDb() const { return mariaPort_ != 0; }
    std::string MariaDbConnection() const
    {
        return "qel_maria,qeladmin," + std::string(kPostgresPassword);
    }
    // The folder of the test run's MariaDB server (its socket is in it).
    const std::string &MariaDbFolder() const { return mariaFolder_; }
    int PostgresPort() const { return postgresPort_; }
    std::filesystem::path SqliteFile() const { return folder_ / "sqlite.db"; }
    std::string PostgresUtf8Connection() const
    {
        return "qel_pg_utf8,qeladmin," + std::string(kPostgresPassword);
    }
    // Restarts the test run's server (pg_server.sh restart), or with
    // "halt" stops it and with "resume" starts it again; false when that fails.
    bool RestartPostgres(const char *action = "restart") const
    {
#if defined(QEL_PG_STATE) && defined(QEL_PG_SCRIPT)
        std::string command =
            "sh '" QEL_PG_SCRIPT "' " + std::string(action) + " '" QEL_PG_STATE "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
#else
        (void)action;
        return false;
#endif
    }
    bool RestartMariaDb(const char *action = "restart") const
    {
#if defined(QEL_MARIA_STATE) && defined(QEL_MARIA_SCRIPT)
        std::string command = "sh '" QEL_MARIA_SCRIPT "' " + std::string(action) +
                              " '" QEL_MARIA_STATE "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
#else
        (void)action;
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
#ifdef QEL_MARIA_STATE
        std::ifstream mariaState(QEL_MARIA_STATE);
        if (!(mariaState >> mariaPort_ >> mariaFolder_))
            mariaPort_ = 0;
#endif
        const std::string odbcFolder = "/usr/lib/x86_64-linux-gnu/odbc/";
        std::ofstream drivers(folder_ / "odbcinst.ini");
        drivers << "[QelSQLite3]\nDriver="
                << FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                                  "/usr/lib/odbc/libsqlite3odbc.so"})
                << "\n\n[QelPostgreSQL]\nDriver="
                << FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so",
                                  "/usr/lib/odbc/psqlodbca.so"})
                << "\n\n[QelMariaDB]\nDriver="
                << FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so",
                                  "/usr/lib/odbc/libmaodbc.so"})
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
        if (mariaPort_ != 0)
            sources << "[qel_maria]\nDriver=QelMariaDB\nServer=127.0.0.1\nPort=" << mariaPort_
                    << "\nDatabase=qel\n\n";
        sources.close();
        setenv("ODBCSYSINI", folder_.c_str(), 1);
        setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
        // The SQLite driver loads the ODBC installer library while it has a
        // connection and unloads it with the last one, losing what that
        // library keeps of the ini files: held loaded here, so that a test
        // that closes every connection (a site's pool going with its site)
        // leaves nothing for the sanitizer builds' leak check to report.
        dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    }

    std::filesystem::path folder_;
    int postgresPort_ = 0;
    int mariaPort_ = 0;
    std::string mariaFolder_;
};

// The data sources the backend's suites run on, one entry each.
enum class Server {
    Sqlite,
    Postgres,
    MariaDb
};
struct DataSource {
    const char *name; // the suffix of the tests' names
    Server server;
};
inline void PrintTo(const DataSource &source, std::ostream *out)
{
    *out << source.name;
}
inline const std::vector<DataSource> &DataSources()
{
    static const std::vector<DataSource> sources = {
        {"sqlite", Server::Sqlite}, {"postgres", Server::Postgres}, {"mariadb", Server::MariaDb}};
    return sources;
}
// The connection text of the source; "" when its server is not running.
inline std::string ConnectionOf(Server server)
{
    OdbcConfiguration &configuration = OdbcConfiguration::Get();
    switch (server) {
    case Server::Postgres:
        return configuration.HasPostgres() ? configuration.PostgresConnection() : "";
    case Server::MariaDb:
        return configuration.HasMariaDb() ? configuration.MariaDbConnection() : "";
    default:
        return configuration.SqliteConnection();
    }
}

} // namespace qeltest

#endif
