// The request deadline inside the engine: past it every database call fails
// at once with the deadline's text, a statement already running is
// interrupted, and an import cut short leaves the database as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>

#include "server/common/request_deadline.h"
#include "server/engine/engine.h"
#include "tests/engine/engine_fixture.h"

namespace {

using qelhost::RequestDeadline;
using qelhost::RequestDeadlineScope;
using Clock = std::chrono::steady_clock;

class Deadline : public qeltest::EngineFixture {};

TEST_F(Deadline, PastItEveryCallFailsAtOnceWithAClearText)
{
    uint32_t h = MakeDatabase("People", {{"Name", qeltest::Info(QelTypeText, QelFieldIndexed)}});
    RequestDeadline deadline(Clock::now() - std::chrono::milliseconds(1));
    {
        RequestDeadlineScope scope(&deadline);
        EXPECT_NE(0u, client->Search(h, ""));
        EXPECT_EQ(client->ErrorText(h), qelhost::kDeadlineErrorText);
        EXPECT_NE(0u, client->Simple(QelDbAddRecord, h));
        EXPECT_EQ(0u, client->Close(h)); // closing still runs: locks are given back
    }
    // The next request, without a deadline, finds the database free.
    uint32_t again = client->OpenOk("People", QelAccessExclusive);
    EXPECT_EQ(0u, client->Search(again, ""));

    RequestDeadline stopping(Clock::now() + std::chrono::hours(1));
    stopping.EndNow();
    RequestDeadlineScope scope(&stopping);
    EXPECT_NE(0u, client->Search(again, ""));
    EXPECT_EQ(client->ErrorText(again), qelhost::kStoppingErrorText);
}

TEST_F(Deadline, ARunningStatementIsInterrupted)
{
    std::string error;
    sqlite3 *db = qelhost::OpenSiteConnection(site.Settings().databaseFile, &error);
    ASSERT_NE(db, nullptr) << error;
    RequestDeadline deadline(Clock::now() + std::chrono::milliseconds(100));
    RequestDeadlineScope scope(&deadline);
    auto started = Clock::now();
    // Counts far past what 100 ms allow.
    int rc = sqlite3_exec(
        db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000000) "
        "SELECT count(*) FROM n",
        nullptr, nullptr, nullptr);
    auto took = Clock::now() - started;
    EXPECT_EQ(rc, SQLITE_INTERRUPT);
    EXPECT_LT(took, std::chrono::seconds(5));
    sqlite3_close(db);
}

TEST_F(Deadline, AnImportCutShortLeavesNothingBehind)
{
    {
        std::ofstream csv(site.Transfers() / "big.csv");
        csv << "Name,Note\n";
        for (int i = 0; i < 200000; ++i)
            csv << "name" << i << ",a note about record " << i << "\n";
    }
    uint32_t h = client->OpenOk("Big", QelAccessExclusive);
    // Ends while the rows are being inserted.
    RequestDeadline deadline(Clock::now() + std::chrono::milliseconds(30));
    {
        RequestDeadlineScope scope(&deadline);
        uint32_t imported = 0;
        EXPECT_NE(0u, client->Transfer(QelDbImportRecords, h, "big.csv", "", &imported));
        EXPECT_EQ(client->ErrorText(h), qelhost::kDeadlineErrorText);
        client->Close(h);
    }
    uint32_t again = client->OpenOk("Big", QelAccessShared);
    EXPECT_TRUE(client->FieldNames(again).empty());
    EXPECT_EQ(client->CountOf(QelDbCountRecords, again), 0u);
}

} // namespace
