// The tags end to end on a MariaDB table of the usual column types (text,
// varchar, decimal, enum, json, date) in a utf8mb4 database: qelhost serves
// pages whose tags name the test run's MariaDB server through its ODBC
// driver, and the tests compare the pages with the table read through SQL:
// a far page of a search, records added, updated and deleted, an export and
// its import into a new table, and the editor's list of the database's own
// tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/odbc_e2e_support.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// The records a page shows, one line each: title|price|mood|meta|published.
const char kSearchPage[] =
    "<qelSetVar name=\"page\" value=\"1\" pathArgumentName=\"page\">"
    "<qelSearchDatabase@ databaseName=\"mx_Books\" uniqueIDFieldName=\"id\" "
    "searchString=\"price &gt; 1e2 AND mood = 'happy' ORDER BY price\" resultsPerPage=\"3\" "
    "page=\"&qelVar(page);\" resultVariableName=\"s\">"
    "&qelDBField(title);|&qelDBField(price);|&qelDBField(mood);|&qelDBField(meta);|"
    "&qelDBField(published);\n</qelSearchDatabase>[&qelVar(s_ResultCount);]";

// The '@' after a tag name is a placeholder that SetUp replaces with the data source attributes.
// Each fieldName is paired with the postArgumentName after it. The id is not among the fields, so
// the table's AUTO_INCREMENT supplies it. The page prints just the number of records added, in
// brackets.
const char kAddPage[] =
    "<qelModifyDatabase@ mode=\"addRecord\" databaseName=\"mx_Books\" uniqueIDFieldName=\"id\" "
    "fieldName=\"title\" postArgumentName=\"title\" fieldName=\"code\" postArgumentName=\"code\" "
    "fieldName=\"price\" postArgumentName=\"price\" fieldName=\"mood\" postArgumentName=\"mood\" "
    "fieldName=\"meta\" postArgumentName=\"meta\" fieldName=\"published\" "
    "postArgumentName=\"published\" resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

// The key comes from the URL and the new values are fixed in the tag, so the test posts an empty
// form to /update.html?code=C81.
const char kUpdatePage[] =
    "<qelModifyDatabase@ mode=\"updateRecord\" databaseName=\"mx_Books\" uniqueIDFieldName=\"id\" "
    "keyFieldName=\"code\" pathArgumentName=\"code\" fieldName=\"price\" fieldValue=\"9.99\" "
    "fieldName=\"mood\" fieldValue=\"sad\" resultVariableName=\"u\">[&qelVar(u_ResultCount);]";

// The key is a form field here, unlike in the update page. A code that matches no record prints
// [0], not an error.
const char kDeletePage[] =
    "<qelModifyDatabase@ mode=\"deleteRecord\" databaseName=\"mx_Books\" uniqueIDFieldName=\"id\" "
    "keyFieldName=\"code\" postArgumentName=\"code\" resultVariableName=\"d\">"
    "[&qelVar(d_ResultCount);]";

// The order of the three tags matters: the export writes books.csv, the second tag creates
// mx_Copy, and the import reads the file into it. The page therefore prints two counts, the
// exported and the imported records.
const char kTransferPage[] =
    "<qelModifyDatabase@ mode=\"export\" databaseName=\"mx_Books\" uniqueIDFieldName=\"id\" "
    "searchString=\"price &lt; 5\" fileLocation=\"books.csv\" resultVariableName=\"e\">"
    "[&qelVar(e_ResultCount);]"
    "<qelModifyDatabase@ mode=\"createDatabase\" databaseName=\"mx_Copy\">"
    "<qelModifyDatabase@ mode=\"import\" databaseName=\"mx_Copy\" fileLocation=\"books.csv\" "
    "resultVariableName=\"i\">[&qelVar(i_ResultCount);]";

// Each test gets a freshly filled table, site folder and server, so the changes one test makes to
// the records do not reach the other.
class OdbcMariaDbEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. A missing MariaDB server thus
        // fails the test, whereas the migration tests skip when PostgreSQL is missing.
        ASSERT_TRUE(source_.Ready()) << "the MariaDB server of the test run is not running";
        // The INSERT below recurses about 600 times, and this limit leaves ample room. A session
        // variable holds only for the connection that sets it, so the INSERT has to run on the
        // same one.
        source_.Exec("SET SESSION max_recursive_iterations = 100000");
        // MariaDB reads a double-quoted name as an identifier only in ANSI_QUOTES mode. The UNIQUE
        // code lets the update and delete pages hit one record at most, and the enum is what
        // refuses an unknown mood.
        source_.Exec("CREATE TABLE \"mx_Books\" (id int AUTO_INCREMENT PRIMARY KEY, title text, "
                     "code varchar(10) UNIQUE, price decimal(8,2), mood enum('sad','happy'), "
                     "meta json, published date) DEFAULT CHARSET=utf8mb4");
        // Row n follows from n alone, so expected values can be worked out by hand. For n = 81:
        // 'Book 81', 'C81', 81 * 1.25 = 101.25, 'happy' because 81 is odd, {"n": 81}, and
        // 2024-01-01 plus 81 days = 2024-03-22.
        source_.Exec(
            "INSERT INTO \"mx_Books\" (title, code, price, mood, meta, published) "
            "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 600) "
            "SELECT CONCAT('Book ', n), CONCAT('C', n), n * 1.25, "
            "IF(n % 2 = 1, 'happy', 'sad'), JSON_OBJECT('n', n), "
            "DATE '2024-01-01' + INTERVAL n DAY FROM s");
        const std::pair<const char *, const char *> pages[] = {{"search.html", kSearchPage},
                                                               {"add.html", kAddPage},
                                                               {"update.html", kUpdatePage},
                                                               {"delete.html", kDeletePage},
                                                               {"transfer.html", kTransferPage}};
        for (const auto &page : pages) {
            std::string text = page.second;
            // Every '@' in a page is replaced, so the pages cannot use the character for anything
            // else. The search resumes inside the inserted text, so the attributes must not
            // contain an '@' either.
            for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
                text.replace(at, 1, source_.Attributes());
            site_.WriteFile(page.first, text);
        }
        // The attributes follow the tag name directly, here as at each '@', so they have to bring
        // their own leading space. No databaseName is given, which makes the editor offer a list
        // of tables.
        site_.WriteFile("edit.html", "<html><body>\n<qelEditDatabase" + source_.Attributes() +
                                         ">\n</body></html>");
        // The server starts last, when the table and the pages it serves are in place.
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
    // After a wrong status the body is still returned, and the caller's comparison shows it.
    std::string Body(const HttpResponse &response)
    {
        EXPECT_EQ(response.status, 200);
        return response.body;
    }

    // The page a search shows, from the table's rows through SQL.
    std::string Expected(int page)
    {
        // Prices above 100 start at n = 81, and the happy rows are the odd ones up to 599, so 260
        // rows match at first. Ordering by id after price settles ties. The count arrives as
        // "260\n", and substr(0, 3) cuts the newline; this relies on a count of three digits,
        // which holds as the test moves it between 259 and 261.
        return source_.Rows("SELECT title, CAST(price AS DOUBLE), mood, meta, published FROM "
                            "\"mx_Books\" WHERE price > 100 AND mood = 'happy' ORDER BY price, id "
                            "LIMIT 3 OFFSET " +
                            std::to_string((page - 1) * 3)) +
               "[" +
               source_
                   .Rows("SELECT COUNT(*) FROM \"mx_Books\" WHERE price > 100 AND "
                         "mood = 'happy'")
                   .substr(0, 3) +
               "]";
    }

    // Members are destroyed in reverse order, so the server goes first, then its site folder, and
    // the database source last.
    qele2e::OdbcSource source_{"mx_", qeltest::Server::MariaDb};
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(OdbcMariaDbEndToEnd, SearchesPagesFarAndChangesRecords)
{
    // With 260 matches and 3 to a page, page 50 starts at offset 147, and page 87 is the last,
    // with offset 258 and only two records.
    for (int page : {1, 50, 87})
        EXPECT_EQ(Body(server_->Get("/search.html?page=" + std::to_string(page))), Expected(page))
            << page;
    // A fixed text guards against the page and the SQL being wrong in the same way. The 38
    // characters end after the month of 2024-03-22.
    EXPECT_EQ(Body(server_->Get("/search.html?page=1")).substr(0, 38),
              "Book 81|101.25|happy|{\"n\": 81}|2024-03");

    // Latin-1 from the form is stored as UTF-8; the counter numbers it.
    EXPECT_EQ(Body(server_->PostForm("/add.html", {{"title", "Z\xFCrich &#8364;"},
                                                   {"code", "NEW"},
                                                   {"price", "1234.5"},
                                                   {"mood", "happy"},
                                                   {"meta", "[1, 2]"},
                                                   {"published", "2024-02-29"}})),
              "[1]");
    // HEX shows the stored bytes whatever the connection's character set: FC became C3BC, and the
    // reference &#8364; became E282AC. The price gains the column's second decimal.
    EXPECT_EQ(source_.Rows("SELECT HEX(title), price, mood, meta, published FROM \"mx_Books\" "
                           "WHERE code = 'NEW'"),
              "5AC3BC7269636820E282AC|1234.50|happy|[1, 2]|2024-02-29\n");
    // A value the column cannot take is refused with the server's reason.
    const std::string refused = Body(server_->PostForm(
        "/add.html", {{"title", "x"}, {"code", "BAD"}, {"mood", "angry"}, {"price", "1"}}));
    // Body also expects status 200, so a refused record is reported inside a normal page.
    EXPECT_NE(refused.find("qel-error"), std::string::npos) << refused;
    EXPECT_EQ(source_.Rows("SELECT COUNT(*) FROM \"mx_Books\" WHERE code = 'BAD'"), "0\n");

    // Book 81 becomes sad and costs 9.99, so it drops out of the search on both conditions.
    EXPECT_EQ(Body(server_->PostForm("/update.html?code=C81", {})), "[1]");
    EXPECT_EQ(source_.Rows("SELECT price, mood FROM \"mx_Books\" WHERE code = 'C81'"),
              "9.99|sad\n");
    EXPECT_EQ(Body(server_->PostForm("/delete.html", {{"code", "C83"}})), "[1]");
    EXPECT_EQ(Body(server_->PostForm("/delete.html", {{"code", "nobody"}})), "[0]");
    // One record was added and one deleted, and neither the refused add nor the unmatched delete
    // changed anything: 600 + 1 - 1 = 600.
    EXPECT_EQ(source_.Rows("SELECT COUNT(*) FROM \"mx_Books\""), "600\n");
    // Books 81 and 83 are gone from the results, so page 1 now starts at Book 85 with a total of
    // 259.
    EXPECT_EQ(Body(server_->Get("/search.html?page=1")), Expected(1));
}

TEST_F(OdbcMariaDbEndToEnd, ExportsAndImportsIntoANewTable)
{
    // Prices under 5 are 1.25, 2.50 and 3.75; the fourth book costs exactly 5.00 and stays out.
    EXPECT_EQ(Body(server_->PostForm("/transfer.html", {})), "[3][3]");
    // The file lands in the site's .qel/transfers folder, although the tag names just books.csv.
    // The JSON values contain quotes, so they are enclosed in quotes and their own are doubled.
    EXPECT_EQ(site_.ReadFile(".qel/transfers/books.csv"),
              "id,title,code,price,mood,meta,published\r\n"
              "1,Book 1,C1,1.25,happy,\"{\"\"n\"\": 1}\",2024-01-02\r\n"
              "2,Book 2,C2,2.50,sad,\"{\"\"n\"\": 2}\",2024-01-03\r\n"
              "3,Book 3,C3,3.75,happy,\"{\"\"n\"\": 3}\",2024-01-04\r\n");
    // The copy keeps the exported ids and the two decimals of the price. The meta column is not
    // compared here.
    EXPECT_EQ(source_.Rows("SELECT id, title, code, price, mood, published FROM \"mx_Copy\" "
                           "ORDER BY id"),
              "1|Book 1|C1|1.25|happy|2024-01-02\n2|Book 2|C2|2.50|sad|2024-01-03\n"
              "3|Book 3|C3|3.75|happy|2024-01-04\n");
}

TEST_F(OdbcMariaDbEndToEnd, TheEditorListsTheDatabasesOwnTables)
{
    const std::string list = Body(server_->Get("/edit.html"));
    EXPECT_NE(list.find("value=\"mx_Books\""), std::string::npos) << list;
    // These are tables of the server's own schemas: mysql, sys and performance_schema. The names
    // may not occur anywhere in the page, not just in the list.
    for (const char *theirs : {"columns_priv", "global_priv", "sys_config", "accounts"})
        EXPECT_EQ(list.find(theirs), std::string::npos) << theirs;
}

} // namespace
