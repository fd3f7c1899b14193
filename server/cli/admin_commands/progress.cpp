// progress.cpp: the progress bar and plain progress lines.
#include "server/cli/admin_commands/progress.h"

#include <cinttypes>
#include <cmath>
#include <thread>

namespace qelhost {

namespace {

// Turns a growing count into progress text and writes it to a stream while the work runs.
// RunWithProgress puts the work on a second thread that advances an atomic counter; the calling
// thread polls that counter and hands the value to Update, which drops calls that come too soon,
// and at the end to Finish. Both print through Show, which adds the time measured since
// construction to what Line composes.
std::string Duration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return "?";
    // Rounds to the nearest second, so 59.6 prints as 1:00; the test above keeps infinity and
    // negatives away from the cast.
    uint64_t s = uint64_t(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", s / 3600, unsigned(s / 60 % 60),
                      unsigned(s % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
    return text;
}

} // namespace

Progress::Progress(std::string label, uint64_t total, std::string unit, bool terminal,
                   std::FILE *out)
    : label_(std::move(label)), total_(total), unit_(std::move(unit)), terminal_(terminal),
      out_(out), start_(Clock::now()), lastShown_(start_)
{}

std::string Progress::Line(uint64_t done, double elapsedSeconds) const
{
    std::string line = label_ + ": ";
    char text[160];
    if (total_ > 0) {
        // Clamped so that a count past the total cannot make width - filled negative; the text
        // still prints the real count, as in 100% 12/10.
        uint64_t shown = done > total_ ? total_ : done;
        double fraction = double(shown) / double(total_);
        if (terminal_) {
            const int width = 24;
            // Rounds down: 5 of 8 gives 15 of 24 marks and 62%.
            int filled = int(fraction * width);
            line += "[" + std::string(size_t(filled), '#') +
                    std::string(size_t(width - filled), '-') + "] ";
        }
        std::snprintf(text, sizeof text, "%3d%% %" PRIu64 "/%" PRIu64 " %s", int(fraction * 100),
                      done, total_, unit_.c_str());
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 " %s", done, unit_.c_str());
    }
    line += text;
    if (elapsedSeconds > 0) {
        double rate = double(done) / elapsedSeconds;
        std::snprintf(text, sizeof text, ", %.0f %s/s", rate, unit_.c_str());
        line += text;
        // 200 of 1000 after 10 seconds is 20 a second, so the other 800 show as 0:40 left.
        if (total_ > 0 && done < total_)
            line += ", " + (rate > 0 ? Duration(double(total_ - done) / rate) : "?") + " left";
    }
    return line;
}

void Progress::Show(uint64_t done, bool final)
{
    double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string line = Line(done, elapsed);
    if (final)
        line += " in " + Duration(elapsed);
    if (terminal_)
        std::fprintf(out_, "\r%s\033[K%s", line.c_str(), final ? "\n" : "");
    else
        std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    shown_ = true;
}

void Progress::Update(uint64_t done)
{
    auto now = Clock::now();
    auto every = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(5000);
    // lastShown_ starts at the construction time, so work that ends within the first interval
    // prints its final line alone.
    if (now - lastShown_ < every)
        return;
    lastShown_ = now;
    Show(done, false);
}

void Progress::Finish(uint64_t done)
{
    Show(done, true);
}

void RunWithProgress(Progress *progress,
                     const std::function<void(std::atomic<uint64_t> *done)> &work)
{
    std::atomic<uint64_t> done{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work(&done);
        finished.store(true);
    });
    while (!finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        progress->Update(done.load(std::memory_order_relaxed));
    }
    // The join comes before the last load, so Finish gets the count the work ended with.
    worker.join();
    progress->Finish(done.load());
}

} // namespace qelhost
