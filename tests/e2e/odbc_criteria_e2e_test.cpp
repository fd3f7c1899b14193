// Criteria texts of every shape and size, taken from a visitor's post, end to
// end: `qelhost render` runs the search tag on the site's SQLite databases
// and on a PostgreSQL table, and each text gives the right records or the
// search tag's failure report; a served site stays up through all of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/odbc_e2e_support.h"

namespace {

using qele2e::Server;
using qele2e::TestSite;

// Four records whose values decide the expected pages in Cases(): Smith 30, Jones 45, Adams 30,
// Baker 7. Two share the age 30, so "Age = 30" alone matches more than one record. Changing a
// value or the order of the records changes those answers.
const char kSetupPage[] =
    "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"People\">"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Name\" fieldType=\"Text\" "
    "fieldLength=\"40\" fieldFlags=\"X\">"
    "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Age\" fieldType=\"Integer\" "
    "fieldFlags=\"X\">"
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" fieldValue=\"Smith\" "
    "fieldName=\"Age\" fieldValue=\"30\">"
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" fieldValue=\"Jones\" "
    "fieldName=\"Age\" fieldValue=\"45\">"
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" fieldValue=\"Adams\" "
    "fieldName=\"Age\" fieldValue=\"30\">"
    "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" fieldValue=\"Baker\" "
    "fieldName=\"Age\" fieldValue=\"7\">";

// The visitor's text becomes the criteria; the names come out in ID order.
const char kSearchPage[] =
    "<qelSetVar name=\"s\" value=\"\" postArgumentName=\"s\">"
    "<qelSearchDatabase databaseName=\"@\" searchString=\"&qelVar(s);\" "
    "resultVariableName=\"r\">&qelDBField(Name);,</qelSearchDatabase>[&qelVar(r_ResultCount);]";

// Looked for as a part of the page, since the failure report may stand among other output.
const char kFailed[] = "The database search failed due to an unexpected error.";

// Joins n conditions, with first at even positions and second at odd ones. For "mixed" the
// connective alternates too, starting with AND: four conditions give "a AND b OR a AND b", which
// SQL reads as (a AND b) OR (a AND b).
std::string Chain(size_t n, const std::string &first, const std::string &second,
                  const std::string &connective)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            text += connective == "mixed" ? (i % 2 ? " AND " : " OR ") : " " + connective + " ";
        text += i % 2 ? second : first;
    }
    return text;
}

// Wraps the condition in balanced parentheses, so depth 2 gives "((Age = 45))".
std::string Nested(size_t depth, const std::string &inner)
{
    return std::string(depth, '(') + inner + std::string(depth, ')');
}

struct CriteriaCase {
    std::string what, criteria;
    // An empty string can stand for failure because a successful search prints at least its count:
    // no match gives "[0]", not an empty page.
    std::string answer; // the page, or "" for the failure report
};

std::vector<CriteriaCase> Cases()
{
    // The rows sit on both sides of each limit: 1000 conditions work and 1001 fail, 16 nested
    // parentheses work and 200 fail. The long values make texts of 65009 and 70009 bytes, on
    // either side of 65536. The 5000 conditions come to 57496 bytes, so that text goes past the
    // count of conditions and not past 64 KB.
    return {
        {"empty", "", "Smith,Jones,Adams,Baker,[4]"},
        {"10 OR", Chain(10, "Age = 30", "Age = 7", "OR"), "Smith,Adams,Baker,[3]"},
        {"10 AND", Chain(10, "Age > 0", "Age < 40", "AND"), "Smith,Adams,Baker,[3]"},
        {"10 mixed", Chain(10, "Age = 30", "Name = 'Smith'", "mixed"), "Smith,[1]"},
        {"1000 OR", Chain(1000, "Age = 30", "Age = 7", "OR"), "Smith,Adams,Baker,[3]"},
        {"1000 AND", Chain(1000, "Age > 0", "Age < 40", "AND"), "Smith,Adams,Baker,[3]"},
        {"1000 mixed", Chain(1000, "Age = 30", "Name = 'Smith'", "mixed"), "Smith,[1]"},
        {"1001 OR", Chain(1001, "Age = 30", "Age = 7", "OR"), ""},
        {"1001 AND", Chain(1001, "Age > 0", "Age < 40", "AND"), ""},
        {"1001 mixed", Chain(1001, "Age = 30", "Name = 'Smith'", "mixed"), ""},
        {"16 parentheses", Nested(16, "Age = 45"), "Jones,[1]"},
        {"200 parentheses", Nested(200, "Age = 45"), ""},
        {"a value of nearly 64 KB", "Name = '" + std::string(65000, 'x') + "'", "[0]"},
        {"64 KB of conditions", Chain(5000, "Age = 30", "Age = 7", "OR"), ""},
        {"more than 64 KB", "Name = '" + std::string(70000, 'x') + "'", ""},
    };
}

class CriteriaEndToEnd : public ::testing::Test {
protected:
    // The page for one criteria text, as qelhost render makes it.
    std::string Render(const std::string &page, const std::string &criteria)
    {
        qele2e::CommandResult result = qele2e::RunQelhost(
            {"render", (site_.Root() / page).string(), "--site", site_.Root().string(), "--module",
             qele2e::ModulePath().string(), "--post", "s=" + criteria});
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void. The exit code must be 0 for a failed search too, as the failure is reported in the
        // page.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // Runs the whole table of cases against one page, so both kinds of data source are held to the
    // same answers.
    void Check(const std::string &page)
    {
        for (const CriteriaCase &c : Cases()) {
            const std::string out = Render(page, c.criteria);
            if (c.answer.empty()) {
                EXPECT_NE(out.find(kFailed), std::string::npos)
                    << c.what << ": " << out.substr(0, 300);
                // The report must come without any records before it. In the "1001 mixed" case the
                // name is also part of the criteria, so this fails as well if the page repeats the
                // visitor's text.
                EXPECT_EQ(out.find("Smith"), std::string::npos) << c.what;
            } else {
                EXPECT_EQ(out, c.answer) << c.what;
            }
        }
    }

    TestSite site_;
};

TEST_F(CriteriaEndToEnd, OnTheInternalDatabases)
{
    site_.WriteFile("setup.html", kSetupPage);
    std::string page = kSearchPage;
    // The template holds a single @, the place of the database name.
    page.replace(page.find('@'), 1, "People");
    site_.WriteFile("search.html", page);
    qele2e::CommandResult setup =
        qele2e::RunQelhost({"render", (site_.Root() / "setup.html").string(), "--module",
                            qele2e::ModulePath().string()});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    // The tags print nothing when they succeed, so any output here means that the records the
    // cases count on may not be there.
    ASSERT_EQ(setup.out, "") << setup.out;
    Check("search.html");
}

TEST_F(CriteriaEndToEnd, OnAPostgreSqlTable)
{
    qele2e::OdbcSource source("cr16_");
    ASSERT_TRUE(source.Ready()) << "the PostgreSQL server of the test run is not running";
    // The quoted names keep their capitals in PostgreSQL. The criteria write Name, Age and Born
    // without quotes, which plain SQL would fold to lower case, so these searches also depend on
    // how the tag passes field names on.
    ASSERT_TRUE(source.Exec(
        "CREATE TABLE cr16_people (id serial PRIMARY KEY, \"Name\" varchar(40), \"Age\" int4, "
        "\"Born\" date)"));
    ASSERT_TRUE(source.Exec(
        "INSERT INTO cr16_people (\"Name\", \"Age\") VALUES ('Smith', 30), ('Jones', 45), "
        "('Adams', 30), ('Baker', 7)"));
    std::string page = kSearchPage;
    // The replacement closes the databaseName attribute early and adds more attributes. It ends by
    // opening x=", which takes the quote left over from the template, so the tag stays well
    // formed.
    page.replace(page.find('@'), 1,
                 std::string("cr16_people\" uniqueIDFieldName=\"id\"") + source.Attributes() +
                     " x=\"");
    site_.WriteFile("search.html", page);
    Check("search.html");
    // A value the database refuses (no such date): a failed search, never
    // "0 results". A Latin-1 value is converted for the UTF-8 connection.
    const std::string out = Render("search.html", "Born = '2024-02-30'");
    EXPECT_NE(out.find(kFailed), std::string::npos) << out;
    // The count 0 shows that the search ran. Sent unconverted, the byte E9 followed by "r" is not
    // valid UTF-8.
    EXPECT_EQ(Render("search.html", "Name = 'J\xE9r\xF4me'"), "[0]");
}

TEST_F(CriteriaEndToEnd, AServedSiteStaysUpThroughEveryText)
{
    site_.WriteFile("setup.html", kSetupPage);
    std::string page = kSearchPage;
    page.replace(page.find('@'), 1, "People");
    site_.WriteFile("search.html", page);
    Server server(site_);
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(server.PostForm("/setup.html", {}).status, 200);
    for (const CriteriaCase &c : Cases()) {
        qele2e::HttpResponse response = server.PostForm("/search.html", {{"s", c.criteria}});
        // A refused text is still an ordinary page with status 200.
        EXPECT_EQ(response.status, 200) << c.what;
        if (!c.answer.empty())
            EXPECT_EQ(response.body, c.answer) << c.what;
        else
            EXPECT_NE(response.body.find(kFailed), std::string::npos) << c.what;
    }
    // After the refused texts, the same server still answers a plain search correctly.
    EXPECT_EQ(server.PostForm("/search.html", {{"s", "Age = 7"}}).body, "Baker,[1]");

    // A database name from the query string reaches the report encoded.
    site_.WriteFile("named.html",
                    "<qelSetVar name=\"d\" value=\"\" pathArgumentName=\"d\">"
                    "<qelSearchDatabase databaseName=\"&qelVar(d);\">x</qelSearchDatabase>");
    // The query value decodes to <b>x</b>, which must reach the page only in its encoded form.
    qele2e::HttpResponse named = server.Get("/named.html?d=%3Cb%3Ex%3C%2Fb%3E");
    EXPECT_NE(named.body.find(
                  "The database system was unable to open the &quot;&lt;b&gt;x&lt;/b&gt;&quot; "
                  "database."),
              std::string::npos)
        << named.body;
    EXPECT_EQ(named.body.find("<b>"), std::string::npos) << named.body;
    EXPECT_TRUE(server.Running()) << server.Output();
}

} // namespace
