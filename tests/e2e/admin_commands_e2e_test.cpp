// The administrator's commands against a served site: db list, export,
// import, backup and restore, and the metrics and health pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"

namespace {

using qele2e::ReadWhole;
namespace fs = std::filesystem;
using qele2e::BasicAuthorization;
using qele2e::CommandResult;
using qele2e::Fields;
using qele2e::HttpResponse;
using qele2e::RunQelhost;
using qele2e::Server;
using qele2e::TestSite;

const char kBooksFields[] =
    "Title text 80 indexed\nYear integer indexed\nPrice number\nInStock boolean\n";

std::string BooksCsv(int count)
{
    std::string csv = "Title,Year,Price,InStock\r\n";
    for (int i = 0; i < count; ++i)
        csv += "Book " + std::to_string(i) + "," + std::to_string(1900 + i % 120) + "," +
               std::to_string(i % 50) + ".5," + std::to_string(i % 2) + "\r\n";
    return csv;
}

const char kListPage[] =
    "<qelSearchDatabase databaseName=\"Books\" searchString=\"Year < 1903\" orderByField=\"Title\" "
    "resultVariableName=\"s\">&qelDBField(Title);|&qelDBField(Year);|&qelDBField(Price);|&qelDBField(InStock);\n"
    "</qelSearchDatabase>[&qelVar(s_ResultCount);]";

const char kAddPage[] =
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Books\" fieldName=\"Title\" postArgumentName=\"title\" "
    "fieldName=\"Year\" fieldValue=\"2000\" resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

const char kPassword[] = "metrics password";

class AdminCommands : public ::testing::Test {
protected:
    // A site whose Books database is made from a CSV of count records.
    void MakeSite(int count)
    {
        site_.WriteFile("seed/Books.fields", kBooksFields);
        site_.WriteFile("seed/Books.csv", BooksCsv(count));
        site_.AddSetting("seed_databases", "seed/Books.csv");
        site_.WriteFile("list.html", kListPage);
        site_.WriteFile("add.html", kAddPage);
    }
    void Start()
    {
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }
    std::string Site() const { return site_.Root().string(); }
    fs::path Temp(const std::string &name) const { return site_.Root().parent_path() / name; }

    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(AdminCommands, ListNamesEveryDatabaseWithFieldsAndCounts)
{
    MakeSite(3);
    Start();
    CommandResult list = RunQelhost({"db", "list", Site()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "Books: 3 records, 4 fields\n"
                        "  Title text(80) indexed\n"
                        "  Year integer indexed\n"
                        "  Price number\n"
                        "  InStock boolean\n");
    TestSite empty;
    list = RunQelhost({"db", "list", empty.Root().string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "(no databases)\n");
}

TEST_F(AdminCommands, ExportEqualsTheTagsExportAndShowsProgress)
{
    MakeSite(500);
    site_.WriteFile("export.html",
                    "<qelModifyDatabase mode=\"export\" databaseName=\"Books\" "
                    "fileLocation=\"tag.csv\" resultVariableName=\"e\">[&qelVar(e_ResultCount);]");
    Start();
    HttpResponse page = server_->PostForm("/export.html", {});
    ASSERT_EQ(page.body, "[500]");
    fs::path file = Temp("command.csv");
    CommandResult exported = RunQelhost({"db", "export", Site(), "books", file.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "qelhost: exported 500 records to " + file.string() + "\n");
    // Not a terminal: plain lines, the last with the whole count.
    EXPECT_NE(exported.err.find("export books: 100% 500/500 records"), std::string::npos)
        << exported.err;
    EXPECT_EQ(exported.err.find('\r'), std::string::npos);
    EXPECT_EQ(ReadWhole(file), site_.ReadFile(".qel/transfers/tag.csv"));

    CommandResult missing = RunQelhost({"db", "export", Site(), "Nothing", Temp("x.csv").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "qelhost: the site has no database named Nothing\n");
    EXPECT_FALSE(fs::exists(Temp("x.csv")));
}

TEST_F(AdminCommands, ImportOfALargeFileWhileASearchPageIsLoaded)
{
    MakeSite(10);
    Start();
    const std::string expected = server_->Get("/list.html").body;
    ASSERT_NE(expected.find("[3]"), std::string::npos) << expected;
    const std::string big = BooksCsv(100000);
    fs::path file = Temp("big.csv");
    std::ofstream(file, std::ios::binary) << big;

    // The page is loaded over and over while the import runs; every answer
    // must be whole and unchanged.
    std::atomic<bool> importing{true};
    std::atomic<int> loads{0}, wrong{0};
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (importing.load() && loads.load() < 20000 &&
               std::chrono::steady_clock::now() < deadline) {
            HttpResponse response = server_->Get("/list.html");
            if (response.status != 200 || response.body != expected)
                ++wrong;
            ++loads;
        }
    });
    CommandResult imported = RunQelhost({"db", "import", Site(), "Big", file.string()});
    importing = false;
    reader.join();
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "qelhost: imported 100000 records into Big\n");
    EXPECT_NE(imported.err.find("import Big: 100% 100000/100000 records"), std::string::npos)
        << imported.err;
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << loads.load() << " loads";

    // The header defined text fields; an export gives the file back.
    fs::path back = Temp("back.csv");
    ASSERT_EQ(RunQelhost({"db", "export", Site(), "Big", back.string()}).exitCode, 0);
    EXPECT_TRUE(ReadWhole(back) == big);
    site_.WriteFile("big.html", "<qelSearchDatabase databaseName=\"Big\" resultVariableName=\"s\" "
                                "maxRecords=\"1\"></qelSearchDatabase>[&qelVar(s_ResultCount);]");
    EXPECT_EQ(server_->Get("/big.html").body, "[100000]");

    // Only into a new or empty database.
    CommandResult again = RunQelhost({"db", "import", Site(), "Big", file.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(
        again.err,
        "qelhost: the database Big has 100000 records; import goes only into a new or empty database\n");
}

TEST_F(AdminCommands, AFileWithABadLineImportsNothing)
{
    MakeSite(3);
    fs::path file = Temp("bad.csv");
    std::ofstream(file, std::ios::binary) << "Title,Year\r\nA,1\r\nB,2\r\nC\r\nD,4\r\n";
    CommandResult imported = RunQelhost({"db", "import", Site(), "Bad", file.string()});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_NE(imported.err.find("Line 4: the record has 1 values, but the header names 2 columns."),
              std::string::npos)
        << imported.err;
    CommandResult list = RunQelhost({"db", "list", Site()});
    EXPECT_EQ(list.out.find("Bad"), std::string::npos) << list.out;
}

// Adds records through the site's page until told to stop, remembering each
// add the server confirmed.
class Writer {
public:
    explicit Writer(const Server &server) : server_(server)
    {
        thread_ = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (int i = 0;
                 !stop_.load() && i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
                HttpResponse response =
                    server_.PostForm("/add.html", {{"title", "w" + std::to_string(i)}});
                if (response.body == "[1]")
                    confirmed_.store(i + 1);
            }
        });
    }
    ~Writer() { Stop(); }
    // Every add below this number was confirmed (they are made in order).
    int Confirmed() const { return confirmed_.load(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    const Server &server_;
    std::atomic<bool> stop_{false};
    std::atomic<int> confirmed_{0};
    std::thread thread_;
};

TEST_F(AdminCommands, BackupUnderWriteLoadHoldsEveryRecordConfirmedBeforeIt)
{
    MakeSite(20000); // many pages, so that the copy takes several steps
    Start();
    fs::path backup = Temp("site.backup");
    int before = 0, after = 0;
    {
        Writer writer(*server_);
        for (int wait = 0; writer.Confirmed() < 50 && wait < 600; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        before = writer.Confirmed();
        ASSERT_GE(before, 50);
        CommandResult done = RunQelhost({"backup", Site(), backup.string()});
        after = writer.Confirmed();
        writer.Stop();
        ASSERT_EQ(done.exitCode, 0) << done.err;
        EXPECT_NE(done.out.find("(integrity check: ok)"), std::string::npos) << done.out;
        EXPECT_NE(done.err.find("backup: 100%"), std::string::npos) << done.err;
    }
    // The backup restored into another site (which checks it again) holds
    // every record confirmed before it began, and is whole.
    TestSite copy;
    CommandResult restored = RunQelhost({"restore", copy.Root().string(), backup.string()});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    fs::path out = Temp("copy.csv");
    ASSERT_EQ(RunQelhost({"db", "export", copy.Root().string(), "Books", out.string()}).exitCode,
              0);
    std::string csv = ReadWhole(out);
    for (int i = 0; i < before; ++i)
        ASSERT_NE(csv.find("\r\nw" + std::to_string(i) + ",2000,"), std::string::npos)
            << "record w" << i;
    for (int i = 0; i < 20000; i += 997)
        ASSERT_NE(csv.find("\r\nBook " + std::to_string(i) + ","), std::string::npos)
            << "seed record " << i;
    // Nothing after the last confirmed add can be in it.
    EXPECT_EQ(csv.find("\r\nw" + std::to_string(after + 1) + ","), std::string::npos);
}

TEST_F(AdminCommands, RestoreIsRefusedWhileTheSiteIsServed)
{
    MakeSite(3);
    site_.WriteFile("count.html",
                    "<qelSearchDatabase databaseName=\"Books\" resultVariableName=\"s\">"
                    "</qelSearchDatabase>[&qelVar(s_ResultCount);]");
    Start();
    fs::path backup = Temp("three.backup");
    ASSERT_EQ(RunQelhost({"backup", Site(), backup.string()}).exitCode, 0);
    ASSERT_EQ(server_->PostForm("/add.html", {{"title", "later"}}).body, "[1]");

    CommandResult refused = RunQelhost({"restore", Site(), backup.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot restore: the site is being served"), std::string::npos)
        << refused.err;
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 4 records"), std::string::npos);

    // --force restores beside the server, which reads the restored records.
    CommandResult forced = RunQelhost({"restore", Site(), backup.string(), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(server_->Get("/count.html").body, "[3]");
    ASSERT_EQ(server_->PostForm("/add.html", {{"title", "later"}}).body, "[1]");
    EXPECT_EQ(server_->Get("/count.html").body, "[4]");

    EXPECT_EQ(server_->Stop(), 0);
    CommandResult restored = RunQelhost({"restore", Site(), backup.string()});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 3 records"), std::string::npos);

    // Neither a file that is no database nor a missing one is restored.
    fs::path junk = Temp("junk.backup");
    std::ofstream(junk, std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(RunQelhost({"restore", Site(), junk.string()}).exitCode, 1);
    EXPECT_EQ(RunQelhost({"restore", Site(), Temp("none").string()}).exitCode, 1);
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 3 records"), std::string::npos);
}

// A file that is not a site's database is refused with the reason, and the
// site's own file is left as it was.
TEST_F(AdminCommands, RestoreSaysWhyAFileIsNoSiteDatabase)
{
    MakeSite(3);
    Start(); // seeds the site's file
    ASSERT_EQ(server_->Stop(), 0);
    fs::path junk = Temp("junk.backup");
    std::ofstream(junk, std::ios::binary) << std::string(4096, 'x');
    // An SQLite file of another program: sound, but without the catalog.
    fs::path other = Temp("other.sqlite");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
                           "INSERT INTO notes(text) VALUES ('kept');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const struct {
        fs::path file;
        std::string reason;
    } cases[] = {
        {junk, "The database file could not be set up: file is not a database"},
        {other, "it holds no catalog of internal databases"},
    };
    for (const auto &c : cases) {
        CommandResult refused = RunQelhost({"restore", Site(), c.file.string()});
        EXPECT_EQ(refused.exitCode, 1) << c.file;
        EXPECT_EQ(refused.err, "qelhost: the backup " + c.file.string() +
                                   " was not restored: " + c.reason + "\n");
    }
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 3 records"), std::string::npos);
}

// The value of one sample line ("name{labels} value") of a scrape, or -1.
double Sample(const std::string &scrape, const std::string &series)
{
    std::istringstream lines(scrape);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, series.size() + 1, series + " ") == 0)
            return std::stod(line.substr(series.size() + 1));
    return -1;
}

TEST_F(AdminCommands, MetricsMoveWithRequestsAndHealthSaysOnlyOk)
{
    MakeSite(10);
    site_.SetAdminPassword(kPassword);
    site_.WriteFile("broken.html",
                    "<qelSearchDatabase databaseName=\"Books\" orderByField=\"InStockX\">"
                    "</qelSearchDatabase>");
    Start();
    const Fields auth = {{"Authorization", BasicAuthorization("admin", kPassword)}};
    EXPECT_EQ(server_->Get("/qel-admin/metrics").status, 401);
    HttpResponse first = server_->Get("/qel-admin/metrics", auth);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(server_->Get("/list.html").status, 200);
    EXPECT_EQ(server_->Get("/missing.html").status, 404);
    server_->Get("/broken.html");
    HttpResponse second = server_->Get("/qel-admin/metrics", auth);
    ASSERT_EQ(second.status, 200);

    auto moved = [&](const std::string &series) {
        return Sample(second.body, series) - std::max(0.0, Sample(first.body, series));
    };
    EXPECT_GE(moved("qel_http_requests_total{class=\"2xx\"}"), 4); // three pages and the scrape
    EXPECT_EQ(moved("qel_http_requests_total{class=\"4xx\"}"), 1); // the missing page
    EXPECT_EQ(moved("qel_tag_runs_total{tag=\"qelSearchDatabase\"}"), 4);
    EXPECT_EQ(moved("qel_tag_failures_total{tag=\"qelSearchDatabase\"}"), 1);
    EXPECT_EQ(moved("qel_page_processing_seconds_count"), 4);
    EXPECT_GE(moved("qel_database_calls_total{backend=\"internal\"}"), 12);
    EXPECT_GE(moved("qel_database_failures_total{backend=\"internal\"}"), 1);
    EXPECT_EQ(Sample(second.body, "qel_http_workers"), 32);
    EXPECT_GE(Sample(second.body, "qel_odbc_pool_connections"), 0);
    EXPECT_EQ(Sample(second.body, "qel_page_processing_seconds_bucket{le=\"+Inf\"}"),
              Sample(second.body, "qel_page_processing_seconds_count"));

    HttpResponse health = server_->Get("/qel-admin/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
}

TEST_F(AdminCommands, HealthAnswers503WhenTheDatabaseCannotBeOpened)
{
    site_.WriteFile(".qel/databases.sqlite/in-the-way", ""); // a folder where the file belongs
    Start();
    HttpResponse health = server_->Get("/qel-admin/health");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body, "unavailable\n");
}

TEST(AdminCommandLine, UsageAndVersion)
{
    CommandResult version = RunQelhost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.compare(0, 8, "qelhost "), 0) << version.out;
    for (const std::vector<std::string> &bad :
         std::vector<std::vector<std::string>>{{"db"},
                                               {"db", "list"},
                                               {"db", "export", "site"},
                                               {"db", "drop", "site"},
                                               {"backup", "site"},
                                               {"restore"}}) {
        CommandResult result = RunQelhost(bad);
        EXPECT_EQ(result.exitCode, 2) << bad[0];
        EXPECT_NE(result.err.find("usage:"), std::string::npos);
    }
}

} // namespace
