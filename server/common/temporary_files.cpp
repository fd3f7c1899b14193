// temporary_files.cpp: naming, noting and removing temporary files.
#include "server/common/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <thread>

namespace qelhost {

namespace fs = std::filesystem;

namespace {

const char kMarker[] = ".tmp-";
// What SQLite makes beside a database file.
const char *const kCompanions[] = {"", "-journal", "-wal", "-shm"};

// The temporary files of the whole process, of every site alike: truly per
// process, since the signal that ends the process removes them all.
std::atomic<unsigned> gTemporaryCounter{0};
std::mutex gNotedMutex;
std::set<std::string> gNoted; // guarded by gNotedMutex
bool gStopping = false;       // guarded by gNotedMutex: the process ends

// The PID of a "NAME.tmp-PID-N[companion]" beside a target named name, or 0.
pid_t TemporaryOwner(const std::string &entry, const std::string &name)
{
    const std::string prefix = name + kMarker;
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    size_t at = prefix.size(), pidEnd = entry.find('-', at);
    if (pidEnd == std::string::npos || pidEnd == at || pidEnd - at > 9)
        return 0;
    size_t counterEnd = pidEnd + 1;
    while (counterEnd < entry.size() && entry[counterEnd] >= '0' && entry[counterEnd] <= '9')
        ++counterEnd;
    if (counterEnd == pidEnd + 1)
        return 0;
    bool companion = false;
    for (const char *suffix : kCompanions)
        companion = companion || entry.compare(counterEnd, std::string::npos, suffix) == 0;
    if (!companion || entry.find_first_not_of("0123456789", at) != pidEnd)
        return 0;
    return pid_t(std::stol(entry.substr(at, pidEnd - at)));
}

// True when pid is a qelhost that still runs (another program that took
// over the number does not count).
bool QelhostRuns(pid_t pid)
{
    if (pid == getpid())
        return true;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    char link[PATH_MAX];
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t length = readlink(exe.c_str(), link, sizeof link - 1);
    if (length <= 0)
        return true; // not ours to judge: keep its files
    std::string program = fs::path(std::string(link, size_t(length))).filename().string();
    return program.compare(0, 7, "qelhost") == 0;
}

} // namespace

fs::path TemporaryBeside(const fs::path &path)
{
    fs::path temporary = path;
    temporary += kMarker + std::to_string(getpid()) + "-" + std::to_string(gTemporaryCounter++);
    return temporary;
}

void NoteTemporaryFile(const fs::path &path)
{
    std::unique_lock<std::mutex> guard(gNotedMutex);
    // A process whose files were removed for its stop makes no new one.
    while (gStopping) {
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        guard.lock();
    }
    gNoted.insert(path.string());
}

void ForgetTemporaryFile(const fs::path &path)
{
    std::lock_guard<std::mutex> guard(gNotedMutex);
    gNoted.erase(path.string());
}

std::vector<std::string> RemoveTemporaryFiles(bool ending)
{
    std::lock_guard<std::mutex> guard(gNotedMutex);
    std::vector<std::string> removed;
    for (const std::string &path : gNoted)
        for (const char *suffix : kCompanions)
            if (unlink((path + suffix).c_str()) == 0)
                removed.push_back(path + suffix);
    gNoted.clear();
    gStopping = ending;
    return removed;
}

std::vector<std::string> RemoveStaleTemporaries(const fs::path &target)
{
    std::vector<std::string> removed;
    const std::string name = target.filename().string();
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        pid_t owner = TemporaryOwner(entry, name);
        if (owner <= 0 || QelhostRuns(owner))
            continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError))
            removed.push_back(it->path().string());
    }
    return removed;
}

TemporaryFile::~TemporaryFile()
{
    if (!held_)
        return;
    ForgetTemporaryFile(path_);
    for (const char *suffix : kCompanions)
        unlink((path_.string() + suffix).c_str());
}

void TemporaryFile::Release()
{
    if (held_)
        ForgetTemporaryFile(path_);
    held_ = false;
}

} // namespace qelhost
