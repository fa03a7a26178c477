/*
 * Runs queued jobs on a fixed set of threads. The pool and its threads share one mutex-guarded
 * state, where a job moves from the queue to the running count and each leaving thread counts
 * itself out. The destructor waits on that last count to choose between joining and detaching.
 */
#include "gui/executor.h"

#include <algorithm>

namespace gui {

namespace {

std::atomic<bool> g_abandoned { false };

}

bool background_work_abandoned() { return g_abandoned.load(); }

BackgroundPool::BackgroundPool(unsigned threads)
{
    // hardware_concurrency may return 0, which the clamp turns into 2; 16 cores give 8.
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    m_shared->threads = threads;
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([shared = m_shared] { run(shared); });
}

BackgroundPool::~BackgroundPool()
{
    // Declared outside the lock so that job destructors run without the mutex; one that called
    // spawn would otherwise deadlock.
    std::deque<std::function<void()>> dropped;
    bool all_ended;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stop = true;
        dropped = std::move(m_shared->queue);
        m_shared->queue.clear();
        m_shared->cv.notify_all();
        all_ended = m_shared->idle_cv.wait_for(lock, SHUTDOWN_GRACE, [&] { return m_shared->threads == 0; });
    }
    // Jobs never started are destroyed here, on the thread that ends the pool.
    dropped.clear();
    // A std::thread destroyed while joinable terminates the process, so each is either joined or
    // detached.
    for (auto& t : m_threads) {
        if (all_ended)
            t.join();
        else
            t.detach();
    }
    if (!all_ended)
        g_abandoned = true;
}

void BackgroundPool::spawn(std::function<void()> work)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stop)
            return;
        m_shared->queue.push_back(std::move(work));
    }
    m_shared->cv.notify_one();
}

void BackgroundPool::wait_idle()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->idle_cv.wait(lock, [&] { return m_shared->queue.empty() && m_shared->running == 0; });
}

bool BackgroundPool::is_idle() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queue.empty() && m_shared->running == 0;
}

void BackgroundPool::run(std::shared_ptr<Shared> shared)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(shared->mutex);
            shared->cv.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
            // Stop is tested before the queue, so no further job starts once it is set.
            if (shared->stop) {
                --shared->threads;
                shared->idle_cv.notify_all();
                return;
            }
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
            // Counted under the lock that popped the job, so wait_idle can't see an empty queue
            // and miss it.
            ++shared->running;
        }
        job();
        // Frees the job's captures before it stops counting as running.
        job = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            --shared->running;
        }
        shared->idle_cv.notify_all();
    }
}

}
