// worker_pool.cpp: a fixed set of threads running jobs from a bounded queue.
#include "server/http/worker_pool.h"

#include <string>
#include <system_error>

#include "server/site/metrics.h"

namespace qelhost {

std::thread WorkerPool::StartThread(std::function<void()> loop)
{
    return std::thread(std::move(loop));
}

WorkerPool::WorkerPool(int threads, size_t queueLimit, Metrics *metrics, ThreadStarter start)
    : queueLimit_(queueLimit), metrics_(metrics)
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
        // A job may wait only when no worker is free and the queue has room.
        size_t idle = threads_.size() - static_cast<size_t>(busy_);
        if (queue_.size() >= idle + queueLimit_)
            return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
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
    std::lock_guard<std::mutex> guard(mutex_);
    return busy_;
}

size_t WorkerPool::Queued() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return queue_.size();
}

void WorkerPool::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, nothing left
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        if (metrics_)
            metrics_->WorkerBusy();
        try {
            job();
        } catch (...) {
            // The job's own failure; the worker stays for the next one.
        }
        job = nullptr;
        if (metrics_)
            metrics_->WorkerIdle();
        lock.lock();
        --busy_;
    }
}

} // namespace qelhost
