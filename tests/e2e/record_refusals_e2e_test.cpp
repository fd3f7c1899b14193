// Record writes that must change nothing, end to end on the site's own
// (SQLite) databases: a deleteRecord or updateRecord whose key value was not
// sent, and values a field cannot hold (a number past its range, a text with
// no number, a text too long) given to addRecord, updateRecord and the
// editor's Submit Record and Save. Each page shows the report in place and
// every record is still there, unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"
#include "tests/e2e/support/record_refusals.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Rendered;
using qele2e::Server;
using qele2e::TestSite;

// Title holds 10 bytes, Year is signed and Copies unsigned, so each field has a limit of its own
// for the refusal cases to cross. The page prints nothing when its tags succeed, and SetUp relies
// on that by expecting an empty body.
const char kSetupPage[] =
    "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Books\">"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Books\" fieldName=\"Title\" fieldType=\"Text\" "
    "fieldLength=\"10\" fieldFlags=\"X\">"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Books\" fieldName=\"Year\" fieldType=\"Integer\" "
    "fieldFlags=\"X\">"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"Books\" fieldName=\"Copies\" fieldType=\"UInteger\">";

// The three values come from the posted form, so one page serves both the records that must be
// stored and those that must be refused. The bracketed count makes the outcome readable: "[1]" for
// a stored record, the report followed by "[0]" for a refused one.
const char kAddPage[] =
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Books\" fieldName=\"Title\" postArgumentName=\"title\" "
    "fieldName=\"Year\" postArgumentName=\"year\" fieldName=\"Copies\" postArgumentName=\"copies\" "
    "resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

// Prints the whole table as one string, one line per record, ordered by Title so that the result
// does not depend on the order of insertion. A single comparison then shows a lost, added or
// altered record.
const char kListPage[] =
    "<qelSearchDatabase databaseName=\"Books\" orderByField=\"Title\">"
    "&qelDBField(Title);|&qelDBField(Year);|&qelDBField(Copies);\n</qelSearchDatabase>";

const char kEditorPage[] = "<qelEditDatabase>";

// What the list page prints for the five books SetUp adds. It must be kept in step with that
// array, but in title order: Emma is added first and listed second.
const char kAllBooks[] =
    "Dune|1965|3\nEmma|1815|1\nIvanhoe|1819|2\nUlysses|1922|5\nWalden|1854|4\n";

const std::string kValueHint = "Make sure the value suits the field's type and size.";

class RecordRefusalsEndToEnd : public ::testing::Test {
protected:
    // The pages are written before the server starts, and each step is asserted. A fatal failure
    // here makes gtest skip the test body, so a refusal test never runs on a half-filled database.
    void SetUp() override
    {
        site_.WriteFile("setup.html", kSetupPage);
        site_.WriteFile("add.html", kAddPage);
        site_.WriteFile("list.html", kListPage);
        site_.WriteFile("editor.html", kEditorPage);
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
        ASSERT_EQ(Body(server_->PostForm("/setup.html", {})), "");
        const char *books[][3] = {{"Emma", "1815", "1"},
                                  {"Ivanhoe", "1819", "2"},
                                  {"Dune", "1965", "3"},
                                  {"Walden", "1854", "4"},
                                  {"Ulysses", "1922", "5"}};
        for (const auto &b : books)
            ASSERT_EQ(Body(server_->PostForm("/add.html",
                                             {{"title", b[0]}, {"year", b[1]}, {"copies", b[2]}})),
                      "[1]");
        ASSERT_EQ(Body(server_->Get("/list.html")), kAllBooks);
    }

    // A refused write still answers 200, with its report inside the page, so the status check
    // holds for stored and refused values alike. It uses EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    std::string Body(const HttpResponse &response)
    {
        EXPECT_EQ(response.status, 200);
        return response.body;
    }

    // Declared before server_ because members are destroyed in reverse order: the server goes
    // first, while the site it was built from still exists.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(RecordRefusalsEndToEnd, AKeyValueNotSentChangesNoRecord)
{
    // Runs each keyed mode against each way of leaving the key out. The page is rewritten for each
    // pair while the server runs, so the test depends on the new text being served at the next
    // request.
    for (const char *mode : qele2e::kKeyedModes) {
        for (const qele2e::KeyNotSentCase &c : qele2e::KeyNotSentCases()) {
            const std::string label = std::string(mode) + ": " + c.what;
            // The tag also carries a valid new value, Year 1. Were the missing key taken as no
            // restriction, an update would turn years into 1 and a delete would remove books, and
            // either would show in the list.
            site_.WriteFile("page.html",
                            std::string("<qelModifyDatabase mode=\"") + mode +
                                "\" databaseName=\"Books\" " + c.keys +
                                " fieldName=\"Year\" fieldValue=\"1\" resultVariableName=\"r\">"
                                "[&qelVar(r_ResultCount);]");
            // The form does send a field, but not one the key asks for. The "[0]" after the report
            // shows that the rest of the page still ran and that the count is zero.
            EXPECT_EQ(Body(server_->PostForm(c.target, {{"unrelated", "x"}})), c.report + "[0]")
                << label;
            EXPECT_EQ(Body(server_->Get("/list.html")), kAllBooks) << label;
        }
    }
    const std::string log = site_.ReadFile(".qel/logs/error.log");
    EXPECT_NE(log.find("was not named: the form field \"title\" was not sent."), std::string::npos)
        << log;

    // With the key sent, the same page changes the one record named.
    site_.WriteFile("page.html",
                    "<qelModifyDatabase mode=\"deleteRecord\" databaseName=\"Books\" "
                    "keyFieldName=\"Title\" postArgumentName=\"title\" resultVariableName=\"r\">"
                    "[&qelVar(r_ResultCount);]");
    // The counterpart to the refusals: without it, a server that refused each keyed write would
    // pass the loop above. Emma alone disappears and the other four lines stay as they were.
    EXPECT_EQ(Body(server_->PostForm("/page.html", {{"title", "Emma"}})), "[1]");
    EXPECT_EQ(Body(server_->Get("/list.html")),
              "Dune|1965|3\nIvanhoe|1819|2\nUlysses|1922|5\nWalden|1854|4\n");
}

TEST_F(RecordRefusalsEndToEnd, AValueTheFieldCannotHoldStoresNothing)
{
    struct Case {
        const char *title;
        const char *year;
        const char *copies;
        std::string report;
    };
    // Each row breaks one field and keeps the other two valid, so the report can come from that
    // field alone. For example, -1 is a fine signed number but lies below the 0 that starts the
    // range of Copies, and "The Odyssey" has 11 bytes for a field of 10.
    const Case cases[] = {
        {"Odyssey", "99999999999", "1",
         Rendered(
             "The value 99999999999 does not fit the integer field Year (-2147483648 to 2147483647).",
             kValueHint)},
        {"Odyssey", "-3000000000", "1",
         Rendered(
             "The value -3000000000 does not fit the integer field Year (-2147483648 to 2147483647).",
             kValueHint)},
        {"Odyssey", "800", "-1",
         Rendered("The value -1 does not fit the uinteger field Copies (0 to 4294967295).",
                  kValueHint)},
        {"Odyssey", "abc", "1",
         Rendered("The value abc is not a number, as the integer field Year needs.", kValueHint)},
        {"The Odyssey", "800", "1",
         Rendered(
             "The database system was unable to store the value of the &quot;Title&quot; field in the "
             "&quot;Books&quot; database.\r\n<p>The text for the field Title is 11 bytes long; the field "
             "holds at most 10.</p>",
             kValueHint)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Body(server_->PostForm(
                      "/add.html", {{"title", c.title}, {"year", c.year}, {"copies", c.copies}})),
                  c.report + "[0]")
            << c.year << " " << c.copies;
    }
    // One look after the loop is enough: nothing here deletes records, so a book stored by an
    // earlier case would still be listed.
    EXPECT_EQ(Body(server_->Get("/list.html")), kAllBooks);

    // An update refused at its first record changes none.
    site_.WriteFile("update.html",
                    "<qelModifyDatabase mode=\"updateRecord\" databaseName=\"Books\" "
                    "fieldName=\"Copies\" fieldValue=\"0\" fieldName=\"Year\" "
                    "postArgumentName=\"year\" resultVariableName=\"u\">[&qelVar(u_ResultCount);]");
    // Copies comes first in the tag and its 0 is valid; only Year is out of range. If fields were
    // written one by one, the list would show a 0 in the last column although the update was
    // refused.
    EXPECT_EQ(
        Body(server_->PostForm("/update.html", {{"year", "99999999999"}})),
        Rendered(
            "The value 99999999999 does not fit the integer field Year (-2147483648 to 2147483647).",
            kValueHint) +
            "[0]");
    EXPECT_EQ(Body(server_->Get("/list.html")), kAllBooks);
}

TEST_F(RecordRefusalsEndToEnd, TheEditorStoresNothingOfARecordWithARefusedValue)
{
    const std::string year =
        "The value 99999999999 does not fit the integer field Year (-2147483648 to 2147483647).";
    // Both buttons get the same form, in which Title and Copies are valid and Year is not. A
    // record added in part, or a record 1 changed in part, would bring "Changed" or a 9 into the
    // list.
    for (const char *action : {"Submit Record", "Save"}) {
        const std::string body =
            Body(server_->PostForm("/editor.html", {{"qelEditDatabase_Action", action},
                                                    {"qelEditDatabase_Name", "Books"},
                                                    {"qelEditDatabase_RecordID", "1"},
                                                    {"Title", "Changed"},
                                                    {"Year", "99999999999"},
                                                    {"Copies", "9"}}));
        // Searched for rather than compared whole, because the editor's page has other content
        // around the report.
        EXPECT_NE(body.find(Rendered(year, kValueHint)), std::string::npos) << action << "\n"
                                                                            << body;
        EXPECT_EQ(body.find("Record successfully added."), std::string::npos) << action;
        EXPECT_EQ(Body(server_->Get("/list.html")), kAllBooks) << action;
    }
    // This form sends a single field, whose 13 bytes exceed the 10 that Title holds, so the length
    // limit is checked through the editor as well as through the tag.
    const std::string body =
        Body(server_->PostForm("/editor.html", {{"qelEditDatabase_Action", "Save"},
                                                {"qelEditDatabase_Name", "Books"},
                                                {"qelEditDatabase_RecordID", "1"},
                                                {"Title", "Emma, a novel"}}));
    EXPECT_NE(
        body.find(
            "The database system was unable to store the value of the &quot;Title&quot; field in "
            "the &quot;Books&quot; database."),
        std::string::npos)
        << body;
    EXPECT_EQ(Body(server_->Get("/list.html")), kAllBooks);
}

} // namespace
