// progress.h: the progress of a long administrator command.
//
// On a terminal, one line redrawn in place: a bar, the count done of the
// total, the rate and the time left. Otherwise (a log, a pipe) a plain line
// now and then and one at the end, so logs stay readable.
//
//   Progress progress("export Catalogue", total, "records", isatty(2));
//   RunWithProgress(&progress, [&](std::atomic<uint64_t> *done) { ... });
#ifndef QELHOST_CLI_ADMIN_COMMANDS_PROGRESS_H
#define QELHOST_CLI_ADMIN_COMMANDS_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace qelhost {

class Progress {
public:
    // total 0: not known (no bar, no time left). Writes to out (standard error by default).
    Progress(std::string label, uint64_t total, std::string unit, bool terminal,
             std::FILE *out = stderr);

    // Shows done (of the total) when it is time to: at most ten times a
    // second on a terminal, once every few seconds otherwise.
    void Update(uint64_t done);
    // Shows the final count and ends the line.
    void Finish(uint64_t done);

    // The line shown for done after elapsed seconds (without "\r" or "\n").
    std::string Line(uint64_t done, double elapsedSeconds) const;

private:
    using Clock = std::chrono::steady_clock;
    void Show(uint64_t done, bool final);

    std::string label_;
    uint64_t total_;
    std::string unit_;
    bool terminal_;
    std::FILE *out_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    bool shown_ = false;
};

// Runs work on a thread of its own, handing it a counter to advance, and
// shows the counter's progress until the work returns.
void RunWithProgress(Progress *progress,
                     const std::function<void(std::atomic<uint64_t> *done)> &work);

} // namespace qelhost

#endif
