// A site whose charset is utf-8, end to end over HTTP: its own text, tag
// parameters, a posted form, a search on a CJK value, a listing of Latin-1
// and CJK values, an export and an import, and the editor's result list all
// show each character as itself, while an existing Latin-1 site keeps its
// bytes; a new site is made a UTF-8 site.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// Characters inside and outside Latin-1, in UTF-8.
const std::string kCreme = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                           "e \xE2\x98\x95";             // Crème brûlée ☕
const std::string kBeijing = "\xE5\x8C\x97\xE4\xBA\xAC"; // 北京
const std::string kZoe = "Zo\xC3\xAB";                   // Zoë
const std::string kTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";   // 東京

class Utf8Site : public ::testing::Test {
protected:
    void SetUp() override
    {
        site_.AddSetting("charset", "utf-8");
        site_.WriteFile(
            "setup.html",
            "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"People\">"
            "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Name\" "
            "fieldType=\"Text\" fieldLength=\"120\" fieldFlags=\"X\">"
            "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"City\" "
            "fieldType=\"Text\" fieldLength=\"40\" fieldFlags=\"X\">"
            "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" "
            "fieldValue=\"" +
                kZoe + "\" fieldName=\"City\" fieldValue=\"" + kBeijing + "\">");
        site_.WriteFile("add.html",
                        "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" "
                        "resultVariableName=\"R\" fieldName=\"Name\" postArgumentName=\"name\" "
                        "fieldName=\"City\" postArgumentName=\"city\">&qelVar(R_ResultCount);");
        site_.WriteFile("list.html", "<qelSearchDatabase databaseName=\"People\" "
                                     "orderByField=\"Name\">[&qelDBField(Name);|&qelDBField("
                                     "City);]</qelSearchDatabase>");
        site_.WriteFile("city.html", "<qelSearchDatabase databaseName=\"People\" "
                                     "keyFieldName=\"City\" pathArgumentName=\"city\">"
                                     "&qelDBField(Name);</qelSearchDatabase>");
        server_ = std::make_unique<Server>(site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
        ASSERT_EQ(server_->PostForm("/setup.html", {}).status, 200);
    }

    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(Utf8Site, SendsItsOwnTextAsWrittenWithTheUtf8Header)
{
    const std::string page = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
                             "</head><body><p>" +
                             kCreme + "</p><qelSetVar name=\"dish\" value=\"" + kCreme +
                             "\"><p>&qelVar(dish);</p></body></html>";
    site_.WriteFile("menu.html", page);
    HttpResponse r = server_->Get("/menu.html");
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"></head>"
                      "<body><p>" +
                          kCreme + "</p><p>" + kCreme + "</p></body></html>");
}

TEST_F(Utf8Site, StoresAPostedFormAndListsAndSearchesItBack)
{
    HttpResponse added = server_->PostForm("/add.html", {{"name", "Ren"}, {"city", kTokyo}});
    EXPECT_EQ(added.body, "1");
    EXPECT_EQ(server_->Get("/list.html").body,
              "[Ren|" + kTokyo + "][" + kZoe + "|" + kBeijing + "]");
    EXPECT_EQ(server_->Get("/city.html?city=" + qele2e::UrlEncode(kBeijing)).body, kZoe);
    EXPECT_EQ(server_->Get("/city.html?city=" + qele2e::UrlEncode(kTokyo)).body, "Ren");
    // Inside, the character Latin-1 lacks is the same stored text a Latin-1
    // page's form posts.
    site_.WriteFile("stored.html", "<qelSearchDatabase databaseName=\"People\" "
                                   "searchString=\"City = '&amp;#26481;&amp;#20140;'\">"
                                   "&qelDBField(Name);</qelSearchDatabase>");
    EXPECT_EQ(server_->Get("/stored.html").body, "Ren");
}

TEST_F(Utf8Site, ExportsAndImportsTheSameCharacters)
{
    site_.WriteFile("out.html", "<qelModifyDatabase mode=\"export\" databaseName=\"People\" "
                                "fileLocation=\"people.csv\" resultVariableName=\"R\">"
                                "&qelVar(R_ResultCount);");
    site_.WriteFile("in.html", "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Back\">"
                               "<qelModifyDatabase mode=\"import\" databaseName=\"Back\" "
                               "fileLocation=\"people.csv\" resultVariableName=\"R\">"
                               "&qelVar(R_ResultCount);"
                               "<qelSearchDatabase databaseName=\"Back\" keyFieldName=\"City\" "
                               "fieldValue=\"" +
                                   kBeijing + "\">&qelDBField(Name);</qelSearchDatabase>");
    EXPECT_EQ(server_->PostForm("/out.html", {}).body, "1");
    EXPECT_EQ(site_.ReadFile(".qel/transfers/people.csv"),
              "Name,City\r\n" + kZoe + "," + kBeijing + "\r\n");
    EXPECT_EQ(server_->PostForm("/in.html", {}).body, "1" + kZoe);
}

TEST_F(Utf8Site, TheEditorListsAndShortensEachCharacterWhole)
{
    server_->PostForm("/add.html",
                      {{"name", kTokyo + kTokyo + kTokyo + kTokyo + kTokyo}, {"city", kCreme}});
    site_.WriteFile("edit.html", "<html><head><meta charset=\"utf-8\"></head><body>"
                                 "<qelEditDatabase databaseName=\"People\"></body></html>");
    HttpResponse list = server_->PostForm("/edit.html", {{"qelEditDatabase_Action", "Search Now"},
                                                         {"qelEditDatabase_Name", "People"}});
    EXPECT_EQ(list.Header("Content-Type"), "text/html; charset=utf-8");
    // Latin-1 letters come as the module's entities, the others as themselves.
    EXPECT_TRUE(qele2e::Contains(list, "<td align=\"left\">&nbsp;Zo&euml;</td><td align=\"left\">"
                                       "&nbsp;" +
                                           kBeijing + "</td>"))
        << list.body;
    // Ten references of 8 bytes: two fit the 22 bytes, then "...".
    EXPECT_TRUE(qele2e::Contains(list, "<td align=\"left\">&nbsp;" + kTokyo + "...</td>"))
        << list.body;
    EXPECT_TRUE(qele2e::Contains(list, "<td align=\"left\">&nbsp;Cr&egrave;me br&ucirc;...</td>"))
        << list.body;
}

// The host's own pages follow the site: the preference page is UTF-8 too.
TEST_F(Utf8Site, ThePreferencePageIsUtf8)
{
    site_.SetAdminPassword("correct horse battery");
    HttpResponse page = server_->Get(
        "/qel-admin/preferences",
        {{"Authorization", qele2e::BasicAuthorization("admin", "correct horse battery")}});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(qele2e::Contains(page, "<meta charset=\"utf-8\">")) << page.body;
}

// An existing site without the setting keeps its Latin-1 bytes both ways.
TEST(Latin1Site, KeepsItsBytesAndItsHeader)
{
    TestSite site;
    site.WriteFile(".qel/qelhost.conf", "");
    site.WriteFile("page.html", "<p>Cr\xE8me</p><qelSetVar name=\"v\" value=\"\xE9\">&qelVar(v);");
    Server server(site);
    ASSERT_TRUE(server.Running()) << server.Output();
    HttpResponse r = server.Get("/page.html");
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(r.body, "<p>Cr\xE8me</p>\xE9");
}

// A site served or rendered for the first time is made a UTF-8 site; one that
// has its state folder already is left as it is.
TEST(NewSite, IsMadeAUtf8Site)
{
    TestSite site;
    std::filesystem::remove_all(site.Root() / ".qel");
    site.WriteFile("page.html", "<p>" + kCreme + "</p>");
    qele2e::CommandResult result =
        qele2e::RunQelhost({"render", (site.Root() / "page.html").string(), "--raw"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "<p>" + kCreme + "</p>");
    EXPECT_NE(site.ReadFile(".qel/qelhost.conf").find("\ncharset = utf-8\n"), std::string::npos);

    TestSite old;
    std::filesystem::remove_all(old.Root() / ".qel");
    std::filesystem::create_directories(old.Root() / ".qel");
    old.WriteFile("page.html", "<p>Cr\xE8me</p>");
    result = qele2e::RunQelhost({"render", (old.Root() / "page.html").string(), "--raw"});
    EXPECT_EQ(result.out, "<p>Cr\xE8me</p>");
    EXPECT_FALSE(std::filesystem::exists(old.Root() / ".qel" / "qelhost.conf"));
}

// check names the pages of a UTF-8 site that say or hold another encoding.
TEST(Check, NamesAPageThatDoesNotMatchAUtf8Site)
{
    TestSite site;
    site.AddSetting("charset", "utf-8");
    site.WriteFile("good.html", "<html><head><meta charset=\"UTF-8\"></head><p>" + kCreme + "</p>");
    site.WriteFile("latin1.html", "<html>\n<head><meta charset=\"ISO-8859-1\"></head>\n"
                                  "<p>Cr\xE8me</p>");
    qele2e::CommandResult result = qele2e::RunQelhost({"check", site.Root().string()});
    EXPECT_EQ(result.out, "latin1.html:2: <meta charset=\"ISO-8859-1\"> does not match the site: "
                          "the site's pages are sent as utf-8 (the setting charset)\n"
                          "latin1.html:3: bytes that are not UTF-8, but the site's pages are sent "
                          "as utf-8 (the setting charset); save the page in UTF-8\n");
    EXPECT_EQ(result.exitCode, 1);
}

// A folder not served yet is a new site: check reads its pages as UTF-8,
// and makes nothing there.
TEST(Check, ReadsANewSitesPagesAsUtf8)
{
    TestSite site;
    std::filesystem::remove_all(site.Root() / ".qel");
    site.WriteFile("good.html", "<html><head><meta charset=\"utf-8\"></head><p>" + kCreme + "</p>");
    qele2e::CommandResult result = qele2e::RunQelhost({"check", site.Root().string()});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(site.Root() / ".qel"));
}

// render writes for the terminal: a Latin-1 site's letters as UTF-8 on a
// UTF-8 locale; --raw gives the bytes as served; a locale of plain ASCII gets
// the bytes as served too.
TEST(Render, WritesInTheTerminalsEncoding)
{
    TestSite site;
    site.WriteFile("page.html", "<p>Dish 01 \xE0 la carte</p>");
    const std::string page = (site.Root() / "page.html").string();
    const char *saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(qele2e::RunQelhost({"render", page}).out, "<p>Dish 01 \xC3\xA0 la carte</p>");
    EXPECT_EQ(qele2e::RunQelhost({"render", page, "--raw"}).out, "<p>Dish 01 \xE0 la carte</p>");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(qele2e::RunQelhost({"render", page}).out, "<p>Dish 01 \xE0 la carte</p>");
    site.AddSetting("charset", "utf-8");
    site.WriteFile("page.html", "<p>" + kCreme + "</p>");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(qele2e::RunQelhost({"render", page}).out, "<p>" + kCreme + "</p>");
    if (saved)
        setenv("LC_ALL", before.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

} // namespace
