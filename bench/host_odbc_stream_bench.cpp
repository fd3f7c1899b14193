// ODBC data sources: the cost of the first page of a large table through the
// SQLite ODBC driver. Drivers buffer a whole result set unless told to
// stream; the backend asks them to, so the first row of a million comes in
// the time and memory of a few rows. The table is made once per run with
// SQLite itself; the data source points at it through its own ODBC files.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "tests/odbc/odbc_test_support.h"

namespace {

constexpr int kRows = 1000000;

void MakeTable()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    const std::string file = qeltest::OdbcConfiguration::Get().SqliteFile().string();
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(
        db,
        "DROP TABLE IF EXISTS big; CREATE TABLE big (id INTEGER PRIMARY KEY, name varchar(40), n integer);"
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 999999) "
        "INSERT INTO big (name, n) SELECT 'name ' || i, i % 1000 FROM c;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

long MaxResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One tag call: connect (pooled after the first), open, search, move.
void Page(benchmark::State &state, const char *criteria, int32_t jump)
{
    MakeTable();
    const std::string connection = qeltest::OdbcConfiguration::Get().SqliteConnection();
    const auto sources = qelhost::OdbcDataSources::Make(qelhost::OdbcOptions());
    for (auto _ : state) {
        qelhost::OdbcBackend backend(sources, connection);
        uint32_t handle = 0;
        if (!backend.Ready() || backend.OpenDatabase("big", QelAccessShared, "", &handle) != 0 ||
            backend.Search(handle, criteria) != 0 || backend.MoveToFirstRecord(handle) != 0 ||
            (jump != 0 && backend.JumpRecords(handle, jump) != 0)) {
            state.SkipWithError("the page could not be read");
            break;
        }
        qelhost::FormValue value;
        backend.GetFieldValue(handle, "name", QelValueText, &value);
        benchmark::DoNotOptimize(value.text);
    }
    state.counters["rows"] = kRows;
    state.counters["max_rss_mb"] = double(MaxResidentMegabytes());
}

void BM_OdbcFirstRowOfAMillion(benchmark::State &state)
{
    Page(state, "", 0);
}
void BM_OdbcRowTenThousandOfAMillion(benchmark::State &state)
{
    Page(state, "", 10000);
}
void BM_OdbcFirstRowOfASelection(benchmark::State &state)
{
    Page(state, "n = 7 ORDER BY id DESC", 0);
}

BENCHMARK(BM_OdbcFirstRowOfAMillion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdbcRowTenThousandOfAMillion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdbcFirstRowOfASelection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
