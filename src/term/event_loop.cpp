#include "term/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace term {

void EventQueue::push(Event event)
{
    std::lock_guard guard(m_mutex);
    bool was_empty = m_events.empty() && !m_wakeup;
    if (event.kind == EventKind::Wakeup) {
        m_wakeup = true;
    } else if (event.kind == EventKind::PtyWrite && !m_events.empty() && m_events.back().kind == EventKind::PtyWrite) {
        m_events.back().text += event.text;
    } else {
        m_events.push_back(std::move(event));
    }
    if (was_empty && m_waker)
        m_waker();
}

std::vector<Event> EventQueue::take()
{
    std::lock_guard guard(m_mutex);
    bool was_full = m_events.size() >= limit;
    std::vector<Event> out;
    out.swap(m_events);
    // The wake-up goes last: it stands for output parsed before the events were taken.
    if (std::exchange(m_wakeup, false))
        out.emplace_back();
    if (was_full && m_room)
        m_room();
    return out;
}

bool EventQueue::empty() const
{
    std::lock_guard guard(m_mutex);
    return m_events.empty() && !m_wakeup;
}

bool EventQueue::full() const
{
    std::lock_guard guard(m_mutex);
    return m_events.size() >= limit;
}

void EventQueue::set_waker(std::function<void()> waker)
{
    std::lock_guard guard(m_mutex);
    m_waker = std::move(waker);
    if (m_waker && (!m_events.empty() || m_wakeup))
        m_waker();
}

void PtySender::wake_locked()
{
    uint64_t one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
}

void PtySender::flush_locked()
{
    while (!m_pending.empty() && m_pty_fd >= 0) {
        auto& chunk = m_pending.front();
        ssize_t n = ::write(m_pty_fd, chunk.bytes.data() + m_written, chunk.bytes.size() - m_written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n < 0) {
            // The PTY is gone: nothing will be read.
            drop_pending_locked();
            return;
        }
        m_written += size_t(n);
        if (m_written < chunk.bytes.size())
            return;
        if (chunk.reply)
            m_reply_bytes -= chunk.bytes.size();
        m_pending.pop_front();
        m_written = 0;
    }
}

void PtySender::drop_pending_locked()
{
    m_pending.clear();
    m_written = 0;
    m_reply_bytes = 0;
}

bool PtySender::send(std::string bytes, bool reply)
{
    if (bytes.empty())
        return true;
    std::lock_guard guard(m_mutex);
    if (m_closed)
        return false;
    if (reply)
        m_reply_bytes += bytes.size();
    m_pending.push_back({ std::move(bytes), reply });
    // A key's bytes reach the program without waiting for the loop's thread to
    // be woken and scheduled; what does not fit now is left to the loop, in order.
    // Behind a resize the loop has yet to apply they wait, so the program reads
    // them at its new size.
    if (m_pending.size() == 1 && !m_resize)
        flush_locked();
    // Past the bound the oldest replies go, but never one partly written nor the newest.
    for (size_t i = 0; m_reply_bytes > reply_limit && i + 1 < m_pending.size();) {
        if (!m_pending[i].reply || (i == 0 && m_written > 0)) {
            ++i;
            continue;
        }
        m_reply_bytes -= m_pending[i].bytes.size();
        m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
    }
    if (!m_pending.empty())
        wake_locked();
    return true;
}

bool PtySender::write(std::string bytes) { return send(std::move(bytes), false); }

bool PtySender::reply(std::string bytes) { return send(std::move(bytes), true); }

size_t PtySender::pending_bytes() const
{
    std::lock_guard guard(m_mutex);
    size_t n = 0;
    for (auto const& chunk : m_pending)
        n += chunk.bytes.size();
    return n - m_written;
}

bool PtySender::resize(WindowSize size)
{
    std::lock_guard guard(m_mutex);
    if (m_closed)
        return false;
    m_resize = size;
    wake_locked();
    return true;
}

void PtySender::shutdown()
{
    std::lock_guard guard(m_mutex);
    m_shutdown = true;
    wake_locked();
}

EventLoop::EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, EventListener listener, bool drain_on_exit)
    : EventLoop(std::move(term), std::move(pty), std::move(listener), nullptr, drain_on_exit)
{
}

EventLoop::EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, std::shared_ptr<EventQueue> queue, bool drain_on_exit)
    : EventLoop(std::move(term), std::move(pty), EventListener {}, std::move(queue), drain_on_exit)
{
}

EventLoop::EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, EventListener listener, std::shared_ptr<EventQueue> queue, bool drain_on_exit)
    : m_term(std::move(term))
    , m_pty(std::move(pty))
    , m_listener(std::move(listener))
    , m_queue(std::move(queue))
    , m_drain_on_exit(drain_on_exit)
    , m_sender(std::make_shared<PtySender>())
{
    m_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_sender->m_wake_fd = m_wake_fd;
    m_sender->m_pty_fd = m_pty->fd();
    if (m_queue) {
        std::lock_guard guard(m_queue->m_mutex);
        m_queue->m_room = [fd = m_wake_fd] {
            uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        };
    }
    m_thread = std::thread([this] { run(); });
}

EventLoop::~EventLoop()
{
    m_stopping = true;
    m_sender->shutdown();
    if (m_thread.joinable())
        m_thread.join();
    if (m_queue) {
        std::lock_guard guard(m_queue->m_mutex);
        m_queue->m_room = nullptr;
    }
    {
        std::lock_guard guard(m_sender->m_mutex);
        m_sender->m_closed = true;
        m_sender->drop_pending_locked();
        m_sender->m_pty_fd = -1;
    }
    m_pty.reset();
    close(m_wake_fd);
}

void EventLoop::emit(Event event)
{
    if (m_queue)
        m_queue->push(std::move(event));
    else if (m_listener)
        m_listener(std::move(event));
}

void EventLoop::parse(char const* data, size_t size)
{
    // Bounded slices: the lock is released between them so the UI thread
    // gets its turn during a flood. A slice is parsed in small steps and
    // ends early once someone waits for the lock or its time is spent.
    using clock = std::chrono::steady_clock;
    while (size > 0) {
        auto guard = m_term->lock();
        auto deadline = clock::now() + slice_budget;
        size_t done = 0;
        while (done < parse_slice && size > 0) {
            size_t n = std::min(size, parse_step);
            guard->advance(std::string_view(data, n));
            data += n;
            size -= n;
            done += n;
            if (guard.has_waiters() || clock::now() >= deadline)
                break;
        }
    }
}

void EventLoop::run()
{
    int fd = m_pty->fd();
    int pidfd = int(syscall(SYS_pidfd_open, m_pty->child_pid(), 0));
    std::vector<char> buffer(read_size);
    bool pty_open = true;
    bool running = true;
    std::optional<int> status;

    auto read_available = [&](bool drain) -> bool {
        // Reads until the PTY has nothing more, or the events wait to be taken; false once it is closed.
        for (int rounds = 0; rounds < 16; ++rounds) {
            if (rounds > 0 && (m_stopping || (!drain && backlogged())))
                return true;
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                parse(buffer.data(), size_t(n));
                if (size_t(n) < buffer.size())
                    return true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            return false;
        }
        return true;
    };
    auto has_pending = [&] {
        std::lock_guard guard(m_sender->m_mutex);
        return !m_sender->m_pending.empty();
    };

    while (running) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = { m_wake_fd, POLLIN, 0 };
        int pty_index = -1;
        // While the events wait to be taken the PTY is not read: its program waits instead.
        bool reading = !backlogged();
        short want = short((reading ? POLLIN : 0) | (has_pending() ? POLLOUT : 0));
        if (pty_open && want != 0) {
            pty_index = int(count);
            fds[count++] = { fd, want, 0 };
        }
        int pid_index = -1;
        if (pidfd >= 0) {
            pid_index = int(count);
            fds[count++] = { pidfd, POLLIN, 0 };
        }
        int timeout = pidfd >= 0 ? -1 : 100;
        int r = poll(fds, count, timeout);
        if (r < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            uint64_t drained;
            (void)!::read(m_wake_fd, &drained, sizeof drained);
            std::optional<WindowSize> resize;
            {
                std::lock_guard guard(m_sender->m_mutex);
                running = !m_sender->m_shutdown;
                resize = std::exchange(m_sender->m_resize, std::nullopt);
            }
            if (!running)
                break;
            if (resize)
                (void)m_pty->resize(*resize);
        }

        if (pty_index >= 0) {
            short ev = fds[pty_index].revents;
            if (ev & POLLIN) {
                bool open = read_available(false);
                Event e;
                e.kind = EventKind::Wakeup;
                emit(std::move(e));
                if (!open)
                    pty_open = false;
            } else if (reading && (ev & (POLLHUP | POLLERR))) {
                pty_open = false;
            }
        }
        {
            // Most writes fit in the PTY's buffer: try at once.
            std::lock_guard guard(m_sender->m_mutex);
            if (pty_open)
                m_sender->flush_locked();
            else
                m_sender->drop_pending_locked();
        }

        bool child_done = false;
        if (pid_index >= 0 && (fds[pid_index].revents & POLLIN))
            child_done = m_pty->try_wait().has_value();
        else if (pidfd < 0)
            child_done = m_pty->try_wait().has_value();
        if (!pty_open && pidfd < 0 && !child_done)
            child_done = m_pty->try_wait().has_value();

        if (child_done) {
            if (m_drain_on_exit && pty_open) {
                // The kernel hands the child's last writes to our side a
                // little later, so wait for the end of the PTY (it reads as
                // an error once nobody holds the other side) rather than for
                // a moment without data; a grandchild that keeps it open
                // gets a short grace time.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
                    pollfd p { fd, POLLIN, 0 };
                    if (poll(&p, 1, 100) <= 0)
                        break;
                    if (!read_available(true))
                        break;
                }
                Event e;
                e.kind = EventKind::Wakeup;
                emit(std::move(e));
            }
            status = m_pty->exit_status();
            break;
        }
    }

    if (pidfd >= 0)
        close(pidfd);
    {
        std::lock_guard guard(m_sender->m_mutex);
        m_sender->m_closed = true;
    }
    if (status) {
        m_exited = true;
        Event e;
        e.kind = EventKind::ChildExit;
        e.exit_status = *status;
        emit(std::move(e));
    } else if (running) {
        m_exited = true;
        Event e;
        e.kind = EventKind::Exit;
        emit(std::move(e));
    }
}

}
