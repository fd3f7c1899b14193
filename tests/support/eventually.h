// eventually.h: waiting for a condition that another thread or process
// brings about, by polling it up to a deadline (never sleep, then assert).
#ifndef QEL_TESTS_SUPPORT_EVENTUALLY_H
#define QEL_TESTS_SUPPORT_EVENTUALLY_H

#include <chrono>
#include <thread>

namespace qeltest {

// Whether condition() became true within the time, asked every few
// milliseconds; the time is generous, for the sanitizer builds.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace qeltest

#endif
