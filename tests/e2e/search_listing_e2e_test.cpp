// The search tag end to end: qelhost serves pages holding qelSearchDatabase
// over a site whose SQLite databases the modify tag filled, and the tests
// read the pages over HTTP: a paged listing followed link by link, criteria
// from the query string and from a posted form, typed values, and the error
// reports of a bad body.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_support.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// The page that fills the database: one modify tag per operation.
std::string SetupPage()
{
    // The tags run in page order: the database must exist before its fields, and the fields before
    // the records appended below.
    std::string page =
        "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"People\">\n"
        "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Name\" "
        "fieldType=\"Text\" fieldLength=\"40\" fieldFlags=\"X\">\n"
        "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"City\" "
        "fieldType=\"Text\" fieldLength=\"40\" fieldFlags=\"X\">\n"
        "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Age\" "
        "fieldType=\"Integer\" fieldFlags=\"X\">\n"
        "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Price\" "
        "fieldType=\"Number\">\n"
        "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Active\" "
        "fieldType=\"Boolean\">\n"
        "<qelModifyDatabase mode=\"addField\" databaseName=\"People\" fieldName=\"Note\" "
        "fieldType=\"LongText\">\n";
    // Each value follows from i, so expected results can be worked out. Person 06 has an even
    // number, hence Bergen; the age is 26, the price 6.125, and Active is yes because 6 divides by
    // 3.
    for (int i = 1; i <= 12; ++i) {
        // The leading zero makes text order agree with number order; without it "Person 10" would
        // sort before "Person 2" and the pages would hold other records.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        page += "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" "
                "fieldValue=\"Person " +
                n + "\" fieldName=\"City\" fieldValue=\"" + (i % 2 ? "Oslo" : "Bergen") +
                "\" fieldName=\"Age\" fieldValue=\"" + std::to_string(20 + i) +
                "\" fieldName=\"Price\" fieldValue=\"" + std::to_string(i) +
                ".125\" fieldName=\"Active\" fieldValue=\"" + (i % 3 ? "no" : "yes") + "\">\n";
    }
    // The thirteenth record gathers the awkward values: an apostrophe in the name, negative
    // numbers, and a note holding markup and a field placeholder, written as entities so that they
    // arrive as data. Active is left unset, which later reads as False.
    page += "<qelModifyDatabase mode=\"addRecord\" databaseName=\"People\" fieldName=\"Name\" "
            "fieldValue=\"O'Brien\" fieldName=\"City\" fieldValue=\"Cork\" fieldName=\"Age\" "
            "fieldValue=\"-7\" fieldName=\"Price\" fieldValue=\"-0.5\" fieldName=\"Note\" "
            "fieldValue=\"&lt;b&gt;bold&lt;/b&gt; &amp;qelDBField(City);\">\n";
    return page;
}

// One page of the paged listing: the same template for every page number.
std::string ListingPage(int page)
{
    // The page number is fixed in each file's text, so the links lead from file to file. The
    // counts and links stand after the closing search tag, because they use variables that the
    // search sets.
    return "<html><body>\n"
           "<ul>\n"
           "<qelSearchDatabase databaseName=\"People\" orderByField=\"Name\" resultsPerPage=\"5\" "
           "page=\"" +
           std::to_string(page) +
           "\" resultVariableName=\"r\">"
           "<li><a href=\"person.html?name=&qelDBField(Name);\">&qelDBField(Name);</a> "
           "(&qelDBField(Age);)</li>\n"
           "</qelSearchDatabase>"
           "</ul>\n"
           "<p>&qelVar(r_FirstIndex); to &qelVar(r_LastIndex); of &qelVar(r_ResultCount);, "
           "page &qelVar(r_Page); of &qelVar(r_LastPage);</p>\n"
           "<a href=\"list-&qelVar(r_PrevPage);.html\">Previous</a>\n"
           "<a href=\"list-&qelVar(r_NextPage);.html\">Next</a>\n"
           "</body></html>\n";
}

// One server and one People database serve the whole suite, so the tests must leave the records
// alone; a test that changed them would alter the results of others, depending on the order they
// run in.
class SearchListing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        site_ = new TestSite();
        site_->WriteFile("setup.html", SetupPage());
        // Thirteen records at five a page fill three pages; the fourth file exists so that a page
        // past the last can be asked for.
        for (int page = 1; page <= 4; ++page)
            site_->WriteFile("list-" + std::to_string(page) + ".html", ListingPage(page));
        // The precision names the field as PRICE while the database calls it Price, so the tests
        // also cover a match that ignores letter case. The count stands outside the tag and is
        // printed even when no record is found.
        site_->WriteFile(
            "person.html",
            "<qelSearchDatabase databaseName=\"People\" keyFieldName=\"Name\" "
            "pathArgumentName=\"name\" resultVariableName=\"p\" "
            "displayPrecision=\"PRICE, 2\">"
            "<h1>&qelDBField(Name);</h1><p>&qelDBField(City);, &qelDBField(Age);, "
            "&qelDBField(Price);, &qelDBField(Active);</p><div>&qelDBField(Note);</div>"
            "</qelSearchDatabase>[&qelVar(p_ResultCount);]");
        site_->WriteFile("town.html",
                         "<qelSearchDatabase databaseName=\"People\" keyFieldName=\"City\" "
                         "postArgumentName=\"town\" orderByField=\"Age\" reverseOrder=\"YES\">"
                         "&qelDBField(Name);,</qelSearchDatabase>");
        // A tag stands between the placeholder and its semicolon, so the placeholder is never
        // properly closed.
        site_->WriteFile("broken.html",
                         "<qelSearchDatabase databaseName=\"People\" orderByField=\"Name\">"
                         "&qelDBField(Name)<br>;</qelSearchDatabase>");
        site_->WriteFile("nameless.html", "<qelSearchDatabase>x</qelSearchDatabase>");
        site_->WriteFile("misspelt.html",
                         "<qelSearchDatabase databaseName=\"Peple\" resultVariableName=\"m\">"
                         "x</qelSearchDatabase>[&qelVar(m_ResultCount);/&qelVar(m_LastPage);]");
        server_ = new Server(*site_);
        ASSERT_TRUE(server_->Running()) << server_->Output();
        // Sent as a form because a page whose tags write is refused on a plain visit.
        const HttpResponse setup = server_->PostForm("/setup.html", {});
        ASSERT_EQ(setup.status, 200);
        // A failed tag leaves its report in a page that still answers 200, so the status check
        // alone would let a half-filled database through.
        ASSERT_EQ(setup.body.find("qel-error"), std::string::npos) << setup.body;
    }

    static void TearDownTestSuite()
    {
        // The server is deleted before the site whose files it serves.
        delete server_;
        server_ = nullptr;
        delete site_;
        site_ = nullptr;
    }

    static std::string Body(const std::string &target)
    {
        const HttpResponse response = server_->Get(target);
        EXPECT_EQ(response.status, 200) << target;
        return response.body;
    }

    // The address of the link labelled label in page.
    static std::string LinkTarget(const std::string &page, const std::string &label)
    {
        // Finds the label first, then searches backwards for the nearest href, because the page
        // has several links. With "Next" on page 1 the result is "/list-2.html"; the 6 is the
        // length of the text href=" and the slash is added because the links are relative.
        const size_t end = page.find("\">" + label + "</a>");
        const size_t start = page.rfind("href=\"", end);
        // A missing label leaves end at npos, and the backward search would then start from the
        // end of the page and find some other link, so both positions are checked.
        if (end == std::string::npos || start == std::string::npos)
            return "";
        return "/" + page.substr(start + 6, end - start - 6);
    }

    static TestSite *site_;
    static Server *server_;
};

// Static members that are only declared in the class need a definition outside it. Both stay null
// until SetUpTestSuite fills them.
TestSite *SearchListing::site_ = nullptr;
Server *SearchListing::server_ = nullptr;

TEST_F(SearchListing, PagesAreFollowedThroughTheNextAndPreviousLinks)
{
    // O'Brien sorts ahead of each Person, so the first page holds him and four others. PrevPage is
    // 0 here, just as NextPage is 0 on the last page.
    const std::string first = R"(<html><body>
<ul>
<li><a href="person.html?name=O'Brien">O'Brien</a> (-7)</li>
<li><a href="person.html?name=Person 01">Person 01</a> (21)</li>
<li><a href="person.html?name=Person 02">Person 02</a> (22)</li>
<li><a href="person.html?name=Person 03">Person 03</a> (23)</li>
<li><a href="person.html?name=Person 04">Person 04</a> (24)</li>
</ul>
<p>1 to 5 of 13, page 1 of 3</p>
<a href="list-0.html">Previous</a>
<a href="list-2.html">Next</a>
</body></html>
)";
    const std::string second = R"(<html><body>
<ul>
<li><a href="person.html?name=Person 05">Person 05</a> (25)</li>
<li><a href="person.html?name=Person 06">Person 06</a> (26)</li>
<li><a href="person.html?name=Person 07">Person 07</a> (27)</li>
<li><a href="person.html?name=Person 08">Person 08</a> (28)</li>
<li><a href="person.html?name=Person 09">Person 09</a> (29)</li>
</ul>
<p>6 to 10 of 13, page 2 of 3</p>
<a href="list-1.html">Previous</a>
<a href="list-3.html">Next</a>
</body></html>
)";
    const std::string third = R"(<html><body>
<ul>
<li><a href="person.html?name=Person 10">Person 10</a> (30)</li>
<li><a href="person.html?name=Person 11">Person 11</a> (31)</li>
<li><a href="person.html?name=Person 12">Person 12</a> (32)</li>
</ul>
<p>11 to 13 of 13, page 3 of 3</p>
<a href="list-2.html">Previous</a>
<a href="list-0.html">Next</a>
</body></html>
)";
    // The links are taken from the expected texts, which these comparisons prove equal to what was
    // served. The walk goes forward to the last page and then back to the first.
    EXPECT_EQ(Body("/list-1.html"), first);
    const std::string next = LinkTarget(first, "Next");
    ASSERT_EQ(next, "/list-2.html");
    EXPECT_EQ(Body(next), second);
    EXPECT_EQ(Body(LinkTarget(second, "Next")), third);
    EXPECT_EQ(LinkTarget(third, "Next"), "/list-0.html"); // the last page links to no page
    EXPECT_EQ(Body(LinkTarget(third, "Previous")), second);
    EXPECT_EQ(Body(LinkTarget(second, "Previous")), first);
}

TEST_F(SearchListing, ListingsServedAtOnceOnManyConnectionsAgree)
{
    // Fetched one at a time beforehand, so that the parallel answers are measured against
    // undisturbed ones.
    const std::string second = Body("/list-2.html");
    const std::string third = Body("/list-3.html");
    // Eight threads add to this counter, so it must be atomic.
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&]() {
            // Each thread keeps its own connection for its 25 requests, 200 in total, and
            // alternates between two pages. An answer that went to the wrong request would
            // therefore have the wrong body and be counted.
            qele2e::HttpConnection connection(server_->Port());
            for (int i = 0; i < 25; ++i) {
                const bool even = i % 2 == 0;
                const HttpResponse r =
                    connection.Request("GET", even ? "/list-2.html" : "/list-3.html");
                if (r.status != 200 || r.body != (even ? second : third))
                    ++wrong;
            }
        });
    // The threads use local variables by reference, so they must end before the count is read and
    // before the function returns.
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SearchListing, APagePastTheLastWritesNoRecord)
{
    const std::string page = Body("/list-4.html");
    // The first index follows from the page number, (4 - 1) * 5 + 1 = 16, and the last is one
    // less, which is how an empty page reads. The total and the number of pages stay true.
    EXPECT_NE(page.find("<ul>\n</ul>\n<p>16 to 15 of 13, page 4 of 3</p>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<a href=\"list-3.html\">Previous</a>\n<a href=\"list-0.html\">Next</a>"),
              std::string::npos)
        << page;
}

TEST_F(SearchListing, CriteriaComeFromTheQueryStringAndTheForm)
{
    // The stored -0.5 is shown with the two decimals asked for. The placeholder inside the note
    // stays plain text: a field's value is written out and not searched for placeholders again.
    EXPECT_EQ(Body("/person.html?name=" + qele2e::UrlEncode("O'Brien")),
              "<h1>O'Brien</h1><p>Cork, -7, -0.50, False</p>"
              "<div><b>bold</b> &qelDBField(City);</div>[1]");
    // The plus sign in a query stands for a space, and 6.125 is rounded to 6.13.
    EXPECT_EQ(Body("/person.html?name=Person+06"),
              "<h1>Person 06</h1><p>Bergen, 26, 6.13, True</p><div></div>[1]");
    EXPECT_EQ(Body("/person.html?name=nobody"), "[0]");
    // A criterion whose argument is absent finds nothing; it is not dropped, which would list each
    // person.
    EXPECT_EQ(Body("/person.html"), "[0]");
    // The quotes remain part of the name searched for. Pasted into the SQL as they are, they would
    // turn the condition into one that matches other names.
    EXPECT_EQ(Body("/person.html?name=" + qele2e::UrlEncode("' OR Name <> '")), "[0]");

    // The lower-case "oslo" finds the records stored as Oslo. These are the odd numbers, listed by
    // falling age from 31 to 21.
    const HttpResponse oslo = server_->PostForm("/town.html", {{"town", "oslo"}});
    EXPECT_EQ(oslo.status, 200);
    EXPECT_EQ(oslo.body, "Person 11,Person 09,Person 07,Person 05,Person 03,Person 01,");
    // The same field sent as multipart data must be read like one from a plain form.
    const HttpResponse cork = server_->PostMultipart("/town.html", {{"town", "Cork"}});
    EXPECT_EQ(cork.body, "O'Brien,");
}

TEST_F(SearchListing, ABadBodyOrAMissingNameIsReportedInPlaceOfTheTag)
{
    // Compared as a whole body: the report takes the place of the tag, and no record is written
    // before the faulty placeholder is noticed. The hint shows its own placeholder with an escaped
    // &, so it is displayed and not processed.
    EXPECT_EQ(Body("/broken.html"),
              "<div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">"
              "An Qel database field placeholder was found but was missing its closing "
              "semicolon.</div><div class=\"qel-error-hint\">Make sure that all database field "
              "placeholders are formatted using the &amp;qelDBField(FieldName); syntax.</div>"
              "</div>");
    const std::string nameless = Body("/nameless.html");
    EXPECT_NE(nameless.find("An &lt;qelSearchDatabase&gt; tag was found but it is missing its "
                            "&quot;databaseName&quot; parameter."),
              std::string::npos)
        << nameless;
}

TEST_F(SearchListing, AMisspeltDatabaseFindsNothingAndLeavesNothingBehind)
{
    // An unknown database counts as an empty result with zero pages, not as an error.
    EXPECT_EQ(Body("/misspelt.html"), "[0/0]");
    site_->WriteFile("names.html", "<qelModifyDatabase mode=\"listDatabases\">");
    // SQLite can create a database file merely by opening it, so the list is checked too: the
    // misspelt name must not appear. As the site is shared, a test that added another database
    // would break this comparison.
    EXPECT_EQ(Body("/names.html"), "People");
}

} // namespace
