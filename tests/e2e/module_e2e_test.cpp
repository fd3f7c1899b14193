// The real module served by qelhost: its tags on pages over HTTP, its
// databases in the site, and its preference block in the host's form.
#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_support.h"

namespace {

using qele2e::BasicAuthorization;
using qele2e::Fields;
using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// Runs the module's three tags on served pages and checks what a visitor or administrator gets
// back. The fixture writes a page that adds a fruit and one that lists them, sets the admin
// password and starts the server. The tests then add records by post, read them through the list
// page, and switch the search tag off and on through the preference form, whose saved state
// decides what the same list page shows next. The count stands outside the search tag, so it also
// shows whether the tag ran at all.
const char kCatalogue[] =
    "<html lang=\"en\"><body>\n"
    "<qelSearchDatabase databaseName=\"Fruit\" searchString=\"\" resultVariableName=\"s\">"
    "[&qelDBField(Name);]</qelSearchDatabase>\n"
    "count=&qelVar(s_ResultCount);\n"
    "</body></html>";

class Module : public ::testing::Test {
protected:
    // The pages and the admin password are in place before the server starts. If it does not run,
    // the fatal failure keeps the test body from being entered.
    void SetUp() override
    {
        site_.WriteFile(
            "add.html",
            "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Fruit\" resultVariableName=\"c\">"
            "<qelModifyDatabase mode=\"addField\" databaseName=\"Fruit\" fieldName=\"Name\" "
            "fieldType=\"Text\" fieldFlags=\"indexed\" resultVariableName=\"f\">"
            "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Fruit\" fieldName=\"Name\" "
            "postArgumentName=\"name\" resultVariableName=\"r\">added");
        site_.WriteFile("list.html", kCatalogue);
        site_.SetAdminPassword("password");
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // Posts the preference form as a browser would: with the administrator's login and an Origin
    // header naming the server itself. The port is taken from the running server, so this can be
    // called only after SetUp has started it. The fields given are the complete form, so a box
    // left out counts as unchecked.
    HttpResponse SavePreferences(const Fields &fields)
    {
        return server_->PostForm(
            "/qel-admin/preferences", fields,
            {{"Authorization", BasicAuthorization("admin", "password")},
             {"Origin", "http://127.0.0.1:" + std::to_string(server_->Port())}});
    }

    // Declared before server_ so that it is destroyed after it.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(Module, TagsWorkOnServedPagesAndKeepTheirDataInTheSite)
{
    // Each post runs the whole page, so the second one asks again to create a database and field
    // that exist. The check therefore looks for "added" somewhere in the body instead of comparing
    // all of it. The second name has bytes above 0x7F, which must come back unchanged in the list.
    for (const char *name : {"Apple", "Pear \xE9t\xE9"}) {
        HttpResponse added = server_->PostForm("/add.html", {{"name", name}});
        ASSERT_EQ(added.status, 200);
        EXPECT_NE(added.body.find("added"), std::string::npos) << added.body;
    }
    HttpResponse list = server_->Get("/list.html");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body,
              "<html lang=\"en\"><body>\n[Apple][Pear \xE9t\xE9]\ncount=2\n</body></html>");
    EXPECT_TRUE(std::filesystem::exists(site_.Root() / ".qel" / "databases.sqlite"));
}

TEST_F(Module, MissingParameterReportIsShownInTheHostsFrame)
{
    // The page is added after the server has started, and the tag lacks its required parameter.
    // The text between the tags, "x", must not appear: the report replaces the whole element.
    site_.WriteFile("broken.html", "<qelSearchDatabase>x</qelSearchDatabase>");
    EXPECT_EQ(
        server_->Get("/broken.html").body,
        "<div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">An &lt;qelSearchDatabase&gt; "
        "tag was found but it is missing its &quot;databaseName&quot; parameter.</div>"
        "<div class=\"qel-error-hint\">Check the &lt;qelSearchDatabase&gt; tag to see if the "
        "&quot;databaseName&quot; parameter is missing or misspelled.</div></div>");
}

TEST_F(Module, PreferencePageDisablesAndEnablesTheSearchTag)
{
    // One record is stored first, so that an empty list later can only come from the disabled tag
    // and not from an empty database.
    server_->PostForm("/add.html", {{"name", "Apple"}});
    HttpResponse page = server_->Get("/qel-admin/preferences",
                                     {{"Authorization", BasicAuthorization("admin", "password")}});
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Deselect any Qel tags that should be disabled for this region."),
              std::string::npos);
    EXPECT_NE(page.body.find("name=\"qelSearchDatabase\" value=\"yes\" CHECKED>"),
              std::string::npos);

    // Browsers send nothing for an unchecked box, so leaving out qelSearchDatabase is what
    // switches the tag off. The other two tags are sent as "yes" to keep them on.
    HttpResponse saved = SavePreferences({{"qelEditDatabase", "yes"},
                                          {"qelModifyDatabase", "yes"},
                                          {"qelSearchDatabasePref_MaxResults", "100"}});
    EXPECT_EQ(saved.status, 200);
    // The bracket directly after "yes" is the point: the box is drawn without CHECKED, unlike on
    // the first page.
    EXPECT_NE(saved.body.find("name=\"qelSearchDatabase\" value=\"yes\">"), std::string::npos);
    // A disabled tag leaves neither records nor a report, and its result variable is never set, so
    // the count is empty rather than 0.
    EXPECT_EQ(server_->Get("/list.html").body,
              "<html lang=\"en\"><body>\n\ncount=\n</body></html>");

    SavePreferences({{"qelEditDatabase", "yes"},
                     {"qelModifyDatabase", "yes"},
                     {"qelSearchDatabase", "yes"},
                     {"qelSearchDatabasePref_MaxResults", "100"}});
    // The record from the start is back, so disabling the tag hid the data without touching it,
    // and the running server applied both changes.
    EXPECT_EQ(server_->Get("/list.html").body,
              "<html lang=\"en\"><body>\n[Apple]\ncount=1\n</body></html>");
}

TEST_F(Module, EditorPostsBackToItsOwnPage)
{
    // The page lies in a subfolder so that the form's action has to carry the full path; the file
    // name alone would not match.
    site_.WriteFile("admin/editor.html", "<html lang=\"fr\"><body><qelEditDatabase></body></html>");
    HttpResponse editor = server_->Get("/admin/editor.html");
    EXPECT_EQ(editor.status, 200);
    EXPECT_NE(editor.body.find("<form method=\"post\" action=\"/admin/editor.html\">"),
              std::string::npos)
        << editor.body;
    EXPECT_EQ(editor.body.find("qelDoNotProcess"), std::string::npos);
}

} // namespace
