// bridge_host.cpp: the host's end of the module bridge (see bridge_host.h).
#include "bridge/bridge_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "bridge/marshal.h"
#include "bridge/pipe_io.h"

// Carries module requests over a pair of pipes to child processes run under Wine and returns their
// answers. Process borrows a child from Acquire, sets its deadline and runs CallThroughBridge on
// it; an answered call ends in Release, a failed one in Kill, Discard and a log entry from Fail.
// Acquire reuses an idle child or has Spawn start one. The idle list, the live count and the
// initialized flag are shared between threads and touched only under lock_, while spawning and
// calls run without it.
extern char **environ;

namespace qelbridge {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One bridge process and the two pipe ends that reach it. Reads and writes
// wait no longer than the deadline of the call being served.
class BridgeProcess : public Channel {
public:
    // Takes over the child and both descriptors: the destructor closes the pipes and reaps the
    // process.
    BridgeProcess(pid_t pid, int toBridge, int fromBridge)
        : pid_(pid), to_(toBridge), from_(fromBridge)
    {}

    ~BridgeProcess() override
    {
        // Closing comes first because the end of its input is what tells the bridge to finish.
        // waitpid with WNOHANG gives 0 while the child still runs, so the loop ends once it is
        // reaped.
        close(to_);
        close(from_);
        // The bridge ends when its input does; one that does not is killed.
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            // After Kill there is no grace period. A second SIGKILL is harmless, since the pid
            // cannot be reused before the child is reaped, and the blocking waitpid then leaves no
            // zombie.
            if (killed_ || Clock::now() > limit) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    pid_t Pid() const { return pid_; }
    // Whether an idle process can still serve: it has not exited and its
    // stream to the host neither ended nor holds bytes nobody asked for.
    bool Alive()
    {
        int status = 0;
        if (killed_ || waitpid(pid_, &status, WNOHANG) != 0)
            return false;
        pollfd p{from_, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }
    bool TimedOut() const { return timedOut_; }
    void Kill()
    {
        kill(pid_, SIGKILL);
        killed_ = true;
    }

    bool WriteAll(const void *bytes, size_t count) override
    {
        return WriteFully(to_, bytes, count,
                          [this](int fd, short events) { return Wait(fd, events); });
    }

    bool ReadAll(void *bytes, size_t count) override
    {
        // false at the end of the stream too: the bridge is gone
        return ReadFully(from_, bytes, count,
                         [this](int fd, short events) { return Wait(fd, events); });
    }

private:
    // Waits until the descriptor is ready or the deadline has passed. The remaining time is
    // computed anew on each pass, so signals and partial waits do not extend it: with 120000 ms
    // left, poll gets at most 60000 at a time.
    bool Wait(int fd, short events)
    {
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now())
                    .count();
            if (left <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd p{fd, events, 0};
            int r = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
            // poll also reports a hang-up or an error this way, so true means the next read or
            // write will not block, not that it will succeed.
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    pid_t pid_;
    int to_, from_;
    // Already past when the first transfer starts, so SetDeadline must be called before the
    // process is used.
    Clock::time_point deadline_ = Clock::now();
    bool timedOut_ = false;
    bool killed_ = false;
};

namespace {

// While it lives, the calling thread and a bridge process run on one CPU
// (the one the thread is on). A page's call crosses the pipe hundreds of
// times; between two CPUs each crossing waits for the other side to be
// woken there, which measured as a flat 15 ms more per page at one
// connection (17 ms against 3 ms on one CPU). On one CPU the side that was
// waited for runs as soon as the other waits.
class SharedCpu {
public:
    explicit SharedCpu(pid_t bridge) : bridge_(bridge)
    {
        int cpu = sched_getcpu();
        if (cpu < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0 ||
            sched_getaffinity(bridge_, sizeof bridgeSaved_, &bridgeSaved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        if (pinned_)
            sched_setaffinity(bridge_, sizeof one, &one);
    }
    ~SharedCpu()
    {
        if (!pinned_)
            return;
        sched_setaffinity(0, sizeof saved_, &saved_);
        sched_setaffinity(bridge_, sizeof bridgeSaved_, &bridgeSaved_);
    }
    SharedCpu(const SharedCpu &) = delete;
    SharedCpu &operator=(const SharedCpu &) = delete;

private:
    pid_t bridge_;
    cpu_set_t saved_{}, bridgeSaved_{};
    bool pinned_ = false;
};

// Answers the services a module calls during its own 'MIni' on a process
// started after the site's: registrations are taken as done (the site
// already holds the same module's), anything else is not offered.
uint32_t QEL_CALL StartupService(QelArg, uint32_t service, QelArg, QelArg, QelArg, QelArg, QelArg)
{
    switch (service) {
    case QelServiceRegisterModuleName:
    case QelServiceRegisterModuleVersion:
    case QelServiceRegisterModuleVendor:
    case QelServiceRegisterVersionTracker:
    case QelServiceRegisterTag:
        return 0;
    default:
        return QelStatusNotSupported;
    }
}

// Refuses each database call whatever its arguments, so a module starting on a later process gets
// no database access.
uint32_t QEL_CALL StartupDatabase(QelArg, uint32_t, QelArg, QelArg, QelArg, QelArg, QelArg, QelArg)
{
    return QelStatusNotSupported;
}

// "/a/b/qeldb.dll" -> "Z:\a\b\qeldb.dll": Wine's drive Z: is the root folder.
std::string WindowsPath(const fs::path &path)
{
    // Needs an absolute path: "Z:" before a relative one would mean the drive's current folder.
    // The pool's constructor makes the module path absolute.
    std::string text = "Z:" + path.string();
    for (char &c : text)
        if (c == '/')
            c = '\\';
    return text;
}

} // namespace

BridgePool::BridgePool(BridgeOptions options) : options_(std::move(options))
{
    std::error_code ec;
    // Must come before the defaults below, which are taken from the module's folder:
    // /a/b/qeldb.dll gives /a/b/qelbridge.exe. Errors are not reported here; Start checks that
    // both files exist.
    options_.module = fs::absolute(options_.module, ec);
    if (options_.bridge.empty())
        options_.bridge = options_.module.parent_path() / "qelbridge.exe";
    if (options_.winePrefix.empty() &&
        fs::is_directory(options_.module.parent_path() / "wineprefix", ec))
        options_.winePrefix = options_.module.parent_path() / "wineprefix";
    // With a limit of 0, no replacement could be started once the first process was gone, and
    // calls would wait out their deadline.
    if (options_.processes < 1)
        options_.processes = 1;
}

BridgePool::~BridgePool()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wakeKeeper_.notify_all();
    if (keeper_.joinable())
        keeper_.join();
    std::lock_guard<std::mutex> hold(lock_);
    idle_.clear();
}

void BridgePool::ReapDeadIdleProcesses()
{
    std::vector<std::unique_ptr<BridgeProcess>> dead;
    bool initialize = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = idle_.begin(); it != idle_.end();) {
            if ((*it)->Alive()) {
                ++it;
                continue;
            }
            dead.push_back(std::move(*it));
            it = idle_.erase(it);
        }
        initialize = initialized_;
    }
    for (std::unique_ptr<BridgeProcess> &gone : dead) {
        gone.reset(); // reaped
        std::string why;
        std::unique_ptr<BridgeProcess> fresh = Spawn(initialize, &why);
        if (fresh)
            Release(std::move(fresh));
        else
            Discard();
    }
}

void BridgePool::KeepIdleProcessesAlive()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        wakeKeeper_.wait_for(hold, std::chrono::milliseconds(500));
        if (stopping_)
            break;
        hold.unlock();
        ReapDeadIdleProcesses();
        hold.lock();
    }
}

bool BridgePool::Start(std::string *error)
{
    std::error_code ec;
    if (!fs::is_regular_file(options_.module, ec)) {
        *error = "cannot load the module " + options_.module.string() + ": no such file";
        return false;
    }
    if (!fs::is_regular_file(options_.bridge, ec)) {
        *error = "cannot run the module " + options_.module.string() + ": its bridge " +
                 options_.bridge.string() + " is missing (build the win32 preset)";
        return false;
    }
    // A bridge that dies while the host writes to it must not stop the host.
    signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<BridgeProcess> first = Spawn(false, error);
    if (!first) {
        *error = "cannot run the module " + options_.module.string() + " under Wine: " + *error;
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++live_;
        idle_.push_back(std::move(first));
    }
    keeper_ = std::thread([this] { KeepIdleProcessesAlive(); });
    return true;
}

// Creates the pipes, the environment and the child, then waits for it to be ready. Returns null
// with *why set on failure. It leaves the pool's shared state alone, so it runs without the lock
// and the caller keeps the live count.
std::unique_ptr<BridgeProcess> BridgePool::Spawn(bool initialize, std::string *why)
{
    int toBridge[2], fromBridge[2];
    // O_CLOEXEC keeps these ends out of children that other threads start meanwhile; a leaked
    // write end would hold the bridge's input open after the host closed it.
    if (pipe2(toBridge, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (pipe2(fromBridge, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        close(toBridge[0]);
        close(toBridge[1]);
        return nullptr;
    }

    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        // The names include "=", so only whole names match. Dropping the Wine settings avoids
        // duplicates of those added below; the display variables are not put back.
        for (const char *drop : {"WINEPREFIX=", "WINEARCH=", "WINEDEBUG=", "WINEDLLOVERRIDES=",
                                 "DISPLAY=", "WAYLAND_DISPLAY="})
            if (entry.compare(0, std::strlen(drop), drop) == 0)
                entry.clear();
        if (!entry.empty())
            environment.push_back(entry);
    }
    // A configured prefix wins over the host's WINEPREFIX; with neither, the variable stays unset
    // and Wine uses its default.
    const char *prefixFromEnvironment = std::getenv("WINEPREFIX");
    if (!options_.winePrefix.empty())
        environment.push_back("WINEPREFIX=" + options_.winePrefix.string());
    else if (prefixFromEnvironment)
        environment.push_back(std::string("WINEPREFIX=") + prefixFromEnvironment);
    environment.push_back("WINEARCH=win32");
    const char *debug = std::getenv("QEL_WINEDEBUG");
    environment.push_back(std::string("WINEDEBUG=") + (debug ? debug : "-all"));
    environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
    // Holds pointers into the strings above, so environment must not change from here until the
    // spawn.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    // Wine itself opens the program by its Unix path, while the module path is an argument for a
    // Windows program and needs the Windows form.
    std::string wine = "wine", program = options_.bridge.string(),
                library = WindowsPath(options_.module);
    char *argv[] = {&wine[0], &program[0], &library[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The bridge reads requests on standard input and answers on standard output; standard error
    // stays the host's.
    posix_spawn_file_actions_adddup2(&actions, toBridge[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromBridge[1], 1);
    // Nothing else of the host (listening sockets, database files, other
    // bridges' pipes) goes to the bridge.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "wine", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The host must drop the child's ends: while it held the write end of fromBridge, it would
    // never see the stream end when the bridge dies.
    close(toBridge[0]);
    close(fromBridge[1]);
    // posix_spawnp returns the error number itself, so strerror gets that and not errno.
    if (spawned != 0) {
        close(toBridge[1]);
        close(fromBridge[0]);
        *why = std::string("cannot start wine: ") + std::strerror(spawned);
        return nullptr;
    }
    // Without O_NONBLOCK a large write could block past the deadline. Only the host's ends change;
    // the child's stay blocking.
    fcntl(toBridge[1], F_SETFL, fcntl(toBridge[1], F_GETFL) | O_NONBLOCK);
    fcntl(fromBridge[0], F_SETFL, fcntl(fromBridge[0], F_GETFL) | O_NONBLOCK);
    auto process = std::make_unique<BridgeProcess>(pid, toBridge[1], fromBridge[0]);

    // One deadline covers both becoming ready and the module's initialization below.
    process->SetDeadline(Clock::now() + std::chrono::milliseconds(options_.deadlineMs));
    if (!AwaitReady(*process, why)) {
        if (process->TimedOut())
            *why = "the bridge did not start within the deadline";
        process->Kill();
        return nullptr;
    }
    if (initialize) {
        QelRequest start{};
        start.selector = QelSelectorInitialize;
        start.serviceDispatcher = &StartupService;
        start.databaseDispatcher = &StartupDatabase;
        uint32_t result = 0;
        if (!CallThroughBridge(*process, start, &result, why)) {
            process->Kill();
            return nullptr;
        }
        // The bridge answered and still works, so it is not killed: its destructor closes the
        // pipes and lets it end by itself.
        if (result != 0) {
            *why = "the module's start on a new bridge answered " + std::to_string(result);
            return nullptr;
        }
    }
    return process;
}

std::unique_ptr<BridgeProcess> BridgePool::Acquire(std::string *why)
{
    std::unique_lock<std::mutex> hold(lock_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.deadlineMs);
    if (!returned_.wait_until(hold, deadline,
                              [&] { return !idle_.empty() || live_ < options_.processes; })) {
        *why = "no bridge became free within " + std::to_string(options_.deadlineMs) + " ms";
        return nullptr;
    }
    // One that died while idle is reaped here too, and the next one taken
    // (or one started in its place).
    while (!idle_.empty()) {
        std::unique_ptr<BridgeProcess> process = std::move(idle_.back());
        idle_.pop_back();
        if (process->Alive())
            return process;
        --live_;
        hold.unlock();
        process.reset();
        hold.lock();
        if (idle_.empty() && live_ >= options_.processes &&
            !returned_.wait_until(hold, deadline,
                                  [&] { return !idle_.empty() || live_ < options_.processes; })) {
            *why = "no bridge became free within " + std::to_string(options_.deadlineMs) + " ms";
            return nullptr;
        }
    }
    ++live_;
    const bool initialize = initialized_;
    hold.unlock();
    std::unique_ptr<BridgeProcess> process = Spawn(initialize, why);
    if (!process)
        Discard();
    return process;
}

// The live count stays as it is, since it includes idle processes. One returned process can serve
// one waiter, so notify_one is enough.
void BridgePool::Release(std::unique_ptr<BridgeProcess> process)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        idle_.push_back(std::move(process));
    }
    returned_.notify_one();
}

void BridgePool::Discard()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        --live_;
    }
    returned_.notify_one();
}

uint32_t BridgePool::Fail(QelRequest *request, const std::string &why)
{
    // The entry goes through the request's own log service, so that it names
    // the page and the tag being served.
    const std::string text = "the module bridge failed: " + why;
    // The size includes the terminating null. It and the kind are passed by address and live only
    // until this function returns.
    uint32_t size = static_cast<uint32_t>(text.size() + 1), kind = QelLogKindError;
    if (request->serviceDispatcher)
        request->serviceDispatcher(
            request->hostData, QelServiceWriteLogEntry, reinterpret_cast<QelArg>(text.c_str()),
            reinterpret_cast<QelArg>(&size), 0, 0, reinterpret_cast<QelArg>(&kind));
    return QelStatusFailed;
}

uint32_t BridgePool::Process(QelRequest *request, bool *lost)
{
    if (request->selector == QelSelectorTerminate) {
        // Every process gets its 'MTrm'; the site stops when no call runs.
        std::vector<std::unique_ptr<BridgeProcess>> all;
        {
            std::lock_guard<std::mutex> hold(lock_);
            all.swap(idle_);
            live_ -= static_cast<int>(all.size());
        }
        uint32_t first = 0;
        bool any = false;
        for (auto &process : all) {
            process->SetDeadline(Clock::now() + std::chrono::milliseconds(options_.deadlineMs));
            uint32_t result = 0;
            std::string why;
            if (CallThroughBridge(*process, *request, &result, &why) && !any) {
                first = result;
                any = true;
            }
        }
        return first;
    }

    std::string why;
    std::unique_ptr<BridgeProcess> process = Acquire(&why);
    if (!process)
        return Fail(request, why);
    // The call ends by its own deadline or by its caller's, whichever comes first.
    std::chrono::milliseconds limit(options_.deadlineMs);
    bool callerLimit = false;
    if (options_.callerTimeLeft) {
        std::chrono::milliseconds left = options_.callerTimeLeft();
        if (left.count() >= 0 && left < limit) {
            limit = left;
            callerLimit = true;
        }
    }
    process->SetDeadline(Clock::now() + limit);
    uint32_t result = 0;
    bool served;
    {
        SharedCpu together(process->Pid());
        served = CallThroughBridge(*process, *request, &result, &why);
    }
    if (request->selector == QelSelectorInitialize) {
        // Whatever came of it, processes started from now on start their
        // module themselves.
        std::lock_guard<std::mutex> hold(lock_);
        initialized_ = true;
    }
    if (!served) {
        if (process->TimedOut())
            why = callerLimit ? "no answer before the page ran out of time; the bridge was stopped"
                              : "no answer within " + std::to_string(options_.deadlineMs) +
                                    " ms; the bridge was stopped";
        process->Kill();
        process.reset();
        Discard();
        if (lost)
            *lost = true;
        return Fail(request, why);
    }
    Release(std::move(process));
    return result;
}

} // namespace qelbridge
