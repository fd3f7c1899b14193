// worker_pool.h: a fixed set of threads running jobs from a bounded queue,
// and the count of places that bounds how many jobs run at once.
//
// Processing a page calls the module and the database, which block. The
// HTTP server runs a page on the thread that read it when it can (a caller
// taking a worker's place, TryEnter ... Leave) and otherwise hands it to
// this pool. When every place is taken and the queue is full, Submit
// refuses the job at once, so the caller can answer 503 instead of piling
// up work.
//
// Places: there are as many as threads; a job holds one while it runs, on a
// worker or on the caller's thread, so at most that many run at once, and a
// worker takes a queued job only when a place is free. Admission: a job is
// queued while the queue holds fewer jobs than there are free places plus
// queueLimit; so with every place taken at most queueLimit jobs wait; a
// caller enters only while no job waits. A job that throws ends that job
// only: its worker goes on with the next. Jobs are expected to answer their
// own failures; this is the last guard that keeps one from ending the
// process.
#ifndef QELHOST_HTTP_WORKER_POOL_H
#define QELHOST_HTTP_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qelhost {

class Metrics;

class WorkerPool {
public:
    // Starts one thread running the given loop; std::thread by default, a
    // test's own to make a start fail.
    using ThreadStarter = std::thread (*)(std::function<void()> loop);
    static std::thread StartThread(std::function<void()> loop);

    // Starts the threads, whose busy count goes to metrics (unless null).
    // When one cannot be started, those already running are joined and
    // std::system_error says which start failed.
    WorkerPool(int threads, size_t queueLimit, Metrics *metrics = nullptr,
               ThreadStarter start = &StartThread);
    ~WorkerPool(); // runs what is queued, then joins
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues a job; false when the pool is full or shutting down.
    bool Submit(std::function<void()> job);
    // Takes a place for a job the caller runs on its own thread: false when
    // none is free, a job waits or the pool is shutting down. Lock-free.
    bool TryEnter();
    // Gives back the place TryEnter took.
    void Leave();
    // Runs what is queued and joins the threads; later Submits fail.
    void Join();

    int Busy() const;
    size_t Queued() const;

private:
    void Loop();
    bool TakePlace();   // one of the free places, if any
    void ReturnPlace(); // and a worker is woken for a waiting job

    const int places_;
    size_t queueLimit_;
    Metrics *metrics_; // null: not counted
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::atomic<size_t> queued_{0}; // queue_.size(), read without the lock
    std::atomic<int> busy_{0};      // places taken
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

} // namespace qelhost

#endif
