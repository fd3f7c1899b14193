// Which files the module and a request may reach.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "server/common/path_gate.h"
#include "tests/support/temp_folder.h"

namespace qelhost {
namespace {

namespace fs = std::filesystem;

class PathRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = temp_.Path();
        site_ = root_ / "site";
        transfers_ = site_ / ".qel" / "transfers";
        fs::create_directories(transfers_ / "sub");
        fs::create_directories(root_ / "outside");
        fs::create_directory_symlink(root_ / "outside", transfers_ / "escape");
        fs::create_directory_symlink(transfers_ / "sub", transfers_ / "inner");
        std::ofstream(site_ / "page.html") << "x";
        fs::create_directories(site_ / "docs");
        fs::create_directory_symlink(site_ / ".qel", site_ / "state");
        fs::create_directory_symlink(root_ / "outside", site_ / "away");
    }
    qeltest::TempFolder temp_{"qelhost-paths"};
    fs::path root_, site_, transfers_;
};

TEST_F(PathRules, TransferNamesResolveInsideTheFolder)
{
    const std::pair<const char *, const char *> accepted[] = {
        {"export.csv", "export.csv"},
        {"sub/data.csv", "sub/data.csv"},
        {"./a.csv", "a.csv"},
        {"inner/b.csv", "sub/b.csv"},
        {"new/folder/c.csv", "new/folder/c.csv"},
        {"na me\xE9.csv", "na me\xE9.csv"},
    };
    for (const auto &[name, relative] : accepted) {
        std::string resolved, error;
        ASSERT_TRUE(ResolveTransferPath(transfers_, name, &resolved, &error))
            << name << ": " << error;
        EXPECT_EQ(resolved, (fs::canonical(transfers_) / relative).string()) << name;
    }
}

TEST_F(PathRules, TransferNamesThatLeaveAreRefused)
{
    const std::string refused[] = {
        "",
        "/etc/passwd",
        "../databases.sqlite",
        "sub/../../x.csv",
        "..",
        "C:\\data.csv",
        "c:data.csv",
        "sub\\x.csv",
        std::string("a.csv\0/../../x", 14),
        "escape/stolen.csv",
        "sub/",
    };
    for (const std::string &name : refused) {
        std::string resolved = "untouched", error;
        EXPECT_FALSE(ResolveTransferPath(transfers_, name, &resolved, &error)) << name;
        EXPECT_EQ(resolved, "untouched");
        EXPECT_FALSE(error.empty()) << name;
    }
}

// The export and import services take the absolute path the module got
// from resolving a name; the same gate holds them to the folder, and the
// rules of a name hold for such a path too.
TEST_F(PathRules, AbsolutePathsPassTheGateOnlyInsideTheFolderAndOnlyForTransfers)
{
    const fs::path folder = fs::canonical(transfers_);
    const std::string inside = (folder / "sub" / "a.csv").string();
    fs::path resolved;
    std::string why;
    ASSERT_TRUE(GateTransferPath(transfers_, inside, AbsoluteNames::InsideFolder, &resolved, &why))
        << why;
    EXPECT_EQ(resolved, folder / "sub" / "a.csv");
    ASSERT_TRUE(GateTransferPath(transfers_, (folder / "inner" / "b.csv").string(),
                                 AbsoluteNames::InsideFolder, &resolved, &why))
        << why;
    EXPECT_EQ(resolved, folder / "sub" / "b.csv");
    EXPECT_FALSE(GateTransferPath(transfers_, inside, AbsoluteNames::Refused, &resolved, &why));
    EXPECT_EQ(why, "absolute path");

    const std::string refused[] = {
        folder.string(),
        (folder / "..").string() + "/x.csv",
        (root_ / "outside" / "x.csv").string(),
        (folder / "escape" / "x.csv").string(),
        (folder / "sub").string() + "/",
        (folder / "sub").string() + "\\x.csv",
        "/etc/passwd",
    };
    for (const std::string &path : refused) {
        fs::path untouched = "untouched";
        EXPECT_FALSE(
            GateTransferPath(transfers_, path, AbsoluteNames::InsideFolder, &untouched, &why))
            << path;
        EXPECT_EQ(untouched, "untouched") << path;
    }
    // A folder that does not exist lets nothing through.
    EXPECT_FALSE(
        GateTransferPath(root_ / "missing", "a.csv", AbsoluteNames::InsideFolder, &resolved, &why));
}

TEST(PathsOfAFolder, AreLeftOutOfTextsShownToVisitors)
{
    struct Case {
        const char *folder;
        const char *text;
        const char *shown;
    };
    const Case cases[] = {
        {"/srv/site/.qel/transfers", "cannot open /srv/site/.qel/transfers/a.csv",
         "cannot open a.csv"},
        {"/srv/site/.qel/transfers/", "/srv/site/.qel/transfers/a and /srv/site/.qel/transfers/b",
         "a and b"},
        {"/srv/site", "/srv/site/x, /srv/sites/y, /srv/site", "x, /srv/sites/y, /srv/site"},
        {"/srv/site", "/srv/site//srv/site/x", "x"}, // what an erasure joins is erased too
        {"/", "/a/b", "/a/b"},                       // the root is no folder to leave out
        {"", "/a/b", "/a/b"},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        EXPECT_EQ(qelhost::ErasePathsOfFolder(&text, c.folder), std::string(c.text) != c.shown)
            << c.folder << " " << c.text;
        EXPECT_EQ(text, c.shown) << c.folder << " " << c.text;
    }
}

TEST_F(PathRules, UrlPathsMapIntoTheSiteButNeverIntoDotFolders)
{
    fs::path file;
    ASSERT_TRUE(MapUrlPath(site_, "/page.html", &file));
    EXPECT_EQ(file, site_ / "page.html");
    ASSERT_TRUE(MapUrlPath(site_, "//docs///missing.html", &file));
    EXPECT_EQ(file, site_ / "docs" / "missing.html");
    ASSERT_TRUE(MapUrlPath(site_, "/", &file));

    for (const char *path :
         {"/.qel/preferences", "/docs/.hidden", "/.git/config", "/../site/page.html",
          "/docs/../../x", "page.html", "", "/docs\\page.html", "/state/preferences",
          "/away/secret.txt", "/state"}) {
        EXPECT_FALSE(MapUrlPath(site_, path, &file)) << path;
    }
}

} // namespace
} // namespace qelhost
