#include "gui/executor.h"

#include <algorithm>

namespace gui {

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
