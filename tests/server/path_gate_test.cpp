// Which files the module, a request and a command may reach: the one path
// gate, as a table of allowed and refused paths, then each of its parts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "server/common/path_gate.h"
#include "tests/support/temp_folder.h"

namespace qelhost {
namespace {

namespace fs = std::filesystem;

class PathGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = temp_.Path();
        site_ = root_ / "site";
        // The transfer folder lies below the state folder .qel, so the tests can show that a
        // command may write in the one but not in the other.
        transfers_ = site_ / ".qel" / "transfers";
        fs::create_directories(transfers_ / "sub");
        fs::create_directories(root_ / "outside");
        // This link leaves the transfer folder: "escape/x.csv" holds no ".." and looks harmless as
        // text, so it can be refused only by resolving the link.
        fs::create_directory_symlink(root_ / "outside", transfers_ / "escape");
        // This link stays inside the folder, so "inner/b.csv" is allowed and resolves to
        // sub/b.csv.
        fs::create_directory_symlink(transfers_ / "sub", transfers_ / "inner");
        std::ofstream(site_ / "page.html") << "x";
        fs::create_directories(site_ / "docs");
        // "/state/preferences" has no component starting with a dot; only following the link shows
        // that it ends in .qel.
        fs::create_directory_symlink(site_ / ".qel", site_ / "state");
        fs::create_directory_symlink(root_ / "outside", site_ / "away");
        fs::create_directories(site_ / "admin");
        std::ofstream(site_ / "admin" / "editor.html") << "x";
        // A second way to the protected folder: "/shortcut/editor.html" does not start with
        // /admin/ but must still ask for the password.
        fs::create_directory_symlink(site_ / "admin", site_ / "shortcut");
        // A transfer folder of some other site. Its path has the same shape, but it is not the
        // folder handed to the gate, so a command may not write there.
        fs::create_directories(root_ / "other" / ".qel" / "transfers");
    }
    // A path of the table with its placeholders filled: {site}, {transfers}
    // (resolved), {root}.
    std::string Fill(std::string text) const
    {
        // The values are canonical so that they agree with the canonical transfer folder given to
        // StateFolderHolding, even when the temporary folder itself is reached through a link.
        const std::pair<const char *, std::string> names[] = {
            {"{site}", fs::canonical(site_).string()},
            {"{transfers}", fs::canonical(transfers_).string()},
            {"{root}", fs::canonical(root_).string()}};
        // Each search starts again at the front of the text, so the inner loop ends only because
        // no value contains its own placeholder. "{site}/.qel" becomes the resolved site folder
        // followed by "/.qel". A text without placeholders comes back unchanged.
        for (const auto &[name, value] : names)
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, std::string_view(name).size(), value);
        return text;
    }
    qeltest::TempFolder temp_{"qelhost-paths"};
    fs::path root_, site_, transfers_;
};

// Every kind of path the host decides on, through the one gate: a URL path
// of the site (served or not, protected or not), a name the module resolves
// for a transfer, an absolute path handed to an export or import, and a
// file an admin command would write (never in a state folder, unless the
// transfer folder below it holds it).
TEST_F(PathGate, AllowsAndRefusesEveryKindOfPath)
{
    enum class Kind {
        Url,          // GateUrlPath with protected prefix /admin/
        TransferName, // ResolveTransferPath
        TransferPath, // GateTransferPath, absolute paths allowed
        CommandFile,  // StateFolderHolding, with the site's transfer folder
    };
    struct Case {
        Kind kind;
        const char *path;
        bool allowed;
        // Compared only in Url rows that are allowed; elsewhere the value has no effect.
        bool isProtected; // Url: needs the password
        const char *why;  // the transfer gate's reason, or the refusing state folder
    };
    const Case cases[] = {
        {Kind::Url, "/page.html", true, false, ""},
        {Kind::Url, "//docs///missing.html", true, false, ""},
        {Kind::Url, "/", true, false, ""},
        {Kind::Url, "/admin/editor.html", true, true, ""},
        {Kind::Url, "//admin", true, true, ""},
        {Kind::Url, "/shortcut/editor.html", true, true, ""}, // protected where it lies
        {Kind::Url, "/shortcut/", true, true, ""},
        {Kind::Url, "/administrator.html", true, false, ""},
        {Kind::Url, "/qel-admin/preferences", true, true, ""}, // the host's own page
        {Kind::Url, "//qel-admin//x.css", true, true, ""},
        {Kind::Url, "/.qel/preferences", false, false, ""},
        {Kind::Url, "/docs/.hidden", false, false, ""},
        {Kind::Url, "/../site/page.html", false, false, ""},
        {Kind::Url, "/docs\\page.html", false, false, ""},
        {Kind::Url, "/state/preferences", false, false, ""}, // a link into .qel
        {Kind::Url, "/away/secret.txt", false, false, ""},   // a link out of the site
        {Kind::Url, "page.html", false, false, ""},
        {Kind::TransferName, "export.csv", true, false, ""},
        {Kind::TransferName, "inner/b.csv", true, false, ""},
        {Kind::TransferName, "", false, false, "empty file name"},
        {Kind::TransferName, "/etc/passwd", false, false, "absolute path"},
        {Kind::TransferName, "../x.csv", false, false, "\"..\" component"},
        {Kind::TransferName, "c:data.csv", false, false, "drive letter"},
        {Kind::TransferName, "sub\\x.csv", false, false, "file name holds a backslash"},
        {Kind::TransferName, "sub/", false, false, "names a folder"},
        {Kind::TransferName, "escape/x.csv", false, false, "outside the transfer folder"},
        {Kind::TransferName, ".", false, false, "outside the transfer folder"},
        {Kind::TransferPath, "{transfers}/sub/a.csv", true, false, ""},
        {Kind::TransferPath, "{transfers}/inner/b.csv", true, false, ""},
        {Kind::TransferPath, "{transfers}", false, false, "outside the transfer folder"},
        {Kind::TransferPath, "{root}/outside/x.csv", false, false, "outside the transfer folder"},
        {Kind::TransferPath, "{transfers}/escape/x.csv", false, false,
         "outside the transfer folder"},
        {Kind::CommandFile, "{root}/outside/x.csv", true, false, ""},
        {Kind::CommandFile, "{transfers}/x.csv", true, false, ""},
        {Kind::CommandFile, "{transfers}/deep/.qel/x.csv", false, false, "{transfers}/deep/.qel"},
        {Kind::CommandFile, "{site}/.qel/databases.sqlite", false, false, "{site}/.qel"},
        {Kind::CommandFile, "{root}/other/.qel/transfers/x.csv", false, false, "{root}/other/.qel"},
    };
    // The prefix is matched by whole components: "//admin" is protected although it lacks the
    // final slash, and "/administrator.html" is not, although it starts with the same letters.
    const std::vector<std::string> prefixes = {"/admin/"};
    for (const Case &c : cases) {
        const std::string path = Fill(c.path);
        bool allowed = false;
        // Url rows never set this, so their expected reason has to be "".
        std::string why;
        switch (c.kind) {
        case Kind::Url: {
            const UrlPathVerdict verdict = GateUrlPath(site_, path, prefixes);
            // A URL passes in one of two ways: it maps to a place in the site, or it names a page
            // of the host itself. Neither needs an existing file: "//docs///missing.html" is
            // allowed, and so is "/qel-admin/preferences", which the fixture does not create.
            allowed = verdict.mapped || verdict.hostPage;
            if (allowed) {
                EXPECT_EQ(verdict.isProtected, c.isProtected) << path;
            }
            // Checked for refused paths too: the verdict and UnderHostPages must agree on every
            // URL of the table, including "//qel-admin//x.css" with its doubled slashes.
            EXPECT_EQ(verdict.hostPage, UnderHostPages(path)) << path;
            break;
        }
        case Kind::TransferName: {
            std::string resolved;
            allowed = ResolveTransferPath(transfers_, path, &resolved, &why);
            break;
        }
        case Kind::TransferPath: {
            fs::path resolved;
            allowed =
                GateTransferPath(transfers_, path, AbsoluteNames::InsideFolder, &resolved, &why);
            break;
        }
        case Kind::CommandFile:
            // Here the result is the state folder that forbids the write, and an empty path means
            // allowed. For {transfers}/x.csv it is empty, although .qel lies above the file,
            // because the transfer folder is exempt. For {transfers}/deep/.qel/x.csv it is the
            // inner .qel, which lies below the transfer folder and so is not covered by that
            // exemption.
            why = StateFolderHolding(path, fs::canonical(transfers_)).string();
            allowed = why.empty();
            break;
        }
        EXPECT_EQ(allowed, c.allowed) << path;
        // The expected reason is filled as well, because the CommandFile rows name a folder by its
        // placeholder.
        EXPECT_EQ(why, Fill(c.why)) << path;
    }
}

// The one test of "inside", on paths as given.
TEST(LiesInside, ComparesWholeComponents)
{
    struct Case {
        const char *path;
        const char *folder;
        bool included; // FolderItself::Included
        bool excluded; // FolderItself::Excluded
    };
    // "/srv/site/." is the folder itself, so it counts only with Included. "/srv/sites/a" shares
    // the leading characters but not the component "site". "/srv/site/../x" is read as /srv/x and
    // lies outside. An empty folder holds nothing, and a slash at the end of the folder changes
    // nothing.
    const Case cases[] = {
        {"/srv/site/a.csv", "/srv/site", true, true},  {"/srv/site/a/b", "/srv/site/", true, true},
        {"/srv/site", "/srv/site", true, false},       {"/srv/site/.", "/srv/site", true, false},
        {"/srv/sites/a", "/srv/site", false, false},   {"/srv", "/srv/site", false, false},
        {"/srv/site/../x", "/srv/site", false, false}, {"/srv/site/a", "", false, false},
        {"relative/a", "relative", true, true},
    };
    for (const Case &c : cases) {
        // Each pair is asked both ways, since the two answers may differ only when the path is the
        // folder itself.
        EXPECT_EQ(LiesInside(c.path, c.folder, FolderItself::Included), c.included)
            << c.path << " in " << c.folder;
        EXPECT_EQ(LiesInside(c.path, c.folder, FolderItself::Excluded), c.excluded)
            << c.path << " in " << c.folder;
    }
}

TEST_F(PathGate, TransferNamesResolveInsideTheFolder)
{
    // The right side is relative to the canonical transfer folder. "./a.csv" loses its dot,
    // "inner/b.csv" shows the target of the link, and "new/folder/c.csv" is accepted although
    // neither folder exists yet. The lone byte E9 is not valid UTF-8 and must come through
    // unchanged.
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

TEST_F(PathGate, TransferNamesThatLeaveAreRefused)
{
    // These are std::string and not const char * because of the row with a NUL byte. Its length of
    // 14 covers the 5 characters of "a.csv", the NUL and the 8 characters after it; as a C string
    // it would end at "a.csv", a name that is accepted.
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
        // The preset value shows that a refusal leaves the output alone, so a caller's earlier
        // value is not replaced by a refused path.
        std::string resolved = "untouched", error;
        EXPECT_FALSE(ResolveTransferPath(transfers_, name, &resolved, &error)) << name;
        EXPECT_EQ(resolved, "untouched");
        EXPECT_FALSE(error.empty()) << name;
    }
}

// The export and import services take the absolute path the module got
// from resolving a name; the same gate holds them to the folder, and the
// rules of a name hold for such a path too.
TEST_F(PathGate, AbsolutePathsPassTheGateOnlyInsideTheFolderAndOnlyForTransfers)
{
    // Resolved results are compared with paths built from this one, so it has to be canonical too.
    const fs::path folder = fs::canonical(transfers_);
    const std::string inside = (folder / "sub" / "a.csv").string();
    fs::path resolved;
    std::string why;
    ASSERT_TRUE(GateTransferPath(transfers_, inside, AbsoluteNames::InsideFolder, &resolved, &why))
        << why;
    EXPECT_EQ(resolved, folder / "sub" / "a.csv");
    // Links are followed for absolute paths just as for names: inner/b.csv comes back as
    // sub/b.csv.
    ASSERT_TRUE(GateTransferPath(transfers_, (folder / "inner" / "b.csv").string(),
                                 AbsoluteNames::InsideFolder, &resolved, &why))
        << why;
    EXPECT_EQ(resolved, folder / "sub" / "b.csv");
    // The same path that passed above is now refused, so the AbsoluteNames argument alone decides
    // whether an absolute path may be used.
    EXPECT_FALSE(GateTransferPath(transfers_, inside, AbsoluteNames::Refused, &resolved, &why));
    EXPECT_EQ(why, "absolute path");

    // The first row is the folder itself, which is not a file inside it. The "escape" row begins
    // with the folder's own path and leaves it only through the link. The rows ending in "/" and
    // holding a backslash repeat the rules for names on absolute paths.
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
        // As with names, a refused path must not reach the output.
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
    // What is erased is the folder with the slash behind it, so a bare "/srv/site" at the end of a
    // text stays and "/srv/sites/y" is not touched. In "/srv/site//srv/site/x" the first erasure
    // leaves "/srv/site/x" and the second leaves "x". A final slash on the given folder makes no
    // difference.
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
        // The return value must say whether the text changed. Wrapping c.text in std::string makes
        // this a comparison of contents; two const char * would compare addresses.
        EXPECT_EQ(qelhost::ErasePathsOfFolder(&text, c.folder), std::string(c.text) != c.shown)
            << c.folder << " " << c.text;
        EXPECT_EQ(text, c.shown) << c.folder << " " << c.text;
    }
}

TEST_F(PathGate, UrlPathsMapIntoTheSiteButNeverIntoDotFolders)
{
    fs::path file;
    ASSERT_TRUE(MapUrlPath(site_, "/page.html", &file));
    // The result is the site folder as given joined with the path, not a canonical path, so it is
    // compared with site_ directly.
    EXPECT_EQ(file, site_ / "page.html");
    ASSERT_TRUE(MapUrlPath(site_, "//docs///missing.html", &file));
    // Runs of slashes count as one, and a file that does not exist still maps.
    EXPECT_EQ(file, site_ / "docs" / "missing.html");
    ASSERT_TRUE(MapUrlPath(site_, "/", &file));

    // "/../site/page.html" is refused although it would lead back to an existing page. "/state" is
    // refused even with nothing behind it, because the link itself points at .qel. The empty path
    // and "page.html" lack the leading slash.
    for (const char *path :
         {"/.qel/preferences", "/docs/.hidden", "/.git/config", "/../site/page.html",
          "/docs/../../x", "page.html", "", "/docs\\page.html", "/state/preferences",
          "/away/secret.txt", "/state"}) {
        EXPECT_FALSE(MapUrlPath(site_, path, &file)) << path;
    }
}

} // namespace
} // namespace qelhost
