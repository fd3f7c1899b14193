// The administrator's commands against a served site: db list, export,
// import, backup and restore, and the metrics and health pages.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"
#include "tests/support/eventually.h"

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

// One line for each field: name, type, a length for text, and "indexed" where wanted. db list
// gives the same definitions back in its own form, so "Title text 80 indexed" is printed as "Title
// text(80) indexed".
const char kBooksFields[] =
    "Title text 80 indexed\nYear integer indexed\nPrice number\nInStock boolean\n";

// Record i follows from i alone, so a test can work out which rows exist. Record 121 is "Book
// 121,1901,21.5,1": 1900 + 121 % 120, 121 % 50 with ".5" added, and 121 % 2. Lines end in CR LF
// because one test compares an export with this text byte for byte.
std::string BooksCsv(int count)
{
    std::string csv = "Title,Year,Price,InStock\r\n";
    for (int i = 0; i < count; ++i)
        csv += "Book " + std::to_string(i) + "," + std::to_string(1900 + i % 120) + "," +
               std::to_string(i % 50) + ".5," + std::to_string(i % 2) + "\r\n";
    return csv;
}

// Years repeat every 120 records, so among the first 120 only records 0, 1 and 2 fall before 1903
// and the page ends in "[3]" for a site of 3 or of 10 records. With 300 records the years come
// round again and nine match.
const char kListPage[] =
    "<qelSearchDatabase databaseName=\"Books\" searchString=\"Year < 1903\" orderByField=\"Title\" "
    "resultVariableName=\"s\">&qelDBField(Title);|&qelDBField(Year);|&qelDBField(Price);|&qelDBField(InStock);\n"
    "</qelSearchDatabase>[&qelVar(s_ResultCount);]";

// Year is fixed at 2000, so an added record never matches the list page's "Year < 1903" and leaves
// that page unchanged. A successful add answers "[1]", which callers take as the confirmation.
const char kAddPage[] =
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Books\" fieldName=\"Title\" postArgumentName=\"title\" "
    "fieldName=\"Year\" fieldValue=\"2000\" resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

// Used both to set the administrator's password and to build the Authorization header, so the two
// cannot drift apart.
const char kPassword[] = "metrics password";

// Each test gets a fresh site folder. MakeSite only writes files; the Books database comes into
// being when Start runs the server, so pages, settings and seeds have to be written first. A test
// that needs the database without a server calls Start and then stops the server.
class AdminCommands : public ::testing::Test {
protected:
    // A site whose Books database is made from a CSV of count records.
    void MakeSite(int count)
    {
        // The definitions share the CSV's base name. With them Books gets typed, indexed columns;
        // a database imported from a CSV alone has only the text fields its header names.
        site_.WriteFile("seed/Books.fields", kBooksFields);
        site_.WriteFile("seed/Books.csv", BooksCsv(count));
        site_.AddSetting("seed_databases", "seed/Books.csv");
        site_.WriteFile("list.html", kListPage);
        site_.WriteFile("add.html", kAddPage);
    }
    void Start()
    {
        // Returns void because gtest's fatal ASSERT macros can only be used in a function without
        // a return value. The server's output is added to the failure since it holds the reason
        // for not starting.
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }
    std::string Site() const { return site_.Root().string(); }
    // A path beside the site's root, so outside both the site and its state folder, where commands
    // may write. Only the name is made here; no file is created.
    fs::path Temp(const std::string &name) const { return site_.Root().parent_path() / name; }

    // Declared before server_, so it is destroyed after it: the server is gone before the folder
    // it serves is given up.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(AdminCommands, ListNamesEveryDatabaseWithFieldsAndCounts)
{
    MakeSite(3);
    Start();
    CommandResult list = RunQelhost({"db", "list", Site()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The whole output is compared, so the order of the fields, the indentation and the final
    // newline are all part of what is promised to scripts that read it.
    EXPECT_EQ(list.out, "Books: 3 records, 4 fields\n"
                        "  Title text(80) indexed\n"
                        "  Year integer indexed\n"
                        "  Price number\n"
                        "  InStock boolean\n");
    // The state folder alone makes a folder a site. Without a database, list still succeeds and
    // says so, where a folder that is no site gets exit code 1.
    TestSite empty;
    fs::create_directory(empty.Root() / ".qel"); // a site, not yet served
    list = RunQelhost({"db", "list", empty.Root().string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "(no databases)\n");
}

TEST_F(AdminCommands, ExportEqualsTheTagsExportAndShowsProgress)
{
    MakeSite(500);
    // The tag writes tag.csv into the site's transfer folder, .qel/transfers, from where it is
    // read below for the comparison with the command's file.
    site_.WriteFile("export.html",
                    "<qelModifyDatabase mode=\"export\" databaseName=\"Books\" "
                    "fileLocation=\"tag.csv\" resultVariableName=\"e\">[&qelVar(e_ResultCount);]");
    Start();
    HttpResponse page = server_->PostForm("/export.html", {});
    ASSERT_EQ(page.body, "[500]");
    fs::path file = Temp("command.csv");
    // The database is named "books" although it was made as "Books": names are found whatever
    // their case. The progress lines repeat the name as it was typed, which is why "export books:"
    // is expected.
    CommandResult exported = RunQelhost({"db", "export", Site(), "books", file.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "qelhost: exported 500 records to " + file.string() + "\n");
    // Not a terminal: plain lines, the last with the whole count.
    EXPECT_NE(exported.err.find("export books: 100% 500/500 records"), std::string::npos)
        << exported.err;
    // A carriage return would mean a progress line redrawn in place, which makes a log file
    // unreadable.
    EXPECT_EQ(exported.err.find('\r'), std::string::npos);
    // Equal bytes, not just equal records: the command and the tag must agree on quoting, line
    // ends and number format as well.
    EXPECT_EQ(ReadWhole(file), site_.ReadFile(".qel/transfers/tag.csv"));

    // The unknown database has to be noticed before the target is created, or a mistyped name
    // would leave an empty file behind.
    CommandResult missing = RunQelhost({"db", "export", Site(), "Nothing", Temp("x.csv").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "qelhost: the site has no database named Nothing\n");
    EXPECT_FALSE(fs::exists(Temp("x.csv")));
}

TEST_F(AdminCommands, ImportOfALargeFileWhileASearchPageIsLoaded)
{
    MakeSite(10);
    Start();
    // Taken before the import starts, as the one answer each later load is compared with. The
    // check for "[3]" keeps an error page from becoming the expected answer.
    const std::string expected = server_->Get("/list.html").body;
    ASSERT_NE(expected.find("[3]"), std::string::npos) << expected;
    const std::string big = BooksCsv(100000);
    fs::path file = Temp("big.csv");
    std::ofstream(file, std::ios::binary) << big;

    // The page is loaded over and over while the import runs; every answer
    // must be whole and unchanged.
    std::atomic<bool> importing{true};
    // The reader thread only counts; the main thread judges the counts after the join.
    std::atomic<int> loads{0}, wrong{0};
    std::thread reader([&] {
        // Main is blocked in RunQelhost while the thread runs, so the thread carries limits of its
        // own, 20000 loads or 120 seconds, in case the import takes very long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (importing.load() && loads.load() < 20000 &&
               std::chrono::steady_clock::now() < deadline) {
            HttpResponse response = server_->Get("/list.html");
            // A page that fails with an error and a page with too few or changed rows both count
            // as wrong, so a search that meets a locked database would show up here.
            if (response.status != 200 || response.body != expected)
                ++wrong;
            ++loads;
        }
    });
    CommandResult imported = RunQelhost({"db", "import", Site(), "Big", file.string()});
    // Cleared before the join, or the reader would go on to its own limits. Both come before the
    // first ASSERT, because a fatal assertion leaves the function, and destroying a thread that is
    // still joinable ends the whole program.
    importing = false;
    reader.join();
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "qelhost: imported 100000 records into Big\n");
    EXPECT_NE(imported.err.find("import Big: 100% 100000/100000 records"), std::string::npos)
        << imported.err;
    // Without at least one load the count of wrong answers would be zero for no reason.
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << loads.load() << " loads";

    // The header defined text fields; an export gives the file back.
    fs::path back = Temp("back.csv");
    // Big has no field definitions, so its columns are text and values such as "0.5" come back
    // exactly as they went in.
    ASSERT_EQ(RunQelhost({"db", "export", Site(), "Big", back.string()}).exitCode, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both texts of 100000 records.
    EXPECT_TRUE(ReadWhole(back) == big);
    // maxRecords limits the records returned, not the count: one record is asked for, and
    // ResultCount still gives all 100000 matches.
    site_.WriteFile("big.html", "<qelSearchDatabase databaseName=\"Big\" resultVariableName=\"s\" "
                                "maxRecords=\"1\"></qelSearchDatabase>[&qelVar(s_ResultCount);]");
    EXPECT_EQ(server_->Get("/big.html").body, "[100000]");

    // Only into a new or empty database.
    CommandResult again = RunQelhost({"db", "import", Site(), "Big", file.string()});
    // Refused rather than appended or replaced: the message gives the count already there, so
    // running the same import twice cannot double the records.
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
    // Not even an empty database named Bad may remain: making the database and filling it succeed
    // or fail together.
    CommandResult list = RunQelhost({"db", "list", Site()});
    EXPECT_EQ(list.out.find("Bad"), std::string::npos) << list.out;
}

// Adds records through the site's page until told to stop, remembering each
// add the server confirmed.
class Writer {
public:
    // Keeps a reference to the server, which must outlive the Writer. The thread starts in the
    // constructor's body, when all members, the two atomics included, are already initialised.
    explicit Writer(const Server &server) : server_(server)
    {
        thread_ = std::thread([this] {
            // The limits end the thread even if nobody calls Stop, after 20000 adds or 120
            // seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (int i = 0;
                 !stop_.load() && i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
                // Titles are w0, w1, w2 and so on, each sent only after the answer to the one
                // before, so at any moment at most one add is under way.
                HttpResponse response =
                    server_.PostForm("/add.html", {{"title", "w" + std::to_string(i)}});
                // Stored after the answer has arrived: once w7 is confirmed the value is 8. An add
                // that is already in the database but not yet answered is therefore not counted.
                if (response.body == "[1]")
                    confirmed_.store(i + 1);
            }
        });
    }
    // Stops the thread also when a fatal assertion leaves the test early; a joinable thread must
    // not be destroyed.
    ~Writer() { Stop(); }
    // Every add below this number was confirmed (they are made in order).
    int Confirmed() const { return confirmed_.load(); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing after an explicit one.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Not owned. The Writer stands in an inner block of the test, so it ends before the fixture's
    // server does.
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
        // Waits until writing is well under way, so that the backup really runs under load and the
        // check of confirmed records below covers at least 50.
        ASSERT_TRUE(qeltest::Eventually([&] { return writer.Confirmed() >= 50; }));
        // Read before the command is started, so each add below this number was finished before
        // the backup began and must be in it.
        before = writer.Confirmed();
        CommandResult done = RunQelhost({"backup", Site(), backup.string()});
        // Read after the command has ended. If it is 80, w0 to w79 are confirmed and w80 may have
        // been under way, and so may be in the backup. w81 is sent only after w80 is answered, so
        // it cannot be; hence the check of after + 1 at the end and not of after.
        after = writer.Confirmed();
        writer.Stop();
        ASSERT_EQ(done.exitCode, 0) << done.err;
        EXPECT_NE(done.out.find("(integrity check: ok)"), std::string::npos) << done.out;
        EXPECT_NE(done.err.find("backup: 100%"), std::string::npos) << done.err;
    }
    // The backup restored into another site (which checks it again) holds
    // every record confirmed before it began, and is whole.
    TestSite copy;
    // Restore accepts only a folder with a state folder; a database is not needed there
    // beforehand.
    fs::create_directory(copy.Root() / ".qel");
    CommandResult restored = RunQelhost({"restore", copy.Root().string(), backup.string()});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    fs::path out = Temp("copy.csv");
    ASSERT_EQ(RunQelhost({"db", "export", copy.Root().string(), "Books", out.string()}).exitCode,
              0);
    std::string csv = ReadWhole(out);
    // The line end before the title and the comma after it make the match exact: "\r\nw7,2000,"
    // does not match the row of w70.
    for (int i = 0; i < before; ++i)
        ASSERT_NE(csv.find("\r\nw" + std::to_string(i) + ",2000,"), std::string::npos)
            << "record w" << i;
    // A sample of the seed records over the whole range, 0, 997, 1994 and so on up to 19940, is 21
    // searches in place of 20000 and still touches the start, middle and end of the file.
    for (int i = 0; i < 20000; i += 997)
        ASSERT_NE(csv.find("\r\nBook " + std::to_string(i) + ","), std::string::npos)
            << "seed record " << i;
    // Nothing after the last confirmed add can be in it.
    EXPECT_EQ(csv.find("\r\nw" + std::to_string(after + 1) + ","), std::string::npos);
}

TEST_F(AdminCommands, RestoreIsRefusedWhileTheSiteIsServed)
{
    MakeSite(3);
    // Counts all records. The list page would not do, since an added record has the year 2000 and
    // lies outside its search.
    site_.WriteFile("count.html",
                    "<qelSearchDatabase databaseName=\"Books\" resultVariableName=\"s\">"
                    "</qelSearchDatabase>[&qelVar(s_ResultCount);]");
    Start();
    fs::path backup = Temp("three.backup");
    ASSERT_EQ(RunQelhost({"backup", Site(), backup.string()}).exitCode, 0);
    // Added after the backup, so the count tells the two states apart: 4 means the site was left
    // alone, 3 means the backup was restored.
    ASSERT_EQ(server_->PostForm("/add.html", {{"title", "later"}}).body, "[1]");

    CommandResult refused = RunQelhost({"restore", Site(), backup.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot restore: the site is being served"), std::string::npos)
        << refused.err;
    // A refusal must come before anything is changed, so the fourth record is still there.
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 4 records"), std::string::npos);

    // --force restores beside the server, which reads the restored records.
    CommandResult forced = RunQelhost({"restore", Site(), backup.string(), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // The same server process answers with 3, so it does not go on reading the replaced records.
    EXPECT_EQ(server_->Get("/count.html").body, "[3]");
    // Writing must work after a forced restore too, and what the server writes must be what it
    // then reads: 3 and 1 make 4.
    ASSERT_EQ(server_->PostForm("/add.html", {{"title", "later"}}).body, "[1]");
    EXPECT_EQ(server_->Get("/count.html").body, "[4]");

    // With the server gone, the same command that was refused above succeeds without --force, and
    // the record added after the forced restore is gone again.
    EXPECT_EQ(server_->Stop(), 0);
    CommandResult restored = RunQelhost({"restore", Site(), backup.string()});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 3 records"), std::string::npos);

    // Neither a file that is no database nor a missing one is restored.
    fs::path junk = Temp("junk.backup");
    // 4096 bytes of "x" do not begin with SQLite's file header, so this cannot be opened as a
    // database.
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
    // Stopped so that a refusal can only be about the backup file and not about the site being
    // served.
    ASSERT_EQ(server_->Stop(), 0);
    fs::path junk = Temp("junk.backup");
    std::ofstream(junk, std::ios::binary) << std::string(4096, 'x');
    // An SQLite file of another program: sound, but without the catalog.
    fs::path other = Temp("other.sqlite");
    sqlite3 *db = nullptr;
    // Opening creates the file, and the statements below give it a table of its own, so it passes
    // as an SQLite database and only the missing catalog can give it away.
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
                           "INSERT INTO notes(text) VALUES ('kept');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // The two files fail at different stages: junk cannot be opened as a database at all, while
    // the other opens and is then found to lack the catalog. The reason in the message must tell
    // these apart.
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

TEST(AdminCommandSites, AFolderWithoutAStateFolderIsNoSite)
{
    TestSite plain; // a folder that was never served
    // Works whether or not the folder is there: remove_all does not fail on a missing path.
    fs::remove_all(plain.Root() / ".qel");
    const std::string folder = plain.Root().string();
    // An existing file with valid CSV serves as source for import and as target for export and
    // backup, so a command that overlooked the missing state folder would have something to read
    // or to damage.
    const fs::path file = plain.Root().parent_path() / "file";
    std::ofstream(file, std::ios::binary) << "Title\r\nA\r\n";
    const std::vector<std::vector<std::string>> commands = {
        {"db", "list", folder},
        {"db", "export", folder, "Books", file.string()},
        {"db", "import", folder, "Books", file.string()},
        {"backup", folder, file.string()},
        {"restore", folder, file.string()},
        {"migrate", folder, "--to", "nowhere"}};
    // The message is the same for every command, so the check of the folder must come before each
    // looks at its other arguments, such as the target "nowhere" of migrate.
    for (const std::vector<std::string> &command : commands) {
        CommandResult refused = RunQelhost(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0] << " " << command[1];
        EXPECT_EQ(refused.err, "qelhost: " + folder + " is not a site: it has no state folder " +
                                   folder +
                                   "/.qel; name the folder of a site, or make that folder to "
                                   "make this one a site\n");
    }
    // A refused command must not make the state folder, or its next run would take the folder for
    // a site.
    EXPECT_FALSE(fs::exists(plain.Root() / ".qel"));
    EXPECT_EQ(ReadWhole(file), "Title\r\nA\r\n");
}

TEST_F(AdminCommands, NoTargetIsTheSitesStateOrAFileAServerHasOpen)
{
    MakeSite(300);
    Start();
    const std::string listed = server_->Get("/list.html").body;
    // The second site shows that the rule reaches beyond the site named in the command: its
    // database belongs to another server, yet may not be overwritten either.
    TestSite other; // served too: its database file is open in its server
    other.WriteFile("index.html", "other");
    Server otherServer(other);
    ASSERT_TRUE(otherServer.Running()) << otherServer.Output();

    const fs::path state = site_.Root() / ".qel";
    const std::string database = (state / "databases.sqlite").string();
    // Kept to show at the end that no command changed the settings file, although two of them
    // named it as their target.
    const std::string settings = site_.ReadFile(".qel/qelhost.conf");
    // Other names for the same places. Symbolic links can be resolved to the real path. A hard
    // link has no path leading back into the state folder, so it can only be recognised by device
    // and inode. Hard links also need the sites' folders and the temporary files to lie in one
    // file system.
    fs::create_directory_symlink(state, Temp("state-link"));
    fs::create_symlink(database, Temp("db-link"));
    fs::create_hard_link(database, Temp("db-hard"));
    fs::create_hard_link(other.Root() / ".qel/databases.sqlite", Temp("other-hard"));
    // Builds the expected message. A target that is a link is named as it was typed, followed by
    // the path it leads to in brackets, so the caller passes both in one string.
    auto inside = [&](const std::string &named) {
        return named + " is inside the state folder " + state.string() +
               " of a site, which holds its databases and settings; a command writes nothing "
               "there: choose a file outside it";
    };
    // The first five targets are refused for where they lie or lead to, the sixth as a hard link
    // to the site's own database, the last because a running server has that file open. The
    // message for the last names the process, so its pid is part of the text.
    const struct {
        fs::path target;
        std::string why;
    } cases[] = {
        {database, inside(database)},
        {state / "qelhost.conf", inside((state / "qelhost.conf").string())},
        {state / "logs/books.csv", inside((state / "logs/books.csv").string())},
        {Temp("state-link") / "databases.sqlite",
         inside((Temp("state-link") / "databases.sqlite").string() + " (" + database + ")")},
        {Temp("db-link"), inside(Temp("db-link").string() + " (" + database + ")")},
        {Temp("db-hard"), Temp("db-hard").string() + " is the site's database file " + database +
                              " (the same file by its device and inode); a command never writes "
                              "over it: choose another file"},
        {Temp("other-hard"),
         Temp("other-hard").string() + " is " + (other.Root() / ".qel/databases.sqlite").string() +
             ", which the running qelhost of process " + std::to_string(otherServer.Pid()) +
             " has open; a command never writes over it: choose another file"},
    };
    for (const auto &c : cases) {
        // Export and backup are the commands here that write a file the user names, so each target
        // is tried with both, 14 runs in all.
        for (const std::vector<std::string> &command :
             {std::vector<std::string>{"db", "export", Site(), "Books", c.target.string()},
              std::vector<std::string>{"backup", Site(), c.target.string()}}) {
            CommandResult refused = RunQelhost(command);
            EXPECT_EQ(refused.exitCode, 1) << command[0] << " " << c.target;
            EXPECT_EQ(refused.err, "qelhost: " + c.why + "\n");
        }
    }
    // Everything is as it was, and served as before.
    EXPECT_EQ(site_.ReadFile(".qel/qelhost.conf"), settings);
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 300 records"), std::string::npos);
    EXPECT_EQ(server_->Get("/list.html").body, listed);
    EXPECT_EQ(otherServer.Get("/index.html").body, "other");

    // The transfer folder takes export files; a file there already is
    // replaced by a new one, so another name of the old one keeps it whole.
    const fs::path transfer = state / "transfers/books.csv";
    // The old file gets a second name before the export. Had the export written into the existing
    // file, "old-name" would show the new contents; it still reads "old", so a new file took the
    // place of the old one.
    std::ofstream(transfer, std::ios::binary) << "old";
    fs::create_hard_link(transfer, Temp("old-name"));
    CommandResult exported = RunQelhost({"db", "export", Site(), "Books", transfer.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(ReadWhole(Temp("old-name")), "old");
    // Only the header is compared: "Title,Year,Price,InStock" is 24 characters and CR LF makes 26.
    EXPECT_EQ(ReadWhole(transfer).compare(0, 26, "Title,Year,Price,InStock\r\n"), 0);

    // A transfer folder that holds the state folder opens nothing of it.
    site_.AddSetting("transfers", ".");
    EXPECT_EQ(RunQelhost({"backup", Site(), database}).err, "qelhost: " + inside(database) + "\n");
    // Nor does a transfer folder that is the state folder.
    site_.AddSetting("transfers", ".qel");
    // The settings file now lies directly in the configured transfer folder, yet the exception for
    // transfers does not open it for writing.
    const std::string conf = (state / "qelhost.conf").string();
    EXPECT_EQ(RunQelhost({"db", "export", Site(), "Books", conf}).err,
              "qelhost: " + inside(conf) + "\n");
    // AddSetting appends one line for each call, so the old text followed by exactly these two
    // lines means that no command wrote to the file.
    EXPECT_EQ(site_.ReadFile(".qel/qelhost.conf"), settings + "transfers = .\ntransfers = .qel\n");
}

// An empty file name (a variable in a script that was not set) is refused
// with the reason; the site is left as it was.
TEST_F(AdminCommands, AnEmptyFileNameIsRefused)
{
    MakeSite(3);
    Start();
    // Each message says what the file is for, to write or to read, and whether a CSV file is
    // meant, so a script's author can see which variable was empty.
    const struct {
        std::vector<std::string> command;
        const char *why;
    } cases[] = {
        {{"db", "export", Site(), "Books", ""}, "no file was named: name the CSV file to write"},
        {{"db", "import", Site(), "Fresh", ""}, "no file was named: name the CSV file to read"},
        {{"backup", Site(), ""}, "no file was named: name the file to write"},
    };
    for (const auto &c : cases) {
        CommandResult refused = RunQelhost(c.command);
        EXPECT_EQ(refused.exitCode, 1) << c.command[0] << " " << c.command[1];
        EXPECT_EQ(refused.err, std::string("qelhost: ") + c.why + "\n");
    }
    // The import was refused before its database was made.
    EXPECT_EQ(RunQelhost({"db", "list", Site()}).out.find("Fresh"), std::string::npos);
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 3 records"), std::string::npos);
}

// The files beside target whose names begin with its own, target excepted.
std::vector<std::string> Beside(const fs::path &target)
{
    // rfind with position 0 only matches at the start of the name. For the target backup.out,
    // "backup.out.tmp-12-0" is listed and backup.out itself is not. The order is that of the
    // directory, which is unspecified, so callers compare with at most one name.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(target.parent_path())) {
        std::string name = entry.path().filename().string();
        if (name != target.filename() && name.rfind(target.filename().string(), 0) == 0)
            names.push_back(name);
    }
    return names;
}

// The temporary file process pid writes target through, once it is there.
fs::path AwaitTemporary(const fs::path &target, pid_t pid)
{
    // The process id in the name tells whose file it is, which lets a later run judge whether its
    // writer is still there.
    const std::string prefix = target.filename().string() + ".tmp-" + std::to_string(pid) + "-";
    fs::path found;
    // The result is not needed: if the 30 seconds pass, found is still empty and the callers
    // assert on that. Only digits may follow the prefix, so a file SQLite puts beside it, such as
    // one ending in "-journal", is not taken for the temporary file.
    qeltest::Eventually(
        [&] {
            for (const std::string &name : Beside(target))
                if (name.rfind(prefix, 0) == 0 &&
                    name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
                    found = target.parent_path() / name;
            return !found.empty();
        },
        std::chrono::seconds(30));
    return found;
}

TEST_F(AdminCommands, AStoppedBackupOrExportLeavesNothingBehind)
{
    MakeSite(50000); // long enough to be caught while it writes
    Start();
    for (const std::string command : {"backup", "export"}) {
        SCOPED_TRACE(command);
        const fs::path target = Temp(command + ".out");
        // Kept in a variable because the same command is run three times: to be stopped, to be
        // killed, and to finish.
        const std::vector<std::string> arguments =
            command == "backup"
                ? std::vector<std::string>{"backup", Site(), target.string()}
                : std::vector<std::string>{"db", "export", Site(), "Books", target.string()};
        {
            // Caught and held while it writes, then told to stop: it removes
            // its file and ends by the signal.
            qele2e::RunningCommand running(arguments);
            const fs::path temporary = AwaitTemporary(target, running.Pid());
            ASSERT_FALSE(temporary.empty()) << running.Err();
            // Holding the process makes the rest independent of its speed: it cannot finish
            // between being found and being told to stop.
            ASSERT_EQ(kill(running.Pid(), SIGSTOP), 0);
            int held = 0;
            // WUNTRACED makes waitpid return when the child has stopped, not only when it has
            // ended; WIFSTOPPED then tells which of the two it was.
            ASSERT_EQ(waitpid(running.Pid(), &held, WUNTRACED), running.Pid());
            ASSERT_TRUE(WIFSTOPPED(held));
            // The target gets its name only when the file is complete, so its absence shows that
            // the command was caught in the middle.
            ASSERT_FALSE(fs::exists(target)) << "it had finished before it was held";
            // A stopped process does not act on SIGTERM; the signal stays pending until SIGCONT
            // lets it run. Sent in this order, it is already waiting when the process wakes, so
            // the command has no time to finish first.
            kill(running.Pid(), SIGTERM);
            kill(running.Pid(), SIGCONT);
            const int status = running.Wait();
            // Ending by the signal and not with an exit code lets a calling shell or service
            // manager see that the command was interrupted.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << running.Err();
            EXPECT_NE(running.Err().find("qelhost: removed the unfinished file " +
                                         temporary.string() + "\n"),
                      std::string::npos)
                << running.Err();
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(Beside(target), std::vector<std::string>{});
        }
        fs::path left;
        {
            // Killed, it cannot: the next run removes what it left.
            qele2e::RunningCommand running(arguments);
            left = AwaitTemporary(target, running.Pid());
            ASSERT_FALSE(left.empty()) << running.Err();
            // SIGKILL cannot be caught, so no cleanup code runs and the temporary file stays.
            kill(running.Pid(), SIGKILL);
            // Waits until the process is gone, so that the pid in the file's name no longer
            // belongs to a running command when the next run looks at it.
            running.Wait();
            ASSERT_TRUE(fs::exists(left));
        }
        // A file of a qelhost that still runs is its own business.
        const fs::path servers = target.string() + ".tmp-" + std::to_string(server_->Pid()) + "-0";
        // Named like a temporary file of the server, whose process is alive. The cleanup has to
        // tell it from the killed command's file by the pid alone.
        std::ofstream(servers) << "the server's";
        CommandResult again = RunQelhost(arguments);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(
            again.err.find("qelhost: removed " + left.string() + ", left by an interrupted run\n"),
            std::string::npos)
            << again.err;
        // The killed command's file and the run's own temporary file are gone, and the one of the
        // living process is all that is left beside the target.
        EXPECT_EQ(Beside(target), std::vector<std::string>{servers.filename().string()});
        EXPECT_TRUE(fs::is_regular_file(target));
    }
}

TEST_F(AdminCommands, RestoreKeepsTheDatabasesItReplacesAndSaysWhere)
{
    MakeSite(3);
    Start();
    const fs::path backup = Temp("three.backup");
    ASSERT_EQ(RunQelhost({"backup", Site(), backup.string()}).exitCode, 0);
    // Makes the site differ from its backup: 4 records against 3, so the count shows which of the
    // two files is in use after each restore.
    ASSERT_EQ(server_->PostForm("/add.html", {{"title", "later"}}).body, "[1]");
    ASSERT_EQ(server_->Stop(), 0);
    const std::string database = (site_.Root() / ".qel/databases.sqlite").string();
    // Runs a restore, checks its two lines of output and returns the path of the kept file, so
    // that the caller can restore from it in turn.
    auto restore = [&](const std::string &file) {
        CommandResult restored = RunQelhost({"restore", Site(), file});
        EXPECT_EQ(restored.exitCode, 0) << restored.err;
        const std::string said = "qelhost: restored " + database + " from " + file +
                                 "\nqelhost: the databases it replaced are kept in ";
        EXPECT_EQ(restored.out.compare(0, said.size(), said), 0) << restored.out;
        // What follows the expected text is the kept file's path and a newline. The min guards
        // substr, which throws if it starts beyond the end, so that short output fails an
        // expectation and does not throw.
        std::string kept = restored.out.substr(std::min(said.size(), restored.out.size()));
        // After the database's own path come a UTC time to the second and an optional number. The
        // number leaves room for a second restore within the same second, which must not overwrite
        // the first kept file.
        EXPECT_TRUE(std::regex_match(kept.substr(std::min(kept.size(), database.size())),
                                     std::regex(R"(\.before-restore-20\d{6}T\d{6}Z(-\d+)?\n)")))
            << kept;
        // Drops the final newline; an empty string is returned as it is, since there is nothing to
        // cut.
        return kept.empty() ? kept : kept.substr(0, kept.size() - 1);
    };
    // What a killed restore left (its copy of the backup) goes at the next.
    const pid_t gone = fork();
    // _exit ends the child at once, without running the exit handlers or flushing the output
    // buffers it copied from the test program.
    if (gone == 0)
        _exit(0);
    // Once the child is reaped its pid belongs to no process, just as after a killed restore.
    waitpid(gone, nullptr, 0);
    const std::string left = database + ".tmp-" + std::to_string(gone) + "-0";
    std::ofstream(left) << "left";
    const std::string kept = restore(backup.string());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 3 records"), std::string::npos);
    // The kept file is the site as it was: restored, the later book is back.
    const std::string keptAgain = restore(kept);
    // The second restore keeps the three-record file under a name of its own. Were the names
    // equal, it would have overwritten the very file it was restoring from.
    EXPECT_NE(keptAgain, kept);
    EXPECT_NE(RunQelhost({"db", "list", Site()}).out.find("Books: 4 records"), std::string::npos);
    // A kept file stays where it is after the command ends; removing it is left to the
    // administrator.
    EXPECT_TRUE(fs::is_regular_file(keptAgain));
}

// Makes the site's state folder the service user's, as an installation
// does, and the way to it open to that user.
void GiveStateTo(const TestSite &site, const passwd &user, mode_t databaseMode)
{
    // The user needs search permission on the parent folder to reach the site at all, whoever owns
    // the files below it.
    fs::permissions(site.Root().parent_path(), fs::perms(0755));
    // lchown changes a link itself and not the file it points to. The iterator does not yield the
    // folder it starts from, so .qel gets its own chown below.
    for (const auto &entry : fs::recursive_directory_iterator(site.Root() / ".qel"))
        ASSERT_EQ(lchown(entry.path().c_str(), user.pw_uid, user.pw_gid), 0) << entry.path();
    ASSERT_EQ(chown((site.Root() / ".qel").c_str(), user.pw_uid, user.pw_gid), 0);
    const fs::path database = site.Root() / ".qel/databases.sqlite";
    // A site that was never served has no database yet; then only the owner of the folder is set.
    if (fs::exists(database))
        ASSERT_EQ(chmod(database.c_str(), databaseMode), 0);
}

// Owner, group and permission bits of a file, as "uid:gid mode".
std::string Ownership(const fs::path &file)
{
    struct stat status {};
    // A missing file gives a text no "uid:gid mode" can equal, so the comparison fails and says
    // why.
    if (stat(file.c_str(), &status) != 0)
        return "missing";
    char mode[8];
    // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. Four octal
    // digits and the end mark fit in the buffer.
    std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
    return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " + mode;
}

TEST_F(AdminCommands, WhatARootCommandMakesTheServiceCanStillOpen)
{
    // Changing a file's owner needs root, so other users skip the test and do not fail it.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives files to another user";
    const passwd *found = getpwnam("nobody");
    ASSERT_NE(found, nullptr);
    // Copied because getpwnam returns a pointer to static storage, which a later call may
    // overwrite.
    const passwd service = *found;
    const std::string owner = std::to_string(service.pw_uid) + ":" + std::to_string(service.pw_gid);
    MakeSite(3);
    Start(); // seeds the database
    ASSERT_EQ(server_->Stop(), 0);
    // Removed so that one of the root commands has to make it anew; its owner is then checked with
    // the others.
    fs::remove(site_.Root() / ".qel/serve.lock");
    // The mode 0640 differs from the usual 0644 for a reason: the files made from the database are
    // expected to show it, which proves that they take it over and do not just follow the umask.
    GiveStateTo(site_, service, 0640);

    // Each command as root.
    const fs::path csv = Temp("books.csv"), backup = Temp("site.backup");
    ASSERT_EQ(RunQelhost({"db", "export", Site(), "Books", csv.string()}).exitCode, 0);
    ASSERT_EQ(RunQelhost({"backup", Site(), backup.string()}).exitCode, 0);
    CommandResult restored = RunQelhost({"restore", Site(), backup.string()});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    const std::string keptLine = "kept in ";
    // Takes the path between "kept in " and the final newline: the length is the rest of the
    // output after that phrase, less one for the newline.
    const fs::path kept = restored.out.substr(restored.out.find(keptLine) + keptLine.size(),
                                              restored.out.size() - restored.out.find(keptLine) -
                                                  keptLine.size() - 1);
    ASSERT_EQ(RunQelhost({"db", "import", Site(), "Again", csv.string()}).exitCode, 0);
    ASSERT_EQ(RunQelhost({"passwd", Site()}, "a long password\n").exitCode, 0);
    // Copies of the databases keep the database's owner and mode, since they hold the same
    // records. The lock is readable by all, and the password file only by its owner.
    const struct {
        fs::path file;
        std::string ownership;
    } made[] = {
        {csv, owner + " 0640"},
        {backup, owner + " 0640"},
        {kept, owner + " 0640"},
        {site_.Root() / ".qel/databases.sqlite", owner + " 0640"},
        {site_.Root() / ".qel/serve.lock", owner + " 0644"},
        {site_.Root() / ".qel/admin.passwd", owner + " 0600"},
    };
    for (const auto &m : made)
        EXPECT_EQ(Ownership(m.file), m.ownership) << m.file;

    // A site without a database yet: the file a root command makes is the
    // state folder's owner's, and so is what SQLite makes beside it.
    TestSite fresh;
    fs::create_directory(fresh.Root() / ".qel");
    GiveStateTo(fresh, service, 0640);
    ASSERT_EQ(RunQelhost({"db", "import", fresh.Root().string(), "Books", csv.string()}).exitCode,
              0);
    // Only the owner is compared, as the part of the text before the space, because the files made
    // here need not share one mode.
    for (const auto &entry : fs::directory_iterator(fresh.Root() / ".qel"))
        EXPECT_EQ(Ownership(entry.path()).substr(0, owner.size()), owner) << entry.path();

    // The service, as its own user, serves and writes the restored site.
    qele2e::ServerOptions options;
    options.as = {service.pw_uid, service.pw_gid};
    options.module = qele2e::ModulePath().string(); // the DLL's Wine prefix is root's own
    Server served(site_, options);
    ASSERT_TRUE(served.Running()) << served.Output();
    EXPECT_NE(served.Get("/list.html").body.find("[3]"), std::string::npos);
    // An add needs more than a readable file: SQLite must be able to write the database and to
    // create its side files in the folder.
    EXPECT_EQ(served.PostForm("/add.html", {{"title", "as the service"}}).body, "[1]");
}

TEST_F(AdminCommands, AServiceThatCannotUseItsStateSaysWhichFileWhyAndWhatToDo)
{
    MakeSite(3);
    Start(); // seeds the database
    ASSERT_EQ(server_->Stop(), 0);
    const std::string database = (site_.Root() / ".qel/databases.sqlite").string();
    const std::string settings = (site_.Root() / ".qel/qelhost.conf").string();
    qele2e::ServerOptions options;
    options.module = qele2e::ModulePath().string(); // the DLL's Wine prefix is root's own
    // The same two failures are produced in two ways. Root can take the files away from the
    // service's user; anyone else can only take permissions away from himself. The expected advice
    // differs accordingly.
    const bool root = geteuid() == 0;
    const passwd *service = getpwnam("nobody");
    if (root) {
        // Served as the service's user; a file a root command left is root's.
        ASSERT_NE(service, nullptr);
        GiveStateTo(site_, *service, 0644);
        options.as = {service->pw_uid, service->pw_gid};
    }
    // The advice must fit the cause: chown when another user owns the file, chmod when the owner
    // lacks a permission. Only the second form uses the mode and the letters needed.
    auto remedy = [&](const std::string &file, const std::string &mode, const std::string &needed) {
        return root ? "it is owned by root and qelhost runs as nobody; run chown nobody " + file
                    : "its mode is " + mode + "; run chmod u+" + needed + " " + file;
    };
    // The settings file is made unreadable, the database readable but not writable. As root, 0600
    // shuts the service out of root's file, and 0644 lets it read only; otherwise 0 and 0444 do
    // the same to the owner.
    const struct {
        std::string file;
        mode_t mode; // root's file (as root), or this mode (otherwise)
        std::string said;
    } cases[] = {
        {settings, mode_t(root ? 0600 : 0),
         settings + " cannot be read (Permission denied): " + remedy(settings, "0000", "r")},
        {database, mode_t(root ? 0644 : 0444),
         "the seed databases cannot be made: The database file " + database +
             " can only be read; " + database +
             " cannot be written (Permission denied): " + remedy(database, "0444", "rw")},
    };
    for (const auto &c : cases) {
        // Owner and mode are noted first and put back after the case, so that the next one fails
        // for its own file alone.
        struct stat before {};
        ASSERT_EQ(stat(c.file.c_str(), &before), 0);
        if (root)
            ASSERT_EQ(chown(c.file.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0);
        Server refused(site_, options);
        EXPECT_FALSE(refused.Running());
        EXPECT_EQ(refused.Output(), "qelhost: " + c.said + "\n");
        // Also works without root: giving a file to the owner and group it already has is allowed.
        ASSERT_EQ(chown(c.file.c_str(), before.st_uid, before.st_gid), 0);
        ASSERT_EQ(chmod(c.file.c_str(), before.st_mode & 07777), 0);
    }
}

// The value of one sample line ("name{labels} value") of a scrape, or -1.
double Sample(const std::string &scrape, const std::string &series)
{
    // The space is compared along with the name, so a series whose name merely begins with this
    // one does not match. For "qel_http_workers 32" the value is read from behind the space,
    // giving 32. The -1 for a missing series cannot be mistaken for a counter, which is never
    // negative.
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
    // Books has no field InStockX, so the search fails: one run of the tag that counts as a
    // failure.
    site_.WriteFile("broken.html",
                    "<qelSearchDatabase databaseName=\"Books\" orderByField=\"InStockX\">"
                    "</qelSearchDatabase>");
    Start();
    const Fields auth = {{"Authorization", BasicAuthorization("admin", kPassword)}};
    // Asked before the first scrape, so this 401 is already in the baseline and does not disturb
    // the exact count of 4xx answers below.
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

    // A series may be absent from the first scrape. Its -1 is raised to 0 there, or a rise to 4
    // would be reported as 5.
    auto moved = [&](const std::string &series) {
        return Sample(second.body, series) - std::max(0.0, Sample(first.body, series));
    };
    EXPECT_GE(moved("qel_http_requests_total{class=\"2xx\"}"), 4); // three pages and the scrape
    EXPECT_EQ(moved("qel_http_requests_total{class=\"4xx\"}"), 1); // the missing page
    // Three loads of the list page and one of the broken page, each with one search.
    EXPECT_EQ(moved("qel_tag_runs_total{tag=\"qelSearchDatabase\"}"), 4);
    EXPECT_EQ(moved("qel_tag_failures_total{tag=\"qelSearchDatabase\"}"), 1);
    // The same four pages; the missing page and the scrapes are not processed as pages.
    EXPECT_EQ(moved("qel_page_processing_seconds_count"), 4);
    EXPECT_GE(moved("qel_database_calls_total{backend=\"internal\"}"), 12);
    EXPECT_GE(moved("qel_database_failures_total{backend=\"internal\"}"), 1);
    // The workers are a level and not a count of events, so the value itself is checked and not
    // its change.
    EXPECT_EQ(Sample(second.body, "qel_http_workers"), 32);
    // Zero is a valid answer; the check is that the series is there, as a missing one gives -1.
    EXPECT_GE(Sample(second.body, "qel_odbc_pool_connections"), 0);
    // In a Prometheus histogram the buckets are cumulative, so the last one, without an upper
    // bound, holds every observation.
    EXPECT_EQ(Sample(second.body, "qel_page_processing_seconds_bucket{le=\"+Inf\"}"),
              Sample(second.body, "qel_page_processing_seconds_count"));

    // Sent without the Authorization header the metrics need, so a monitor can ask without a
    // password; in return the body says nothing but "ok".
    HttpResponse health = server_->Get("/qel-admin/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
}

TEST_F(AdminCommands, HealthAnswers503WhenTheDatabaseCannotBeOpened)
{
    // Writing a file below that path makes databases.sqlite a folder, which SQLite cannot open.
    // MakeSite is not called, so there are no seeds that would need the database at the start.
    site_.WriteFile(".qel/databases.sqlite/in-the-way", ""); // a folder where the file belongs
    Start();
    // The server itself must still be running, as Start has checked; the trouble shows in the
    // status, which a monitor can act on.
    HttpResponse health = server_->Get("/qel-admin/health");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body, "unavailable\n");
}

TEST(AdminCommandLine, UsageAndVersion)
{
    CommandResult version = RunQelhost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the 8 characters of "qelhost " are compared, so a new version number does not break the
    // test.
    EXPECT_EQ(version.out.compare(0, 8, "qelhost "), 0) << version.out;
    // Missing arguments and the unknown subcommand "drop". They give exit code 2 and the usage
    // text, apart from the 1 of a well-formed command that was refused, so a script can tell a
    // mistyped call from a failure.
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
