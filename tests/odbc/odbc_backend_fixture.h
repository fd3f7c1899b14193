// odbc_backend_fixture.h: the fixture of the ODBC backend tests: an engine,
// the data sources of a site (each test's own) and a client that talk to
// one data source of the table DataSources() (the
// SQLite ODBC driver, psqlODBC on the run's PostgreSQL server, Connector/ODBC
// on its MariaDB server), tables of each test's own, and SqlMadeTest for
// tables made with SQL outside the host. Every test runs once per data
// source, named after it (TablesAreDatabases/mariadb).
#ifndef QELTEST_ODBC_BACKEND_FIXTURE_H
#define QELTEST_ODBC_BACKEND_FIXTURE_H

#include "server/engine/engine.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_catalog_cache.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "tests/engine/engine_client.h"
#include "tests/odbc/odbc_test_support.h"
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace qeltest {

constexpr uint32_t Code(uint32_t info)
{
    return (info >> 16) & 0xFF;
}

class OdbcBackendTest : public ::testing::TestWithParam<DataSource> {
protected:
    Server server() const { return GetParam().server; }
    bool Postgres() const { return server() == Server::Postgres; }
    bool MariaDb() const { return server() == Server::MariaDb; }
    bool Sqlite() const { return server() == Server::Sqlite; }

    static void SetUpTestSuite() { OdbcConfiguration::Get(); }

    void SetUp() override
    {
        std::string error;
        engine = qelhost::OpenEngine(site.Settings(), &error);
        ASSERT_TRUE(engine) << error;
        client = NewClient();
        connection = ConnectionOf(server());
        ASSERT_FALSE(connection.empty())
            << "the " << GetParam().name << " server of the test run is not running";
        ASSERT_EQ(0u, client->StartWith(connection)) << client->ErrorText(0);
        // Each test has tables of its own on the shared server.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test = test.substr(0, test.find('/'));
        prefix = "t_" + test + "_";
        DropOwnTables();
    }

    void TearDown() override
    {
        if (!client)
            return;
        client->Stop(); // closes what the test left open
        if (client->StartWith(connection) == 0) {
            DropOwnTables();
            client->Stop();
        }
    }

    // A tag call's database system on the test's data sources.
    std::unique_ptr<Client> NewClient() { return std::make_unique<Client>(engine, sources); }

    // From here on the data sources have these options: new ones, with an
    // empty pool and catalog cache, that the test's client starts on.
    void UseOptions(const qelhost::OdbcOptions &options)
    {
        client->Stop();
        sources = qelhost::OdbcDataSources::Make(options);
        client = NewClient();
    }

    void DropOwnTables()
    {
        for (const std::string &name : client->DatabaseNames())
            if (name.rfind(prefix, 0) == 0)
                client->Delete(name);
    }

    // A new table of the given fields, open in the mode.
    uint32_t MakeTable(const std::string &name,
                       const std::vector<std::pair<std::string, uint32_t>> &fields,
                       uint32_t mode = QelAccessShared, const std::string &id = "")
    {
        uint32_t h = client->OpenOk(name, QelAccessExclusive, id);
        for (const auto &field : fields)
            EXPECT_EQ(0u, client->AddField(h, field.first, field.second))
                << field.first << ": " << client->ErrorText(h);
        if (mode == QelAccessExclusive)
            return h;
        client->Close(h);
        return client->OpenOk(name, mode, id);
    }

    // The People table: a counter ID, a name, an age, a balance, a flag.
    uint32_t MakePeople()
    {
        std::string people = prefix + "People";
        uint32_t h = MakeTable(people,
                               {{"ID", Info(QelTypeInteger, QelFieldAutoUnique)},
                                {"Name", Info(QelTypeText, QelFieldIndexed, 40)},
                                {"Age", Info(QelTypeInteger)},
                                {"Balance", Info(QelTypeNumber, 0, 12)},
                                {"Active", Info(QelTypeBoolean)}},
                               QelAccessShared, "ID");
        const char *rows[][4] = {{"Smith", "41", "10.5", "true"},
                                 {"Jones", "29", "0", "false"},
                                 {"Adams", "35", "-3.25", "true"},
                                 {"Baker", "29", "7", "true"},
                                 {"Lee; DROP TABLE x", "-2", "0", "false"}};
        for (auto &row : rows)
            EXPECT_EQ(0u, client->AddRecord(h, {{"Name", row[0]},
                                                {"Age", row[1]},
                                                {"Balance", row[2]},
                                                {"Active", row[3]}}))
                << client->ErrorText(h);
        return h;
    }

    std::string Ids(uint32_t h, const std::string &criteria)
    {
        uint32_t status = client->Search(h, criteria);
        if (status != 0)
            return Fourcc(status) + ": " + client->ErrorText(h);
        std::string ids;
        for (const std::string &id : client->Column(h, "ID"))
            ids += (ids.empty() ? "" : ",") + id;
        return ids;
    }

    SiteFolder site;
    std::shared_ptr<qelhost::Engine> engine;
    std::shared_ptr<qelhost::OdbcDataSources> sources =
        qelhost::OdbcDataSources::Make(qelhost::OdbcOptions());
    std::unique_ptr<Client> client;
    std::string connection, prefix;
};

// The name of a test of a data source: the test's, then the source's.
inline std::string SourceName(const ::testing::TestParamInfo<DataSource> &info)
{
    return info.param.name;
}

// Tables made outside the host, with SQL on a connection of the test's own.
class SqlMadeTest : public OdbcBackendTest {
protected:
    std::unique_ptr<qelhost::OdbcConnection> Raw(const std::string &text)
    {
        qelhost::DataSourceLogin login;
        qelhost::SplitConnectionText(text, &login);
        std::string error;
        auto raw = qelhost::ConnectDataSource(login, qelhost::OdbcOptions(), &error);
        EXPECT_TRUE(raw) << error;
        // The tests' SQL joins texts with || and counts with recursive
        // queries past MariaDB's default of 1000 rounds.
        if (raw && MariaDb())
            Sql(*raw, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',PIPES_AS_CONCAT'), "
                      "max_recursive_iterations = 1000000");
        return raw;
    }
    void Sql(qelhost::OdbcConnection &raw, const std::string &sql)
    {
        std::string error;
        EXPECT_TRUE(raw.Exec(sql, &error)) << sql << ": " << error;
    }
    std::string One(qelhost::OdbcConnection &raw, const std::string &sql)
    {
        std::string error;
        qelhost::OdbcStatement statement = raw.NewStatement(&error);
        if (!SQL_SUCCEEDED(SQLExecDirect(statement.get(), (SQLCHAR *)sql.c_str(), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLFetch(statement.get())))
            return "failed: " + qelhost::Diagnostics(SQL_HANDLE_STMT, statement.get());
        std::optional<std::string> value;
        statement.GetText(1, &value, &error);
        return value.value_or("NULL");
    }
    // Restarts the test run's server of the data source.
    bool RestartServer(const char *action = "restart") const
    {
        return MariaDb() ? OdbcConfiguration::Get().RestartMariaDb(action)
                         : OdbcConfiguration::Get().RestartPostgres(action);
    }
    // A value as text in a query, in the server's words.
    std::string AsText(const std::string &expression) const
    {
        return "CAST(" + expression + (MariaDb() ? " AS CHAR)" : " AS VARCHAR)");
    }
};

// The suites of the file run on every data source of the table.
#define QEL_ON_EVERY_DATA_SOURCE(suite) \
    INSTANTIATE_TEST_SUITE_P(, suite, ::testing::ValuesIn(DataSources()), SourceName)

} // namespace qeltest

#endif
