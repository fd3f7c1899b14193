// command_target.cpp: the checks of a command's target, the ownership of
// what it makes, and what interrupted runs left.
#include "server/cli/admin_commands/command_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "server/common/file_access.h"
#include "server/common/path_gate.h"
#include "server/common/temporary_files.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// CheckCommandTarget appends each suffix to the database file's path. The named ones are SQLite's
// write-ahead log, its shared-memory index and its rollback journal; overwriting a live one can
// lose or damage committed data.
const char *const kDatabaseCompanions[] = {"", "-wal", "-shm", "-journal"};

// An inode number is unique only within one file system, so the device must match too. Hard links
// and differently spelled paths to one file compare equal.
bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ReadLink(const std::string &link)
{
    char text[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string.
    ssize_t length = readlink(link.c_str(), text, sizeof text - 1);
    return length > 0 ? std::string(text, size_t(length)) : std::string();
}

// A running qelhost other than this one that has the file of status open:
// its PID, and the path it opened, in *path; 0 when there is none (or none
// this user may see).
pid_t OpenInRunningQelhost(const struct stat &status, std::string *path)
{
    DIR *processes = opendir("/proc");
    if (!processes)
        return 0;
    pid_t found = 0;
    while (dirent *entry = readdir(processes)) {
        const std::string pid = entry->d_name;
        // The digit test must come first: std::stol throws on names such as "self". Skipping this
        // process keeps the command's own open files from counting as a running server's.
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid_t(std::stol(pid)) == getpid())
            continue;
        // Only the first seven characters of the program's name are compared, so "qelhost
        // (deleted)", which Linux shows once a running binary has been replaced, still matches. An
        // unreadable link gives an empty name and is passed over.
        const std::string program = fs::path(ReadLink("/proc/" + pid + "/exe")).filename();
        if (program.compare(0, 7, "qelhost") != 0)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR *open = opendir(fds.c_str());
        if (!open)
            continue;
        while (dirent *fd = readdir(open)) {
            struct stat held {};
            const std::string link = fds + "/" + fd->d_name;
            // stat on a descriptor's link reaches the open file itself, even if it was renamed
            // since; sockets and pipes are dropped by S_ISREG.
            if (fd->d_name[0] != '.' && stat(link.c_str(), &held) == 0 && S_ISREG(held.st_mode) &&
                SameFile(held, status)) {
                found = pid_t(std::stol(pid));
                *path = ReadLink(link);
                break;
            }
        }
        // The break above leaves only the inner loop, so both directory handles are closed on a
        // match as well.
        closedir(open);
        if (found)
            break;
    }
    closedir(processes);
    return found;
}

} // namespace

bool LoadExistingSite(const fs::path &folder, SiteSettings *settings, std::string *error)
{
    std::error_code ec;
    const fs::path state = folder / ".qel";
    // A folder that does not exist is not refused here; it goes on to LoadSiteSettings, whose
    // result is returned.
    if (fs::is_directory(folder, ec) && !fs::is_directory(state, ec)) {
        *error = folder.string() + " is not a site: it has no state folder " + state.string() +
                 "; name the folder of a site, or make that folder to make this one a site";
        return false;
    }
    return LoadSiteSettings(folder, settings, error);
}

// The checks by path come first because they also work for a file yet to be made; those by device
// and inode need an existing one. *resolved is set before the later refusals, so only the return
// value tells whether it may be written.
bool CheckCommandTarget(const SiteSettings &settings, const fs::path &target, fs::path *resolved,
                        std::string *error)
{
    if (target.empty()) {
        *error = "no file was named: name the file to write";
        return false;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec).lexically_normal();
    if (ec) {
        *error = target.string() + " cannot be found: " + ec.message();
        return false;
    }
    // weakly_canonical follows links in the part of the path that exists and keeps the rest, so a
    // new file's name is accepted.
    fs::path file = fs::weakly_canonical(absolute, ec);
    if (ec)
        file = absolute;
    *resolved = file;
    // With no links, "out.csv" run from /data is shown as /data/out.csv; if it links to
    // /srv/a.csv, as "out.csv (/srv/a.csv)".
    const std::string named =
        file == absolute ? file.string() : target.string() + " (" + file.string() + ")";
    if (fs::is_directory(file, ec)) {
        *error = named + " is a folder; name a file";
        return false;
    }
    // The transfer folder is where export files belong, even inside .qel
    // (but a transfer folder holding a state folder, or being one, opens
    // nothing of it).
    const fs::path transfers = fs::weakly_canonical(settings.transferFolder, ec);
    const fs::path state = StateFolderHolding(file, transfers);
    if (!state.empty()) {
        *error = named + " is inside the state folder " + state.string() +
                 " of a site, which holds its databases and settings; a command writes "
                 "nothing there: choose a file outside it";
        return false;
    }
    struct stat status {};
    if (stat(file.c_str(), &status) != 0)
        return true; // a new file
    // A hard link outside the state folder passes the path check above but shares the database's
    // inode, so it is caught here. Companions that do not exist fail stat and are skipped.
    for (const char *suffix : kDatabaseCompanions) {
        const std::string database = settings.DatabaseFile().string() + suffix;
        struct stat held {};
        if (stat(database.c_str(), &held) == 0 && SameFile(held, status)) {
            *error = named + " is the site's database file " + database +
                     " (the same file by its device and inode); a command never writes over it: "
                     "choose another file";
            return false;
        }
    }
    std::string open;
    if (pid_t pid = OpenInRunningQelhost(status, &open)) {
        *error = named + " is " + open + ", which the running qelhost of process " +
                 std::to_string(pid) +
                 " has open; a command never writes over it: choose another file";
        return false;
    }
    return true;
}

void GiveToSite(const SiteSettings &settings, const fs::path &file, bool withMode)
{
    std::error_code ec;
    // Without a database file the state folder is the model for ownership only: a folder's mode
    // carries search bits that do not suit a file.
    const bool database = fs::is_regular_file(settings.DatabaseFile(), ec);
    std::string error;
    if (!GiveOwnershipOf(file, database ? settings.DatabaseFile() : settings.stateFolder,
                         withMode && database, &error))
        std::fprintf(stderr, "qelhost: warning: %s\n", error.c_str());
}

bool PrepareSiteFiles(const SiteSettings &settings, std::string *error)
{
    std::error_code ec;
    // create_directories returns true only when it made something, so an existing transfer folder
    // keeps its owner. A failed change of owner is only a warning, and may leave text in *error
    // although the function returns true.
    if (!fs::exists(settings.transferFolder, ec) &&
        fs::create_directories(settings.transferFolder, ec) &&
        !GiveOwnershipOf(settings.transferFolder, settings.stateFolder, false, error))
        std::fprintf(stderr, "qelhost: warning: %s\n", error->c_str());
    const fs::path file = settings.DatabaseFile();
    // O_EXCL makes the test and the creation one step: an existing database is neither opened nor
    // truncated, and EEXIST counts as success, even if another process made the file a moment
    // earlier. SQLite takes an empty file as an empty database.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return true;
        *error = "The database file " + file.string() +
                 " could not be made: " + DescribeWriteFailure(file, errno);
        return false;
    }
    close(fd);
    if (!GiveOwnershipOf(file, settings.stateFolder, false, error))
        std::fprintf(stderr, "qelhost: warning: %s\n", error->c_str());
    return true;
}

void RemoveLeftovers(const fs::path &target)
{
    for (const std::string &path : RemoveStaleTemporaries(target))
        std::fprintf(stderr, "qelhost: removed %s, left by an interrupted run\n", path.c_str());
}

} // namespace qelhost
