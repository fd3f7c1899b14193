// engine_bench: the internal engine against the sqlite3 shell and plain
// SQLite on the same data, in one run.
//
// Generates N records (default 1,000,000) of five fields (int, text, number,
// boolean, float) as CSV, then measures:
//   (a) import through 'MImp' against `sqlite3 .import` of the same file,
//       into fields without indexes and again into indexed fields (against
//       .import followed by the same indexes);
//   (b) export through 'MExp' against `sqlite3 -csv` of the same query;
//   (c) page 1 and page 4,000 (fewer in a small run) of 25-record pages of
//       an indexed search through 'MSEc', 'MMFR', 'MMJp' and 'MMNR' with
//       every field read, against the same query with LIMIT/OFFSET in plain SQLite: the first time (the
//       engine walks to the page), again (a reload), and the next page; and
//       page 1 with the number of records found ('MCSR'), as the listing
//       tags show it, against plain SQLite's count(*) and page;
//   (d) peak memory (maximum resident set) of (a) and (b), each run in a
//       child process;
//   (e) page 1 of a search without criteria together with the number of
//       records found, as a listing page shows it ("1 to 25 of N"), against
//       count(*) and the same page in plain SQLite;
//   (f) 100 records of a database of 200 text fields, 6 of them read, against
//       the same 6 columns selected in plain SQLite.
// Usage: engine_bench [records] [work folder]   (needs `sqlite3` on PATH)
// Times are the best of QEL_BENCH_RUNS runs (default 3), peaks the largest.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/boundary/database_service.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Packs an address into the integer argument that Dispatch takes. The cast also drops const, so it
// serves both texts the engine reads and cells it writes. What it points to must live until the
// Dispatch call returns.
QelArg A(const void *p)
{
    return reinterpret_cast<QelArg>(p);
}

struct Measure {
    double seconds = 0; // wall time of the child
    long peakKb = 0;    // its maximum resident set
    int exitCode = 0;
};

// Runs work() in a child process and measures it from the outside.
Measure InChild(const std::function<int()> &work)
{
    // Text still buffered in stdout would be copied into the child, and the freopen in Shell would
    // write it out a second time.
    std::fflush(stdout);
    auto start = Clock::now();
    pid_t child = fork();
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the parent. The return value of work() becomes the exit code.
    if (child == 0)
        _exit(work());
    int status = 0;
    struct rusage usage {};
    // wait4 rather than waitpid, because it also hands back the resource usage of this one child.
    // getrusage(RUSAGE_CHILDREN) would give the largest peak of all children so far, so a small
    // run after a big one would show the big one's peak.
    wait4(child, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.peakKb = usage.ru_maxrss;
    // A child killed by a signal gets 128 plus the signal number, as in a shell: signal 9 is
    // reported as 137.
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

// The best time and the largest peak of a few runs: the machine may be busy.
Measure BestOf(int runs, const std::function<Measure()> &once)
{
    // The first run happens whatever the value of runs, so 0 or a negative number still gives one
    // measurement.
    Measure best = once();
    for (int i = 1; i < runs; ++i) {
        Measure m = once();
        // A failure in a later run replaces the code and a success never clears it, so one bad run
        // out of three still shows in the printed exit code.
        if (m.exitCode != 0)
            best.exitCode = m.exitCode;
        // Time and peak are picked separately and may come from different runs: 2.1 s with 50 MB
        // and 1.9 s with 48 MB give 1.9 s with 50 MB.
        best.seconds = std::min(best.seconds, m.seconds);
        best.peakKb = std::max(best.peakKb, m.peakKb);
    }
    return best;
}

// Runs a program in place of the child that InChild forks, so the measured time and memory are
// those of the program itself, with no shell in between. A non-empty output names the file that
// receives its standard output.
Measure Shell(const std::vector<std::string> &args, const std::string &output = "")
{
    return InChild([&]() {
        if (!output.empty()) {
            // The redirection is made before execvp, and the new program inherits it.
            FILE *out = std::freopen(output.c_str(), "wb", stdout);
            if (!out)
                return 127;
        }
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        // execvp finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        // On success execvp does not return. The 127 below is reached only when the program could
        // not be started, for example when it is not on PATH.
        execvp(argv[0], argv.data());
        return 127;
    });
}

// One client of the engine: it shares ownership of the engine and sends its calls through its own
// DatabaseService. The constructor starts the system, so Open and Call can be used straight away.
struct Session {
    explicit Session(std::shared_ptr<qelhost::Engine> engine) : service(std::move(engine))
    {
        service.Dispatch(QelDbStartSystem, 0, 0, 0, 0, 0, 0);
    }
    uint32_t Open(const std::string &name, uint32_t mode)
    {
        // Sizes count the terminating zero: "Bench" is passed with 6, and the empty second text
        // with 1.
        uint32_t cell = 0, size = uint32_t(name.size() + 1), empty = 1;
        uint32_t status = service.Dispatch(QelDbOpenDatabase, A(&cell), A(name.c_str()), A(&size),
                                           A(""), A(&empty), A(&mode));
        if (status != 0) {
            std::fprintf(stderr, "open failed: %s\n", service.LastErrorText().c_str());
            // A benchmark cannot go on without its database. Inside a child of InChild this ends
            // only the child, and the parent sees exit code 1.
            std::exit(1);
        }
        return cell;
    }
    // Covers the calls that take a handle, one text and one number. The cell works in both
    // directions: it carries the jump distance or field info in, and brings a record count back.
    // Left out, it is passed as 0.
    uint32_t Call(uint32_t code, uint32_t handle, const std::string &text = "",
                  uint32_t *cell = nullptr)
    {
        uint32_t size = uint32_t(text.size() + 1);
        return service.Dispatch(code, A(&handle), A(text.c_str()), A(&size), 0, 0, A(cell));
    }
    qelhost::DatabaseService service;
};

const char *kFields[] = {"Id", "Name", "Amount", "Active", "Ratio"};
// Runs parallel to kFields: entry i describes field i, so both must change together. The type sits
// in the bits from QelFieldTypeShift up, combined with flags below it. Name and Active carry the
// index flag because the search of (c) filters on Active and sorts by Name.
const uint32_t kInfos[] = {
    (uint32_t(QelTypeInteger) << QelFieldTypeShift),
    (uint32_t(QelTypeText) << QelFieldTypeShift) | QelFieldIndexed | 40,
    (uint32_t(QelTypeNumber) << QelFieldTypeShift),
    (uint32_t(QelTypeBoolean) << QelFieldTypeShift) | QelFieldIndexed,
    (uint32_t(QelTypeFloat) << QelFieldTypeShift),
};

void Generate(const fs::path &file, long records)
{
    FILE *out = std::fopen(file.string().c_str(), "wb");
    std::fprintf(out, "Id,Name,Amount,Active,Ratio\r\n");
    // The fixed seed makes the data repeatable, so runs with the same number of records can be
    // compared with each other.
    unsigned seed = 12345;
    // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits. With
    // a signed type the overflow would be undefined.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (long i = 1; i <= records; ++i) {
        // One draw supplies both Amount and Active. The first is 3554416254: its last five digits
        // give 16254, the bits from 8 up modulo 100 give 38, and bit 16 is 0, so record 1 has
        // Amount 16254.38 and Active 0.
        unsigned r = next();
        std::fprintf(out, "%ld,name %08u,%u.%02u,%d,%.6g\r\n", i, next() % 100000000u, r % 100000u,
                     (r >> 8) % 100u, int((r >> 16) & 1u), double(next() % 1000000u) / 7.0);
    }
    std::fclose(out);
}

double PagePlain(const fs::path &db, long offset, bool withCount = false)
{
    sqlite3 *conn = nullptr;
    sqlite3_open_v2(db.string().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
    auto start = Clock::now();
    sqlite3_stmt *st = nullptr;
    if (withCount) {
        sqlite3_prepare_v2(conn, "SELECT count(*) FROM t WHERE Active = '1'", -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) == 0)
            return -1;
        sqlite3_finalize(st);
    }
    sqlite3_prepare_v2(
        conn,
        "SELECT Id, Name, Amount, Active, Ratio FROM t WHERE Active = '1' ORDER BY Name, rowid LIMIT 25 OFFSET ?",
        -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, offset);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 5; ++c)
            bytes += size_t(sqlite3_column_bytes(st, c));
    sqlite3_finalize(st);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(conn);
    return bytes ? seconds : -1;
}

double PageEngine(const std::shared_ptr<qelhost::Engine> &engine, long page, bool withCount = false)
{
    Session s(engine);
    uint32_t h = s.Open("Bench", QelAccessShared);
    auto start = Clock::now();
    s.Call(QelDbClearSearch, h);
    if (s.Call(QelDbSearch, h, "Active = '1' ORDER BY Name") != 0)
        return -1;
    uint32_t found = 0;
    if (withCount && (s.Call(QelDbCountSearchResults, h, "", &found) != 0 || found == 0))
        return -1;
    if (s.Call(QelDbMoveToFirstRecord, h) != 0)
        return -1;
    if (page > 1) {
        uint32_t jump = uint32_t((page - 1) * 25);
        if (s.Call(QelDbJumpRecords, h, "", &jump) != 0)
            return -1;
    }
    char buffer[256];
    for (int row = 0; row < 25; ++row) {
        for (const char *field : kFields) {
            uint32_t size = uint32_t(std::strlen(field) + 1), valueSize = sizeof buffer,
                     type = QelValueText;
            s.service.Dispatch(QelDbGetFieldValue, A(&h), A(field), A(&size), A(buffer),
                               A(&valueSize), A(&type));
        }
        if (row < 24 && s.Call(QelDbMoveToNextRecord, h) != 0)
            return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// (e): the count and page 1 of all records in file order.
double AllPlain(const fs::path &db)
{
    sqlite3 *conn = nullptr;
    sqlite3_open_v2(db.string().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
    auto start = Clock::now();
    sqlite3_stmt *count = nullptr, *st = nullptr;
    sqlite3_prepare_v2(conn, "SELECT count(*) FROM t", -1, &count, nullptr);
    // The count is a single row, so one step is enough. If no row comes, n becomes -1 and the
    // function returns -1 at the end.
    long n = sqlite3_step(count) == SQLITE_ROW ? long(sqlite3_column_int64(count, 0)) : -1;
    sqlite3_finalize(count);
    sqlite3_prepare_v2(conn,
                       "SELECT Id, Name, Amount, Active, Ratio FROM t ORDER BY rowid LIMIT 25", -1,
                       &st, nullptr);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 5; ++c)
            bytes += size_t(sqlite3_column_bytes(st, c));
    sqlite3_finalize(st);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(conn);
    return bytes && n > 0 ? seconds : -1;
}

double AllEngine(const std::shared_ptr<qelhost::Engine> &engine)
{
    Session s(engine);
    uint32_t h = s.Open("Bench", QelAccessShared);
    auto start = Clock::now();
    s.Call(QelDbClearSearch, h);
    uint32_t found = 0;
    // The order matters: the empty search selects all records, the count is taken from that
    // result, and only then does the session move to the first record. The first failure, or a
    // count of 0, stops the chain and gives -1.
    if (s.Call(QelDbSearch, h, "") != 0 || s.Call(QelDbCountSearchResults, h, "", &found) != 0 ||
        found == 0 || s.Call(QelDbMoveToFirstRecord, h) != 0)
        return -1;
    char buffer[256];
    for (int row = 0; row < 25; ++row) {
        for (const char *field : kFields) {
            uint32_t size = uint32_t(std::strlen(field) + 1), valueSize = sizeof buffer,
                     type = QelValueText;
            s.service.Dispatch(QelDbGetFieldValue, A(&h), A(field), A(&size), A(buffer),
                               A(&valueSize), A(&type));
        }
        if (row < 24 && s.Call(QelDbMoveToNextRecord, h) != 0)
            return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// (f): a wide database.
constexpr int kWideFields = 200;
constexpr int kWideRecords = 5000;
// WidePlain depends on this list: 0 has to be first and occur once, because that is how the column
// list knows where no comma goes, and its read loop has a fixed count of 6. Values must stay below
// kWideFields.
const int kWideRead[] = {0, 10, 50, 100, 150, 199};

// Puts the same 5000 records into the engine's database Wide, by way of a CSV import, and into
// table w of a plain SQLite file. WideEngine and WidePlain read them afterwards, and none of this
// preparation is timed.
void MakeWide(const std::shared_ptr<qelhost::Engine> &engine, const fs::path &transfers,
              const fs::path &plainFile)
{
    std::string csv, header;
    for (int f = 0; f < kWideFields; ++f)
        header += (f ? ",F" : "F") + std::to_string(f);
    csv = header + "\n";
    for (int r = 0; r < kWideRecords; ++r) {
        for (int f = 0; f < kWideFields; ++f)
            csv += (f ? ",v" : "v") + std::to_string(r * 7 + f);
        csv += "\n";
    }
    FILE *out = std::fopen((transfers / "wide.csv").string().c_str(), "wb");
    std::fwrite(csv.data(), 1, csv.size(), out);
    std::fclose(out);
    Session s(engine);
    uint32_t h = s.Open("Wide", QelAccessExclusive);
    uint32_t info = (uint32_t(QelTypeText) << QelFieldTypeShift) | 20;
    for (int f = 0; f < kWideFields; ++f)
        s.Call(QelDbAddField, h, "F" + std::to_string(f), &info);
    uint32_t count = 0;
    // The import gets the bare file name; the file was written to the transfers folder that the
    // engine's settings name. It has to be closed by then, or its last bytes could still be in the
    // buffer.
    if (s.Call(QelDbImportRecords, h, "wide.csv", &count) != 0 || count != uint32_t(kWideRecords))
        std::fprintf(stderr, "wide import: %s\n", s.service.LastErrorText().c_str());
    sqlite3 *db = nullptr;
    sqlite3_open(plainFile.string().c_str(), &db);
    std::string create = "CREATE TABLE w(id INTEGER PRIMARY KEY";
    for (int f = 0; f < kWideFields; ++f)
        create += ", F" + std::to_string(f) + " TEXT";
    // BEGIN puts all inserts into one transaction. Without it SQLite would commit each of the 5000
    // rows on its own, which is far slower.
    sqlite3_exec(db, (create + "); BEGIN;").c_str(), nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO w VALUES (?";
    for (int f = 0; f < kWideFields; ++f)
        insert += ", ?";
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
    for (int r = 0; r < kWideRecords; ++r) {
        sqlite3_bind_int(st, 1, r + 1);
        for (int f = 0; f < kWideFields; ++f)
            sqlite3_bind_text(st, f + 2, ("v" + std::to_string(r * 7 + f)).c_str(), -1,
                              SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double WideEngine(const std::shared_ptr<qelhost::Engine> &engine)
{
    Session s(engine);
    uint32_t h = s.Open("Wide", QelAccessShared);
    auto start = Clock::now();
    s.Call(QelDbClearSearch, h);
    // No search is run here. After the search is cleared, the session walks the records from the
    // first one.
    if (s.Call(QelDbMoveToFirstRecord, h) != 0)
        return -1;
    char buffer[256];
    size_t bytes = 0;
    for (int row = 0; row < 100; ++row) {
        for (int f : kWideRead) {
            std::string field = "F" + std::to_string(f);
            uint32_t size = uint32_t(field.size() + 1), valueSize = sizeof buffer,
                     type = QelValueText;
            s.service.Dispatch(QelDbGetFieldValue, A(&h), A(field.c_str()), A(&size), A(buffer),
                               A(&valueSize), A(&type));
            // The cell is read back after the call as the size of the value. If the sum stays 0,
            // nothing was read and the result is -1.
            bytes += valueSize;
        }
        if (row < 99 && s.Call(QelDbMoveToNextRecord, h) != 0)
            return -1;
    }
    return bytes ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

double WidePlain(const fs::path &plainFile)
{
    sqlite3 *conn = nullptr;
    sqlite3_open_v2(plainFile.string().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
    auto start = Clock::now();
    sqlite3_stmt *st = nullptr;
    std::string sql = "SELECT ";
    // Builds "F0, F10, F50, F100, F150, F199". Only the index 0 is written without a comma before
    // it.
    for (int f : kWideRead)
        sql += (f ? ", F" : "F") + std::to_string(f);
    sqlite3_prepare_v2(conn, (sql + " FROM w ORDER BY id LIMIT 100").c_str(), -1, &st, nullptr);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 6; ++c)
            bytes += size_t(sqlite3_column_bytes(st, c));
    sqlite3_finalize(st);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(conn);
    return bytes ? seconds : -1;
}

// Returns the smallest result of f. The -1 of a failed measurement is below any real time, so a
// single failure wins and is printed as -1000.000 ms instead of being hidden by the good runs.
template <typename F>
double Best(int runs, F f)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, f());
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "qel-engine-bench";
    fs::remove_all(work);
    fs::create_directories(work / "transfers");
    qelhost::EngineSettings settings{work / "site.sqlite", work / "transfers"};
    const fs::path csv = work / "transfers" / "records.csv";
    const fs::path plain = work / "plain.sqlite";
    std::printf("records: %ld\n", records);
    Generate(csv, records);
    std::printf("CSV: %.1f MB\n", double(fs::file_size(csv)) / 1e6);

    // The databases with their fields, empty: Bench with the two indexes of
    // the search, Unindexed without any.
    {
        std::string error;
        auto engine = qelhost::OpenEngine(settings, &error);
        Session s(engine);
        uint32_t h = s.Open("Bench", QelAccessExclusive);
        for (int i = 0; i < 5; ++i)
            s.Call(QelDbAddField, h, kFields[i], const_cast<uint32_t *>(&kInfos[i]));
        uint32_t u = s.Open("Unindexed", QelAccessExclusive);
        for (int i = 0; i < 5; ++i) {
            uint32_t info = kInfos[i] & ~uint32_t(QelFieldIndexed);
            s.Call(QelDbAddField, u, kFields[i], &info);
        }
    }

    // (a) Import.
    auto importInto = [&](const char *name) {
        std::string error;
        auto engine = qelhost::OpenEngine(settings, &error);
        Session s(engine);
        uint32_t h = s.Open(name, QelAccessShared);
        s.Call(QelDbDeleteAllRecords, h); // each run imports into an empty table
        uint32_t count = 0;
        uint32_t status = s.Call(QelDbImportRecords, h, csv.string(), &count);
        if (status != 0)
            std::fprintf(stderr, "import: %s\n", s.service.LastErrorText().c_str());
        return status == 0 && long(count) == records ? 0 : 1;
    };
    const int runs = std::getenv("QEL_BENCH_RUNS") ? std::atoi(std::getenv("QEL_BENCH_RUNS")) : 3;
    Measure bare = BestOf(runs, [&] { return InChild([&]() { return importInto("Unindexed"); }); });
    Measure ours = BestOf(runs, [&] { return InChild([&]() { return importInto("Bench"); }); });
    if (std::getenv("QEL_BENCH_IMPORT_ONLY")) {
        std::printf("(a) import: engine %.2f s (peak %.1f MB, exit %d)\n", ours.seconds,
                    ours.peakKb / 1024.0, ours.exitCode);
        return 0;
    }
    Measure theirs = BestOf(runs, [&] {
        fs::remove(plain);
        return Shell({"sqlite3", plain.string(), ".mode csv", ".import " + csv.string() + " t"});
    });
    std::printf(
        "(a) import, no indexes: engine %.2f s (peak %.1f MB, exit %d)  sqlite3 .import %.2f s (peak %.1f MB)  ratio %.2f\n",
        bare.seconds, bare.peakKb / 1024.0, bare.exitCode, theirs.seconds, theirs.peakKb / 1024.0,
        bare.seconds / theirs.seconds);
    std::printf("    import, Name and Active indexed: engine %.2f s (peak %.1f MB, exit %d)\n",
                ours.seconds, ours.peakKb / 1024.0, ours.exitCode);
    Measure plainIndexes =
        Shell({"sqlite3", plain.string(),
               "CREATE INDEX t_name ON t(Name); CREATE INDEX t_active ON t(Active); ANALYZE;"});
    std::printf("    sqlite3 .import plus the same two indexes: %.2f s; ratio %.2f\n",
                theirs.seconds + plainIndexes.seconds,
                ours.seconds / (theirs.seconds + plainIndexes.seconds));

    // (b) Export of every record in ID order.
    const fs::path exported = work / "transfers" / "export.csv";
    Measure ourExport = BestOf(runs, [&] {
        return InChild([&]() {
            std::string error;
            auto engine = qelhost::OpenEngine(settings, &error);
            Session s(engine);
            uint32_t h = s.Open("Bench", QelAccessShared);
            s.Call(QelDbClearSearch, h);
            uint32_t size = uint32_t(exported.string().size() + 1), listSize = 1, count = 0;
            uint32_t status =
                s.service.Dispatch(QelDbExportRecords, A(&h), A(exported.string().c_str()),
                                   A(&size), A(""), A(&listSize), A(&count));
            return status == 0 && long(count) == records ? 0 : 1;
        });
    });
    Measure theirExport = BestOf(runs, [&] {
        return Shell(
            {"sqlite3", "-csv", "-header", plain.string(), "SELECT * FROM t ORDER BY rowid"},
            (work / "plain-export.csv").string());
    });
    std::printf(
        "(b) export: engine %.2f s (peak %.1f MB, exit %d)  sqlite3 -csv %.2f s (peak %.1f MB)  ratio %.2f\n",
        ourExport.seconds, ourExport.peakKb / 1024.0, ourExport.exitCode, theirExport.seconds,
        theirExport.peakKb / 1024.0, ourExport.seconds / theirExport.seconds);

    // (c) Pages of an indexed search.
    std::string error;
    auto engine = qelhost::OpenEngine(settings, &error);
    // Each Session takes the same pooled connection, so the engine's memory
    // of the selection carries from one run to the next as from one request
    // to the next.
    // About half the records match: the far page stays inside them however
    // few records the bench was asked for.
    const long far = std::min(4000L, std::max(2L, records / 100));
    for (long page : {1L, far}) {
        double first = PageEngine(engine, page);
        double again = Best(5, [&] { return PageEngine(engine, page); });
        double base = Best(5, [&] { return PagePlain(plain, (page - 1) * 25); });
        std::printf("(c) page %ld of 25: engine first %.3f ms, again %.3f ms  plain SQLite %.3f ms"
                    "  ratios %.2f, %.2f\n",
                    page, first * 1e3, again * 1e3, base * 1e3, first / base, again / base);
    }
    {
        double next = PageEngine(engine, far + 1);
        double base = Best(5, [&] { return PagePlain(plain, far * 25); });
        std::printf("    page %ld after %ld: engine %.3f ms  plain SQLite %.3f ms  ratio %.2f\n",
                    far + 1, far, next * 1e3, base * 1e3, next / base);
        double first = PageEngine(engine, 1, true);
        double again = Best(5, [&] { return PageEngine(engine, 1, true); });
        double limitOnly = Best(5, [&] { return PagePlain(plain, 0); });
        double withCount = Best(5, [&] { return PagePlain(plain, 0, true); });
        std::printf("    page 1 with its count: engine first %.3f ms, again %.3f ms  plain SQLite"
                    " LIMIT %.3f ms, count(*) + LIMIT %.3f ms  ratios to LIMIT %.2f, %.2f\n",
                    first * 1e3, again * 1e3, limitOnly * 1e3, withCount * 1e3, first / limitOnly,
                    again / limitOnly);
    }
    {
        double mine = Best(5, [&] { return AllEngine(engine); });
        double base = Best(5, [&] { return AllPlain(plain); });
        std::printf(
            "(e) page 1 of all records with their count: engine %.3f ms  plain SQLite count(*) + page %.3f ms"
            "  ratio %.2f\n",
            mine * 1e3, base * 1e3, mine / base);
    }
    {
        const fs::path widePlain = work / "wide.sqlite";
        MakeWide(engine, work / "transfers", widePlain);
        double mine = Best(5, [&] { return WideEngine(engine); });
        double base = Best(5, [&] { return WidePlain(widePlain); });
        std::printf(
            "(f) 100 records, 6 of 200 fields read: engine %.3f ms  plain SQLite %.3f ms  ratio %.2f\n",
            mine * 1e3, base * 1e3, mine / base);
    }
    // (d) is printed with (a) and (b) above.
    if (!std::getenv("QEL_BENCH_KEEP"))
        fs::remove_all(work);
    return 0;
}
