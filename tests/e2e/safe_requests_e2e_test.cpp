// No request a user did not mean as a change changes data, and protection
// follows the file: a page that writes runs only for a posted form; a
// request another site started never reaches a protected path; the way back
// from a failed write never runs it again; a hard link does not take a
// protected file or a state file out of its protection; a password holding
// a NUL logs nobody in; and nothing of a protected path is cached.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"

namespace {

using qele2e::BasicAuthorization;
using qele2e::Fields;
using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

const char kPassword[] = "a long admin secret";

// The same text is written to a public, a protected and a writes_on_get path, so a difference in
// the answers can come only from the path and the request.
const char kAddPage[] =
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"Notes\" fieldName=\"Text\" "
    "postArgumentName=\"text\" resultVariableName=\"a\">[&qelVar(a_ResultCount);]";

// The complete page sent with a 405, compared byte for byte, so a change to its wording or line
// ends must be made here too.
const char kWritePageRefusal[] =
    "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"ISO-8859-1\">\r\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
    "<title>405 Method Not Allowed</title>\r\n</head>\r\n<body>\r\n"
    "<nav><a href=\"/\">Back to the site</a></nav>\r\n<h1>405 Method Not Allowed</h1>\r\n"
    "<p>This page changes data, so it runs only when the form that leads to it is sent; a "
    "visit, a reload or a link does not run it.</p>\r\n<p><a href=\"/\">Go to the site</a></p>\r\n"
    "</body>\r\n</html>\r\n";

// Each test gets a fresh site and server, with one record in Notes and the page that writes placed
// under three different rules. Tests may therefore add records, pages and links without disturbing
// one another.
class SafeRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The header row names the field and the second row is its one record, so Notes() starts
        // out as "seed,".
        site_.WriteFile("seed/Notes.csv", "Text\r\nseed\r\n");
        site_.AddSetting("seed_databases", "seed/Notes.csv");
        site_.AddSetting("protected_paths", "/admin/");
        site_.AddSetting("writes_on_get", "/legacy/");
        // Each record is followed by a comma and the records are sorted, so one more "posted"
        // turns "seed," into "posted,seed,". An empty record still leaves its comma and sorts to
        // the front.
        site_.WriteFile("notes.html", "<qelSearchDatabase databaseName=\"Notes\" "
                                      "orderByField=\"Text\">&qelDBField(Text);,"
                                      "</qelSearchDatabase>");
        site_.WriteFile("add.html", kAddPage);
        site_.WriteFile("admin/add.html", kAddPage);
        site_.WriteFile("legacy/add.html", kAddPage);
        site_.WriteFile("admin/editor.html", "<p>secret page</p>");
        site_.WriteFile("admin/style.css", "p {}");
        site_.WriteFile("a.txt", "a");
        site_.SetAdminPassword(kPassword);
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // Asks the running server for its port, so it can be called only after SetUp has created
    // server_.
    std::string Own() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
    // Takes the caller's headers by value and appends the login, so a request can carry a valid
    // password together with whatever headers a case is about.
    Fields Admin(Fields more = {}) const
    {
        more.emplace_back("Authorization", BasicAuthorization("admin", kPassword));
        return more;
    }
    // What a browser sends with a form posted from the site's own page.
    Fields AdminFromOwnPage(const std::string &page = "/admin/form.html") const
    {
        // An Origin names only scheme, host and port, while the Referer adds the page. The
        // Referer's path is what the link back after a failed write is taken from.
        return Admin({{"Origin", Own()}, {"Referer", Own() + page}});
    }
    // Reads through a public page, without a login, so the records can be checked after a request
    // of any kind.
    std::string Notes() const { return server_->Get("/notes.html").body; }

    // Must stay ahead of server_: destruction runs in reverse, which ends the server before its
    // site goes.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(SafeRequests, APageThatWritesRunsOnlyForAPostedForm)
{
    // The mode is listDatabases unless the request's m replaces it, so the text of the tag alone
    // does not tell whether the page would write.
    site_.WriteFile("mode-from-variable.html",
                    "<qelSetVar name=\"m\" value=\"listDatabases\" pathArgumentName=\"m\">"
                    "<qelModifyDatabase mode=\"&qelVar(m);\">");
    site_.WriteFile("listing.html", "<qelModifyDatabase mode=\"listDatabases\">");
    // The tag stands inside qelDoNotProcess and is never run, so a mode that writes must not make
    // this page refuse a GET. The commented tag below is the same case by other means.
    site_.WriteFile("quoted.html", "<qelDoNotProcess><qelModifyDatabase mode=\"addRecord\" "
                                   "databaseName=\"Notes\"></qelDoNotProcess>");
    site_.WriteFile("commented.html",
                    "<!-- <qelModifyDatabase mode=\"addRecord\" databaseName=\"Notes\"> -->");
    struct Case {
        const char *method;
        std::string target;
        Fields headers;
        int status;
        std::string notes; // the records afterwards
    };
    // The rows share one database and depend on their order, since notes lists what has built up
    // so far. The two posts give "posted,posted,seed,"; the GET of the legacy page sends no text,
    // so it adds an empty record, which sorts first and gives ",posted,posted,seed,". Moving or
    // adding a writing row means working out the later ones again.
    const Case cases[] = {
        // A visit, a reload, a bookmark, a prefetch: nothing is written.
        {"GET", "/add.html?text=visit", {}, 405, "seed,"},
        {"HEAD", "/add.html?text=visit", {}, 405, "seed,"},
        {"GET", "/admin/add.html?text=visit", Admin(), 405, "seed,"},
        {"HEAD", "/admin/add.html", Admin(), 405, "seed,"},
        // A mode given by a variable may be one that writes.
        {"GET", "/mode-from-variable.html?m=addRecord", {}, 405, "seed,"},
        // The posted form writes.
        {"POST", "/add.html", {}, 200, "posted,seed,"},
        {"POST", "/admin/add.html", AdminFromOwnPage(), 200, "posted,posted,seed,"},
        // writes_on_get keeps the old way for the pages it names.
        {"GET", "/legacy/add.html", {}, 200, ",posted,posted,seed,"},
        // Pages whose tags only read, or whose tags never run, answer a GET.
        {"GET", "/listing.html", {}, 200, ",posted,posted,seed,"},
        {"GET", "/quoted.html", {}, 200, ",posted,posted,seed,"},
        {"GET", "/commented.html", {}, 200, ",posted,posted,seed,"},
    };
    for (const Case &c : cases) {
        const bool post = std::string(c.method) == "POST";
        // A copy, because the cases are const and a post needs its content type added; without
        // that type the body would not be marked as form fields.
        Fields headers = c.headers;
        if (post)
            headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        HttpResponse response =
            server_->Send(c.method, c.target, headers, post ? "text=posted" : "");
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        // HTTP requires a 405 to name the allowed methods in Allow. The body is compared for GET
        // only, as an answer to HEAD carries none.
        if (c.status == 405) {
            EXPECT_EQ(response.Header("Allow"), "POST") << c.target;
            if (std::string(c.method) == "GET") {
                EXPECT_EQ(response.body, kWritePageRefusal) << c.target;
            }
        }
        // Read after each request, not just at the end, so a refused request that wrote all the
        // same is caught at its own row.
        EXPECT_EQ(Notes(), c.notes) << c.method << " " << c.target;
    }
    EXPECT_EQ(server_->Get("/listing.html").body, "Notes");
    // Here m is not sent and the mode would be the harmless listDatabases, yet the answer is still
    // 405: the refusal rests on the mode being a variable, not on its value.
    EXPECT_EQ(server_->Get("/mode-from-variable.html").status, 405);
}

TEST_F(SafeRequests, RequestsAnotherSiteStartedNeverReachAProtectedPath)
{
    // The link repeats the path and query that were asked for, with & written as &amp;, so a
    // visitor who did mean to go there can follow it from a page of this site.
    const std::string refusal =
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"ISO-8859-1\">\r\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
        "<title>403 Forbidden</title>\r\n</head>\r\n<body>\r\n"
        "<nav><a href=\"/\">Back to the site</a></nav>\r\n<h1>403 Forbidden</h1>\r\n"
        "<p>This request came from another site (a link, a form or an image there). The site&#39;s "
        "protected pages answer only requests from the site itself, so that nothing elsewhere "
        "acts with your login.</p>\r\n<p><a href=\"/admin/editor.html?db=Notes&amp;page=2\">Open "
        "/admin/editor.html from this site</a></p>\r\n</body>\r\n</html>\r\n";
    struct Case {
        Fields headers;
        int status;
    };
    // A different port makes a different origin even on the same host. Only the text of the header
    // matters, so nothing has to listen there.
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(server_->Port() + 1);
    // A request with none of the three headers is let through. Otherwise one foreign sign is
    // enough: the site's own Origin does not make up for a Referer from elsewhere, the value
    // cross-site counts in any letter case, and an Origin that differs only in its scheme or port
    // is foreign.
    const Case cases[] = {
        {{}, 200},
        {{{"Sec-Fetch-Site", "same-origin"}}, 200},
        {{{"Sec-Fetch-Site", "none"}}, 200}, // typed, or a bookmark
        {{{"Sec-Fetch-Site", "same-site"}}, 200},
        {{{"Referer", Own() + "/admin/"}}, 200},
        {{{"Sec-Fetch-Site", "cross-site"}}, 403},
        {{{"Sec-Fetch-Site", "Cross-Site"}}, 403},
        {{{"Referer", "http://evil.example/page.html"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", otherPort}}, 403},
        {{{"Origin", "https://127.0.0.1:" + std::to_string(server_->Port())}}, 403},
        {{{"Origin", Own()}, {"Referer", "http://evil.example/"}}, 403},
    };
    for (const Case &c : cases) {
        HttpResponse response =
            server_->Get("/admin/editor.html?db=Notes&page=2", Admin(c.headers));
        // The rows share one address, so the headers are joined into a label that tells a failing
        // row from the others.
        std::string label;
        for (const auto &[name, value] : c.headers)
            label += name + ": " + value + "; ";
        EXPECT_EQ(response.status, c.status) << label;
        if (c.status == 403) {
            EXPECT_EQ(response.body, refusal) << label;
        }
    }
    // Refused before the login is asked for, on every method: an image or a
    // form on another site changes nothing even with the login remembered.
    HttpResponse anonymous = server_->Get("/admin/editor.html", {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(anonymous.status, 403);
    // An empty value means that no login was asked for; with a challenge, a browser would prompt
    // its user for a password because of another site's link.
    EXPECT_EQ(anonymous.Header("WWW-Authenticate"), "");
    // The rule covers plain files under the protected path too, not just pages that are processed.
    EXPECT_EQ(server_->Get("/admin/style.css", Admin({{"Sec-Fetch-Site", "cross-site"}})).status,
              403);
    // The login is correct and the Origin is the site's own, so cross-site in Sec-Fetch-Site is
    // the one reason left to refuse.
    HttpResponse posted =
        server_->PostForm("/admin/add.html", {{"text", "forged"}},
                          Admin({{"Origin", Own()}, {"Sec-Fetch-Site", "cross-site"}}));
    EXPECT_EQ(posted.status, 403);
    EXPECT_NE(
        posted.body.find("<a href=\"/admin/add.html\">Open /admin/add.html from this site</a>"),
        std::string::npos)
        << posted.body;
    // The forged text is missing from the records, which shows that the page was stopped before
    // its tag ran and not merely answered with a 403.
    EXPECT_EQ(Notes(), "seed,");
    // Public pages are for every site to link to.
    EXPECT_EQ(server_->Get("/notes.html", {{"Sec-Fetch-Site", "cross-site"}}).status, 200);
}

TEST_F(SafeRequests, TheWayBackFromAFailedWriteLeadsToTheFormThatSentIt)
{
    // This export is meant to fail, its location climbing out with "..", and so gives the test a
    // page that writes and ends in an error report.
    site_.WriteFile("admin/export.html",
                    "<html><body><qelModifyDatabase mode=\"export\" databaseName=\"Notes\" "
                    "fileLocation=\"../out.csv\"></body></html>");
    // Notes has the single field Text, so ordering by Missing fails too, but in a tag that only
    // reads.
    site_.WriteFile("admin/search.html",
                    "<html><body><qelSearchDatabase databaseName=\"Notes\" "
                    "orderByField=\"Missing\">x</qelSearchDatabase></body></html>");
    // Includes the closing tags, so a match also proves that the link stands at the very end of
    // the page. The target goes in unchanged, so callers pass it with & already written as &amp;.
    auto wayBack = [](const std::string &target) {
        return "<p class=\"qel-back\"><a href=\"" + target + "\">Back to " + target +
               "</a></p>\r\n</body></html>";
    };
    struct Case {
        Fields headers;
        std::string link;
    };
    // The first row loses its #top and has its & escaped, while the query is kept. In the last
    // row, the double slash, the %2E for a dot and the query still name the export page itself, so
    // the link falls back to the root.
    const Case cases[] = {
        {AdminFromOwnPage("/admin/form.html?x=1&y=2#top"), "/admin/form.html?x=1&amp;y=2"},
        // No page named: the site's root.
        {Admin({{"Origin", Own()}}), "/"},
        // Never to the write itself, however it is spelt.
        {AdminFromOwnPage("/admin/export.html"), "/"},
        {AdminFromOwnPage("//admin/export%2Ehtml?again=1"), "/"},
    };
    for (const Case &c : cases) {
        HttpResponse failed = server_->PostForm("/admin/export.html", {}, c.headers);
        // The failure is reported inside a page that answers 200, so the status alone would not
        // reveal it; the qel-error class does.
        EXPECT_EQ(failed.status, 200);
        EXPECT_NE(failed.body.find("qel-error"), std::string::npos) << failed.body;
        EXPECT_NE(failed.body.find(wayBack(c.link)), std::string::npos) << c.link << failed.body;
    }
    // A page that only reads leads back to itself: a plain visit shows it again.
    HttpResponse search = server_->Get("/admin/search.html", Admin());
    EXPECT_NE(search.body.find(wayBack("/admin/search.html")), std::string::npos) << search.body;
}

TEST_F(SafeRequests, ProtectionFollowsTheFileThroughHardLinks)
{
    // A hard link is a second name for the same file and holds no trace of the first, so its path
    // alone gives no hint that the file is protected. A symbolic link, as used for
    // linked/index.html, names its target.
    site_.HardLink("admin/editor.html", "hard.html");
    site_.HardLink("admin/style.css", "pub/style.css");
    site_.HardLink("admin/editor.html", "pub/index.html");
    site_.SymbolicLink("../admin/editor.html", "linked/index.html");
    site_.HardLink(".qel/admin.passwd", "pw.txt");
    // This name lies under the protected path, where an administrator may read pages, so it tests
    // that the rule for state files outranks a valid login.
    site_.HardLink(".qel/admin.passwd", "admin/pw.txt");
    site_.HardLink("a.txt", "b.txt");
    // Two of the paths name a folder and reach the linked file as its index page, so protection
    // has to be decided on the file finally served, not on the address asked for.
    for (const char *path : {"/hard.html", "/pub/style.css", "/pub/", "/linked/"}) {
        HttpResponse anonymous = server_->Get(path);
        EXPECT_EQ(anonymous.status, 401) << path;
        HttpResponse admin = server_->Get(path, Admin());
        EXPECT_EQ(admin.status, 200) << path;
        // Under these public names the file must also carry the headers of a protected page;
        // otherwise a copy could stay in a cache after the login was checked.
        EXPECT_EQ(admin.Header("Cache-Control"), "no-store") << path;
        EXPECT_EQ(admin.Header("Content-Security-Policy"),
                  "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'self'; "
                  "form-action 'self'; frame-ancestors 'self'")
            << path;
    }
    EXPECT_EQ(server_->Get("/hard.html", Admin()).body, "<p>secret page</p>");
    // A state file is never served, whatever its other name, login or not.
    const std::string hash = site_.ReadFile(".qel/admin.passwd");
    // The search below looks for the first 20 characters of this text, and an empty string is
    // found in any body, so the check has a meaning only once something was read.
    ASSERT_FALSE(hash.empty());
    for (const char *path : {"/pw.txt", "/admin/pw.txt"})
        for (const Fields &headers : {Fields{}, Admin()}) {
            HttpResponse response = server_->Get(path, headers);
            // The answer is 403 with and without the login, never 401, since no password would
            // open the file.
            EXPECT_EQ(response.status, 403) << path;
            EXPECT_EQ(response.body.find(hash.substr(0, 20)), std::string::npos) << path;
        }
    // Two public names of one file stay public, until a third one joins a
    // protected path.
    EXPECT_EQ(server_->Get("/b.txt").body, "a");
    // The link is made while the server runs, and both public names ask for a login at the next
    // request. Protection thus depends on the names a file has now, not on those it had at the
    // start.
    site_.HardLink("a.txt", "admin/c.txt");
    EXPECT_EQ(server_->Get("/b.txt").status, 401);
    EXPECT_EQ(server_->Get("/a.txt").status, 401);
}

TEST_F(SafeRequests, CredentialsHoldingANulOrAControlByteAreRefused)
{
    // Shows that the unaltered login works, so the refusals below are due to the added bytes.
    EXPECT_EQ(server_->Get("/admin/editor.html", Admin()).status, 200);
    // The length 9 counts the NUL and the eight letters after it. Without it the string would be
    // built from a C string, end at the NUL and add nothing to the password.
    const std::string withNul = std::string(kPassword) + std::string("\0anything", 9);
    // Cut at the NUL, either of the first two passwords would equal the real one, so they pass
    // only if the whole value is compared. The last two pair the right password with a control
    // byte in the user name.
    for (const auto &[user, password] : {std::pair<std::string, std::string>{"admin", withNul},
                                         {"admin", std::string(kPassword) + std::string(1, '\0')},
                                         {"ad\x01min", kPassword},
                                         {"admin\x7f", kPassword}}) {
        HttpResponse response = server_->Get(
            "/admin/editor.html", {{"Authorization", BasicAuthorization(user, password)}});
        EXPECT_EQ(response.status, 401) << user;
    }
    // The count 17 is made up of "long secret" (11), the NUL, "more" (4) and the line end, so the
    // bytes after the NUL really reach the command.
    qele2e::CommandResult stored = qele2e::RunQelhost({"passwd", site_.Root().string()},
                                                      std::string("long secret\0more\n", 17));
    EXPECT_EQ(stored.exitCode, 1);
    EXPECT_NE(stored.err.find("the password holds a NUL byte"), std::string::npos) << stored.err;
    // The old password still works, so the refused command did not replace what was stored.
    EXPECT_EQ(server_->Get("/admin/editor.html", Admin()).status, 200);
}

TEST_F(SafeRequests, NothingOfAProtectedPathIsCached)
{
    struct Case {
        std::string target;
        Fields headers;
        int status;
        // An empty string stands for an answer without a Cache-Control header.
        const char *cacheControl;
    };
    // Errors count as much as pages: the 404, 401 and 405 under the protected path carry no-store
    // too, and so does the page under /qel-admin/. A public page that is processed gets no-cache,
    // and a plain public file gets no header.
    const Case cases[] = {
        {"/admin/editor.html", Admin(), 200, "no-store"},
        {"/admin/style.css", Admin(), 200, "no-store"},
        {"/admin/missing.html", Admin(), 404, "no-store"},
        {"/admin/editor.html", {}, 401, "no-store"},
        {"/admin/add.html", Admin(), 405, "no-store"},
        {"/qel-admin/preferences", Admin(), 200, "no-store"},
        {"/notes.html", {}, 200, "no-cache"},
        {"/a.txt", {}, 200, ""},
    };
    for (const Case &c : cases) {
        HttpResponse response = server_->Get(c.target, c.headers);
        EXPECT_EQ(response.status, c.status) << c.target;
        // Counted by hand because reading the header by name yields one value and would hide a
        // second Cache-Control line that contradicts the first.
        int count = 0;
        for (const auto &header : response.headers)
            count += header.first == "Cache-Control";
        EXPECT_EQ(count, *c.cacheControl ? 1 : 0) << c.target;
        EXPECT_EQ(response.Header("Cache-Control"), c.cacheControl) << c.target;
    }
}

} // namespace

namespace {

// A file that a setting names as holding a secret is never served, though
// the administrator put it among the pages, by its own name or another.
TEST(SafeRequestSecrets, AFileASettingNamesForASecretIsNeverServed)
{
    // Built without the fixture, since this needs neither login nor database. The setting and both
    // links are in place before the server starts, and as a later local the server is destroyed
    // before the site.
    TestSite site;
    site.WriteFile("db.secret", "data source password");
    site.AddSetting("default_data_source_password_file", "db.secret");
    site.HardLink("db.secret", "copy.txt");
    site.SymbolicLink("db.secret", "linked.txt");
    site.WriteFile("a.txt", "a");
    Server server(site);
    ASSERT_TRUE(server.Running()) << server.Output();
    // The file's own name, a hard link and a symbolic link must get the same refusal, so the match
    // has to be made on the file and not on the name in the setting.
    for (const char *path : {"/db.secret", "/copy.txt", "/linked.txt"}) {
        HttpResponse response = server.Get(path);
        EXPECT_EQ(response.status, 403) << path;
        EXPECT_NE(response.body.find("never served; keep it outside the site&#39;s folder"),
                  std::string::npos)
            << path << response.body;
        EXPECT_EQ(response.body.find("data source password"), std::string::npos) << path;
    }
    // An ordinary file beside it is still served, so the 403 answers come from the setting and not
    // from a site that refuses everything.
    EXPECT_EQ(server.Get("/a.txt").body, "a");
}

} // namespace
