// The worker thread that runs a data source's calls: a full-size stack, the
// caller's request deadline carried over, and what a task throws thrown
// again on the caller. No driver is needed.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <new>
#include <stdexcept>

#include "server/common/request_deadline.h"
#include "server/engine/odbc/odbc_worker.h"

namespace qeltest {
namespace {

size_t StackSizeOfThisThread()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

TEST(OdbcWorker, RunsATaskOnAThreadOfItsOwnWithAFullSizeStack)
{
    qelhost::OdbcWorker worker;
    pthread_t ranOn = pthread_self();
    size_t stack = 0;
    worker.Run([&] {
        ranOn = pthread_self();
        stack = StackSizeOfThisThread();
    });
    EXPECT_FALSE(pthread_equal(ranOn, pthread_self()));
    EXPECT_GE(stack, qelhost::OdbcWorker::kStackBytes);

    // A task handed over from a task runs at once on the same thread.
    pthread_t inner = pthread_self();
    worker.Run([&] { worker.Run([&] { inner = pthread_self(); }); });
    EXPECT_TRUE(pthread_equal(inner, ranOn));
}

TEST(OdbcWorker, ThrowsWhatATaskThrowsOnTheCallerAndServesTheNextTask)
{
    qelhost::OdbcWorker worker;
    EXPECT_THROW(worker.Run([] { throw std::bad_alloc(); }), std::bad_alloc);
    try {
        worker.Run([] { throw std::runtime_error("the driver ran out"); });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("the driver ran out", e.what());
    }
    int ran = 0;
    worker.Run([&] { ++ran; });
    EXPECT_EQ(1, ran);
}

TEST(OdbcWorker, ATaskRunsUnderTheCallersRequestDeadline)
{
    qelhost::OdbcWorker worker;
    qelhost::RequestDeadline unset(qelhost::RequestDeadline::Clock::now());
    qelhost::RequestDeadline *seen = &unset;
    worker.Run([&] { seen = qelhost::CurrentRequestDeadline(); });
    EXPECT_EQ(nullptr, seen); // none without one on the caller

    qelhost::RequestDeadline deadline(qelhost::RequestDeadline::Clock::now() +
                                      std::chrono::hours(1));
    {
        qelhost::RequestDeadlineScope scope(&deadline);
        worker.Run([&] { seen = qelhost::CurrentRequestDeadline(); });
    }
    EXPECT_EQ(&deadline, seen);
    worker.Run([&] { seen = qelhost::CurrentRequestDeadline(); });
    EXPECT_EQ(nullptr, seen); // not left behind on the worker
}

} // namespace
} // namespace qeltest
