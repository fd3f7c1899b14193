// The preference page over HTTP: the administrator password, the module's
// block in the host's form, and a tag disabled and enabled again.
#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_support.h"

namespace {

using qele2e::BasicAuthorization;
using qele2e::Fields;
using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::ServerOptions;
using qele2e::TestSite;

// The word "horse" is what the logging test looks for in files and output, so it must stay in this
// password.
const char kPassword[] = "correct horse battery";

// The whole page is compared byte by byte, so any change to the host's form or to the module's
// block must be made here too. testBody is always ticked, because the tests that compare this page
// never leave it out of a post.
const char kPreferencePage[] =
    "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"ISO-8859-1\">\r\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
    "<title>Preferences</title>\r\n</head>\r\n<body>\r\n"
    "<nav><a href=\"/\">Back to the site</a> <a href=\"/qel-admin/transfers\">Transfer files</a> "
    "<a href=\"/qel-admin/preferences\">Preferences</a></nav>\r\n<h1>Preferences</h1>\r\n"
    "@NOTICE@"
    "<form method=\"post\" action=\"/qel-admin/preferences\">\r\n"
    "<input type=\"checkbox\" name=\"testEcho\" value=\"yes\"@ECHO@>testEcho\r\n"
    "<input type=\"checkbox\" name=\"testBody\" value=\"yes\" CHECKED>testBody\r\n"
    "\r\n<p><input type=\"submit\" value=\"Save preferences\"></p>\r\n</form>\r\n</body>\r\n</html>\r\n";

// Fills the two marks, 8 and 6 characters long. The flags are independent: the notice appears only
// in the answer to a post that saved, while the tick shows the stored state on every load.
std::string ExpectedPage(bool saved, bool echoEnabled)
{
    std::string page = kPreferencePage;
    page.replace(page.find("@NOTICE@"), 8,
                 saved ? "<p class=\"qel-notice\">The preferences were saved.</p>\r\n" : "");
    page.replace(page.find("@ECHO@"), 6, echoEnabled ? " CHECKED" : "");
    return page;
}

class Admin : public ::testing::Test {
protected:
    // This page shows whether testEcho is enabled: "before echoed after" when it is, "before
    // after" with two spaces when it is not. The server is not started here, because tests first
    // set the password and settings.
    void SetUp() override { site_.WriteFile("page.html", "before <testEcho text=echoed> after"); }
    void Start()
    {
        server_ =
            std::make_unique<Server>(site_, ServerOptions{qele2e::EchoModulePath().string(), {}});
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }
    Fields Auth(const std::string &password = kPassword) const
    {
        return {{"Authorization", BasicAuthorization("admin", password)}};
    }
    // What a browser sends with a form posted from the site's own page.
    Fields AuthFromOwnPage() const
    {
        // The origin includes the port of the running server, so this can be called only after
        // Start.
        Fields fields = Auth();
        fields.emplace_back("Origin", "http://127.0.0.1:" + std::to_string(server_->Port()));
        return fields;
    }

    // Declared before server_ so that it is destroyed after it.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(Admin, WithoutAPasswordTheAdminPagesAreForbidden)
{
    Start();
    EXPECT_EQ(server_->Get("/qel-admin/preferences").status, 403);
    // Even the right credentials get 403 and not 401, since there is no stored password they could
    // match.
    EXPECT_EQ(server_->Get("/qel-admin/preferences", Auth()).status, 403);
    // Had this post been accepted, it would have disabled testEcho, which it leaves out; the page
    // loaded below shows that it was not.
    EXPECT_EQ(server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, Auth()).status,
              403);
    EXPECT_EQ(server_->Get("/page.html").body, "before echoed after"); // nothing was stored
}

TEST_F(Admin, CredentialsAreChecked)
{
    site_.SetAdminPassword(kPassword);
    Start();
    HttpResponse none = server_->Get("/qel-admin/preferences");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.Header("WWW-Authenticate"), "Basic realm=\"qelhost\", charset=\"UTF-8\"");
    // A wrong password, a wrong user name and a value that is not Base64 all get the same 401 as
    // no credentials at all, so the answer does not tell which part was wrong.
    EXPECT_EQ(server_->Get("/qel-admin/preferences", Auth("wrong")).status, 401);
    EXPECT_EQ(server_
                  ->Get("/qel-admin/preferences",
                        {{"Authorization", BasicAuthorization("root", kPassword)}})
                  .status,
              401);
    EXPECT_EQ(server_->Get("/qel-admin/preferences", {{"Authorization", "Basic ####"}}).status,
              401);
    HttpResponse allowed = server_->Get("/qel-admin/preferences", Auth());
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(allowed.body, ExpectedPage(false, true));
    EXPECT_NE(allowed.Header("Content-Security-Policy").find("frame-ancestors 'self'"),
              std::string::npos);
    // With valid credentials an unknown admin page is simply not found.
    EXPECT_EQ(server_->Get("/qel-admin/other", Auth()).status, 404);
}

TEST_F(Admin, PreferenceRoundTripDisablesAndEnablesATag)
{
    site_.SetAdminPassword(kPassword);
    Start();
    // A browser does not send a checkbox that is not ticked, so leaving testEcho out of the form
    // is what disables it.
    HttpResponse saved =
        server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, AuthFromOwnPage());
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, ExpectedPage(true, false));
    EXPECT_EQ(server_->Get("/page.html").body, "before  after");
    // Loaded again with a plain GET, the page keeps the cleared tick but no longer shows the
    // notice.
    EXPECT_EQ(server_->Get("/qel-admin/preferences", Auth()).body, ExpectedPage(false, false));

    // Stored in the site: still disabled after a restart.
    server_->Stop();
    Start();
    EXPECT_EQ(server_->Get("/page.html").body, "before  after");

    // Enabled again through a multipart form, so both ways in which a browser can encode a form
    // are covered.
    EXPECT_EQ(server_
                  ->PostMultipart("/qel-admin/preferences",
                                  {{"testEcho", "yes"}, {"testBody", "yes"}}, AuthFromOwnPage())
                  .body,
              ExpectedPage(true, true));
    EXPECT_EQ(server_->Get("/page.html").body, "before echoed after");
}

TEST_F(Admin, TheModuleRefusesAMaximumThatIsNotANumberAndKeepsTheStoredOne)
{
    site_.SetAdminPassword(kPassword);
    // Start would load the echo module; this test needs the other one, whose preferences include
    // the maximum.
    server_ = std::make_unique<Server>(site_, ServerOptions{qele2e::ModulePath().string(), {}});
    ASSERT_TRUE(server_->Running()) << server_->Output();
    // The three tags are sent with every post, since leaving one out would disable it and change
    // more than the maximum.
    const Fields ticked = {
        {"qelEditDatabase", "yes"}, {"qelModifyDatabase", "yes"}, {"qelSearchDatabase", "yes"}};
    Fields form = ticked;
    form.emplace_back("qelSearchDatabasePref_MaxResults", "250");
    HttpResponse saved = server_->PostForm("/qel-admin/preferences", form, AuthFromOwnPage());
    EXPECT_NE(saved.body.find("The preferences were saved."), std::string::npos) << saved.body;
    // One value with markup, one negative, and one above the limit: 99999999999 is larger than
    // 4294967295, the largest unsigned 32-bit number.
    for (const char *refused : {"1\"><script>alert(1)</script>", "-5", "99999999999"}) {
        // Starts again from the ticked tags, so that each post carries a single maximum and not
        // those of earlier rounds as well.
        form = ticked;
        form.emplace_back("qelSearchDatabasePref_MaxResults", refused);
        HttpResponse page = server_->PostForm("/qel-admin/preferences", form, AuthFromOwnPage());
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body.find("The preferences were saved."), std::string::npos) << refused;
        EXPECT_NE(
            page.body.find(
                "<div class=\"qel-error-message\">The maximum number of search results must be "
                "written with digits only (thousands commas allowed) and be no larger than "
                "4294967295.</div>"),
            std::string::npos)
            << page.body;
        // The field shows the stored 250 and not the refused text.
        EXPECT_NE(page.body.find("name=\"qelSearchDatabasePref_MaxResults\" value=\"250\""),
                  std::string::npos)
            << page.body;
        // The first refused value closes the attribute and opens a script element, so it must not
        // come back in the page as it was sent.
        EXPECT_EQ(page.body.find("<script>"), std::string::npos) << refused;
    }
}

TEST_F(Admin, PostsFromAnotherSiteAreRefused)
{
    site_.SetAdminPassword(kPassword);
    Start();
    // The credentials are right in each of these posts. That alone must not be enough, because a
    // browser adds remembered Basic credentials even to a form sent from another site's page.
    Fields foreign = Auth();
    foreign.emplace_back("Origin", "http://evil.example");
    EXPECT_EQ(server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, foreign).status,
              403);
    // Without an Origin header the Referer decides.
    Fields foreignReferer = Auth();
    foreignReferer.emplace_back("Referer", "http://evil.example/page.html");
    EXPECT_EQ(
        server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, foreignReferer).status,
        403);
    // A post that says nowhere where it came from is refused too.
    EXPECT_EQ(server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, Auth()).status,
              403);
    EXPECT_EQ(server_->Get("/page.html").body, "before echoed after"); // nothing changed

    // The same form and credentials pass once the origin is the server's own, which shows that the
    // origin alone caused the refusals above.
    Fields same = Auth();
    same.emplace_back("Origin", "http://127.0.0.1:" + std::to_string(server_->Port()));
    EXPECT_EQ(server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, same).status, 200);
    EXPECT_EQ(server_->Get("/page.html").body, "before  after");
}

TEST_F(Admin, ThePasswordIsNeverKeptOrLoggedInTheClear)
{
    site_.SetAdminPassword(kPassword);
    std::string stored = site_.ReadFile(".qel/admin.passwd");
    EXPECT_EQ(stored.find("horse"), std::string::npos);
    // These are the prefixes crypt uses for yescrypt and SHA-512 hashes, so the file holds a
    // salted hash in one of these two forms.
    EXPECT_TRUE(stored.rfind("$y$", 0) == 0 || stored.rfind("$6$", 0) == 0) << stored;

    // The second header is the control: it reaches the page, so "(none)" for the first means that
    // the credentials were withheld and not that headers are unavailable.
    site_.WriteFile("headers.html", "<testEcho cgi=HTTP_AUTHORIZATION cgi=HTTP_X_OTHER>");
    // Protecting the page makes sure that the Authorization header was really sent and checked
    // before the page ran.
    site_.AddSetting("protected_paths", "/headers.html");
    Start();
    EXPECT_EQ(server_->Get("/headers.html").status, 401);
    Fields headers = Auth();
    headers.emplace_back("X-Other", "visible");
    EXPECT_EQ(server_->Get("/headers.html", headers).body, "(none)[visible]");
    // Both requests carry the word "horse" too, once in a wrong password and once in a query
    // argument, so the one search below covers them along with the real password.
    server_->Get("/qel-admin/preferences", Auth("wrong horse"));
    server_->Get("/page.html?odbcPassword=horse%20shoe&user=x");
    server_->Stop();
    for (const char *log : {".qel/logs/access.log", ".qel/logs/error.log"})
        EXPECT_EQ(site_.ReadFile(log).find("horse"), std::string::npos) << log;
    EXPECT_EQ(server_->Output().find("horse"), std::string::npos);
}

TEST_F(Admin, ProtectedPathsNeedThePasswordAndTheirOwnOrigin)
{
    site_.WriteFile("admin/editor.html", "<testEcho cgi=REQUEST_METHOD>");
    site_.WriteFile("admin/style.css", "p {}");
    site_.AddSetting("protected_paths", "/admin/");
    site_.AddSetting("content_security_policy", "default-src 'self' https://cdn.example");
    site_.SetAdminPassword(kPassword);
    Start();
    // The folder itself, a static file, a page that does not exist and paths with doubled or
    // encoded slashes all ask for the password. "/%2Fadmin/editor.html" decodes to
    // "//admin/editor.html", which must not slip past a plain comparison with "/admin/".
    for (const char *path :
         {"/admin/editor.html", "/admin/", "/admin", "/admin/style.css", "/admin/missing.html",
          "//admin/editor.html", "/admin//editor.html", "/%2Fadmin/editor.html"})
        EXPECT_EQ(server_->Get(path).status, 401) << path;
    HttpResponse editor = server_->Get("/admin/editor.html", Auth());
    EXPECT_EQ(editor.status, 200);
    EXPECT_EQ(editor.body, "[GET]");
    EXPECT_EQ(
        editor.Header("Content-Security-Policy"),
        "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; "
        "frame-ancestors 'self'");
    EXPECT_EQ(editor.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(server_->Get("/admin/style.css", Auth()).body, "p {}");

    Fields foreign = Auth();
    foreign.emplace_back("Origin", "http://evil.example");
    EXPECT_EQ(server_->PostForm("/admin/editor.html", {{"a", "1"}}, foreign).status, 403);
    EXPECT_EQ(server_->PostForm("/admin/editor.html", {{"a", "1"}}, Auth()).status, 403);
    // The origin is demanded whichever way the form is encoded.
    EXPECT_EQ(server_->PostMultipart("/admin/editor.html", {{"a", "1"}}, Auth()).status, 403);
    Fields same = Auth();
    // A Referer from the server's own address is enough when there is no Origin.
    same.emplace_back("Referer",
                      "http://127.0.0.1:" + std::to_string(server_->Port()) + "/admin/editor.html");
    EXPECT_EQ(server_->PostForm("/admin/editor.html", {{"a", "1"}}, same).body, "[POST]");

    HttpResponse open = server_->Get("/page.html");
    EXPECT_EQ(open.status, 200);
    EXPECT_EQ(open.Header("Content-Security-Policy"), "default-src 'self' https://cdn.example");
}

TEST_F(Admin, PasswdRefusesAnEmptyPassword)
{
    // The second argument is the command's standard input: a line break alone is an empty
    // password. No server is needed, as the command works on the site's folder.
    qele2e::CommandResult result = qele2e::RunQelhost({"passwd", site_.Root().string()}, "\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("the password is empty"), std::string::npos) << result.err;
    EXPECT_EQ(site_.ReadFile(".qel/admin.passwd"), "");
}

TEST_F(Admin, PasswdRefusesAPasswordShorterThanEightCharacters)
{
    qele2e::CommandResult result =
        qele2e::RunQelhost({"passwd", site_.Root().string()}, "seven77\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "qelhost: the password must have at least 8 characters; nothing was changed\n");
    EXPECT_EQ(site_.ReadFile(".qel/admin.passwd"), "");
    // One line on a pipe is enough.
    EXPECT_EQ(qele2e::RunQelhost({"passwd", site_.Root().string()}, "eight888\n").exitCode, 0);
    EXPECT_NE(site_.ReadFile(".qel/admin.passwd"), "");
}

} // namespace
