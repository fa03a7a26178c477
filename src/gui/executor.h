#pragma once
// The background thread pool, tasks that cancel when dropped, and channels
// whose receiver wakes the UI loop. Posted work and timers on the UI thread go
// through the platform's loop (App::post, App::after).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/clock.h"

namespace gui {

using Duration = std::chrono::nanoseconds;

// Ending the pool drops the jobs not started and gives the running ones a short
// grace; a job still running after it (a stalled download, say) is left to its
// thread, which ends on its own, so a quit never waits on background work.
class BackgroundPool {
public:
    explicit BackgroundPool(unsigned threads = 0);
    ~BackgroundPool();
    BackgroundPool(BackgroundPool const&) = delete;
    BackgroundPool& operator=(BackgroundPool const&) = delete;

    void spawn(std::function<void()> work);
    // Blocks until every queued and running job has finished (tests).
    void wait_idle();
    bool is_idle() const;

    static constexpr std::chrono::milliseconds SHUTDOWN_GRACE { 250 };

private:
    // Shared with the threads, so one left running past the pool's end still has it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::condition_variable idle_cv;
        std::deque<std::function<void()>> queue;
        unsigned running { 0 };
        unsigned threads { 0 };
        bool stop { false };
    };
    static void run(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> m_shared { std::make_shared<Shared>() };
    std::vector<std::thread> m_threads;
};

// Whether some pool ended with a job still running on its thread: the process
// should then end without running its static destructors under that job.
bool background_work_abandoned();

// Shared between a task handle and the work it stands for.
struct TaskControl {
    std::atomic<bool> cancelled { false };
    std::atomic<bool> done { false };
    std::function<void()> on_cancel; // UI thread: e.g. removes a timer
};

// A handle on work in flight; dropping or replacing it cancels the work.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskControl> control)
        : m_control(std::move(control))
    {
    }
    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_control = std::move(other.m_control);
        }
        return *this;
    }
    TaskHandle(TaskHandle const&) = delete;
    TaskHandle& operator=(TaskHandle const&) = delete;
    ~TaskHandle() { cancel(); }

    // Lets the work run to its end without a handle.
    void detach() { m_control.reset(); }
    void cancel()
    {
        if (!m_control)
            return;
        if (!m_control->done.load())
            m_control->cancelled = true;
        if (auto fn = std::move(m_control->on_cancel))
            fn();
        m_control.reset();
    }
    bool is_pending() const { return m_control && !m_control->done.load() && !m_control->cancelled.load(); }
    bool is_ready() const { return m_control && m_control->done.load(); }

private:
    std::shared_ptr<TaskControl> m_control;
};

template<typename T = void>
class Task : public TaskHandle {
public:
    Task() = default;
    explicit Task(std::shared_ptr<TaskControl> control, std::shared_ptr<std::optional<T>> result = {})
        : TaskHandle(std::move(control))
        , m_result(std::move(result))
    {
    }
    // The value, once ready.
    std::optional<T> const* result() const { return m_result.get(); }

private:
    std::shared_ptr<std::optional<T>> m_result;
};

template<>
class Task<void> : public TaskHandle {
public:
    Task() = default;
    explicit Task(std::shared_ptr<TaskControl> control)
        : TaskHandle(std::move(control))
    {
    }
};

// A multi-producer queue whose receiver runs on the UI thread: every send wakes
// the receiving side, which posts a drain to the UI executor.
template<typename M>
struct ChannelState {
    std::mutex mutex;
    std::deque<M> queue;
    std::function<void()> waker; // set by the receiving side
    bool closed { false };
    int senders { 0 };
};

template<typename M>
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelState<M>> s)
        : m_state(std::move(s))
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(Sender const& o)
        : Sender(o.m_state)
    {
    }
    Sender& operator=(Sender const&) = delete;
    ~Sender()
    {
        if (!m_state)
            return;
        std::function<void()> waker;
        {
            std::lock_guard lock(m_state->mutex);
            if (--m_state->senders == 0)
                waker = m_state->waker;
        }
        if (waker)
            waker();
    }
    // False when the receiver is gone.
    bool send(M message)
    {
        std::function<void()> waker;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return false;
            m_state->queue.push_back(std::move(message));
            waker = m_state->waker;
        }
        if (waker)
            waker();
        return true;
    }

private:
    std::shared_ptr<ChannelState<M>> m_state;
};

template<typename M>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelState<M>> s)
        : m_state(std::move(s))
    {
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() { close(); }
    void close()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        m_state->waker = nullptr;
        m_state->queue.clear();
    }
    std::optional<M> try_recv()
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->queue.empty())
            return std::nullopt;
        M m = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return m;
    }
    // True once every sender is gone and the queue is empty.
    bool is_disconnected() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0 && m_state->queue.empty();
    }
    void set_waker(std::function<void()> waker)
    {
        bool pending;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->waker = waker;
            pending = !m_state->queue.empty();
        }
        if (pending && waker)
            waker();
    }

private:
    std::shared_ptr<ChannelState<M>> m_state;
};

template<typename M>
struct Channel {
    using Sender = gui::Sender<M>;
    using Receiver = gui::Receiver<M>;
    static std::pair<Sender, Receiver> create()
    {
        auto s = std::make_shared<ChannelState<M>>();
        return { Sender(s), Receiver(s) };
    }
};

template<typename M>
std::pair<Sender<M>, Receiver<M>> channel() { return Channel<M>::create(); }

}
