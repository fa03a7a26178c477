#include "gui/executor.h"

#include <algorithm>

namespace gui {

ForegroundExecutor::ForegroundExecutor(Wake wake)
    : m_wake(std::move(wake))
{
}

void ForegroundExecutor::set_wake(Wake wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

void ForegroundExecutor::post(std::function<void()> fn)
{
    Wake wake;
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(fn));
        wake = m_wake;
    }
    if (wake)
        wake();
}

std::uint64_t ForegroundExecutor::schedule_at(base::Instant deadline, std::function<void()> fn)
{
    auto id = m_next_timer++;
    m_timers.push_back({ deadline, id, std::move(fn) });
    return id;
}

void ForegroundExecutor::cancel_timer(std::uint64_t id)
{
    std::erase_if(m_timers, [&](Timer const& t) { return t.id == id; });
}

bool ForegroundExecutor::run_ready()
{
    bool ran = false;
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_posted);
        }
        if (batch.empty())
            break;
        for (auto& fn : batch)
            fn();
        ran = true;
    }
    // Timers due now, earliest first; a timer scheduled while running waits for the next turn.
    auto now = base::clock().now();
    std::vector<Timer> due;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->deadline <= now) {
            due.push_back(std::move(*it));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    std::stable_sort(due.begin(), due.end(), [](auto const& a, auto const& b) { return a.deadline < b.deadline; });
    for (auto& t : due) {
        t.fn();
        ran = true;
    }
    return ran;
}

std::optional<base::Instant> ForegroundExecutor::next_deadline() const
{
    std::optional<base::Instant> best;
    for (auto const& t : m_timers)
        if (!best || t.deadline < *best)
            best = t.deadline;
    return best;
}

bool ForegroundExecutor::has_posted() const
{
    std::lock_guard lock(m_mutex);
    return !m_posted.empty();
}

BackgroundPool::BackgroundPool(unsigned threads)
{
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

BackgroundPool::~BackgroundPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void BackgroundPool::spawn(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_cv.notify_one();
}

void BackgroundPool::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_idle_cv.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
}

bool BackgroundPool::is_idle() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && m_running == 0;
}

void BackgroundPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop && m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
        }
        job();
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle_cv.notify_all();
    }
}

}
