// odbc_e2e_support.h: the ODBC data sources of the end-to-end tests.
//
//   qele2e::OdbcSource pg;               // configures unixODBC for this process
//   pg.Attributes()                      // odbcDataSource=... of a tag
//   pg.Exec("CREATE TABLE ...");         // SQL on the data source, for seeding and checks
//   pg.Rows("SELECT ...")                // every row, its values joined by "|"
//
// The tag attributes name the PostgreSQL server (or, given
// qeltest::Server::MariaDb, the MariaDB one; given qeltest::Server::Sqlite,
// the SQLite driver's file of the test process) that the test run started
// (tests/odbc/pg_server.sh and maria_server.sh, through the ctest
// fixtures); qelhost inherits the
// ODBCSYSINI and ODBCINI of the test process, so it sees the same data
// sources. Tables a test makes carry its prefix and are dropped with it.
#ifndef QEL_TESTS_E2E_ODBC_SUPPORT_H
#define QEL_TESTS_E2E_ODBC_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/odbc/odbc_connection.h"
#include "tests/odbc/odbc_test_support.h"

namespace qele2e {

// Every row of a query on a connection, values joined by "|", NULL shown
// as "~", a line each; "error: …" when the query fails.
inline std::string QueryRows(qelhost::OdbcConnection &connection, const std::string &sql)
{
    std::string error, rows;
    qelhost::OdbcStatement statement = connection.NewStatement(&error);
    if (!statement ||
        !SQL_SUCCEEDED(SQLExecDirect(statement.get(), (SQLCHAR *)sql.c_str(), SQL_NTS)))
        return "error: " + qelhost::Diagnostics(SQL_HANDLE_STMT, statement.get());
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement.get(), &columns);
    while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            std::optional<std::string> value;
            statement.GetText(SQLUSMALLINT(c), &value, &error);
            rows += (c > 1 ? "|" : "") + value.value_or("~");
        }
        rows += "\n";
    }
    return rows;
}

class OdbcSource {
public:
    // The source on the test run's PostgreSQL server, its MariaDB one
    // (whose SQL here takes "double quotes" for names, as PostgreSQL's) or
    // the SQLite driver's file.
    explicit OdbcSource(std::string prefix, qeltest::Server server = qeltest::Server::Postgres)
        : prefix_(std::move(prefix)), server_(server)
    {
        const std::string text = qeltest::ConnectionOf(server);
        if (text.empty())
            return;
        qelhost::DataSourceLogin login;
        qelhost::SplitConnectionText(text, &login);
        std::string error;
        connection_ = qelhost::ConnectDataSource(login, qelhost::OdbcOptions(), &error);
        EXPECT_TRUE(connection_) << error;
        if (connection_ && server == qeltest::Server::MariaDb)
            Exec("SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')");
        DropTables();
    }
    ~OdbcSource()
    {
        if (connection_)
            DropTables();
    }

    bool Ready() const { return connection_ != nullptr; }

    // The attributes that point a tag at the data source: its name, user
    // and password as the connection text gives them.
    std::string Attributes() const
    {
        qelhost::DataSourceLogin login;
        qelhost::SplitConnectionText(qeltest::ConnectionOf(server_), &login);
        return " odbcDataSource=\"" + login.dataSource + "\" odbcUsername=\"" + login.user +
               "\" odbcPassword=\"" + login.password + "\"";
    }

    bool Exec(const std::string &sql)
    {
        std::string error;
        bool ok = connection_ && connection_->Exec(sql, &error);
        EXPECT_TRUE(ok) << sql << ": " << error;
        return ok;
    }

    // Every row of a query, values joined by "|", NULL shown as "~".
    std::string Rows(const std::string &sql) { return QueryRows(*connection_, sql); }

    void DropTables()
    {
        std::string error;
        qelhost::OdbcStatement statement = connection_->NewStatement(&error);
        std::vector<std::string> names;
        if (statement &&
            SQL_SUCCEEDED(SQLTables(statement.get(), nullptr, 0, nullptr, 0, (SQLCHAR *)"%",
                                    SQL_NTS, (SQLCHAR *)"TABLE", SQL_NTS))) {
            // (MariaDB lists every database's tables: the prefix picks ours.)
            while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
                std::optional<std::string> name;
                statement.GetText(3, &name, &error);
                if (name && name->rfind(prefix_, 0) == 0)
                    names.push_back(*name);
            }
        }
        statement = qelhost::OdbcStatement();
        for (const std::string &name : names)
            connection_->Exec("DROP TABLE \"" + name + "\"", &error);
    }

private:
    std::string prefix_;
    qeltest::Server server_;
    std::unique_ptr<qelhost::OdbcConnection> connection_;
};

} // namespace qele2e

#endif
