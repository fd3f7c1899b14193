// file_access.cpp: access problems told with their remedy; ownership.
#include "server/common/file_access.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qelhost {

// Answers "why can this process not use that path" with a remedy, and apart from that reads files
// whole and hands files to a reference file's owner. The Describe functions stat a path and pass
// it with that status to Problem, which tries access() and picks its advice from the resulting
// errno, the owner and the mode. Callers pass the errno of their own failed call as an argument,
// since the system calls made here may overwrite it.
bool ReadWholeFile(const std::filesystem::path &file, std::string *content)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0);
    content->resize(static_cast<size_t>(size));
    in.read(content->data(), size);
    return static_cast<std::streamoff>(in.gcount()) == size;
}

namespace fs = std::filesystem;

namespace {

std::string UserName(uid_t uid)
{
    // A uid without a passwd entry is told as its number, which chown accepts just as well, so the
    // advised command still works.
    if (passwd *entry = getpwuid(uid))
        return entry->pw_name;
    return std::to_string(uid);
}

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// What this process may need to do with a file.
enum class Use {
    Read,      // a file: read it
    Write,     // a file: read and write it
    MakeFiles, // a folder: make, rename and remove files in it
};

// Why this process may not use path so, with what to do; "" when it may.
std::string Problem(const fs::path &path, const struct stat &status, Use use)
{
    const bool folder = use == Use::MakeFiles;
    // Making or renaming entries needs search permission on the folder besides write permission,
    // hence X_OK.
    const int mode = use == Use::Read ? R_OK : folder ? (W_OK | X_OK) : (R_OK | W_OK);
    if (access(path.c_str(), mode) == 0)
        return "";
    // Saved at once, because the calls below may change errno before it is compared.
    const int error = errno;
    const char *verb = use == Use::Read ? "read" : folder ? "written into" : "written";
    std::string text = path.string() + " cannot be " + verb + " (" + std::strerror(error) + ")";
    // Tested before owner and mode: neither chown nor chmod helps on a read-only file system.
    if (error == EROFS)
        return text + ": its file system is mounted read-only";
    const uid_t self = geteuid();
    // The owner is tested before the mode, because chmod u+ only helps a process that owns the
    // file. Root is left out, as ownership does not hold it back.
    if (self != 0 && status.st_uid != self) {
        const std::string user = UserName(self);
        return text + ": it is owned by " + UserName(status.st_uid) + " and qelhost runs as " +
               user + "; run chown " + user + " " + path.string();
    }
    if (error == EACCES)
        return text + ": its mode is " + ModeText(status.st_mode) + "; run chmod u+" +
               (use == Use::Read ? "r "
                : folder         ? "rwx "
                                 : "rw ") +
               path.string();
    return text;
}

} // namespace

std::string DescribeWriteProblem(const fs::path &file)
{
    struct stat status {};
    // A file that does not exist yet is no problem in itself; the folder check at the end then
    // decides whether it can be made.
    if (stat(file.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return file.string() + " is a folder, not a file; move it away";
        std::string problem = Problem(file, status, Use::Write);
        if (!problem.empty())
            return problem;
    }
    for (const char *suffix : {"-wal", "-shm"}) {
        fs::path companion = file.string() + suffix;
        if (stat(companion.c_str(), &status) == 0) {
            std::string problem = Problem(companion, status, Use::Write);
            if (!problem.empty())
                return problem;
        }
    }
    // A bare name such as "a.txt" has an empty parent path, which stat would refuse, so the
    // current folder stands in.
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (stat(folder.c_str(), &status) != 0)
        return "the folder " + folder.string() + " does not exist";
    if (!S_ISDIR(status.st_mode))
        return folder.string() + " is not a folder";
    return Problem(folder, status, Use::MakeFiles);
}

std::string DescribeWriteFailure(const fs::path &file, int error)
{
    std::string problem = DescribeWriteProblem(file);
    return std::string(std::strerror(error)) + (problem.empty() ? "" : "; " + problem);
}

std::string DescribeReadFailure(const fs::path &file, int error)
{
    struct stat status {};
    // Without a status there is no owner or mode to explain, so a missing file falls back to the
    // plain system error.
    std::string problem = stat(file.c_str(), &status) == 0 ? Problem(file, status, Use::Read) : "";
    return problem.empty() ? file.string() + " cannot be read: " + std::strerror(error) : problem;
}

bool GiveOwnershipOf(const fs::path &file, const fs::path &reference, bool withMode,
                     std::string *error)
{
    struct stat want {
    }, have{};
    if (stat(reference.c_str(), &want) != 0 || stat(file.c_str(), &have) != 0) {
        *error = "the owner of " + file.string() + " cannot be read: " + std::strerror(errno);
        return false;
    }
    // Only root gives a file away; another user may still give it a group
    // of its own.
    const bool root = geteuid() == 0;
    // An id of -1 tells chown to leave that id as it is. A process that is not root thus only
    // tries the group.
    const uid_t uid = have.st_uid == want.st_uid || !root ? uid_t(-1) : want.st_uid;
    const gid_t gid = have.st_gid == want.st_gid ? gid_t(-1) : want.st_gid;
    // A failed chown is an error for root alone; for others the group is a best effort and the
    // function goes on to the mode.
    if ((uid != uid_t(-1) || gid != gid_t(-1)) && chown(file.c_str(), uid, gid) != 0 && root) {
        *error = file.string() + " could not be given to " + UserName(want.st_uid) + " (" +
                 std::strerror(errno) + "), the owner of " + reference.string() + "; run chown " +
                 UserName(want.st_uid) + " " + file.string();
        return false;
    }
    // A folder may serve as reference for the owner, but its mode is not copied: 0755 would make a
    // plain file executable.
    const bool regular = S_ISREG(want.st_mode);
    if (withMode && regular && (have.st_mode & 0777) != (want.st_mode & 0777) &&
        chmod(file.c_str(), want.st_mode & 0777) != 0) {
        *error = "the mode of " + file.string() + " could not be set to " + ModeText(want.st_mode) +
                 ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace qelhost
