// bridge_host.h: the host's end of the module bridge: a pool of bridge
// processes (qelbridge.exe under Wine), each running its own copy of the
// Windows module.
//
// States of one bridge process: starting (spawned, waiting for Ready, then
// its own 'MIni'), idle (in the pool), busy (serving one call for one
// thread), gone (died, timed out or broke the protocol: killed, reaped and
// never reused). Invariants:
//  1. A process serves one call at a time; a call holds its process from
//     Call to Done.
//  2. At most `processes` live at once; a thread that finds none idle starts
//     one while there is room, otherwise waits for one to come back.
//  3. The site's 'MIni' (with the module's registration) runs on the first
//     process; every later process gets an 'MIni' of its own whose
//     registration calls are answered here and not passed on, since the host
//     takes registrations only while the site starts.
//  4. Every call has a deadline (module_deadline_ms, or what is left of the
//     caller's own deadline when that is sooner); a process that misses it
//     is killed.
//  5. An idle process is checked before it is handed out, and a keeper
//     thread checks the idle ones twice a second: one that died while idle
//     is reaped and a new one started in its place, so that no call meets a
//     dead process.
#ifndef QEL_BRIDGE_BRIDGE_HOST_H
#define QEL_BRIDGE_BRIDGE_HOST_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel/qel.h"

namespace qelbridge {

struct BridgeOptions {
    std::filesystem::path module; // the DLL
    std::filesystem::path bridge; // qelbridge.exe; empty: beside the DLL
    std::filesystem::path
        winePrefix;    // empty: PREFIX beside the DLL ("wineprefix") when present, else Wine's own
    int processes = 4; // bridge processes at most
    int deadlineMs = 120000; // per call, start included
    // The time the caller may still wait for a call (the page's deadline);
    // empty, or a negative answer: no limit of its own.
    std::function<std::chrono::milliseconds()> callerTimeLeft;
};

class BridgeProcess;

class BridgePool {
public:
    explicit BridgePool(BridgeOptions options);
    ~BridgePool();
    BridgePool(const BridgePool &) = delete;
    BridgePool &operator=(const BridgePool &) = delete;

    // Checks that the programs exist and starts the first process; false
    // with *error when it cannot.
    bool Start(std::string *error);

    // One ProcessQelRequest call on a bridge process. When the process dies
    // or misses the deadline the call answers 'MErr', an error entry goes to
    // the host's log through the request's own service dispatcher, and
    // *lost (when given) is set: the call may have been cut off midway.
    uint32_t Process(QelRequest *request, bool *lost = nullptr);

private:
    void KeepIdleProcessesAlive(); // the keeper thread
    void ReapDeadIdleProcesses();
    std::unique_ptr<BridgeProcess> Acquire(std::string *why);
    void Release(std::unique_ptr<BridgeProcess> process);
    void Discard();
    std::unique_ptr<BridgeProcess> Spawn(bool initialize, std::string *why);
    uint32_t Fail(QelRequest *request, const std::string &why);

    BridgeOptions options_;
    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<BridgeProcess>> idle_;
    int live_ = 0;             // idle, busy and starting
    bool initialized_ = false; // the site's 'MIni' went through
    bool stopping_ = false;    // the pool is being destroyed
    std::condition_variable wakeKeeper_;
    std::thread keeper_;
};

} // namespace qelbridge

#endif
