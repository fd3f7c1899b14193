// The worker pool: which jobs it admits (the server answers 503 to the ones
// it refuses), the places that callers running a job themselves take, that
// a throwing job ends only itself, and that a thread that cannot be started
// is an error, not the end of the process.
#include "server/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "tests/support/eventually.h"
#include "tests/support/gate.h"

namespace qelhost {
namespace {

using qeltest::Eventually;

using qeltest::Gate;

TEST(WorkerPool, AdmitsAJobForEveryIdleWorkerAndQueueLimitMoreWhileAllAreBusy)
{
    struct Case {
        int threads;
        size_t queueLimit;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, queue " << c.queueLimit);
        Gate gate;
        std::atomic<int> ran{0};
        auto job = [&] {
            gate.Wait();
            ++ran;
        };
        WorkerPool pool(c.threads, c.queueLimit);
        for (int i = 0; i < c.threads; ++i)
            ASSERT_TRUE(pool.Submit(job));
        ASSERT_TRUE(Eventually([&] { return pool.Busy() == c.threads; }));
        for (size_t i = 0; i < c.queueLimit; ++i)
            EXPECT_TRUE(pool.Submit(job)) << "queued job " << i;
        EXPECT_FALSE(pool.Submit(job)) << "one past the queue is refused";
        EXPECT_EQ(pool.Queued(), c.queueLimit);
        gate.Open();
        pool.Join();
        EXPECT_EQ(ran.load(), c.threads + static_cast<int>(c.queueLimit));
        EXPECT_FALSE(pool.Submit(job)) << "a joined pool takes nothing";
    }
}

TEST(WorkerPool, CallersRunningAJobThemselvesTakePlacesFromTheWorkers)
{
    WorkerPool pool(2, 1);
    ASSERT_TRUE(pool.TryEnter());
    ASSERT_TRUE(pool.TryEnter());
    EXPECT_FALSE(pool.TryEnter()) << "every place is taken";
    EXPECT_EQ(pool.Busy(), 2);
    std::atomic<int> ran{0};
    auto job = [&] { ++ran; };
    EXPECT_TRUE(pool.Submit(job)) << "queueLimit jobs may wait";
    EXPECT_FALSE(pool.Submit(job)) << "one past the queue is refused";
    // Both workers are idle, yet no place is free: the job waits.
    EXPECT_EQ(pool.Queued(), 1u);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(pool.TryEnter()) << "a caller does not pass a waiting job";
    pool.Leave(); // the waiting job gets the place
    EXPECT_TRUE(Eventually([&] { return ran.load() == 1 && pool.Busy() == 1; }));
    EXPECT_EQ(pool.Queued(), 0u);
    pool.Leave();
    EXPECT_TRUE(Eventually([&] { return pool.Busy() == 0; }));
    pool.Join();
    EXPECT_FALSE(pool.TryEnter()) << "a joined pool gives no place";
}

TEST(WorkerPool, AThrowingJobEndsOnlyItself)
{
    WorkerPool pool(1, 4);
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.Submit([] { throw std::runtime_error("a job's failure"); }));
    ASSERT_TRUE(pool.Submit([] { throw 7; }));
    ASSERT_TRUE(pool.Submit([&] { ++ran; }));
    ASSERT_TRUE(Eventually([&] { return ran.load() == 1; }));
    EXPECT_TRUE(Eventually([&] { return pool.Busy() == 0; }));
}

std::atomic<int> starts{0};

// Starts two threads, then fails as the system does when it has no more.
std::thread StartTwoThenFail(std::function<void()> loop)
{
    if (++starts > 2)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(loop));
}

TEST(WorkerPool, AThreadThatCannotStartIsAnError)
{
    starts = 0;
    try {
        WorkerPool pool(4, 1, nullptr, &StartTwoThenFail);
        FAIL() << "the pool started";
    } catch (const std::system_error &e) {
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
        EXPECT_NE(std::string(e.what()).find("cannot start worker thread 3 of 4"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(starts.load(), 3);
}

} // namespace
} // namespace qelhost
