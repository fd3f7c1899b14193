// A site moved to PostgreSQL: qelhost migrate copies the example site's
// databases, the pages rendered from there are the same bytes, and two
// qelhost processes serve the site together with every add stored once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/odbc_e2e_support.h"
#include "tests/e2e/support/page_helpers.h"

namespace {

using qele2e::ExampleSite;
namespace fs = std::filesystem;
using qele2e::CommandResult;
using qele2e::HttpResponse;
using qele2e::OdbcSource;
using qele2e::RunQelhost;
using qele2e::Server;
using qele2e::TestSite;

// The pages of the example site, with the arguments a visitor sends.
const std::vector<std::vector<std::string>> kPages = {
    {"index.html"},
    {"catalogue.html"},
    {"catalogue.html", "--get", "sort=Price"},
    {"catalogue.html", "--get", "sort=Year", "--get", "desc=yes", "--get", "page=3"},
    {"catalogue.html", "--get", "sort=InStock", "--get", "page=15"},
    {"category.html", "--get", "category=Fiction"},
    {"category.html", "--get", "category=Cookery", "--get", "page=2"},
    {"members.html"},
};

// The tag names no data source, so the same page adds to the site's own database before
// UsePostgres and to PostgreSQL after it. The title comes from a form field, which the render
// command takes as --post.
const char kAddPage[] =
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Catalogue\" fieldName=\"Title\" postArgumentName=\"title\" "
    "fieldName=\"Year\" fieldValue=\"2024\" fieldName=\"InStock\" fieldValue=\"yes\" resultVariableName=\"a\">"
    "[&qelVar(a_ResultCount);]";

// The title to delete is a path argument, which the render command takes as --get.
const char kDeleteLastPage[] =
    "<qelModifyDatabase mode=\"deleteRecord\" databaseName=\"Catalogue\" keyFieldName=\"Title\" "
    "pathArgumentName=\"title\" resultVariableName=\"d\">[&qelVar(d_ResultCount);]";

// Each test works on its own copy of the example site and its own PostgreSQL database. Nothing is
// migrated in SetUp: a test first renders a page so that the seeds become databases, then calls
// Migrate, then UsePostgres.
class MigrateToPostgres : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown runs even after a skip, which is why it checks database_ before it drops
        // anything.
        if (!pg_.Ready())
            GTEST_SKIP() << "the PostgreSQL server of the tests is not running";
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(ExampleSite())) {
            fs::path relative = fs::relative(entry.path(), ExampleSite());
            // Of the .qel folder only the configuration is taken. Databases that an earlier run
            // left in the example site stay behind, so the copy starts from its seeds.
            if (*relative.begin() == ".qel" && relative != fs::path(".qel/qelhost.conf"))
                continue;
            // Folders are made when a file needs them, so an empty one is not copied.
            if (entry.is_directory())
                continue;
            fs::create_directories((site_.Root() / relative).parent_path());
            // Without overwrite_existing, copy_file would throw if the new site already had a file
            // of that name.
            fs::copy_file(entry.path(), site_.Root() / relative,
                          fs::copy_options::overwrite_existing);
        }
        site_.WriteFile("add.html", kAddPage);
        site_.WriteFile("delete.html", kDeleteLastPage);
        // A second database with what the catalogue lacks: a unique field,
        // a counter, a float and numbers with every digit the engine keeps.
        site_.WriteFile("seed/Members.fields",
                        "Email text 60 unique\nNumber counter\nScore float\nBalance number\n");
        // The first balance has 50 digits before the point and 25 after it, which is the
        // numeric(75, 25) the test later finds in PostgreSQL. The counter jumps from 2 to 7, so
        // its next value, 8, differs from the next record ID, 4.
        site_.WriteFile(
            "seed/Members.csv",
            "Email,Number,Score,Balance\r\n"
            "a@example.org,1,0.1,12345678901234567890123456789012345678901234567890.1234567890123456789012345\r\n"
            "b@example.org,2,-1e+300,-0.0000000000000000000000001\r\n"
            "c@example.org,7,3.5,0\r\n");
        // The last value of a setting counts, so the list has to name both seeds; a second line
        // would replace it, not add to it.
        site_.AddSetting("seed_databases", "seed/Catalogue.csv, seed/Members.csv");
        // The page prints the record IDs and the counter too, so comparing its bytes before and
        // after the migration also shows that these were kept.
        site_.WriteFile("members.html",
                        "<qelSearchDatabase databaseName=\"Members\" orderByField=\"Email\">"
                        "&qelDBField(QELIDFIELD);|&qelDBField(Email);|&qelDBField(Number);|"
                        "&qelDBField(Score);|&qelDBField(Balance);\n</qelSearchDatabase>");
        // Only the email is given, so the counter field has to be numbered by the database the
        // record goes to.
        site_.WriteFile("join.html",
                        "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Members\" "
                        "fieldName=\"Email\" postArgumentName=\"email\" resultVariableName=\"a\">"
                        "[&qelVar(a_ResultCount);]");
        // A database of its own on the tests' server (other tests list the
        // tables of theirs), and a data source for it. The driver is told
        // that the texts are Latin-1, as the site's are, through the
        // environment qelhost inherits.
        database_ = "qel_migrate_" + std::to_string(getpid());
        // PostgreSQL accepts an encoding other than the template's only when copying template0.
        // The process ID in the name keeps test processes that run at the same time apart. The
        // name is set before the database is created, so TearDown also cleans up when a later step
        // of SetUp fails.
        ASSERT_TRUE(
            pg_.Exec("CREATE DATABASE " + database_ + " ENCODING 'LATIN1' TEMPLATE template0"));
        const char *odbcIni = std::getenv("ODBCINI");
        ASSERT_NE(odbcIni, nullptr);
        // Appending keeps the data sources already in the file. A second test in the same process
        // writes the same entry again, as the database name depends only on the process ID.
        std::ofstream(odbcIni, std::ios::app)
            << "\n[qel_pg_site]\nDriver=QelPostgreSQL\nServername=127.0.0.1\nPort="
            << qeltest::OdbcConfiguration::Get().PostgresPort() << "\nDatabase=" << database_
            << "\n";
        // This has to precede the connection below as well as every qelhost the tests start, since
        // a child process gets the environment as it is at its start.
        setenv("PGCLIENTENCODING", "LATIN1", 1);
        qelhost::DataSourceLogin login{"qel_pg_site", "qeladmin", qeltest::kPostgresPassword};
        std::string error;
        // The test's own connection to the migrated database lets Rows check the tables without
        // going through qelhost. pg_ cannot do that, as a PostgreSQL connection is bound to one
        // database.
        site_db_ = qelhost::ConnectDataSource(login, qelhost::OdbcOptions(), &error);
        ASSERT_TRUE(site_db_) << error;
    }
    void TearDown() override
    {
        if (database_.empty())
            return;
        // PostgreSQL does not drop a database that is in use, so the test's own connection closes
        // first. FORCE ends whatever sessions remain, and the command goes through pg_, which is
        // connected to another database.
        site_db_.reset();
        pg_.Exec("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }

    // Every row of a query on the site's database, values joined by "|".
    std::string Rows(const std::string &sql) { return qele2e::QueryRows(*site_db_, sql); }

    // Runs qelhost once for the page, without a server. The first element is the file and the rest
    // are passed on as they are, so the list must not be empty. A failed run is recorded, and its
    // output is still returned for the comparison.
    std::string Render(const std::vector<std::string> &page) const
    {
        std::vector<std::string> arguments = {"render", (site_.Root() / page[0]).string()};
        arguments.insert(arguments.end(), page.begin() + 1, page.end());
        CommandResult result = RunQelhost(arguments);
        EXPECT_EQ(result.exitCode, 0) << page[0] << ": " << result.err;
        return result.out;
    }
    // The password goes in as a line of input, not as an argument. The result is returned
    // unchecked because one test expects the second migration to fail.
    CommandResult Migrate() const
    {
        return RunQelhost(
            {"migrate", site_.Root().string(), "--to", "qel_pg_site", "--user", "qeladmin"},
            std::string(qeltest::kPostgresPassword) + "\n");
    }
    // Only the site's settings change here; the tables must have been migrated before. A server
    // reads them when it starts, so call this first.
    void UsePostgres() const
    {
        site_.WriteFile(".qel/pg.password", std::string(qeltest::kPostgresPassword) + "\n");
        site_.AddSetting("default_data_source", "qel_pg_site");
        site_.AddSetting("default_data_source_user", "qeladmin");
        site_.AddSetting("default_data_source_password_file", ".qel/pg.password");
    }

    OdbcSource pg_{"qel_migrate_"}; // the tests' server
    std::string database_;          // the site's database on it
    std::unique_ptr<qelhost::OdbcConnection> site_db_;
    TestSite site_;
};

TEST_F(MigrateToPostgres, TheExampleSiteRendersTheSameBytesFromPostgres)
{
    std::vector<std::string> before;
    for (const auto &page : kPages)
        before.push_back(Render(page));
    // This makes sure the catalogue really has content, so that the later comparisons are not
    // between two empty pages. It is fatal because the rest would prove nothing.
    ASSERT_NE(before[1].find("The Bright Bridge"), std::string::npos) << before[1];
    // The last book goes, so the high-water mark of the IDs (300) is above
    // the largest ID left: it must travel, or a new book would reuse 300.
    {
        // The title is in Latin-1, like the site: \341 is the a with an acute accent.
        CommandResult deleted = RunQelhost({"render", (site_.Root() / "delete.html").string(),
                                            "--get", "title=The Winter Voyage of M\341laga"});
        ASSERT_EQ(deleted.out, "[1]") << deleted.err;
    }
    // The deletion changes the pages, so the first renderings no longer serve as the reference.
    before.clear();
    for (const auto &page : kPages)
        before.push_back(Render(page));

    CommandResult migrated = Migrate();
    ASSERT_EQ(migrated.exitCode, 0) << migrated.err;
    // The catalogue had 300 records and one was deleted, hence 299.
    EXPECT_EQ(
        migrated.out,
        "qelhost: Catalogue: 299 records copied and counted\n"
        "qelhost: Members: 3 records copied and counted\n"
        "qelhost: 2 databases copied to qel_pg_site; set default_data_source = qel_pg_site to serve them from "
        "there\n");
    EXPECT_EQ(migrated.err.find("Password"), std::string::npos); // not a terminal: no prompt
    // The largest ID left is 299, so the table alone does not reveal that 300 was ever used.
    EXPECT_EQ(Rows("SELECT count(*), max(\"QELIDFIELD\") FROM \"Catalogue\""), "299|299\n");
    // Fields keep their types, indexed ones their indexes, unique ones
    // their unique index.
    EXPECT_EQ(
        Rows(
            "SELECT column_name, data_type, coalesce(character_maximum_length, numeric_precision), "
            "numeric_scale FROM information_schema.columns WHERE table_name = 'Members' "
            "ORDER BY ordinal_position"),
        "QELIDFIELD|integer|32|0\nEmail|character varying|60|~\nNumber|integer|32|0\n"
        "Score|double precision|53|~\nBalance|numeric|75|25\n");
    EXPECT_EQ(Rows("SELECT count(*) FROM pg_indexes WHERE tablename = 'Catalogue'"), "7\n");
    EXPECT_EQ(
        Rows(
            "SELECT count(*) FROM pg_indexes WHERE tablename = 'Members' AND indexdef LIKE '%UNIQUE%'"),
        "3\n"); // the ID, the counter, the email

    UsePostgres();
    // Overrides the name UsePostgres has just set, while the user and password file stay in force.
    site_.AddSetting("default_data_source", "qel_pg_nowhere"); // the last setting counts
    {
        // The block ends this server before the setting is put right again.
        Server unreachable(site_);
        EXPECT_EQ(unreachable.Get("/qel-admin/health").status, 503);
        EXPECT_EQ(unreachable.Get("/qel-admin/health").body, "unavailable\n");
    }
    site_.AddSetting("default_data_source", "qel_pg_site");
    // The pages are now read from PostgreSQL, so sorting, paging and number formats have to match
    // the site's own engine byte for byte.
    for (size_t i = 0; i < kPages.size(); ++i)
        EXPECT_EQ(Render(kPages[i]), before[i]) << kPages[i][0];

    // New records continue the numbering after the internal high-water mark.
    ASSERT_EQ(
        RunQelhost({"render", (site_.Root() / "add.html").string(), "--post", "title=New"}).out,
        "[1]");
    // The new ID is 301, not 300: the mark travelled with the data, and the deleted book's number
    // is not given out again.
    EXPECT_EQ(Rows("SELECT \"QELIDFIELD\" FROM \"Catalogue\" WHERE \"Title\" = 'New'"), "301\n");
    ASSERT_EQ(RunQelhost({"render", (site_.Root() / "join.html").string(), "--post",
                          "email=d@example.org"})
                  .out,
              "[1]");
    // The record ID and the counter go on separately: three records make the next ID 4, while the
    // highest counter value of 7 makes the next one 8.
    EXPECT_EQ(
        Rows(
            "SELECT \"QELIDFIELD\", \"Number\" FROM \"Members\" WHERE \"Email\" = 'd@example.org'"),
        "4|8\n");
    // Unique stays unique.
    EXPECT_EQ(RunQelhost({"render", (site_.Root() / "join.html").string(), "--post",
                          "email=d@example.org"})
                  .out.find("[1]"),
              std::string::npos);

    // A second migration finds the table and copies nothing.
    CommandResult again = Migrate();
    // The refusal names the table in the way. The catalogue keeps its 300 records, the 299 copied
    // and the one added since.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(
        again.err,
        "qelhost: the data source qel_pg_site has a table Catalogue already; nothing was copied\n");
    EXPECT_EQ(Rows("SELECT count(*) FROM \"Catalogue\""), "300\n");
}

TEST_F(MigrateToPostgres, TwoProcessesServeTheSiteAndStoreEveryAddOnce)
{
    Render(kPages[1]); // the first start makes the catalogue
    CommandResult migrated = Migrate();
    ASSERT_EQ(migrated.exitCode, 0) << migrated.err;
    UsePostgres();
    // Both servers run on the same site folder and the same data source, and each gets its own
    // port.
    Server first(site_), second(site_);
    ASSERT_TRUE(first.Running()) << first.Output();
    ASSERT_TRUE(second.Running()) << second.Output();
    ASSERT_NE(first.Port(), second.Port());

    constexpr int kAdds = 60;
    // Both threads count here, so the counter is atomic. The threads only count, and the checks
    // follow after the joins.
    std::atomic<int> confirmed{0};
    auto adder = [&](const Server &server, const std::string &prefix) {
        for (int i = 0; i < kAdds; ++i)
            if (server.PostForm("/add.html", {{"title", prefix + std::to_string(i)}}).body == "[1]")
                ++confirmed;
    };
    // std::thread copies its arguments, so the servers are passed by reference through std::cref.
    // The prefixes make each title unique across the two threads.
    std::thread one(adder, std::cref(first), "one-"), two(adder, std::cref(second), "two-");
    one.join();
    two.join();
    EXPECT_EQ(confirmed.load(), 2 * kAdds);
    // Comparing all rows with the distinct IDs, 120|120, shows that no add was lost and that the
    // two processes never gave out the same ID.
    EXPECT_EQ(Rows("SELECT count(*), count(DISTINCT \"QELIDFIELD\") FROM \"Catalogue\" "
                   "WHERE \"Title\" LIKE 'one-%' OR \"Title\" LIKE 'two-%'"),
              std::to_string(2 * kAdds) + "|" + std::to_string(2 * kAdds) + "\n");
    // This looks at the whole catalogue: an add stored twice would show up as a repeated title
    // even if each copy had its own ID.
    EXPECT_EQ(Rows("SELECT \"Title\" FROM \"Catalogue\" GROUP BY \"Title\" HAVING count(*) > 1"),
              "");
    // Both processes list what either stored.
    HttpResponse fromFirst = first.Get("/catalogue.html?sort=Year&desc=yes");
    HttpResponse fromSecond = second.Get("/catalogue.html?sort=Year&desc=yes");
    EXPECT_EQ(fromFirst.status, 200);
    EXPECT_EQ(fromFirst.body, fromSecond.body);
    // No book was deleted in this test, so the total is 300 + 120 = 420.
    EXPECT_NE(fromFirst.body.find("of 420"), std::string::npos);
    EXPECT_EQ(first.Get("/qel-admin/health").status, 200);
}

// No fixture is used, as the test needs no PostgreSQL server: the data source name does not exist.
TEST(MigrateRefusals, ADataSourceThatCannotBeReachedIsSaidOnce)
{
    TestSite site;
    site.WriteFile(".qel/qelhost.conf", "# a site of its own\n");
    site.WriteFile("books.csv", "Title\r\nDune\r\n");
    // Gives the site a database, so that migrate has something to copy when it tries the data
    // source.
    ASSERT_EQ(RunQelhost({"db", "import", site.Root().string(), "Books",
                          (site.Root() / "books.csv").string()})
                  .exitCode,
              0);
    CommandResult result =
        RunQelhost({"migrate", site.Root().string(), "--to", "qel_no_such_source"});
    EXPECT_EQ(result.exitCode, 1);
    // rfind with position 0 matches only at the very start, so this tests a prefix. The driver's
    // own reason follows and is not compared.
    EXPECT_EQ(
        result.err.rfind("qelhost: the data source qel_no_such_source could not be reached: ", 0),
        0u)
        << result.err;
    // The first and the last occurrence are at the same place, so the phrase appears only once and
    // the driver's reason does not repeat it.
    EXPECT_EQ(result.err.find("could not be reached"), result.err.rfind("could not be reached"))
        << result.err;
}

} // namespace
