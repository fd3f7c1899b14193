// Protection by identity: which standing a file with several names has,
// found by device and inode among the state files and the protected files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "server/site/file_identity.h"
#include "server/site/settings.h"

namespace qelhost {
namespace {

namespace fs = std::filesystem;

class FileIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qelhost-identity-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        settings_.siteRoot = root_ / "site";
        settings_.stateFolder = settings_.siteRoot / ".qel";
        settings_.transferFolder = root_ / "exports"; // outside the state folder
        // "/adm" covers every name that begins so; "/private/" one folder.
        settings_.protectedPaths = {"/adm", "/private/"};
        for (const char *file :
             {".qel/admin.passwd", "adm.html", "administration/deep/x.css", "private/notes.txt",
              "public/a.txt", "public/single.txt", "ad.html"})
            Write(settings_.siteRoot / file);
        Write(root_ / "exports" / "books.csv");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void Write(const fs::path &file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << file.filename().string();
    }
    // A second name for the file, in the public folder.
    fs::path LinkTo(const fs::path &file, const std::string &name)
    {
        fs::path link = settings_.siteRoot / "public" / name;
        fs::create_hard_link(file, link);
        return link;
    }

    fs::path root_;
    SiteSettings settings_;
};

TEST_F(FileIdentity, AFileWithSeveralNamesStandsAsItsMostGuardedName)
{
    const fs::path site = settings_.siteRoot;
    struct Case {
        fs::path target;
        FileStanding standing;
    };
    const Case cases[] = {
        {site / ".qel" / "admin.passwd", FileStanding::State},
        {root_ / "exports" / "books.csv", FileStanding::State},
        {site / "adm.html", FileStanding::Protected},
        {site / "administration" / "deep" / "x.css", FileStanding::Protected},
        {site / "private" / "notes.txt", FileStanding::Protected},
        {site / "ad.html", FileStanding::Ordinary}, // "/ad.html" is not under "/adm"
        {site / "public" / "a.txt", FileStanding::Ordinary},
    };
    FileIdentityIndex index(settings_);
    int n = 0;
    for (const Case &c : cases) {
        const fs::path link = LinkTo(c.target, "link" + std::to_string(n++));
        EXPECT_EQ(index.Judge(link), c.standing) << c.target;
        // The file's own name is judged by its path, elsewhere.
        EXPECT_EQ(index.Judge(c.target), c.standing) << c.target;
    }
    // One name only, a folder, a missing file: judged by the name.
    EXPECT_EQ(index.Judge(site / "public" / "single.txt"), FileStanding::Ordinary);
    EXPECT_EQ(index.Judge(site / "private"), FileStanding::Ordinary);
    EXPECT_EQ(index.Judge(site / "none.txt"), FileStanding::Ordinary);
}

TEST_F(FileIdentity, ANewNameIsSeenAtOnce)
{
    const fs::path site = settings_.siteRoot;
    FileIdentityIndex index(settings_);
    const fs::path second = LinkTo(site / "public" / "a.txt", "b.txt");
    EXPECT_EQ(index.Judge(second), FileStanding::Ordinary);
    // Remembered, until the inode gains a link.
    fs::create_hard_link(second, site / "private" / "c.txt");
    EXPECT_EQ(index.Judge(second), FileStanding::Protected);
    fs::remove(site / "private" / "c.txt");
    EXPECT_EQ(index.Judge(second), FileStanding::Ordinary);
}

} // namespace
} // namespace qelhost
