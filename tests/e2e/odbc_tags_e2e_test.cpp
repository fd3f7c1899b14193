// The modify and search tags end to end on a PostgreSQL table: qelhost
// serves pages whose tags name the ODBC data source, and the tests read the
// pages over HTTP and look at the table through SQL: a table made by the
// modify tag, records added, updated and deleted from posts and query
// strings, a paged and ordered listing with criteria, an export and an
// import, and criteria values that try to break out of their quotes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/odbc_e2e_support.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// Puts the data source's attributes into every tag of a page ("@" marks them).
std::string WithSource(const qele2e::OdbcSource &source, std::string page)
{
    // The search goes on one character after the place of the replacement, so inside the inserted
    // text. The attributes must therefore hold no "@" past their first character, or the loop
    // would expand them without end, and a page can use "@" for nothing else.
    for (size_t at = page.find('@'); at != std::string::npos; at = page.find('@', at + 1))
        page.replace(at, 1, source.Attributes());
    return page;
}

// Creates the table first and then adds its fields one tag at a time. The addField tags print
// nothing, but the line break after each stays in the page, which is why the expected body has
// five empty lines before the field list.
const char kSetupPage[] =
    "<qelModifyDatabase@ mode=\"createDatabase\" databaseName=\"tg_Orders\" resultVariableName=\"c\">"
    "[&qelVar(c_DatabaseName);]\n"
    "<qelModifyDatabase@ mode=\"addField\" databaseName=\"tg_Orders\" fieldName=\"ID\" fieldType=\"counter\">\n"
    "<qelModifyDatabase@ mode=\"addField\" databaseName=\"tg_Orders\" fieldName=\"Customer\" "
    "fieldType=\"varchar\" fieldLength=\"40\" fieldFlags=\"X\">\n"
    "<qelModifyDatabase@ mode=\"addField\" databaseName=\"tg_Orders\" fieldName=\"Qty\" fieldType=\"int4\">\n"
    "<qelModifyDatabase@ mode=\"addField\" databaseName=\"tg_Orders\" fieldName=\"Paid\" fieldType=\"bool\">\n"
    "<qelModifyDatabase@ mode=\"addField\" databaseName=\"tg_Orders\" fieldName=\"Total\" fieldType=\"numeric\" "
    "fieldLength=\"10\">\n"
    "<qelModifyDatabase@ mode=\"listFields\" databaseName=\"tg_Orders\" resultVariableName=\"f\">"
    "[&qelVar(f_ResultCount);]\n";

// ID is not among the fields, so the counter numbers the records in the order they are posted.
const char kOrderPage[] =
    "<qelModifyDatabase@ mode=\"addRecord\" databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" "
    "fieldName=\"Customer\" postArgumentName=\"customer\" fieldName=\"Qty\" postArgumentName=\"qty\" "
    "fieldName=\"Paid\" postArgumentName=\"paid\" fieldName=\"Total\" postArgumentName=\"total\" "
    "resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

// Prints one line per record, then the count after the closing tag, where it appears once.
const char kListPage[] =
    "<qelSearchDatabase@ databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" orderByField=\"Customer\" "
    "resultVariableName=\"s\">&qelDBField(Customer);|&qelDBField(Qty);|&qelDBField(Paid);|&qelDBField(Total);\n"
    "</qelSearchDatabase>[&qelVar(s_ResultCount);]";

// The key is Qty, which need not be unique, so one request can change several records and the
// count tells how many.
const char kUpdatePage[] =
    "<qelModifyDatabase@ mode=\"updateRecord\" databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" "
    "keyFieldName=\"Qty\" pathArgumentName=\"qty\" fieldName=\"Paid\" fieldValue=\"yes\" "
    "resultVariableName=\"u\">[&qelVar(u_ResultCount);]";

const char kDeletePage[] =
    "<qelModifyDatabase@ mode=\"deleteRecord\" databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" "
    "keyFieldName=\"Customer\" postArgumentName=\"who\" resultVariableName=\"d\">[&qelVar(d_ResultCount);]";

// The file name has no folder; the test finds the file under the site's .qel/transfers, and the
// import page reads it back by the same name.
const char kExportPage[] =
    "<qelModifyDatabase@ mode=\"export\" databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" "
    "orderByField=\"Customer\" reverseOrder=\"yes\" fileLocation=\"orders.csv\" resultVariableName=\"e\">"
    "[&qelVar(e_ResultCount);]";

// The new table gets no addField tags, so the fields listed at the end are those the import made
// from the file.
const char kImportPage[] =
    "<qelModifyDatabase@ mode=\"createDatabase\" databaseName=\"tg_Copy\">"
    "<qelModifyDatabase@ mode=\"import\" databaseName=\"tg_Copy\" fileLocation=\"orders.csv\" "
    "resultVariableName=\"i\">[&qelVar(i_ResultCount);]\n"
    "<qelModifyDatabase@ mode=\"listFields\" databaseName=\"tg_Copy\">\n";

// A page of the listing ("#" stands for the page number), the paid flag
// from the query string.
const char kPagedPage[] =
    "<qelSearchDatabase@ databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" keyFieldName=\"Paid\" "
    "pathArgumentName=\"paid\" orderByField=\"Qty\" reverseOrder=\"yes\" resultsPerPage=\"2\" page=\"#\" "
    "resultVariableName=\"p\">&qelDBField(Customer);,</qelSearchDatabase>"
    " &qelVar(p_FirstIndex);-&qelVar(p_LastIndex);/&qelVar(p_ResultCount); "
    "[&qelVar(p_PrevPage);|&qelVar(p_Page);|&qelVar(p_NextPage);|&qelVar(p_LastPage);]";

// The name from the query string becomes the criterion's value, which makes this the page for
// trying quotes and SQL in a value.
const char kByNamePage[] =
    "<qelSearchDatabase@ databaseName=\"tg_Orders\" uniqueIDFieldName=\"ID\" keyFieldName=\"Customer\" "
    "pathArgumentName=\"name\" resultVariableName=\"n\">&qelDBField(Customer);,</qelSearchDatabase>"
    "[&qelVar(n_ResultCount);]";

// Writes the pages and starts the host, but makes no table: a test that needs tg_Orders posts to
// setup.html first, before it calls Order().
class OdbcTagsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(source_.Ready()) << "the PostgreSQL server of the test run is not running";
        const std::pair<const char *, const char *> pages[] = {
            {"setup.html", kSetupPage},   {"order.html", kOrderPage},
            {"list.html", kListPage},     {"update.html", kUpdatePage},
            {"delete.html", kDeletePage}, {"export.html", kExportPage},
            {"import.html", kImportPage}, {"byname.html", kByNamePage}};
        for (const auto &page : pages)
            site_.WriteFile(page.first, WithSource(source_, page.second));
        // Makes paged1.html to paged3.html. The page number goes in before the attributes, so a
        // "#" within those could not be taken for the mark.
        for (int n = 1; n <= 3; ++n) {
            std::string paged = kPagedPage;
            paged.replace(paged.find('#'), 1, std::to_string(n));
            site_.WriteFile("paged" + std::to_string(n) + ".html", WithSource(source_, paged));
        }
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    std::string Body(const HttpResponse &response)
    {
        EXPECT_EQ(response.status, 200);
        return response.body;
    }

    // Posts the values as a visitor would type them and expects one record added and no report,
    // since the body must be exactly "[1]".
    void Order(const std::string &customer, const std::string &qty, const std::string &paid,
               const std::string &total)
    {
        EXPECT_EQ(Body(server_->PostForm(
                      "/order.html",
                      {{"customer", customer}, {"qty", qty}, {"paid", paid}, {"total", total}})),
                  "[1]")
            << customer;
    }

    // Declared before the site and the host, so it is destroyed after both.
    qele2e::OdbcSource source_{"tg_"};
    TestSite site_;
    std::unique_ptr<Server> server_;
};

// One long run in which each step works on the table the step before left, so the order of the
// requests matters.
TEST_F(OdbcTagsEndToEnd, MakesFillsChangesExportsAndImportsATable)
{
    // Each field reads as name, type, length and flags with points between, and commas between
    // fields. The counter comes back as int4 with the flags XQ, and the X given to Customer is
    // kept.
    EXPECT_EQ(Body(server_->PostForm("/setup.html", {})),
              "[tg_Orders]\n\n\n\n\n\n"
              "ID.int4.0.XQ,Customer.varchar.40.X,Qty.int4.0.,"
              "Paid.bool.0.,Total.numeric.10.[5]\n");
    // Asks PostgreSQL itself, so the tag's own listing is not the only witness to the types;
    // ordinal_position gives the order in which the fields were added.
    EXPECT_EQ(source_.Rows("SELECT column_name, data_type FROM information_schema.columns WHERE "
                           "table_name = 'tg_Orders' ORDER BY ordinal_position"),
              "ID|integer\nCustomer|character varying\nQty|integer\nPaid|boolean\nTotal|numeric\n");

    // The inputs cover loose forms: "1,500" is stored as 1500, "on" as true, and an empty paid
    // value as false, the same as "no".
    Order("Ann", "1,500", "on", "12.50");
    Order("Bob", "2", "", "3");
    Order("O'Neil", "3", "no", "0.5");
    Order("Cy", "3", "no", "-1");
    // SQL shows booleans as 1 or 0 and the totals with three decimals, so 12.50 reads 12.500. The
    // search tag below shows the same values as True and 12.5.
    EXPECT_EQ(
        source_.Rows(
            "SELECT \"ID\", \"Customer\", \"Qty\", \"Paid\", \"Total\" FROM \"tg_Orders\" ORDER BY 1"),
        "1|Ann|1500|1|12.500\n2|Bob|2|0|3.000\n3|O'Neil|3|0|0.500\n4|Cy|3|0|-1.000\n");
    // Sorted by customer, so Cy comes before O'Neil although it was added last.
    EXPECT_EQ(Body(server_->Get("/list.html")),
              "Ann|1500|True|12.5\nBob|2|False|3\nCy|3|False|-1\nO'Neil|3|False|0.5\n[4]");

    // Two records have the quantity 3, O'Neil and Cy, and both become paid.
    EXPECT_EQ(Body(server_->PostForm("/update.html?qty=3", {})), "[2]");
    EXPECT_EQ(Body(server_->PostForm("/delete.html", {{"who", "Bob"}})), "[1]");
    // A key value that was sent but matches no record is no error: the count is 0 and the page
    // shows no report.
    EXPECT_EQ(Body(server_->PostForm("/delete.html", {{"who", "nobody"}})), "[0]");
    EXPECT_EQ(Body(server_->Get("/list.html")),
              "Ann|1500|True|12.5\nCy|3|True|-1\nO'Neil|3|True|0.5\n[3]");

    EXPECT_EQ(Body(server_->PostForm("/export.html", {})), "[3]");
    // Customers run in reverse order, lines end in CR LF, and values have the form SQL gave above:
    // 1 for true and three decimals. That form decides the types the import picks next.
    EXPECT_EQ(
        site_.ReadFile(".qel/transfers/orders.csv"),
        "ID,Customer,Qty,Paid,Total\r\n3,O'Neil,3,1,0.500\r\n4,Cy,3,1,-1.000\r\n1,Ann,1500,1,12.500\r\n");
    // A table that does not exist yet takes its fields from the header,
    // typed as the values suggest, and a counter identifies its records.
    EXPECT_EQ(Body(server_->PostForm("/import.html", {})),
              "[3]\n"
              "QELIDFIELD.int4.0.XQ,ID.int4.0.,Customer.varchar.250.,Qty.int4.0.,"
              "Paid.int4.0.,Total.numeric.18.\n");
    EXPECT_EQ(source_.Rows("SELECT \"Customer\", \"Total\" FROM \"tg_Copy\" ORDER BY 1"),
              "Ann|12.500\nCy|-1.000\nO'Neil|0.500\n");
}

// Fills the table with eight customers, some with quotes or SQL in their names, then checks the
// paging numbers and that a criterion matches only as one whole value.
TEST_F(OdbcTagsEndToEnd, PagesThroughCriteriaAndKeepsQuotesInsideValues)
{
    // Only the status is checked here; the test above compares the page's text.
    Body(server_->PostForm("/setup.html", {}));
    const char *names[] = {"Ann", "Bob",    "Cy",           "Dee",
                           "Eve", "O'Neil", "x' OR '1'='1", "Lee; DROP TABLE \"tg_Orders\""};
    // Quantities run from 1 to 8 and odd i is paid, so the paid ones are Bob 2, Dee 4, O'Neil 6
    // and Lee 8, four records on two pages.
    for (int i = 0; i < 8; ++i)
        Order(names[i], std::to_string(i + 1), i % 2 ? "yes" : "no", "1");
    // The numbers read first-last/total, then previous, current, next and last page. The highest
    // quantities come first, and 0 stands for no previous page.
    EXPECT_EQ(Body(server_->Get("/paged1.html?paid=true")),
              "Lee; DROP TABLE \"tg_Orders\",O'Neil, 1-2/4 [0|1|2|2]");
    EXPECT_EQ(Body(server_->Get("/paged2.html?paid=true")), "Dee,Bob, 3-4/4 [1|2|0|2]");
    // A page past the end lists nothing and is no error. Its first index is still counted as 2 * 2
    // + 1 = 5 while the last stays at 4, and page 2 is offered as the previous one.
    EXPECT_EQ(Body(server_->Get("/paged3.html?paid=true")), " 5-4/4 [2|3|0|2]");
    EXPECT_EQ(Body(server_->Get("/paged2.html?paid=false")), "Cy,Ann, 3-4/4 [1|2|0|2]");
    EXPECT_EQ(Body(server_->Get("/byname.html?name=O%27Neil")), "O'Neil,[1]");
    // Decodes to x' OR '1'='1, which is a customer's full name, so one record is right. Read as
    // SQL, the condition would hold for all eight.
    EXPECT_EQ(Body(server_->Get("/byname.html?name=x%27+OR+%271%27%3D%271")), "x' OR '1'='1,[1]");
    // The same trick without the x names no customer, so it must find none.
    EXPECT_EQ(Body(server_->Get("/byname.html?name=%27+OR+%271%27%3D%271")), "[0]");
    EXPECT_EQ(Body(server_->Get("/byname.html?name=Ann%27%3B+DROP+TABLE+%22tg_Orders%22%3B+--")),
              "[0]");
    // All eight records are still there, so neither the DROP TABLE stored as a name nor the one
    // sent as a criterion was run.
    EXPECT_EQ(source_.Rows("SELECT COUNT(*) FROM \"tg_Orders\""), "8\n");
}

// Checks the page and the error log after a failed login by two kinds of tag. The page carries its
// own login attributes, so it is written without WithSource.
TEST_F(OdbcTagsEndToEnd, AWrongPasswordIsReportedWithoutShowingIt)
{
    site_.WriteFile(
        "wrong.html",
        "<qelSearchDatabase odbcDataSource=\"qel_pg\" odbcUsername=\"qeladmin\" "
        "odbcPassword=\"Wr0ng-pa55,word\" databaseName=\"tg_Orders\">x</qelSearchDatabase>"
        "<qelEditDatabase odbcDataSource=\"qel_pg\" odbcUsername=\"qeladmin\" "
        "odbcPassword=\"Wr0ng-pa55,word\">");
    const std::string body = Body(server_->Get("/wrong.html"));
    // Makes sure the failure was reported at all; without it a page that said nothing would pass
    // the next check.
    EXPECT_NE(body.find("qel-error"), std::string::npos) << body;
    // Looks for a piece from the middle of the password, so a message that shows only part of it,
    // cut at its punctuation, is caught as well.
    EXPECT_EQ(body.find("pa55"), std::string::npos) << body;
    const std::string log = site_.ReadFile(".qel/logs/error.log");
    EXPECT_EQ(log.find("pa55"), std::string::npos) << log;
}

} // namespace

namespace {

// On the data source too, a failed import into the table that the page made
// for it leaves no table behind.
TEST_F(OdbcTagsEndToEnd, AFailedImportLeavesNoNewTable)
{
    // The posted f is copied into a variable that names the file, so one page serves the two
    // failing imports and the good one.
    site_.WriteFile("fresh.html",
                    WithSource(source_, "<qelSetVar name=\"f\" value=\"\" postArgumentName=\"f\">"
                                        "<qelModifyDatabase@ mode=\"createDatabase\" "
                                        "databaseName=\"tg_Fresh\"><qelModifyDatabase@ "
                                        "mode=\"import\" databaseName=\"tg_Fresh\" "
                                        "fileLocation=\"&qelVar(f);\">"));
    // Counting in information_schema gives 0 for a table that does not exist, where selecting from
    // the table itself would be an SQL error.
    const std::string tables =
        "SELECT COUNT(*) FROM information_schema.tables WHERE table_name = 'tg_Fresh'";
    // A file that is not there, then no file name at all. The second round again starts without
    // the table, as the check after the first has shown.
    for (const char *file : {"missing.csv", ""}) {
        const std::string page = Body(server_->PostForm("/fresh.html", {{"f", file}}));
        EXPECT_NE(page.find("qel-error"), std::string::npos) << page;
        EXPECT_EQ(source_.Rows(tables), "0\n") << "[" << file << "]";
    }
    // The same page with a good file keeps its table, so the removal above follows from the
    // failure. The body is empty because neither tag names a result variable and there is no
    // report.
    site_.WriteFile(".qel/transfers/good.csv", "Name\r\nAnn\r\n");
    EXPECT_EQ(Body(server_->PostForm("/fresh.html", {{"f", "good.csv"}})), "");
    EXPECT_EQ(source_.Rows("SELECT \"Name\" FROM \"tg_Fresh\""), "Ann\n");
}

} // namespace
