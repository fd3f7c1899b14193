// The example site as shipped in examples/site: its first start makes the
// demo catalogue from the seed CSV, its pages page and add records, and its
// administration pages need the password, their own origin for posts, and
// send the strict content security policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"

namespace {

using qele2e::ExampleSite;
namespace fs = std::filesystem;
using qele2e::BasicAuthorization;
using qele2e::Fields;
using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

const char kPassword[] = "example password";
const char kStrictPolicy[] =
    "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; "
    "frame-ancestors 'self'";

// The text between the element with id="ID" and its closing tag.
std::string Element(const std::string &page, const std::string &id)
{
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "(no #" + id + ")";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find("</", at) - at);
}

class ExampleSiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shipped site without whatever state a local run left in it.
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(ExampleSite())) {
            fs::path relative = fs::relative(entry.path(), ExampleSite());
            if (*relative.begin() == ".qel" && relative != fs::path(".qel/qelhost.conf"))
                continue;
            if (entry.is_directory())
                continue;
            fs::create_directories((site_.Root() / relative).parent_path());
            fs::copy_file(entry.path(), site_.Root() / relative,
                          fs::copy_options::overwrite_existing);
        }
        site_.SetAdminPassword(kPassword);
    }
    void Start()
    {
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }
    Fields Admin() const { return {{"Authorization", BasicAuthorization("admin", kPassword)}}; }
    Fields AdminFrom(const std::string &origin) const
    {
        Fields fields = Admin();
        fields.emplace_back("Origin", origin);
        return fields;
    }
    std::string OwnOrigin() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(ExampleSiteTest, TheFirstStartShowsThePagedCatalogue)
{
    Start();
    EXPECT_EQ(Element(server_->Get("/").body, "databases"),
              "Databases of this site: Catalogue (1 in all).");

    struct Case {
        const char *target;
        const char *summary;
        const char *next;
    } cases[] = {
        {"/catalogue.html", "Books 1 to 20 of 300, page 1 of 15, sorted by Title.", "page=2"},
        {"/catalogue.html?sort=Year&desc=yes&page=2",
         "Books 21 to 40 of 300, page 2 of 15, sorted by Year.", "page=3"},
        // "Next" on the last page, and past it, leads to the last page.
        {"/catalogue.html?page=15", "Books 281 to 300 of 300, page 15 of 15, sorted by Title.",
         "page=15"},
        // Past the last page: no record, and the figures say so.
        {"/catalogue.html?page=16", "Books 301 to 300 of 300, page 16 of 15, sorted by Title.",
         "page=15"},
        {"/category.html?category=Poetry", "Books 1 to 10 of 26, page 1 of 3.", "page=2"},
        {"/category.html?category=Nothing", "Books 0 to 0 of 0, page 1 of 0.", "page=0"},
    };
    for (const Case &c : cases) {
        HttpResponse page = server_->Get(c.target);
        EXPECT_EQ(page.status, 200) << c.target;
        EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(Element(page.body, "summary"), c.summary) << c.target;
        std::string next = page.body.substr(page.body.find("id=\"next\""), 120);
        EXPECT_NE(next.find(std::string("&amp;") + c.next + "\""), std::string::npos)
            << c.target << ": " << next;
    }
    // Ordered by year, newest first: every year on the page is at most the one before.
    std::string page = server_->Get("/catalogue.html?sort=Year&desc=yes").body;
    int previous = 9999;
    for (size_t at = page.find("<td class=\"number\">"); at != std::string::npos;
         at = page.find("<td class=\"number\">", page.find("<td class=\"number\">", at + 1) + 1)) {
        int year = std::stoi(page.substr(at + 19, 4));
        EXPECT_LE(year, previous);
        previous = year;
    }
    EXPECT_LT(previous, 9999);

    // The selects and the checkbox keep what the visitor chose.
    EXPECT_NE(page.find("<option value=\"Year\" selected>Year</option>"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"Title\" >Title</option>"), std::string::npos);
    EXPECT_NE(page.find("name=\"desc\" value=\"yes\" checked>"), std::string::npos);
    std::string poetry = server_->Get("/category.html?category=Poetry").body;
    EXPECT_NE(poetry.find("<option selected>Poetry</option>"), std::string::npos);
    EXPECT_NE(poetry.find("<option >Fiction</option>"), std::string::npos);
    // A listing that finds nothing writes no row, so the page's note shows
    // instead of the figures.
    EXPECT_NE(server_->Get("/category.html?category=Nothing").body.find("<tbody></tbody>"),
              std::string::npos);
}

TEST_F(ExampleSiteTest, HostileQueryValuesStayText)
{
    Start();
    // A sort field that is no field: the search fails with the tag's report,
    // and the value comes back encoded wherever the page shows it.
    HttpResponse sorted =
        server_->Get("/catalogue.html?sort=Title%22%3E%3Cscript%3Ealert(1)%3C/script%3E&page=x");
    EXPECT_EQ(sorted.status, 200);
    EXPECT_EQ(sorted.body.find("<script"), std::string::npos);
    // The report gains the reason, in words and encoded.
    EXPECT_NE(
        sorted.body.find(
            "<div class=\"qel-error-message\">The database search failed due to an unexpected "
            "error.<br>Reason: a search text or a field placeholder is malformed (status "
            "&#39;MIFt&#39;): Unexpected &quot;&quot;&quot; at character 15.</div>"),
        std::string::npos)
        << sorted.body;
    EXPECT_EQ(
        Element(sorted.body, "summary"),
        "Books  to  of , page  of , sorted by Title&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;.");

    // A quote in a criterion's value is part of the value, not the end of it.
    HttpResponse category =
        server_->Get("/category.html?category=Poetry%27%20OR%20Category%20%3C%3E%20%27");
    EXPECT_EQ(Element(category.body, "summary"), "Books 0 to 0 of 0, page 1 of 0.");
    EXPECT_NE(category.body.find("<h1>Category: Poetry&#39; OR Category &lt;&gt; &#39;</h1>"),
              std::string::npos);
}

TEST_F(ExampleSiteTest, TheAddFormStoresARecordAndLaterStartsKeepIt)
{
    Start();
    // The site is UTF-8, and so is what its form posts: a letter of
    // Latin-1 and one beyond it.
    Fields form = {{"title", "Caf\xC3\xA9 Nights \xE2\x98\x95"},
                   {"author", "Zo\xC3\xAB Pe\xC3\xB1"
                              "a"},
                   {"category", "Poetry"},
                   {"year", "2001"},
                   {"price", "12.5"},
                   {"instock", "yes"},
                   {"formats", "Hardback"},
                   {"formats", "Audio"},
                   {"description", "Short."}};
    EXPECT_EQ(server_->PostForm("/admin/added.html", form).status, 401);
    HttpResponse added = server_->PostForm("/admin/added.html", form, AdminFrom(OwnOrigin()));
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(Element(added.body, "result"), "Records added: 1.");
    EXPECT_NE(
        added.body.find("<tr><td>Caf\xC3\xA9 Nights \xE2\x98\x95</td><td>Zo\xC3\xAB Pe\xC3\xB1"
                        "a</td><td>Poetry</td>"
                        "<td class=\"number\">2001</td><td class=\"number\">12.50</td><td>True</td>"
                        "<td>Hardback,Audio</td></tr>"),
        std::string::npos)
        << added.body;

    // The seed runs only for a database that does not exist: a restart
    // neither repeats it nor loses the new record.
    server_->Stop();
    Start();
    EXPECT_EQ(Element(server_->Get("/catalogue.html").body, "summary"),
              "Books 1 to 20 of 301, page 1 of 16, sorted by Title.");
}

TEST_F(ExampleSiteTest, ABadSeedFieldListStopsTheStartAndLeavesNothing)
{
    std::string fields = site_.ReadFile("seed/Catalogue.fields");
    site_.WriteFile("seed/Catalogue.fields", "Title Text 80 indexed\nYear Decade\n");
    qele2e::CommandResult refused =
        qele2e::RunQelhost({"render", (site_.Root() / "index.html").string()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("Catalogue.fields, line 2: unknown type \"Decade\""),
              std::string::npos)
        << refused.err;

    // A row that does not fit its field: the database is removed again.
    site_.WriteFile("seed/Catalogue.fields", fields);
    std::string csv = site_.ReadFile("seed/Catalogue.csv");
    site_.WriteFile("seed/Catalogue.csv", csv + "Bad,Someone,Art,not a year,1.00,no,,\r\n");
    refused = qele2e::RunQelhost({"render", (site_.Root() / "index.html").string()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("Catalogue.csv"), std::string::npos) << refused.err;

    site_.WriteFile("seed/Catalogue.csv", csv);
    Start();
    EXPECT_EQ(Element(server_->Get("/catalogue.html").body, "summary"),
              "Books 1 to 20 of 300, page 1 of 15, sorted by Title.");
}

TEST_F(ExampleSiteTest, TheAdministrationPagesAreProtected)
{
    Start();
    // A login that passed is remembered, so the wrong guesses below, which
    // pause this address, do not lock the administrator out.
    EXPECT_EQ(server_->Get("/admin/", Admin()).status, 200);
    for (const char *path : {"/admin/", "/admin", "/admin/editor.html", "/admin/editor-fr.html",
                             "/admin/transfer.html", "/admin/add.html", "/admin/added.html",
                             "/qel-admin/preferences", "/qel-admin/transfers"}) {
        HttpResponse anonymous = server_->Get(path);
        EXPECT_EQ(anonymous.status, 401) << path;
        EXPECT_EQ(anonymous.Header("WWW-Authenticate"),
                  "Basic realm=\"qelhost\", charset=\"UTF-8\"")
            << path;
        EXPECT_EQ(
            server_->Get(path, {{"Authorization", BasicAuthorization("admin", "guess")}}).status,
            401)
            << path;
    }
    // Paused: even the right password is refused unless remembered (the
    // scheme written in small letters makes a header not seen before).
    EXPECT_EQ(server_
                  ->Get("/admin/", {{"Authorization",
                                     "basic" + BasicAuthorization("admin", kPassword).substr(5)}})
                  .status,
              401);
    HttpResponse editor = server_->Get("/admin/editor.html", Admin());
    EXPECT_EQ(editor.status, 200);
    EXPECT_EQ(editor.Header("Content-Security-Policy"), kStrictPolicy);
    EXPECT_EQ(editor.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(editor.body.find("value=\"Catalogue\">Catalogue"), std::string::npos) << editor.body;
    // The host's own pages wear the site's style and lead back to it.
    for (const char *path : {"/qel-admin/preferences", "/qel-admin/transfers"}) {
        std::string body = server_->Get(path, Admin()).body;
        EXPECT_NE(body.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos)
            << path;
        EXPECT_NE(body.find("<a href=\"/\">Back to the site</a>"), std::string::npos) << path;
    }

    // A form posted from another site, or from nowhere it names, changes
    // nothing: here it would have deleted the catalogue.
    const Fields deletion = {{"qelEditDatabase_Action", "DeleteDatabase"},
                             {"qelEditDatabase_Name", "Catalogue"},
                             {"qelEditDatabase_Confirmation", "Yes"}};
    EXPECT_EQ(
        server_->PostForm("/admin/editor.html", deletion, AdminFrom("http://evil.example")).status,
        403);
    Fields foreignReferer = Admin();
    foreignReferer.emplace_back("Referer", "http://evil.example/admin/editor.html");
    EXPECT_EQ(server_->PostForm("/admin/editor.html", deletion, foreignReferer).status, 403);
    EXPECT_EQ(server_->PostForm("/admin/editor.html", deletion, Admin()).status, 403);
    EXPECT_EQ(server_
                  ->PostForm("/admin/imported.html", {{"database", "Evil"}},
                             AdminFrom("http://evil.example"))
                  .status,
              403);
    EXPECT_EQ(server_->PostForm("/admin/editor.html", deletion).status, 401);
    EXPECT_EQ(Element(server_->Get("/").body, "databases"),
              "Databases of this site: Catalogue (1 in all).");

    // The same post from the site's own page goes through.
    EXPECT_EQ(server_->PostForm("/admin/editor.html", {}, AdminFrom(OwnOrigin())).status, 200);

    // Public pages get the site's own policy, and nosniff like every answer.
    HttpResponse home = server_->Get("/");
    EXPECT_EQ(
        home.Header("Content-Security-Policy"),
        "default-src 'self'; script-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'; "
        "frame-ancestors 'self'");
    EXPECT_EQ(home.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(server_->Get("/style.css").Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(server_->Get("/.qel/qelhost.conf").status, 404);
}

TEST_F(ExampleSiteTest, ExportAndImportGoThroughTheTransferFolder)
{
    Start();
    // The form page itself writes nothing; its form posts to the export.
    HttpResponse form = server_->Get("/admin/transfer.html", Admin());
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("<form method=\"post\" action=\"/admin/exported.html\">"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(site_.Root() / ".qel" / "transfers" / "catalogue-export.csv"));

    HttpResponse exported = server_->PostForm(
        "/admin/exported.html", {{"exportFile", "poetry.csv"}, {"category", "Poetry"}},
        AdminFrom(OwnOrigin()));
    EXPECT_EQ(Element(exported.body, "exported"), "Books written to poetry.csv: 26.");
    std::string file = site_.ReadFile(".qel/transfers/poetry.csv");
    EXPECT_EQ(file.substr(0, file.find("\r\n")),
              "Title,Author,Category,Year,Price,InStock,Formats,Description");
    // "All" posts an empty category, which selects every book.
    exported =
        server_->PostForm("/admin/exported.html", {{"exportFile", "all.csv"}, {"category", ""}},
                          AdminFrom(OwnOrigin()));
    EXPECT_EQ(Element(exported.body, "exported"), "Books written to all.csv: 300.");

    HttpResponse imported = server_->PostForm("/admin/imported.html",
                                              {{"importFile", "poetry.csv"}, {"database", "Poems"}},
                                              AdminFrom(OwnOrigin()));
    EXPECT_EQ(Element(imported.body, "imported"), "Records read from poetry.csv: 26.")
        << imported.body;
    EXPECT_EQ(Element(server_->Get("/").body, "databases"),
              "Databases of this site: Catalogue,Poems (2 in all).");

    // A file name that leaves the transfer folder is refused.
    Fields fromForm = AdminFrom(OwnOrigin());
    fromForm.emplace_back("Referer", OwnOrigin() + "/admin/transfer.html");
    HttpResponse outside =
        server_->PostForm("/admin/exported.html", {{"exportFile", "../qelhost.conf"}}, fromForm);
    EXPECT_NE(
        outside.body.find(
            "<div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">"
            "The &lt;qelModifyDatabase&gt; tag failed: the host refused it (a file name outside the transfer "
            "folder, a database that can only be read, or an access right) (status &#39;MNAu&#39;). "
            "The file name "
            "&quot;../qelhost.conf&quot; was refused: &quot;..&quot; component.</div></div>"),
        std::string::npos)
        << outside.body;
    // The error screen leads back to the form that sent it, not to the export.
    EXPECT_NE(
        outside.body.find(
            "<p class=\"qel-back\"><a href=\"/admin/transfer.html\">Back to /admin/transfer.html</a></p>\r\n</body>"),
        std::string::npos)
        << outside.body;
    EXPECT_EQ(site_.ReadFile(".qel/qelhost.conf").find("Title,Author"), std::string::npos);
}

} // namespace
