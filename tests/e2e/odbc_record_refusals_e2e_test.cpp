// Record writes that must change nothing, end to end on a table of each ODBC
// data source of the test run (PostgreSQL, MariaDB and the SQLite driver),
// made in that server's own types: a deleteRecord or updateRecord whose key
// value was not sent, and values the table cannot hold (a number past its
// column's range, too many decimals for a numeric column, a text with no
// number) given to addRecord, updateRecord and the editor's Submit Record
// and Save. Every source shows the same report and its table, read through
// SQL, is as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/odbc_e2e_support.h"
#include "tests/e2e/support/page_helpers.h"
#include "tests/e2e/support/record_refusals.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Rendered;
using qele2e::Server;
using qele2e::TestSite;

using qeltest::DataSource;

// Goes in as the second argument of Rendered for the refused values below, so an expected report
// is its own sentence plus this hint.
const std::string kValueHint = "Make sure the value suits the field's type and size.";

// The test table in a server's types: a key the server numbers, a text of
// 20 characters, a 32-bit integer, a decimal of two places and a 16-bit
// integer.
std::string BooksTable(qeltest::Server server)
{
    // Column names are double-quoted in the three statements to keep their capitals. MariaDB reads
    // such quotes as names only in ANSI_QUOTES mode, so the connection must have that mode on.
    switch (server) {
    case qeltest::Server::Postgres:
        return "CREATE TABLE \"rr_Books\" (\"ID\" serial PRIMARY KEY, \"Title\" varchar(20), "
               "\"Year\" int4, \"Price\" numeric(12,2), \"Shelf\" int2)";
    case qeltest::Server::MariaDb:
        return "CREATE TABLE \"rr_Books\" (\"ID\" int AUTO_INCREMENT PRIMARY KEY, "
               "\"Title\" varchar(20), \"Year\" int, \"Price\" decimal(12,2), \"Shelf\" smallint)";
    // SQLite, and also whatever server value is added without a case of its own. SQLite takes
    // AUTOINCREMENT only on a column declared exactly "integer PRIMARY KEY", so "int" would fail
    // here.
    default:
        return "CREATE TABLE \"rr_Books\" (\"ID\" integer PRIMARY KEY AUTOINCREMENT, "
               "\"Title\" varchar(20), \"Year\" integer, \"Price\" numeric(12,2), "
               "\"Shelf\" smallint)";
    }
}

// Runs each test once per data source. SetUp seeds the table and keeps its rows in seeded_; a test
// then posts to the running host and compares Rows() with seeded_ to prove that nothing changed.
class OdbcRecordRefusalsEndToEnd : public ::testing::TestWithParam<DataSource> {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and the test body does not run, so a source that is
        // down gives this one message.
        ASSERT_TRUE(source_.Ready())
            << "the " << GetParam().name << " server of the test run is not running";
        ASSERT_TRUE(source_.Exec(BooksTable(GetParam().server)));
        // No ID is given, so the server numbers the rows 1 to 3. The tests count on that: id=2 is
        // Ivanhoe and the editor's record 1 is Emma.
        ASSERT_TRUE(source_.Exec(
            "INSERT INTO \"rr_Books\" (\"Title\", \"Year\", \"Price\", \"Shelf\") VALUES "
            "('Emma', 1815, 12.50, 3), ('Ivanhoe', 1819, 9.99, 2), ('Dune', 1965, 7, 1)"));
        // Read back instead of written out here, because the servers write decimals differently
        // and a fixed text would not suit them all.
        seeded_ = Rows();
        // A starts-with test: rfind from position 0 can match only there. The prefix stops at
        // "12.5", so both "12.5|3" and "12.50|3" pass. It also keeps an empty result from becoming
        // the state that later comparisons accept.
        ASSERT_EQ(seeded_.rfind("1|Emma|1815|12.5", 0), 0u) << seeded_;
        site_.WriteFile(
            "add.html",
            Tag("mode=\"addRecord\" fieldName=\"Title\" postArgumentName=\"title\" "
                "fieldName=\"Year\" postArgumentName=\"year\" fieldName=\"Price\" "
                "postArgumentName=\"price\" fieldName=\"Shelf\" postArgumentName=\"shelf\""));
        // The tag names no table; the post chooses it with qelEditDatabase_Name and the record
        // with qelEditDatabase_RecordID.
        site_.WriteFile("editor.html",
                        "<qelEditDatabase" + source_.Attributes() + " uniqueIDFieldName=\"ID\">");
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // A modify tag on the table with its result count after it.
    std::string Tag(const std::string &parameters) const
    {
        // The count stands in brackets after the tag, so a refused write gives the report followed
        // by "[0]" and a successful one just "[1]".
        return "<qelModifyDatabase" + source_.Attributes() +
               " databaseName=\"rr_Books\" uniqueIDFieldName=\"ID\" " + parameters +
               " resultVariableName=\"r\">[&qelVar(r_ResultCount);]";
    }

    // The table's rows, each value as the server writes it (12.50 or 12.5).
    std::string Rows()
    {
        // Ordered by the key, since SQL promises no row order otherwise and the results are
        // compared as one string.
        return source_.Rows(
            "SELECT \"ID\", \"Title\", \"Year\", \"Price\", \"Shelf\" FROM \"rr_Books\" ORDER BY 1");
    }

    // Refusals are expected with status 200 too, as the report is part of the page. The check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Body(const HttpResponse &response)
    {
        EXPECT_EQ(response.status, 200);
        return response.body;
    }

    // Members are destroyed in reverse order, so the host goes before the site and the data source
    // it was serving from.
    qele2e::OdbcSource source_{"rr_", GetParam().server};
    TestSite site_;
    std::string seeded_; // the rows as the set-up wrote them
    std::unique_ptr<Server> server_;
};

// Tries each keyed mode with each way of not sending the key, then repeats the update with the key
// sent, to show that the earlier zeros came from the missing value and not from a tag that never
// works.
TEST_P(OdbcRecordRefusalsEndToEnd, AKeyValueNotSentChangesNoRow)
{
    for (const char *mode : qele2e::kKeyedModes) {
        for (const qele2e::KeyNotSentCase &c : qele2e::KeyNotSentCases()) {
            const std::string label = std::string(mode) + ": " + c.what;
            // The page is rewritten for each combination while the host runs. No seeded row has
            // the year 1, so an update that reached a row would show in Rows().
            site_.WriteFile("page.html", Tag(std::string("mode=\"") + mode + "\" " + c.keys +
                                             " fieldName=\"Year\" fieldValue=\"1\""));
            EXPECT_EQ(Body(server_->PostForm(c.target, {{"unrelated", "x"}})), c.report + "[0]")
                << label;
            EXPECT_EQ(Rows(), seeded_) << label;
        }
    }
    site_.WriteFile("page.html",
                    Tag("mode=\"updateRecord\" keyFieldName=\"ID\" pathArgumentName=\"id\" "
                        "fieldName=\"Shelf\" fieldValue=\"9\""));
    // The key now comes from the query string with an empty form, and exactly one row matches.
    EXPECT_EQ(Body(server_->PostForm("/page.html?id=2", {})), "[1]");
    // Price is left out because its text differs between servers, which lets one expected string
    // serve them all. Only Ivanhoe's shelf moves, from 2 to 9.
    EXPECT_EQ(source_.Rows("SELECT \"ID\", \"Title\", \"Shelf\" FROM \"rr_Books\" ORDER BY 1"),
              "1|Emma|3\n2|Ivanhoe|9\n3|Dune|1\n");
}

TEST_P(OdbcRecordRefusalsEndToEnd, AValueTheTableCannotHoldStoresNothing)
{
    struct Case {
        const char *year;
        const char *price;
        const char *shelf;
        std::string report;
    };
    // Stops right before the field name, so each expected text goes on with "Price&quot;" or
    // "Shelf&quot;".
    const std::string storeFailed =
        "The database system was unable to store the value of the &quot;";
    // Each case has one bad value among good ones. 99999999999 is past 2147483647, 0.125 has three
    // decimals for a column of two, and 40000 is past the smallint limit of 32767. The servers
    // alone would not agree: PostgreSQL rounds extra decimals and SQLite ignores declared sizes,
    // yet the same report is expected from each source.
    const Case cases[] = {
        {"99999999999", "1", "1",
         Rendered(
             "The value 99999999999 does not fit the integer field Year (-2147483648 to 2147483647).",
             kValueHint)},
        {"abc", "1", "1",
         Rendered("The value abc is not a number, as the integer field Year needs.", kValueHint)},
        {"2000", "0.125", "1",
         Rendered(
             storeFailed +
                 "Price&quot; field in the &quot;rr_Books&quot; database.\r\n<p>The value 0.125 has "
                 "more digits after the point than the field Price keeps (2).</p>",
             kValueHint)},
        {"2000", "1", "40000",
         Rendered(
             storeFailed +
                 "Shelf&quot; field in the &quot;rr_Books&quot; database.\r\n<p>The value 40000 is "
                 "out of the range of the field Shelf.</p>",
             kValueHint)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            Body(server_->PostForm(
                "/add.html",
                {{"title", "Odyssey"}, {"year", c.year}, {"price", c.price}, {"shelf", c.shelf}})),
            c.report + "[0]")
            << c.year << " " << c.price << " " << c.shelf;
        EXPECT_EQ(Rows(), seeded_);
    }

    // The valid Shelf value comes before the refused Price. No seeded shelf is 0, so storing the
    // first field before the second is refused would show in the rows.
    site_.WriteFile("update.html", Tag("mode=\"updateRecord\" fieldName=\"Shelf\" fieldValue=\"0\" "
                                       "fieldName=\"Price\" postArgumentName=\"price\""));
    EXPECT_EQ(
        Body(server_->PostForm("/update.html", {{"price", "0.125"}})),
        Rendered(
            storeFailed +
                "Price&quot; field in the &quot;rr_Books&quot; database.\r\n<p>The value 0.125 "
                "has more digits after the point than the field Price keeps (2).</p>",
            kValueHint) +
            "[0]");
    EXPECT_EQ(Rows(), seeded_);
}

// Sends the editor's form with each action and each bad value. Title is a valid change in every
// post, so a record stored in part would show as "Changed".
TEST_P(OdbcRecordRefusalsEndToEnd, TheEditorStoresNothingOfARecordWithARefusedValue)
{
    const std::string price =
        "The database system was unable to store the value of the &quot;Price&quot; field in "
        "the &quot;rr_Books&quot; database.\r\n<p>The value 0.125 has more digits after the "
        "point than the field Price keeps (2).</p>";
    const std::string year =
        "The value -3000000000 does not fit the integer field Year (-2147483648 to 2147483647).";
    for (const char *action : {"Submit Record", "Save"}) {
        // The first half of a pair picks the field that gets the bad value, the second is its
        // report. For "Price" the form sends Price 0.125 and Year 1; for "Year" it sends
        // -3000000000 and Price 1. The names are compared as std::string because comparing two
        // char pointers would compare addresses.
        for (const auto &value : {std::make_pair("Price", price), std::make_pair("Year", year)}) {
            const std::string body = Body(server_->PostForm(
                "/editor.html", {{"qelEditDatabase_Action", action},
                                 {"qelEditDatabase_Name", "rr_Books"},
                                 {"qelEditDatabase_RecordID", "1"},
                                 {"Title", "Changed"},
                                 {"Year", value.first == std::string("Year") ? "-3000000000" : "1"},
                                 {"Price", value.first == std::string("Price") ? "0.125" : "1"}}));
            // Searched for within the body, as the editor's page holds more than the report.
            EXPECT_NE(body.find(Rendered(value.second, kValueHint)), std::string::npos)
                << action << "\n"
                << body;
            EXPECT_EQ(Rows(), seeded_) << action << " " << value.first;
        }
    }
}

// With an empty prefix the source's name alone tells the instances apart. GoogleTest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, OdbcRecordRefusalsEndToEnd, ::testing::ValuesIn(qeltest::DataSources()),
                         [](const ::testing::TestParamInfo<DataSource> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
