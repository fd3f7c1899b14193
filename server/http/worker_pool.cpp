// worker_pool.cpp: a fixed set of threads running jobs from a bounded queue.
#include "server/http/worker_pool.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "server/site/metrics.h"

namespace qelhost {

std::thread WorkerPool::StartThread(std::function<void()> loop)
{
    return std::thread(std::move(loop));
}

WorkerPool::WorkerPool(int threads, size_t queueLimit, Metrics *metrics, ThreadStarter start)
    : places_(threads), queueLimit_(queueLimit), metrics_(metrics)
{
    threads_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        try {
            threads_.push_back(start([this] { Loop(); }));
        } catch (const std::system_error &e) {
            // A joinable std::thread destroyed unjoined ends the process:
            // the started ones are stopped before the error leaves.
            Join();
            throw std::system_error(e.code(), "cannot start worker thread " +
                                                  std::to_string(i + 1) + " of " +
                                                  std::to_string(threads));
        }
    }
}

WorkerPool::~WorkerPool()
{
    Join();
}

bool WorkerPool::Submit(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return false;
        // A job may wait only when no place is free and the queue has room.
        size_t free = static_cast<size_t>(std::max(0, places_ - busy_.load()));
        if (queue_.size() >= free + queueLimit_)
            return false;
        queue_.push_back(std::move(job));
        queued_.store(queue_.size());
    }
    wake_.notify_one();
    return true;
}

bool WorkerPool::TryEnter()
{
    if (queued_.load() > 0 || stopping_.load())
        return false;
    return TakePlace();
}

void WorkerPool::Leave()
{
    ReturnPlace();
}

bool WorkerPool::TakePlace()
{
    int busy = busy_.load();
    do {
        if (busy >= places_)
            return false;
    } while (!busy_.compare_exchange_weak(busy, busy + 1));
    if (metrics_)
        metrics_->WorkerBusy();
    return true;
}

void WorkerPool::ReturnPlace()
{
    if (metrics_)
        metrics_->WorkerIdle();
    busy_.fetch_sub(1);
    // A job may wait for this place. A worker looks at the places and goes
    // to sleep under the lock, so taking it orders this wake-up after that.
    if (queued_.load() > 0) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
        }
        wake_.notify_one();
    }
}

void WorkerPool::Join()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        if (thread.joinable())
            thread.join();
}

int WorkerPool::Busy() const
{
    return busy_.load();
}

size_t WorkerPool::Queued() const
{
    return queued_.load();
}

void WorkerPool::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        bool placed = false;
        wake_.wait(lock, [&] {
            if (queue_.empty())
                return stopping_.load();
            placed = TakePlace();
            return placed;
        });
        if (!placed)
            return; // stopping, nothing left
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size());
        lock.unlock();
        try {
            job();
        } catch (...) {
            // The job's own failure; the worker stays for the next one.
        }
        job = nullptr;
        ReturnPlace();
        lock.lock();
    }
}

} // namespace qelhost
