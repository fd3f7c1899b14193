// Two sites open in one process share nothing: each has its own ODBC
// options, pool of idle connections, catalog cache, metrics, logins and
// kept pages. The
// sites serve the same data source (the SQLite ODBC driver's file of
// tests/odbc/odbc_test_support.h) with different settings, so anything one
// of them kept for the process would show on the other.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/odbc/odbc_catalog_cache.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/pages/page_cache.h"
#include "server/pages/page_processor.h"
#include "server/site/admin_auth.h"
#include "tests/odbc/odbc_test_support.h"
#include "tests/server/temporary_site.h"

namespace qelhost {
namespace {

using std::chrono::milliseconds;

// The sites' settings: one data source, every ODBC setting different.
constexpr const char *kSettingsA = "default_data_source = qel_sqlite\n"
                                   "default_data_source_user = qel\n"
                                   "odbc_pool_size = 1\n"
                                   "odbc_catalog_cache_ms = 60000\n"
                                   "odbc_query_timeout_ms = 7000\n"
                                   "odbc_encoding = qel_sqlite:latin-1\n";
constexpr const char *kSettingsB = "default_data_source = qel_sqlite\n"
                                   "default_data_source_user = qel\n"
                                   "odbc_pool_size = 3\n"
                                   "odbc_catalog_cache_ms = 0\n"
                                   "odbc_query_timeout_ms = 9000\n"
                                   "odbc_encoding = qel_sqlite:utf-8\n";

// "admin:s3cret pass" and "admin:nope" in Basic form: site A's password is
// "s3cret pass", site B's "nope".
constexpr const char *kPasswordOfA = "Basic YWRtaW46czNjcmV0IHBhc3M=";
constexpr const char *kPasswordOfB = "Basic YWRtaW46bm9wZQ==";

class TwoSites : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The ODBC files first (before any ODBC call), then the table both
        // sites' pages open.
        qeltest::OdbcConfiguration::Get();
        DataSourceLogin login{"qel_sqlite", "qel", ""};
        std::string error;
        auto raw = ConnectDataSource(login, OdbcOptions(), &error);
        ASSERT_TRUE(raw) << error;
        ASSERT_TRUE(raw->Exec("CREATE TABLE IF NOT EXISTS people (id INTEGER PRIMARY KEY, name "
                              "TEXT)",
                              &error))
            << error;
    }

    // A page of one tag that opens the table on the site's data source.
    static std::string OpenPeople(Site &site)
    {
        PageContext context;
        context.pagePath = "/people.html";
        return ProcessPage(site, "<testEcho dbopen=people>", context);
    }

    // The lines of the site's metrics that count its ODBC calls.
    static std::string OdbcCallLines(Site &site)
    {
        std::string text = site.Counters().Text(), lines;
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (line.find("backend=\"odbc\"") != std::string::npos)
                lines += line + "\n";
        }
        return lines;
    }

    TemporarySite a{kSettingsA}, b{kSettingsB};
};

TEST_F(TwoSites, EachHasTheOdbcOptionsOfItsOwnSettings)
{
    ASSERT_NE(a.site().DataSources(), b.site().DataSources());
    struct Case {
        Site *site;
        size_t poolSize;
        milliseconds catalogAge, queryTimeout;
        bool utf8;
    } cases[] = {{&a.site(), 1, milliseconds(60000), milliseconds(7000), false},
                 {&b.site(), 3, milliseconds(0), milliseconds(9000), true}};
    for (const Case &c : cases) {
        const OdbcOptions &options = c.site->DataSources()->Options();
        EXPECT_EQ(options.poolSize, c.poolSize);
        EXPECT_EQ(options.catalogCacheTime, c.catalogAge);
        EXPECT_EQ(options.queryTimeout, c.queryTimeout);
        EXPECT_EQ(options.utf8BySource, (std::map<std::string, bool>{{"qel_sqlite", c.utf8}}));
    }
}

// A page of site A leaves its connection in A's pool, its table list in
// A's catalog cache and its calls in A's metrics; site B sees none of it,
// and its own page uses its own pool, with its own character set.
TEST_F(TwoSites, APageKeepsItsConnectionCatalogAndCountsInItsOwnSite)
{
    OdbcDataSources &odbcA = *a.site().DataSources(), &odbcB = *b.site().DataSources();
    const std::string key = CatalogSourceKey("qel_sqlite", "qel");
    std::vector<CatalogTableName> tables;

    EXPECT_EQ(OpenPeople(a.site()), "open");
    EXPECT_EQ(odbcA.Pool().Count(), 1u);
    EXPECT_EQ(odbcB.Pool().Count(), 0u);
    ASSERT_TRUE(odbcA.Catalog().Tables(key, std::chrono::hours(1), &tables));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, "people");
    EXPECT_FALSE(odbcB.Catalog().Tables(key, std::chrono::hours(1), &tables));
    const std::string countedA = OdbcCallLines(a.site());
    EXPECT_NE(countedA, "");
    EXPECT_EQ(OdbcCallLines(b.site()), "");

    EXPECT_EQ(OpenPeople(b.site()), "open");
    EXPECT_EQ(odbcA.Pool().Count(), 1u);
    EXPECT_EQ(odbcB.Pool().Count(), 1u);
    EXPECT_EQ(OdbcCallLines(a.site()), countedA);
    EXPECT_EQ(OdbcCallLines(b.site()), countedA); // the same calls, counted once, in B

    // Each pooled connection has its site's character set.
    for (auto [site, utf8] : {std::pair{&a.site(), false}, std::pair{&b.site(), true}}) {
        OdbcPool &pool = site->DataSources()->Pool();
        std::unique_ptr<OdbcConnection> connection = pool.Take(site->DefaultConnection());
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->Utf8(), utf8);
        pool.Return(site->DefaultConnection(), std::move(connection));
    }
}

// Three tag calls at once on each site: A keeps one idle connection (its
// pool size), B all three.
TEST_F(TwoSites, EachPoolKeepsAsManyConnectionsAsItsSiteSays)
{
    for (auto [site, kept] : {std::pair{&a.site(), 1u}, std::pair{&b.site(), 3u}}) {
        std::vector<std::unique_ptr<DatabaseBackend>> calls;
        for (int i = 0; i < 3; ++i) {
            std::string error;
            calls.push_back(site->DataSources()->Connect(site->DefaultConnection(), &error));
            ASSERT_TRUE(calls.back()) << error;
        }
        calls.clear();
        EXPECT_EQ(site->DataSources()->Pool().Count(), kept);
    }
    EXPECT_EQ(a.site().DataSources()->Pool().Count(), 1u);
}

// A page read for one site is kept in that site's store only.
TEST_F(TwoSites, APageIsKeptForTheSiteThatReadIt)
{
    const std::filesystem::path file = a.root() / "page.html";
    std::ofstream(file) << "<p>one page</p>";
    FileStamp stamp;
    ASSERT_TRUE(StampOf(file, &stamp));
    std::shared_ptr<const ScannedPage> page = ReadSitePage(a.site(), file, stamp);
    ASSERT_TRUE(page);
    EXPECT_EQ(a.site().KeptPages().Find(file, stamp), page);
    EXPECT_EQ(b.site().KeptPages().Find(file, stamp), nullptr);
}

// Each site checks the administrator against its own password, and failed
// logins pause an address only on the site that saw them.
TEST_F(TwoSites, EachChecksLoginsAgainstItsOwnPasswordAndFailures)
{
    std::string error;
    ASSERT_TRUE(StorePasswordHash(a.site().Settings().PasswordFile(), "s3cret pass", &error));
    ASSERT_TRUE(StorePasswordHash(b.site().Settings().PasswordFile(), "nope", &error));
    auto check = [](Site &site, const char *header, const char *address) {
        return site.Logins().Check(site.Password().Hash(), "admin", header, address);
    };
    // A's password is guessed from one address until A pauses it (its right
    // password refused without a check); B, asked at once, still checks it.
    for (int i = 0; i < LoginGuard::kFreeFailures; ++i)
        EXPECT_EQ(check(a.site(), kPasswordOfB, "10.0.0.2"), AdminCheck::Wrong);
    EXPECT_EQ(check(a.site(), kPasswordOfA, "10.0.0.2"), AdminCheck::Wrong);
    EXPECT_EQ(check(b.site(), kPasswordOfB, "10.0.0.2"), AdminCheck::Allowed);

    EXPECT_EQ(check(a.site(), kPasswordOfA, "10.0.0.1"), AdminCheck::Allowed);
    EXPECT_EQ(check(b.site(), kPasswordOfA, "10.0.0.1"), AdminCheck::Wrong);
    EXPECT_EQ(check(b.site(), kPasswordOfB, "10.0.0.1"), AdminCheck::Allowed);
}

} // namespace
} // namespace qelhost
