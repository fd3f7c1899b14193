// The modify tag end to end: qelhost serves pages holding qelModifyDatabase
// over real SQLite databases. One site goes from nothing to a database with
// fields and records posted from forms, is updated and pruned by criteria,
// exported to the transfer folder and imported into a second database; the
// search tag and the exported file show the results. Refusals come back as
// the module's reports or the host's notice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/support/e2e_support.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// Drives a running host over HTTP through small pages built from the database tags, and compares
// what the pages return, mostly whole bodies, with literal text. The page constants hold the tag
// markup; the fixture writes them into a site, starts the server on it and gives the tests a
// helper that checks the status and returns the body. The setup page has to be posted before the
// order, list, update, delete and export pages, as it creates the Orders database and fields they
// name. State builds up on the server between requests, so the steps inside a test depend on their
// order. The last test builds its own site, because it needs a setting in place before the server
// starts.
const char kSetupPage[] =
    "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Orders\" resultVariableName=\"c\">"
    "[&qelVar(c_DatabaseName);]\n"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Orders\" fieldName=\"Customer\" "
    "fieldType=\"text\" fieldLength=\"40\" fieldFlags=\"xq\" resultVariableName=\"n\">[&qelVar(n_FieldName);]\n"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Orders\" fieldName=\"Items\" fieldType=\"Text\" "
    "fieldLength=\"200\">\n"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Orders\" fieldName=\"Qty\" fieldType=\"INTEGER\" "
    "fieldFlags=\"X\">\n"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Orders\" fieldName=\"Paid\" fieldType=\"Boolean\" "
    "fieldFlags=\"X\">\n"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Orders\" fieldName=\"Total\" fieldType=\"Number\">\n"
    "<qelModifyDatabase mode=\"listFields\" databaseName=\"Orders\" resultVariableName=\"f\">"
    "[&qelVar(f_ResultCount);]\n"
    "<qelModifyDatabase mode=\"listDatabases\" resultVariableName=\"l\">[&qelVar(l_ResultCount);]\n";

// One order per post: the checked boxes of the item group land in one field.
const char kOrderPage[] =
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Orders\" fieldName=\"Customer\" "
    "postArgumentName=\"customer\" fieldName=\"Items\" postArgumentName=\"item\" fieldName=\"Qty\" "
    "postArgumentName=\"qty\" fieldName=\"Paid\" postArgumentName=\"paid\" fieldName=\"Total\" "
    "postArgumentName=\"total\" resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

// Writes one line per record with the values split by bars, then the count after the closing tag.
// Ordering by Customer works because the setup page gives that field flags; ordering by Items,
// which has none, is refused with status MIdx, as the failure test shows.
const char kListPage[] =
    "<qelSearchDatabase databaseName=\"Orders\" orderByField=\"Customer\" resultVariableName=\"s\">"
    "&qelDBField(Customer);|&qelDBField(Items);|&qelDBField(Qty);|&qelDBField(Paid);|&qelDBField(Total);\n"
    "</qelSearchDatabase>[&qelVar(s_ResultCount);]";

// Marks every order of a quantity from the query string as paid, replacing
// its items by the query's item values.
const char kUpdatePage[] =
    "<qelModifyDatabase mode=\"updateRecord\" databaseName=\"Orders\" keyFieldName=\"Qty\" "
    "pathArgumentName=\"qty\" fieldName=\"Paid\" fieldValue=\"yes\" fieldName=\"Items\" "
    "pathArgumentName=\"item\" resultVariableName=\"u\">[&qelVar(u_ResultCount);]";

// The key value comes from the posted argument "who", and the match ignores case: "bob" removes
// the order of Bob.
const char kDeletePage[] =
    "<qelModifyDatabase mode=\"deleteRecord\" databaseName=\"Orders\" keyFieldName=\"Customer\" "
    "postArgumentName=\"who\" resultVariableName=\"d\">[&qelVar(d_ResultCount);]";

// The blanks around the file name are deliberate: the export still lands in "orders.csv", so the
// name is trimmed before use. The reversed order makes the file run from O'Neil down to Ann, which
// the import later has to preserve.
const char kExportPage[] =
    "<qelModifyDatabase mode=\"export\" databaseName=\"Orders\" orderByField=\"Customer\" "
    "reverseOrder=\"yes\" fileLocation=\" orders.csv \" resultVariableName=\"e\">[&qelVar(e_ResultCount);]";

// Creates the target and fills it in one request. The create and listFields tags differ in output:
// the first prints nothing here, so the body starts with the import count. The search names no
// order, which lets the records appear as the import stored them.
const char kImportPage[] =
    "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Copy\">"
    "<qelModifyDatabase mode=\"import\" databaseName=\"Copy\" fileLocation=\"orders.csv\" "
    "resultVariableName=\"i\">[&qelVar(i_ResultCount);]\n"
    "<qelModifyDatabase mode=\"listFields\" databaseName=\"Copy\">\n"
    "<qelSearchDatabase databaseName=\"Copy\">&qelDBField(Customer);|&qelDBField(Items);|"
    "&qelDBField(Paid);\n</qelSearchDatabase>";

// Googletest builds a new fixture object for each test, so every test here has its own site and
// server and must post the setup page itself if it needs Orders.
class ModifyEndToEnd : public ::testing::Test {
protected:
    // The standard pages are in place before the server starts, but tests may add or rewrite pages
    // later and request them at once. A failed assertion here is fatal, so googletest skips the
    // test body instead of sending requests to a server that is not up.
    void SetUp() override
    {
        site_.WriteFile("setup.html", kSetupPage);
        site_.WriteFile("order.html", kOrderPage);
        site_.WriteFile("list.html", kListPage);
        site_.WriteFile("update.html", kUpdatePage);
        site_.WriteFile("delete.html", kDeletePage);
        site_.WriteFile("export.html", kExportPage);
        site_.WriteFile("import.html", kImportPage);
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // The status check is not fatal: on a wrong status the body is still returned, and the
    // caller's comparison shows what was served. Tag failures also arrive with status 200, so
    // pages with error reports go through this helper too.
    std::string Body(const HttpResponse &response)
    {
        EXPECT_EQ(response.status, 200);
        return response.body;
    }

    // Declared before the server so that it outlives it: members are destroyed in reverse order,
    // and the server was built on this site.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

// One long scenario on a single database. Each count and listing relies on the requests before it,
// so adding, removing or moving a step changes the expected text of later ones.
TEST_F(ModifyEndToEnd, FromAnEmptySiteToAnExportedAndReimportedDatabase)
{
    // The first line feed after "[Customer]" ends its own line; the next four come from the
    // addField tags without a result variable, which print nothing. Fields are listed as name,
    // type, length and flags joined by dots, in normalized form: "text" with flags "xq" returns as
    // "Text.40.XQ", and "INTEGER" as "Integer" with length 0.
    EXPECT_EQ(
        Body(server_->PostForm("/setup.html", {})),
        "[Orders]\n[Customer]\n\n\n\n\n"
        "Customer.Text.40.XQ,Items.Text.200.,Qty.Integer.0.X,Paid.Boolean.0.X,Total.Number.0.[5]\n"
        "Orders[1]\n");

    // Values are converted on the way in, as the listing below shows: the two items join to
    // "apple,pear", "1,500" becomes 1500, "on" becomes True and "12.50" becomes 12.5.
    EXPECT_EQ(Body(server_->PostForm("/order.html", {{"customer", "Ann"},
                                                     {"item", "apple"},
                                                     {"item", "pear"},
                                                     {"qty", "1,500"},
                                                     {"paid", "on"},
                                                     {"total", "12.50"}})),
              "[1]");
    // An unchecked first box posts an empty value; the group still joins.
    EXPECT_EQ(
        Body(server_->PostForm(
            "/order.html",
            {{"customer", "Bob"}, {"item", ""}, {"item", "plum"}, {"qty", "2"}, {"total", "3"}})),
        "[1]");
    // The same page fed by a multipart body. An empty item in the middle keeps its place, giving
    // "a,,c", whereas the leading empty one of Bob's order adds no comma. The apostrophe in the
    // name has to survive storage unchanged.
    EXPECT_EQ(Body(server_->PostMultipart("/order.html", {{"customer", "O'Neil"},
                                                          {"item", "a"},
                                                          {"item", ""},
                                                          {"item", "c"},
                                                          {"qty", "3"},
                                                          {"total", "0.5"}})),
              "[1]");
    // Posts no item at all, which leaves the field empty, and an explicit "no", which is stored as
    // False just like a missing "paid".
    EXPECT_EQ(
        Body(server_->PostForm(
            "/order.html", {{"customer", "Cy"}, {"qty", "3"}, {"paid", "no"}, {"total", "-1"}})),
        "[1]");
    // The order is by Customer, not by time of posting: Cy was added last but comes before O'Neil.
    // These two share quantity 3, which the update below relies on.
    EXPECT_EQ(Body(server_->Get("/list.html")), "Ann|apple,pear|1500|True|12.5\n"
                                                "Bob|plum|2|False|3\n"
                                                "Cy||3|False|-1\n"
                                                "O'Neil|a,,c|3|False|0.5\n"
                                                "[4]");

    // The form is empty because the page takes its arguments from the query string. Quantity 3
    // matches Cy and O'Neil, hence 2, and the repeated item argument joins to "x,y".
    EXPECT_EQ(Body(server_->PostForm("/update.html?qty=3&item=x&item=y", {})), "[2]");
    EXPECT_EQ(Body(server_->PostForm("/delete.html", {{"who", "bob"}})), "[1]");
    // A criterion that matches nothing is not a failure: the body is just the count 0, with no
    // error report.
    EXPECT_EQ(Body(server_->PostForm("/delete.html", {{"who", "nobody"}})), "[0]");
    EXPECT_EQ(Body(server_->Get("/list.html")), "Ann|apple,pear|1500|True|12.5\n"
                                                "Cy|x,y|3|True|-1\n"
                                                "O'Neil|x,y|3|True|0.5\n"
                                                "[3]");

    // Three records are left after Bob's order was deleted, and the export returns that number.
    EXPECT_EQ(Body(server_->PostForm("/export.html", {})), "[3]");
    // The file starts with the field names and ends its lines with CR LF. Values holding a comma
    // are quoted, so "x,y" stays one column, and Booleans are written as 1 where the search tag
    // shows True. That is why Paid reads "1" after the import, where it is a text field.
    EXPECT_EQ(site_.ReadFile(".qel/transfers/orders.csv"), "Customer,Items,Qty,Paid,Total\r\n"
                                                           "O'Neil,\"x,y\",3,1,0.5\r\n"
                                                           "Cy,\"x,y\",3,1,-1\r\n"
                                                           "Ann,\"apple,pear\",1500,1,12.5\r\n");

    // The new database has no fields, so the import defines them from the
    // header, as text, and the records keep the file's order.
    EXPECT_EQ(
        Body(server_->PostForm("/import.html", {})),
        "[3]\n"
        "Customer.Text.250.X,Items.Text.250.X,Qty.Text.250.X,Paid.Text.250.X,Total.Text.250.X\n"
        "O'Neil|x,y|1\n"
        "Cy|x,y|1\n"
        "Ann|apple,pear|1\n");
}

// Checks both directions, export and import, and that a refusal replaces only the output of the
// tag, not the rest of the page.
TEST_F(ModifyEndToEnd, PathsOutsideTheTransferFolderAreRefusedByTheHost)
{
    ASSERT_EQ(server_->PostForm("/setup.html", {}).status, 200);
    // Pairs a file name with the reason expected in the notice, already in its HTML-escaped form.
    // The third name starts inside the folder and climbs out later: from .qel/transfers,
    // "sub/../../escape.csv" would end at .qel/escape.csv, the same place as the first.
    const std::pair<const char *, const char *> cases[] = {
        {"../escape.csv", "&quot;..&quot; component"},
        {"/tmp/escape.csv", "absolute path"},
        {"sub/../../escape.csv", "&quot;..&quot; component"},
    };
    for (const auto &[location, why] : cases) {
        // The location is pasted in without escaping, which works as long as the names hold no
        // characters that HTML escapes. A case with an ampersand or a quote would need its escaped
        // form here.
        const std::string notice =
            "<div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">"
            "The &lt;qelModifyDatabase&gt; tag failed: the host refused it (a file name outside "
            "the transfer folder, a database that can only be read, or an access right) (status "
            "&#39;MNAu&#39;). The file name &quot;" +
            std::string(location) + "&quot; was refused: " + why + ".</div></div>";
        site_.WriteFile("escape.html",
                        std::string("<qelModifyDatabase mode=\"export\" databaseName=\"Orders\" "
                                    "fileLocation=\"") +
                            location + "\" resultVariableName=\"e\">[&qelVar(e_ResultCount);]");
        // The text after the tag is still rendered, and the result count is 0.
        EXPECT_EQ(Body(server_->PostForm("/escape.html", {})), notice + "[0]")
            << location; // nothing exported
    }
    // Looks where the relative names could have landed: one level above the transfer folder, and
    // at the site root.
    EXPECT_FALSE(std::filesystem::exists(site_.Root() / ".qel" / "escape.csv"));
    EXPECT_FALSE(std::filesystem::exists(site_.Root() / "escape.csv"));

    // Seen from .qel/transfers this name points at the settings file in .qel. The tag has no
    // result variable, so the notice is the whole body.
    site_.WriteFile("escape.html", "<qelModifyDatabase mode=\"import\" databaseName=\"Orders\" "
                                   "fileLocation=\"../qelhost.conf\">");
    EXPECT_EQ(
        Body(server_->PostForm("/escape.html", {})),
        "<div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">"
        "The &lt;qelModifyDatabase&gt; tag failed: the host refused it (a file name outside the transfer "
        "folder, a database that can only be read, or an access right) (status &#39;MNAu&#39;). The "
        "file name &quot;../qelhost.conf&quot; was "
        "refused: &quot;..&quot; component.</div></div>");
}

// Runs six failing tags on one page. Each sits in its own paragraph, so the comparison also proves
// that a failure does not stop the tags after it.
TEST_F(ModifyEndToEnd, FailuresAreReportedInPlaceAndLogged)
{
    ASSERT_EQ(server_->PostForm("/setup.html", {}).status, 200);
    // The cases in order: a database name that differs from an existing one only in case, a field
    // that already exists, an unknown database, a file name of blanks that counts as empty,
    // ordering by a field without an index, and a key field that does not exist.
    site_.WriteFile(
        "again.html",
        "<p><qelModifyDatabase mode=\"createDatabase\" databaseName=\"ORDERS\"></p>\n"
        "<p><qelModifyDatabase mode=\"addField\" databaseName=\"Orders\" fieldName=\"Qty\" "
        "fieldType=\"Integer\"></p>\n"
        "<p><qelModifyDatabase mode=\"listFields\" databaseName=\"Order\"></p>\n"
        "<p><qelModifyDatabase mode=\"import\" databaseName=\"Orders\" fileLocation=\"  \"></p>\n"
        "<p><qelSearchDatabase databaseName=\"Orders\" orderByField=\"Items\">"
        "&qelDBField(Items);</qelSearchDatabase></p>\n"
        "<p><qelSearchDatabase databaseName=\"Orders\" keyFieldName=\"Price\" fieldValue=\"1\">"
        "&qelDBField(Items);</qelSearchDatabase></p>\n");
    EXPECT_EQ(
        Body(server_->PostForm("/again.html", {})),
        "<p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">Cannot create "
        "database &quot;ORDERS&quot; as it already exists.</div><div class=\"qel-error-hint\">Make sure "
        "the database does not exist before trying to create it.</div></div></p>\n"
        "<p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">The database "
        "system was unable to add the &quot;Qty&quot; field to the &quot;Orders&quot; database.<br>Reason: a "
        "name or value is already in use (status &#39;MUnq&#39;): The database Orders already has a field "
        "named Qty.</div>"
        "<div class=\"qel-error-hint\">Contact the system administrator and report this problem."
        "</div></div></p>\n"
        "<p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">Cannot modify "
        "database as database &quot;Order&quot; does not exist.</div><div class=\"qel-error-hint\">"
        "Make sure the database exists before trying to modify it.</div></div></p>\n"
        "<p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">The database "
        "system was unable to import records due to an empty import filename.</div><div "
        "class=\"qel-error-hint\">Enter a valid filename to import records from.</div></div></p>\n"
        "<p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">The database "
        "search failed due to an unexpected error.<br>Reason: a field used to search or to order by "
        "is not indexed (status &#39;MIdx&#39;): Items</div><div class=\"qel-error-hint\">Check the "
        "syntax of your search criteria and try the search again.</div></div></p>\n"
        "<p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">The database "
        "search failed due to an unexpected error.<br>Reason: something it names was not found (a "
        "database, field, record or form argument) (status &#39;MNtF&#39;): Price</div><div "
        "class=\"qel-error-hint\">Check the syntax of your search criteria and try the search "
        "again.</div></div></p>\n");
    // Every failure has one line in the error log, with the page and the tag.
    std::string lines;
    std::string log = site_.ReadFile(".qel/logs/error.log");
    // Walks the log by line feeds; "end" is set in the condition, and the next round starts just
    // past it. A last piece without a line feed would be left out.
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = log.substr(at, end - at);
        // Keeps entries for this page and cuts off everything up to the first tab, so the
        // comparison starts at the "error" column. The filter has already found a tab in the line,
        // so the search for the first one cannot fail.
        if (line.find("\t/again.html\t") != std::string::npos)
            lines += line.substr(line.find('\t') + 1) + "\n";
    }
    // Entries follow the order of the tags on the page. They carry plain quotes and no hint, and
    // the one for the duplicate field words its cause differently from the page, so the two
    // expected texts have to be maintained separately.
    EXPECT_EQ(
        lines,
        "error\t/again.html\tqelModifyDatabase\tCannot create database \"ORDERS\" as "
        "it already exists.\n"
        "error\t/again.html\tqelModifyDatabase\tThe database system was unable to add the "
        "\"Qty\" field to the \"Orders\" database. The database system says: The database Orders "
        "already has a field named Qty. (the internal databases)\n"
        "error\t/again.html\tqelModifyDatabase\tCannot modify database as database "
        "\"Order\" does not exist.\n"
        "error\t/again.html\tqelModifyDatabase\tThe database system was unable to import "
        "records due to an empty import filename.\n"
        "error\t/again.html\tqelSearchDatabase\tThe database search failed due to an "
        "unexpected error.<br>Reason: a field used to search or to order by is not indexed "
        "(status 'MIdx'): Items\n"
        "error\t/again.html\tqelSearchDatabase\tThe database search failed due to an "
        "unexpected error.<br>Reason: something it names was not found (a database, field, "
        "record or form argument) (status 'MNtF'): Price\n");
}

} // namespace

namespace {

// A failed import (a file that is not there, an empty name, a name the host
// refuses before the module reports anything) into the database that the
// page made for it leaves no database behind; one that
// existed before the page stays, and an import that works keeps its own.
TEST_F(ModifyEndToEnd, AFailedImportLeavesNoNewDatabase)
{
    // The first tag copies the posted "f" into a variable, which the import then uses as its file
    // name. Creating and importing on the same page is essential: it makes Fresh a database of
    // this page, unlike Kept below.
    site_.WriteFile(
        "fresh.html",
        "<qelSetVar name=\"f\" value=\"\" postArgumentName=\"f\">"
        "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Fresh\">"
        "<qelModifyDatabase mode=\"import\" databaseName=\"Fresh\" "
        "fileLocation=\"&qelVar(f);\" resultVariableName=\"i\">[&qelVar(i_ResultCount);]");
    // Prints the database names joined by commas, so an empty body means that no database exists.
    site_.WriteFile("databases.html",
                    "<qelModifyDatabase mode=\"listDatabases\" resultVariableName=\"l\">");
    // Creation has a page of its own so that Kept already exists when the failing import is
    // requested separately.
    site_.WriteFile("make.html",
                    "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Kept\">");
    site_.WriteFile("kept.html", "<qelModifyDatabase mode=\"import\" databaseName=\"Kept\" "
                                 "fileLocation=\"missing.csv\">");
    // A header and one record, put straight into the transfer folder, so a working import returns
    // 1.
    site_.WriteFile(".qel/transfers/good.csv", "Name\r\nAnn\r\n");
    // Covers an absent file, an empty name, a blank one, a climbing path and an absolute path. All
    // rounds share one site, so a Fresh left behind by one would show up in the listing at its
    // end.
    for (const char *file : {"missing.csv", "", "  ", "../outside.csv", "/etc/hosts"}) {
        const std::string page = Body(server_->PostForm("/fresh.html", {{"f", file}}));
        // The wording differs by cause, so only the presence of an error report is checked here.
        EXPECT_NE(page.find("qel-error"), std::string::npos) << page;
        EXPECT_EQ(Body(server_->PostForm("/databases.html", {})), "") << "[" << file << "]";
    }
    // The returned bodies are dropped, but the helper still checks both statuses. The second
    // request fails because missing.csv is not there, and Kept has to remain.
    Body(server_->PostForm("/make.html", {}));
    Body(server_->PostForm("/kept.html", {}));
    EXPECT_EQ(Body(server_->PostForm("/databases.html", {})), "Kept");
    // The body is the bare count, so creating Fresh raised no report either: the name was free
    // again after the failed rounds.
    EXPECT_EQ(Body(server_->PostForm("/fresh.html", {{"f", "good.csv"}})), "[1]");
    EXPECT_EQ(Body(server_->PostForm("/databases.html", {})), "Fresh,Kept");
    // The removal is also noted in the error log, next to the failure that led to it.
    EXPECT_NE(site_.ReadFile(".qel/logs/error.log")
                  .find("the database Fresh, made by this page for the import that failed, was "
                        "removed again"),
              std::string::npos);
}

} // namespace

namespace {

// A transfer folder set to hold the state folder (transfers = .) or to be it
// (transfers = .qel) opens none of the site's state to an export or an
// import: its settings, password and databases stay as they were; a file
// beside the state folder is written and read as before.
TEST(ModifyTransferFolder, NeverOpensTheSitesStateFolder)
{
    // Each round has a new site and server, since the setting has to be written before the server
    // starts. With "." the transfer folder is the site root and contains .qel; with ".qel" the two
    // are the same folder.
    for (const char *folder : {".", ".qel"}) {
        TestSite site;
        site.AddSetting("transfers", folder);
        site.SetAdminPassword("correct horse battery");
        site.WriteFile("setup.html", kSetupPage);
        site.WriteFile("order.html", kOrderPage);
        // Exports to and imports from the same posted name, then prints both counts. Copy is
        // created between them so that the import has a target.
        site.WriteFile("files.html",
                       "<qelSetVar name=\"f\" value=\"\" postArgumentName=\"f\">"
                       "<qelModifyDatabase mode=\"export\" databaseName=\"Orders\" "
                       "fileLocation=\"&qelVar(f);\" resultVariableName=\"e\">"
                       "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Copy\">"
                       "<qelModifyDatabase mode=\"import\" databaseName=\"Copy\" "
                       "fileLocation=\"&qelVar(f);\" resultVariableName=\"i\">"
                       "[&qelVar(e_ResultCount);|&qelVar(i_ResultCount);]");
        Server server(site);
        ASSERT_TRUE(server.Running()) << server.Output();
        server.PostForm("/setup.html", {});
        server.PostForm("/order.html", {{"customer", "Ann"}, {"qty", "2"}});
        // Prefix that leads from the transfer folder to the state folder, so both rounds aim at
        // the same files: ".qel/qelhost.conf" from the root, plain "qelhost.conf" from inside.
        const std::string state = std::string(folder) == "." ? ".qel/" : "";
        // The contents are captured after the setup and order posts, so a difference found later
        // must have arisen during the file requests.
        const std::string settings = site.ReadFile(".qel/qelhost.conf");
        const std::string password = site.ReadFile(".qel/admin.passwd");
        const std::string database = site.ReadFile(".qel/databases.sqlite");
        for (const char *file : {"qelhost.conf", "admin.passwd", "databases.sqlite"}) {
            HttpResponse refused = server.PostForm("/files.html", {{"f", state + file}});
            EXPECT_NE(refused.body.find("was refused: inside a site&#39;s state folder"),
                      std::string::npos)
                << folder << " " << file << refused.body;
            // Both counts are 0: neither the export nor the import moved a record.
            EXPECT_NE(refused.body.find("[0|0]"), std::string::npos) << refused.body;
        }
        EXPECT_EQ(site.ReadFile(".qel/qelhost.conf"), settings);
        EXPECT_EQ(site.ReadFile(".qel/admin.passwd"), password);
        EXPECT_EQ(site.ReadFile(".qel/databases.sqlite"), database);
        // Beside the state folder a file is written and read as before; the
        // state folder itself holds none.
        HttpResponse beside = server.PostForm("/files.html", {{"f", "orders.csv"}});
        // When the transfer folder is the state folder itself, even a harmless new name is
        // refused, and the checks for a written file do not apply.
        if (state.empty()) {
            EXPECT_NE(beside.body.find("inside a site&#39;s state folder"), std::string::npos);
            continue;
        }
        // The single order goes out and comes back into Copy. An exact match also shows that
        // creating Copy raised no report, although the earlier requests of this round had created
        // it too.
        EXPECT_EQ(beside.body, "[1|1]");
        // The transfer folder is the site root in this round, so the file lies there. Nine
        // characters cover "Customer" and its comma, the start of the header line.
        EXPECT_EQ(site.ReadFile("orders.csv").substr(0, 9), "Customer,");
    }
}

} // namespace
