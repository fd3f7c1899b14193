// Temporary files: which of those beside a target count as left by a
// process that is gone, and the removal of the ones this process holds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/common/temporary_files.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own: Make puts files into it, and Names reads back what a
// removal has left there.
class TemporaryFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test programs that run at the same time apart. A folder left by
        // an earlier run with the same number is cleared first.
        folder = fs::temp_directory_path() / ("qel_temporary_files_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The unnamed stream closes at the end of the statement, so the file is complete on return.
    void Make(const std::string &name) const { std::ofstream(folder / name) << name; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

// A process number that no process has now.
std::string GonePid()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Until it is waited for, the ended child is a zombie that keeps its number, and a check for a
    // running process would still find it.
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}

TEST_F(TemporaryFilesTest, OnlyTheFilesOfAGoneProcessBesideTheTargetAreStale)
{
    const std::string gone = GonePid(), self = std::to_string(getpid());
    const struct {
        std::string name;
        bool stale;
    } cases[] = {
        {"site.backup.tmp-" + gone + "-0", true},
        {"site.backup.tmp-" + gone + "-12-journal", true},
        {"site.backup.tmp-" + gone + "-3-wal", true},
        {"site.backup.tmp-" + gone + "-3-shm", true},
        {"site.backup.tmp-" + self + "-0", false},        // this process runs
        {"site.backup.tmp-" + gone + "-", false},         // no counter
        {"site.backup.tmp-" + gone + "-1.old", false},    // another name
        {"site.backup.tmp-" + gone + "-1-walrus", false}, // not SQLite's
        {"site.backup.tmp-x" + gone + "-1", false},
        {"site.backup.tmp--1", false},
        {"other.backup.tmp-" + gone + "-0", false}, // another target's
        {"site.backup", false},                     // the target itself
    };
    // Each name goes to the list of the outcome it should have: the stale ones must be reported as
    // removed, the others must still be in the folder.
    std::vector<std::string> kept, stale;
    for (const auto &c : cases) {
        Make(c.name);
        (c.stale ? stale : kept).push_back(c.name);
    }
    std::vector<std::string> removed = qelhost::RemoveStaleTemporaries(folder / "site.backup");
    // The removal reports paths and the table holds names, so only the file name of each path is
    // compared.
    for (std::string &path : removed)
        path = fs::path(path).filename().string();
    std::sort(removed.begin(), removed.end());
    std::sort(stale.begin(), stale.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(removed, stale);
    EXPECT_EQ(Names(), kept);
}

TEST_F(TemporaryFilesTest, AHeldFileGoesWithItsCompanionsUnlessReleased)
{
    // Declared outside the block because the names are checked after its end, when the destructors
    // of both objects have run.
    fs::path held, released;
    {
        qelhost::TemporaryFile file(folder / "a.csv");
        held = file.Path();
        Make(held.filename().string());
        Make(held.filename().string() + "-wal");
        qelhost::TemporaryFile kept(folder / "b.csv");
        released = kept.Path();
        Make(released.filename().string());
        // After this the destructor leaves the file alone, while the file of the first object goes
        // together with its -wal companion.
        kept.Release();
    }
    EXPECT_EQ(Names(), std::vector<std::string>{released.filename().string()});

    // Removed on a stop: every file noted and not yet forgotten.
    qelhost::NoteTemporaryFile(folder / "c.csv");
    // The name was noted before the file existed, and the companion was never noted itself: it is
    // found from the name of c.csv.
    Make("c.csv");
    Make("c.csv-journal");
    qelhost::NoteTemporaryFile(folder / "d.csv");
    // Forgetting only ends the tracking, so the d.csv made next outlasts the removal.
    qelhost::ForgetTemporaryFile(folder / "d.csv");
    Make("d.csv");
    std::vector<std::string> removed = qelhost::RemoveTemporaryFiles(false);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{(folder / "c.csv").string(),
                                                 (folder / "c.csv-journal").string()}));
    EXPECT_EQ(Names(), (std::vector<std::string>{released.filename().string(), "d.csv"}));
}

} // namespace
} // namespace qeltest
