// gate.h: a gate that threads of a test wait at until the test opens it,
// to hold work in progress at a known point.
#ifndef QEL_TESTS_SUPPORT_GATE_H
#define QEL_TESTS_SUPPORT_GATE_H

#include <condition_variable>
#include <mutex>

namespace qeltest {

class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace qeltest

#endif
