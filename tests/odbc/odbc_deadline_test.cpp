// A request's deadline on ODBC statements, against psqlODBC on the test
// run's PostgreSQL server: a statement gets the time left as its query
// timeout, and ending the deadline early (the server stopping) cancels a
// statement that is running.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/common/request_deadline.h"
#include "server/engine/odbc/odbc_connection.h"
#include "tests/odbc/odbc_test_support.h"

namespace qeltest {
namespace {

using Clock = std::chrono::steady_clock;

class OdbcDeadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OdbcConfiguration::Get().HasPostgres())
            << "the PostgreSQL server of the test run is not running";
        qelhost::DataSourceLogin login;
        ASSERT_TRUE(
            qelhost::SplitConnectionText(OdbcConfiguration::Get().PostgresConnection(), &login));
        std::string error;
        connection = qelhost::ConnectDataSource(login, qelhost::OdbcOptions(), &error);
        ASSERT_TRUE(connection) << error;
    }
    std::unique_ptr<qelhost::OdbcConnection> connection;
};

TEST_F(OdbcDeadline, AStatementRunsNoLongerThanTheDeadlineLeaves)
{
    qelhost::RequestDeadline deadline(Clock::now() + std::chrono::milliseconds(1500));
    qelhost::RequestDeadlineScope scope(&deadline);
    auto started = Clock::now();
    std::string error;
    EXPECT_FALSE(connection->Exec("SELECT pg_sleep(30)", &error));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(error.empty());
}

TEST_F(OdbcDeadline, EndingTheDeadlineCancelsARunningStatement)
{
    qelhost::RequestDeadline deadline(Clock::now() + std::chrono::hours(1));
    std::thread stopper([&] {
        // Ends the deadline while the statement runs: the pause is the
        // scenario (the statement sleeps 30 s).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        deadline.EndNow();
    });
    auto started = Clock::now();
    std::string error;
    {
        qelhost::RequestDeadlineScope scope(&deadline);
        EXPECT_FALSE(connection->Exec("SELECT pg_sleep(30)", &error));
    }
    stopper.join();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(error.find("cancel"), std::string::npos) << error;
    // The connection is still usable.
    EXPECT_TRUE(connection->Exec("SELECT 1", &error)) << error;
}

} // namespace
} // namespace qeltest
