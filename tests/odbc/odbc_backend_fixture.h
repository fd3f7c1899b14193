// odbc_backend_fixture.h: the fixture of the ODBC backend tests: an engine
// and a client that talk to the data source of the run (the SQLite ODBC
// driver with QEL_ODBC_DRIVER_SQLITE, psqlODBC on the run's PostgreSQL
// server with QEL_ODBC_DRIVER_POSTGRES), tables of each test's own, and
// SqlMadeTest for tables made with SQL outside the host.
#ifndef QELTEST_ODBC_BACKEND_FIXTURE_H
#define QELTEST_ODBC_BACKEND_FIXTURE_H

#include "server/engine/engine.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_catalog_cache.h"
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

class OdbcBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OdbcConfiguration::Get();
        qelhost::InstallOdbcDataSources();
    }

    void SetUp() override
    {
        std::string error;
        engine = qelhost::OpenEngine(site.Settings(), &error);
        ASSERT_TRUE(engine) << error;
        client = std::make_unique<Client>(engine);
#ifdef QEL_ODBC_DRIVER_POSTGRES
        ASSERT_TRUE(OdbcConfiguration::Get().HasPostgres())
            << "the PostgreSQL server of the test run is not running";
        connection = OdbcConfiguration::Get().PostgresConnection();
#else
        connection = OdbcConfiguration::Get().SqliteConnection();
#endif
        ASSERT_EQ(0u, client->StartWith(connection)) << client->ErrorText(0);
        // Each test has tables of its own on the shared server.
        prefix = std::string("t_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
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
    std::unique_ptr<Client> client;
    std::string connection, prefix;
};

#ifdef QEL_ODBC_DRIVER_POSTGRES
constexpr bool kPostgres = true;
#else
constexpr bool kPostgres = false;
#endif

// Tables made outside the host, with SQL on a connection of the test's own.
class SqlMadeTest : public OdbcBackendTest {
protected:
    std::unique_ptr<qelhost::OdbcConnection> Raw(const std::string &text)
    {
        qelhost::DataSourceLogin login;
        qelhost::SplitConnectionText(text, &login);
        std::string error;
        auto raw = qelhost::ConnectDataSource(login, &error);
        EXPECT_TRUE(raw) << error;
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
};

} // namespace qeltest

#endif
