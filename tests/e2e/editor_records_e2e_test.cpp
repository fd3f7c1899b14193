// The editor's record screens end to end: qelhost serves a page holding
// qelEditDatabase over real SQLite databases, and the test posts its forms
// back as a browser would (a screen's hidden fields, the edited controls and
// the pressed button). One library is filled, browsed, edited, saved record
// after record, duplicated, pruned and emptied; its records go out to a CSV
// file in the transfer folder in a chosen field order and come back into a
// new database. Every step is checked against the stored records (through
// the search tag) and the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"

namespace {

using qele2e::Contains;
using qele2e::Decoded;
using qele2e::Fields;
using qele2e::HiddenFields;
using qele2e::HttpResponse;
using qele2e::Pressing;
using qele2e::Server;
using qele2e::ShownId;
using qele2e::Submitting;
using qele2e::TestSite;

const char *const kEditorPage = "<html><body>\n<qelEditDatabase>\n</body></html>\n";

// Every record of a database as ID|Title|Year lines, in ID order.
std::string ListPage(const std::string &database, const std::string &fields)
{
    return "<qelSearchDatabase databaseName=\"" + database +
           "\" "
           "resultVariableName=\"s\">" +
           fields + "\n</qelSearchDatabase>[&qelVar(s_ResultCount);]";
}

class EditorRecordsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        site_.WriteFile("edit.html", kEditorPage);
        site_.WriteFile("library.html",
                        ListPage("Library", "&qelDBField(QELIDFIELD);|&qelDBField(Title);|"
                                            "&qelDBField(Year);|&qelDBField(Lent);"));
        site_.WriteFile("copy.html", ListPage("Copy", "&qelDBField(Year);|&qelDBField(Title);"));
        server_.reset(new Server(site_));
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    HttpResponse Post(const Fields &fields) const
    {
        return server_->PostForm("/edit.html", fields);
    }

    std::string Library() const { return server_->Get("/library.html").body; }

    // Library with the fields Title (indexed text of 60), Year (indexed
    // integer) and Lent (boolean), made through the fields screen.
    void CreateLibrary()
    {
        HttpResponse screen =
            Post({{"qelEditDatabase_Action", "Fields"}, {"qelEditDatabase_Name", "Library"}});
        ASSERT_TRUE(Contains(screen, "<font size=\"+2\">Fields (Library):</font>")) << screen.body;
        const Fields fields[] = {
            {{"qelEditDatabase_FieldName", "Title"},
             {"qelEditDatabase_FieldType", "text"},
             {"qelEditDatabase_FieldLength", "60"},
             {"qelEditDatabase_FieldIndexed", "indexed"}},
            {{"qelEditDatabase_FieldName", "Year"},
             {"qelEditDatabase_FieldType", "integer"},
             {"qelEditDatabase_FieldIndexed", "indexed"}},
            {{"qelEditDatabase_FieldName", "Lent"}, {"qelEditDatabase_FieldType", "boolean"}},
        };
        for (const Fields &field : fields)
            screen = Post(Pressing(screen, "Add Field", field));
        ASSERT_TRUE(Contains(screen, "\r\n3 Fields Available")) << screen.body;
    }

    TestSite site_;
    std::unique_ptr<Server> server_;
};

// A character beyond Latin-1, posted from a Latin-1 form as a reference, is
// stored as it came and shown as the character: the "&" is not encoded again.
TEST_F(EditorRecordsEndToEnd, ACharacterBeyondLatin1IsShownAsItself)
{
    CreateLibrary();
    HttpResponse form =
        Post({{"qelEditDatabase_Action", "New"}, {"qelEditDatabase_Name", "Library"}});
    form = Post(Pressing(form, "Submit Record",
                         {{"Title", "&#21271; & Caf\xE9 &#0300;"}, {"Year", "2001"}}));
    ASSERT_TRUE(Contains(form, "Record successfully added.")) << form.body;
    EXPECT_EQ(Library(), "1|&#21271; & Caf\xE9 &#0300;|2001|False\n[1]");
    HttpResponse record = Post(Pressing(form, "First"));
    EXPECT_TRUE(Contains(record, ">&#21271; &amp; Caf&eacute; &amp;#0300;</textarea>"))
        << record.body;
}

TEST_F(EditorRecordsEndToEnd, CreatesViewsEditsDuplicatesAndDeletesRecords)
{
    CreateLibrary();

    // New records, one submit after the other.
    HttpResponse form =
        Post({{"qelEditDatabase_Action", "New"}, {"qelEditDatabase_Name", "Library"}});
    ASSERT_TRUE(Contains(form, "Enter the new record information")) << form.body;
    EXPECT_FALSE(Contains(form, "Record successfully added."));
    const Fields books[] = {
        {{"Title", "Dune"}, {"Year", "1965"}, {"Lent", "true"}},
        {{"Title", "Emma & <Friends>"}, {"Year", "1,815"}},
        {{"Title", "Ulysses"}, {"Year", "1922"}, {"Lent", "false"}},
    };
    for (const Fields &book : books) {
        form = Post(Pressing(form, "Submit Record", book));
        ASSERT_TRUE(
            Contains(form, "<p><strong>Record successfully added.\r\n<br>Enter the new record"))
            << form.body;
    }
    EXPECT_TRUE(Contains(form, "\r\n3 Records Available"));
    EXPECT_EQ(Library(),
              "1|Dune|1965|True\n2|Emma & <Friends>|1815|False\n3|Ulysses|1922|False\n[3]");

    // The first record, then the next one through the arrow.
    HttpResponse record = Post(Pressing(form, "First"));
    ASSERT_EQ(ShownId(record), "1") << record.body;
    EXPECT_TRUE(Contains(record,
                         "<textarea rows=\"2\" cols=\"30\" name=\"Title\" wrap=\"soft\">Dune"
                         "</textarea>"));
    EXPECT_TRUE(Contains(record, "<input type=\"text\" size=\"30\" name=\"Year\" value=\"1965\">"));
    EXPECT_TRUE(
        Contains(record, "<input type=\"radio\" name=\"Lent\" value=\"true\" checked>True"));
    record = Post(Pressing(record, ">>"));
    ASSERT_EQ(ShownId(record), "2");
    // Stored markup is shown encoded and posted back as it was stored.
    EXPECT_TRUE(Contains(record, ">Emma &amp; &lt;Friends&gt;</textarea>")) << record.body;

    // View from the result list, edit and save.
    HttpResponse search = Post(Pressing(record, "Search"));
    HttpResponse results = Post(Pressing(search, "Search Now", {{"Title", "Dune"}}));
    ASSERT_TRUE(Contains(results, "Showing 1 - 1 of 1 results")) << results.body;
    record = Post(Pressing(results, "View", {{"qelEditDatabase_RecordID", "1"}}));
    ASSERT_EQ(ShownId(record), "1") << record.body;
    record = Post(
        Pressing(record, "Save", {{"Title", "Dune Messiah"}, {"Year", "1969"}, {"Lent", "false"}}));
    ASSERT_EQ(ShownId(record), "1") << record.body;
    EXPECT_TRUE(Contains(record, ">Dune Messiah</textarea>"));
    EXPECT_EQ(
        Library(),
        "1|Dune Messiah|1969|False\n2|Emma & <Friends>|1815|False\n3|Ulysses|1922|False\n[3]");

    // "Save >>" through every record: each is saved and the next is shown;
    // on the last one it is saved and shown again.
    const char *const expectedNext[] = {"2", "3", "3"};
    const char *const years[] = {"1970", "1816", "1923"};
    for (int i = 0; i < 3; ++i) {
        Fields values = {{"Year", years[i]}};
        if (i == 1)
            values.emplace_back("Title", "Emma & <Friends>"); // posted back unchanged
        record = Post(Pressing(record, "Save >>", values));
        ASSERT_EQ(ShownId(record), expectedNext[i]) << i << record.body;
    }
    EXPECT_EQ(
        Library(),
        "1|Dune Messiah|1970|False\n2|Emma & <Friends>|1816|False\n3|Ulysses|1923|False\n[3]");

    // Duplicate the second record: the copy gets a new ID, the original is
    // shown again.
    record = Post({{"qelEditDatabase_Action", "View"},
                   {"qelEditDatabase_Name", "Library"},
                   {"qelEditDatabase_RecordID", "2"}});
    ASSERT_TRUE(Contains(record, "value=\"Duplicate\"")) << record.body;
    record = Post(Pressing(record, "Duplicate",
                           {{"Title", "Emma & <Friends>"}, {"Year", "1816"}, {"Lent", "true"}}));
    ASSERT_EQ(ShownId(record), "2") << record.body;
    EXPECT_TRUE(Contains(record, "\r\n4 Records Available"));
    EXPECT_EQ(Library(), "1|Dune Messiah|1970|False\n2|Emma & <Friends>|1816|False\n"
                         "3|Ulysses|1923|False\n4|Emma & <Friends>|1816|True\n[4]");

    // Delete it, answering No first: the record that followed is shown.
    HttpResponse confirm = Post(Pressing(record, "Delete"));
    ASSERT_TRUE(Contains(confirm, "Are you sure you want to delete this record?")) << confirm.body;
    record = Post(Pressing(confirm, "DeleteRecord", {{"qelEditDatabase_Confirmation", "No"}}));
    EXPECT_EQ(ShownId(record), "2");
    record = Post(Pressing(confirm, "DeleteRecord", {{"qelEditDatabase_Confirmation", "Yes"}}));
    ASSERT_EQ(ShownId(record), "3") << record.body;
    EXPECT_EQ(Library(), "1|Dune Messiah|1970|False\n3|Ulysses|1923|False\n"
                         "4|Emma & <Friends>|1816|True\n[3]");

    // Deleting the last one shows the one before it.
    record = Post({{"qelEditDatabase_Action", "DeleteRecord"},
                   {"qelEditDatabase_Name", "Library"},
                   {"qelEditDatabase_RecordID", "4"},
                   {"qelEditDatabase_Confirmation", "Yes"}});
    EXPECT_EQ(ShownId(record), "3") << record.body;

    // Delete all.
    confirm = Post(Pressing(record, "Delete All"));
    ASSERT_TRUE(Contains(confirm, "Are you sure you want to delete all records?")) << confirm.body;
    search = Post(Pressing(confirm, "DeleteAllRecords", {{"qelEditDatabase_Confirmation", "Yes"}}));
    EXPECT_TRUE(Contains(search, "<font size=\"+2\">Record Search (Library):</font>"))
        << search.body;
    EXPECT_TRUE(Contains(search, "\r\n0 Records Available"));
    EXPECT_EQ(Library(), "[0]");
}

// A float's box holds the shortest text that reads back as the stored
// double, and a Save that changes only the e-mail, posting every control as
// the browser shows it, leaves every float as it was stored.
TEST_F(EditorRecordsEndToEnd, AnUntouchedSaveKeepsEveryDigitOfAFloat)
{
    HttpResponse screen =
        Post({{"qelEditDatabase_Action", "Fields"}, {"qelEditDatabase_Name", "Readings"}});
    const char *const floats[] = {"Pi", "E", "Tiny", "Huge"};
    screen = Post(Pressing(screen, "Add Field",
                           {{"qelEditDatabase_FieldName", "Email"},
                            {"qelEditDatabase_FieldType", "text"},
                            {"qelEditDatabase_FieldLength", "60"}}));
    for (const char *name : floats)
        screen = Post(Pressing(
            screen, "Add Field",
            {{"qelEditDatabase_FieldName", name}, {"qelEditDatabase_FieldType", "float"}}));
    ASSERT_TRUE(Contains(screen, "\r\n5 Fields Available")) << screen.body;
    HttpResponse form =
        Post({{"qelEditDatabase_Action", "New"}, {"qelEditDatabase_Name", "Readings"}});
    form = Post(Pressing(form, "Submit Record",
                         {{"Email", "ann@example.org"},
                          {"Pi", "3.14159"},
                          {"E", "2.718281828459045"},
                          {"Tiny", "-1.5e-10"},
                          {"Huge", "1e308"}}));
    ASSERT_TRUE(Contains(form, "Record successfully added.")) << form.body;

    HttpResponse record = Post(Pressing(form, "First"));
    ASSERT_EQ(ShownId(record), "1") << record.body;
    for (const auto &box : {std::pair<const char *, const char *>{"Pi", "3.14159"},
                            {"E", "2.718281828459045"},
                            {"Tiny", "-1.5e-10"},
                            {"Huge", "1e308"}})
        EXPECT_TRUE(Contains(record, std::string("<input type=\"text\" size=\"30\" name=\"") +
                                         box.first + "\" value=\"" + box.second + "\">"))
            << box.first << record.body;
    record = Post(Submitting(record, "Save", {{"Email", "ann@example.com"}}));
    ASSERT_EQ(ShownId(record), "1") << record.body;

    // The result list keeps its one-decimal display.
    HttpResponse search = Post(Pressing(record, "Search"));
    HttpResponse results = Post(Pressing(search, "Search Now"));
    EXPECT_TRUE(Contains(results, "<td align=\"center\"> 3.1</td><td align=\"center\"> 2.7</td>"))
        << results.body;

    Post(Pressing(record, "Export Now", {{"qelEditDatabase_ExportFilename", "readings.csv"}}));
    EXPECT_EQ(site_.ReadFile(".qel/transfers/readings.csv"),
              "Email,Pi,E,Tiny,Huge\r\n"
              "ann@example.com,3.14159,2.718281828459045,-1.5e-10,1e+308\r\n");
}

TEST_F(EditorRecordsEndToEnd, ExportsChosenFieldsInOrderAndImportsIntoANewDatabase)
{
    CreateLibrary();
    HttpResponse form =
        Post({{"qelEditDatabase_Action", "New"}, {"qelEditDatabase_Name", "Library"}});
    const Fields books[] = {
        {{"Title", "Ulysses"}, {"Year", "1922"}, {"Lent", "true"}},
        {{"Title", "Dune, \"the\" novel"}, {"Year", "1965"}},
        {{"Title", "Emma"}, {"Year", "1815"}},
    };
    for (const Fields &book : books)
        form = Post(Pressing(form, "Submit Record", book));

    HttpResponse exportForm = Post(Pressing(form, "Export"));
    ASSERT_TRUE(Contains(exportForm, "name=\"YearPos\"")) << exportForm.body;
    // Year first, then Title; Lent left out; newest first.
    HttpResponse done = Post(Pressing(exportForm, "Export Now",
                                      {{"qelEditDatabase_ExportFilename", " books.csv "},
                                       {"TitlePos", "2"},
                                       {"YearPos", "1"},
                                       {"LentPos", "x"},
                                       {"qelEditDatabase_OrderField1", "Year"},
                                       {"qelEditDatabase_Desc", "Year"}}));
    EXPECT_TRUE(Contains(done, "<font size=\"+2\">Record Search (Library):</font>")) << done.body;
    EXPECT_EQ(site_.ReadFile(".qel/transfers/books.csv"), "Year,Title\r\n"
                                                          "1965,\"Dune, \"\"the\"\" novel\"\r\n"
                                                          "1922,Ulysses\r\n"
                                                          "1815,Emma\r\n");

    // Every field, in the database's order, when no position is given.
    Post(Pressing(exportForm, "Export Now", {{"qelEditDatabase_ExportFilename", "all.csv"}}));
    EXPECT_EQ(site_.ReadFile(".qel/transfers/all.csv"), "Title,Year,Lent\r\n"
                                                        "Ulysses,1922,1\r\n"
                                                        "\"Dune, \"\"the\"\" novel\",1965,0\r\n"
                                                        "Emma,1815,0\r\n");

    // Into a database that does not exist yet: the file defines its fields.
    HttpResponse importForm =
        Post({{"qelEditDatabase_Action", "Import"}, {"qelEditDatabase_Name", "Copy"}});
    ASSERT_TRUE(Contains(importForm, "name=\"qelEditDatabase_ImportFilename\"")) << importForm.body;
    EXPECT_TRUE(Contains(importForm, "value=\"Import Now\""));
    done =
        Post(Pressing(importForm, "Import Now", {{"qelEditDatabase_ImportFilename", "books.csv"}}));
    EXPECT_TRUE(Contains(done, "<font size=\"+2\">Record Search (Copy):</font>")) << done.body;
    EXPECT_TRUE(Contains(done, "\r\n3 Records Available"));
    EXPECT_EQ(server_->Get("/copy.html").body,
              "1965|Dune, \"the\" novel\n1922|Ulysses\n1815|Emma\n[3]");

    // Into the database that now has fields: the records are added.
    done =
        Post(Pressing(importForm, "Import Now", {{"qelEditDatabase_ImportFilename", "books.csv"}}));
    EXPECT_TRUE(Contains(done, "\r\n6 Records Available")) << done.body;
}

TEST_F(EditorRecordsEndToEnd, TransferNamesThatLeaveTheTransferFolderAreRefused)
{
    CreateLibrary();
    Post({{"qelEditDatabase_Action", "Submit Record"},
          {"qelEditDatabase_Name", "Library"},
          {"Title", "Emma"},
          {"Year", "1815"}});
    site_.WriteFile("outside.csv", "Title,Year\r\nEvil,1\r\n");
    for (const char *name : {"../escape.csv", "/tmp/escape.csv", "sub/../../escape.csv"}) {
        HttpResponse r = Post({{"qelEditDatabase_Action", "Export Now"},
                               {"qelEditDatabase_Name", "Library"},
                               {"qelEditDatabase_ExportFilename", name}});
        EXPECT_TRUE(Contains(
            r,
            "failed: the host refused it (a file name outside the transfer folder, a database that "
            "can only be read, or an access right) "
            "(status &#39;MNAu&#39;). The file name &quot;" +
                std::string(name) + "&quot; was refused: "))
            << name << r.body;
        EXPECT_FALSE(Contains(r, "Record Search (")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(site_.Root() / ".qel" / "escape.csv"));
    EXPECT_FALSE(std::filesystem::exists(site_.Root() / "escape.csv"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape.csv"));

    for (const char *name : {"../../outside.csv", "../qelhost.conf"}) {
        HttpResponse r = Post({{"qelEditDatabase_Action", "Import Now"},
                               {"qelEditDatabase_Name", "Library"},
                               {"qelEditDatabase_ImportFilename", name}});
        EXPECT_TRUE(Contains(
            r,
            "failed: the host refused it (a file name outside the transfer folder, a database that "
            "can only be read, or an access right) "
            "(status &#39;MNAu&#39;). The file name &quot;" +
                std::string(name) + "&quot; was refused: "))
            << name << r.body;
    }
    EXPECT_EQ(Library(), "1|Emma|1815|False\n[1]");

    // An export name that is a folder inside the transfer folder.
    site_.WriteFile(".qel/transfers/taken/keep.txt", "x");
    HttpResponse r = Post({{"qelEditDatabase_Action", "Export Now"},
                           {"qelEditDatabase_Name", "Library"},
                           {"qelEditDatabase_ExportFilename", "taken"}});
    EXPECT_TRUE(Contains(r, "The requested export file cannot be created because a folder by that "
                            "name already exists."))
        << r.body;
    EXPECT_EQ(site_.ReadFile(".qel/transfers/taken/keep.txt"), "x");
}

} // namespace
