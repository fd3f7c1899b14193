// A search listing of 100 records with 6 placeholders each: qelSearchDatabase
// rendered by qelhost against the same listing made by plain SQLite and
// printf in one C++ program.
//
// The site holds 1000 records (filled through the modify tag); its page
// lists the first 100 by name. The baseline holds the same records in a
// table of its own and prints the same HTML. Both are measured twice:
//   *Process   one run of a program per iteration: `qelhost render PAGE`
//              against this program run as `--baseline-listing DB`;
//   *InProcess the page processed by an opened Site (module loaded, engine
//              open) against the query and printf in this process.
// The same listing runs again over a second table whose records also hold a
// 2 KB long text that the listing does not show (*LongText), on both sides.
// Before measuring, the listings are checked to be byte for byte the same.
// At the end the ratios (qelhost time over baseline time) are printed, and
// the resident size of this process (site open, both databases cached).
//
// qelhost and the module are the ones of the build (beside the bench
// folder), or those named by QELHOST and QEL_MODULE.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/boundary/host_services.h"
#include "server/pages/page_processor.h"
#include "server/site/settings.h"
#include "server/site/site.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 1000;
constexpr int kListed = 100;

fs::path BuildFolder()
{
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

fs::path QelhostPath()
{
    if (const char *named = std::getenv("QELHOST"))
        return named;
    return BuildFolder() / "server" / "qelhost";
}

fs::path ModulePath()
{
    if (const char *named = std::getenv("QEL_MODULE"))
        return named;
    return BuildFolder() / "libqeldb.so";
}

// Record i of both stores: name, city, age, price (exact in binary, so both
// sides print it alike), active.
struct Item {
    std::string name, city;
    int age;
    double price;
    bool active;
};

Item ItemAt(int i)
{
    char name[32];
    // Names out of insertion order, so that the listing really sorts.
    std::snprintf(name, sizeof name, "Item %04d", (i * 7919) % kRecords);
    static const char *cities[] = {"Oslo", "Bergen", "Cork", "Lyon", "Porto"};
    return {name, cities[i % 5], 18 + i % 60, (i % 400) * 0.25, i % 3 == 0};
}

const char kPageHead[] = "<html><body><table>\n";
const char kPageTail[] = "</table></body></html>\n";

std::string ListingPage(const char *database = "Items")
{
    return std::string(kPageHead) + "<qelSearchDatabase databaseName=\"" + database +
           "\" orderByField=\"Name\" resultsPerPage=\"100\" "
           "displayPrecision=\"price,2\">"
           "<tr><td>&qelDBField(QELIDFIELD);</td><td>&qelDBField(Name);</td>"
           "<td>&qelDBField(City);</td><td>&qelDBField(Age);</td><td>&qelDBField(Price);</td>"
           "<td>&qelDBField(Active);</td></tr>\n"
           "</qelSearchDatabase>" +
           kPageTail;
}

// The long text of the records of the second table.
std::string NoteAt(int i)
{
    return std::string(2048, char('a' + i % 26));
}

std::string SetupPage(const char *database = "Items", bool withNotes = false)
{
    std::ostringstream page;
    page << "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"" << database << "\">\n";
    const char *fields[][3] = {{"Name", "Text", "X"},     {"City", "Text", ""},
                               {"Age", "Integer", ""},    {"Price", "Number", ""},
                               {"Active", "Boolean", ""}, {"Notes", "LongText", ""}};
    for (const auto &f : fields) {
        if (!withNotes && std::strcmp(f[0], "Notes") == 0)
            continue;
        page << "<qelModifyDatabase mode=\"addField\" databaseName=\"" << database
             << "\" fieldName=\"" << f[0] << "\" fieldType=\"" << f[1]
             << "\" fieldLength=\"40\" fieldFlags=\"" << f[2] << "\">\n";
    }
    for (int i = 0; i < kRecords; ++i) {
        const Item item = ItemAt(i);
        char price[32];
        std::snprintf(price, sizeof price, "%.2f", item.price);
        page << "<qelModifyDatabase mode=\"addRecord\" databaseName=\"" << database
             << "\" fieldName=\"Name\" "
                "fieldValue=\""
             << item.name << "\" fieldName=\"City\" fieldValue=\"" << item.city
             << "\" fieldName=\"Age\" fieldValue=\"" << item.age
             << "\" fieldName=\"Price\" fieldValue=\"" << price
             << "\" fieldName=\"Active\" fieldValue=\"" << (item.active ? "yes" : "no") << "\"";
        if (withNotes)
            page << " fieldName=\"Notes\" fieldValue=\"" << NoteAt(i) << "\"";
        page << ">\n";
    }
    return page.str();
}

// ---- The baseline: plain SQLite and printf --------------------------------

void CreateBaselineDatabase(const fs::path &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(
        db,
        "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, city TEXT, age INTEGER, "
        "price REAL, active INTEGER, notes TEXT);"
        "CREATE INDEX items_name ON items(name COLLATE NOCASE);"
        "CREATE TABLE items_notes(id INTEGER PRIMARY KEY, name TEXT, city TEXT, age INTEGER, "
        "price REAL, active INTEGER, notes TEXT);"
        "CREATE INDEX items_notes_name ON items_notes(name COLLATE NOCASE);"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    for (const char *table : {"items", "items_notes"}) {
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(
            db, (std::string("INSERT INTO ") + table + " VALUES(?, ?, ?, ?, ?, ?, ?)").c_str(), -1,
            &insert, nullptr);
        const bool withNotes = std::strcmp(table, "items_notes") == 0;
        for (int i = 0; i < kRecords; ++i) {
            const Item item = ItemAt(i);
            sqlite3_bind_int(insert, 1, i + 1);
            sqlite3_bind_text(insert, 2, item.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, item.city.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, item.age);
            sqlite3_bind_double(insert, 5, item.price);
            sqlite3_bind_int(insert, 6, item.active);
            if (withNotes)
                sqlite3_bind_text(insert, 7, NoteAt(i).c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, 7);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The listing of the open database, printed into out.
void BaselineListing(sqlite3 *db, std::string &out, const char *table = "items")
{
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(db,
                           (std::string("SELECT id, name, city, age, price, active FROM ") + table +
                            " ORDER BY name COLLATE NOCASE, id LIMIT ?")
                               .c_str(),
                           -1, &query, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_bind_int(query, 1, kListed);
    out.assign(kPageHead);
    char row[512];
    while (sqlite3_step(query) == SQLITE_ROW) {
        const int n = std::snprintf(
            row, sizeof row,
            "<tr><td>%d</td><td>%s</td><td>%s</td><td>%d</td><td>%.2f</td><td>%s</td></tr>\n",
            sqlite3_column_int(query, 0), sqlite3_column_text(query, 1),
            sqlite3_column_text(query, 2), sqlite3_column_int(query, 3),
            sqlite3_column_double(query, 4), sqlite3_column_int(query, 5) ? "True" : "False");
        out.append(row, static_cast<size_t>(n));
    }
    out += kPageTail;
    sqlite3_finalize(query);
}

// The baseline as a program of its own: open, list, print, exit.
int RunBaselineProgram(const char *file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    std::string out;
    BaselineListing(db, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    sqlite3_close(db);
    return 0;
}

// ---- Running programs -------------------------------------------------------

// Runs argv with stdout into output (or /dev/null when null); the exit code.
// posix_spawn, so that the cost does not grow with this process's size.
int RunProgram(const std::vector<std::string> &argv, std::string *output)
{
    int pipeFds[2] = {-1, -1};
    if (output && pipe(pipeFds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeFds[1]);
        char buffer[65536];
        ssize_t n;
        output->clear();
        while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- The fixture: one site and one baseline database for the whole run ------

struct Listing {
    fs::path root;
    fs::path baselineFile;
    std::unique_ptr<qelhost::Site> site;
    std::string page;
    std::string notesPage; // the same listing over the records with long texts
    sqlite3 *baseline = nullptr;

    Listing()
    {
        std::string pattern = (fs::temp_directory_path() / "qel-search-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        fs::create_directories(root / ".qel");
        std::ofstream(root / ".qel" / "qelhost.conf")
            << "module = " << ModulePath().string() << "\n";
        std::ofstream(root / "setup.html") << SetupPage();
        std::ofstream(root / "setup-notes.html") << SetupPage("ItemNotes", true);
        page = ListingPage();
        notesPage = ListingPage("ItemNotes");
        std::ofstream(root / "list.html") << page;
        std::string out;
        for (const char *setup : {"setup.html", "setup-notes.html"}) {
            if (RunProgram({QelhostPath().string(), "render", (root / setup).string()}, &out) !=
                    0 ||
                out.find("qel-error") != std::string::npos) {
                std::fprintf(stderr, "filling the site failed:\n%s\n", out.substr(0, 4000).c_str());
                std::abort();
            }
        }
        baselineFile = root / "baseline.sqlite";
        CreateBaselineDatabase(baselineFile);
        if (sqlite3_open_v2(baselineFile.c_str(), &baseline, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            std::abort();

        qelhost::SiteSettings settings;
        std::string error;
        if (!qelhost::LoadSiteSettings(root, &settings, &error))
            std::abort();
        settings.accessLog = "off";
        site = qelhost::OpenSite(settings, ModulePath(), &error);
        if (!site) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        CheckSameListing();
    }

    ~Listing()
    {
        site.reset();
        sqlite3_close(baseline);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string RenderInProcess(bool notes = false)
    {
        qelhost::PageContext context;
        context.pagePath = "/list.html";
        context.cgiVariables = {{"SCRIPT_NAME", "/list.html"}, {"REQUEST_METHOD", "GET"}};
        return qelhost::ProcessPage(*site, notes ? notesPage : page, context);
    }

    std::vector<std::string> RenderCommand() const
    {
        return {QelhostPath().string(), "render", (root / "list.html").string()};
    }

    std::vector<std::string> BaselineCommand() const
    {
        return {fs::canonical("/proc/self/exe").string(), "--baseline-listing",
                baselineFile.string()};
    }

    // Both ways, in and out of process, give the one listing.
    void CheckSameListing()
    {
        std::string expected;
        BaselineListing(baseline, expected);
        std::string rendered, baselineRun;
        RunProgram(RenderCommand(), &rendered);
        RunProgram(BaselineCommand(), &baselineRun);
        const std::string inProcess = RenderInProcess();
        std::string notesExpected;
        BaselineListing(baseline, notesExpected, "items_notes");
        if (notesExpected != expected || RenderInProcess(true) != expected) {
            std::fprintf(stderr, "the listings of the records with long texts differ\n");
            std::abort();
        }
        if (rendered != expected || baselineRun != expected || inProcess != expected) {
            std::fprintf(stderr, "the listings differ\n--- baseline\n%s\n--- qelhost render\n%s\n",
                         expected.c_str(), rendered.c_str());
            std::abort();
        }
        if (std::count(expected.begin(), expected.end(), '\n') != kListed + 2)
            std::abort();
    }
};

Listing &TheListing()
{
    static Listing listing;
    return listing;
}

void BM_SearchListingQelhostRenderProcess(benchmark::State &state)
{
    const std::vector<std::string> command = TheListing().RenderCommand();
    for (auto _ : state)
        if (RunProgram(command, nullptr) != 0)
            state.SkipWithError("qelhost render failed");
}
BENCHMARK(BM_SearchListingQelhostRenderProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchListingSqlitePrintfProcess(benchmark::State &state)
{
    const std::vector<std::string> command = TheListing().BaselineCommand();
    for (auto _ : state)
        if (RunProgram(command, nullptr) != 0)
            state.SkipWithError("the baseline failed");
}
BENCHMARK(BM_SearchListingSqlitePrintfProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchListingQelhostInProcess(benchmark::State &state)
{
    Listing &listing = TheListing();
    for (auto _ : state) {
        std::string page = listing.RenderInProcess();
        benchmark::DoNotOptimize(page.data());
    }
}
BENCHMARK(BM_SearchListingQelhostInProcess)->Unit(benchmark::kMicrosecond);

void BM_SearchListingSqlitePrintfInProcess(benchmark::State &state)
{
    Listing &listing = TheListing();
    std::string page;
    for (auto _ : state) {
        BaselineListing(listing.baseline, page);
        benchmark::DoNotOptimize(page.data());
    }
}
BENCHMARK(BM_SearchListingSqlitePrintfInProcess)->Unit(benchmark::kMicrosecond);

void BM_SearchListingLongTextQelhostInProcess(benchmark::State &state)
{
    Listing &listing = TheListing();
    for (auto _ : state) {
        std::string page = listing.RenderInProcess(true);
        benchmark::DoNotOptimize(page.data());
    }
}
BENCHMARK(BM_SearchListingLongTextQelhostInProcess)->Unit(benchmark::kMicrosecond);

void BM_SearchListingLongTextSqlitePrintfInProcess(benchmark::State &state)
{
    Listing &listing = TheListing();
    std::string page;
    for (auto _ : state) {
        BaselineListing(listing.baseline, page, "items_notes");
        benchmark::DoNotOptimize(page.data());
    }
}
BENCHMARK(BM_SearchListingLongTextSqlitePrintfInProcess)->Unit(benchmark::kMicrosecond);

// The console report, keeping each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char *what, const std::string &qel, const std::string &base) const
    {
        auto q = seconds_.find(qel), b = seconds_.find(base);
        if (q == seconds_.end() || b == seconds_.end() || b->second <= 0)
            return;
        std::printf("ratio %-11s qelhost / sqlite+printf = %.2f\n", what, q->second / b->second);
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--baseline-listing") == 0)
        return RunBaselineProgram(argv[2]);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("process", "BM_SearchListingQelhostRenderProcess",
                        "BM_SearchListingSqlitePrintfProcess");
    reporter.PrintRatio("in process", "BM_SearchListingQelhostInProcess",
                        "BM_SearchListingSqlitePrintfInProcess");
    reporter.PrintRatio("long texts", "BM_SearchListingLongTextQelhostInProcess",
                        "BM_SearchListingLongTextSqlitePrintfInProcess");
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0)
            std::printf("resident %s\n", line.c_str());
    benchmark::Shutdown();
    return 0;
}
