// qelhost check: every planted fault of the corpus (tests/check/site, one
// page per finding, each with the whole expected report) is found, a clean
// page passes, and the example site as shipped passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/page_helpers.h"

namespace {

using qele2e::ReadWhole;
namespace fs = std::filesystem;

const fs::path kSource = fs::path(__FILE__).parent_path().parent_path().parent_path();

TEST(Check, FindsEveryPlantedFaultOfTheCorpus)
{
    const fs::path site = kSource / "tests" / "check" / "site";
    std::vector<fs::path> pages;
    for (const auto &entry : fs::recursive_directory_iterator(site))
        if (entry.path().extension() == ".html" &&
            entry.path().string().find("/.qel/") == std::string::npos)
            pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    ASSERT_GE(pages.size(), 12u);
    std::string everything; // the whole site's report: the pages' reports in order
    for (const fs::path &page : pages) {
        const std::string name = page.lexically_relative(site).generic_string();
        const std::string expected = ReadWhole(fs::path(page).replace_extension(".expected"));
        everything += expected;
        qele2e::CommandResult result = qele2e::RunQelhost({"check", site.string(), name});
        EXPECT_EQ(result.out, expected) << name;
        EXPECT_EQ(result.exitCode, expected.empty() ? 0 : 1) << name << result.err;
    }
    // Nothing was written into the corpus: no database file appeared.
    EXPECT_FALSE(fs::exists(site / ".qel" / "databases.sqlite"));

    // The whole site at once: every finding, page by page.
    qele2e::CommandResult all = qele2e::RunQelhost({"check", site.string()});
    EXPECT_EQ(all.out, everything);
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_EQ(all.err, "qelhost: 26 findings in 25 pages\n");
}

TEST(Check, TheExampleSitePasses)
{
    qele2e::TestSite site;
    fs::copy(kSource / "examples" / "site", site.Root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    qele2e::CommandResult result = qele2e::RunQelhost({"check", site.Root().string()});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The guide's recipe pages pass the check and do what the guide says:
// the listing from the first visit on, add, list, edit by key.
TEST(Check, TheRecipePagesPassAndWork)
{
    qele2e::TestSite site;
    fs::copy(kSource / "examples" / "recipes", site.Root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    qele2e::CommandResult checked = qele2e::RunQelhost({"check", site.Root().string()});
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.exitCode, 0) << checked.err;

    auto render = [&](const std::string &page, const std::vector<std::string> &options = {}) {
        std::vector<std::string> arguments = {"render", (site.Root() / page).string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return qele2e::RunQelhost(arguments).out;
    };
    // The first visitor of the listing sees an empty address book, not a
    // failed search: the seed made the database at the first start.
    std::string first = render("index.html");
    EXPECT_NE(first.find("<p class=\"none\">No contacts yet.</p>"), std::string::npos) << first;
    EXPECT_EQ(first.find("qel-error"), std::string::npos) << first;
    std::string setup = render("admin/setup.html");
    EXPECT_NE(setup.find("<p>3 fields.</p>"), std::string::npos) << setup;
    EXPECT_EQ(setup.find("qel-error"), std::string::npos) << setup;
    EXPECT_NE(render("admin/added.html",
                     {"--post", "name=Ana", "--post", "city=Lyon", "--post", "email=a@b.example"})
                  .find("<p id=\"added\">Added: 1.</p>"),
              std::string::npos);
    std::string list = render("index.html");
    EXPECT_NE(list.find("<li>Ana (Lyon) <a href=\"/admin/edit.html?id=1\">edit</a></li>"),
              std::string::npos)
        << list;
    EXPECT_NE(
        render("admin/edit.html", {"--get", "id=1"}).find("<input name=\"name\" value=\"Ana\""),
        std::string::npos);
    EXPECT_NE(render("admin/saved.html",
                     {"--post", "id=1", "--post", "name=Ana Ruiz", "--post", "city=Lyon"})
                  .find("<p id=\"saved\">Records changed: 1.</p>"),
              std::string::npos);
    EXPECT_NE(render("city.html", {"--get", "city=Lyon"}).find("<li>Ana Ruiz (Lyon)"),
              std::string::npos);
    EXPECT_NE(render("city.html", {"--get", "city=Paris"}).find("<ul class=\"results\"></ul>"),
              std::string::npos);
    EXPECT_NE(render("index.html").find("<li>Ana Ruiz (Lyon)"), std::string::npos);
}

TEST(Check, RefusesAPageOutsideTheSite)
{
    qele2e::CommandResult result = qele2e::RunQelhost(
        {"check", (kSource / "tests" / "check" / "site").string(), "../README.md"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("is not a page of the site"), std::string::npos) << result.err;
}

} // namespace
