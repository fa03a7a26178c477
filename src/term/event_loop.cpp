#include "term/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "term/width.h"

namespace term {

bool PtySender::push_locked(Message message)
{
    if (m_closed)
        return false;
    m_queue.push_back(std::move(message));
    uint64_t one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
    return true;
}

bool PtySender::push(Message message)
{
    std::lock_guard guard(m_mutex);
    return push_locked(std::move(message));
}

bool PtySender::write(std::string bytes)
{
    if (bytes.empty())
        return true;
    std::lock_guard guard(m_mutex);
    if (m_closed)
        return false;
    // A key's bytes reach the program without waiting for the loop's thread to be woken
    // and scheduled; what does not fit now is left to the loop, in order.
    if (m_queue.empty() && !m_backlog && m_pty_fd >= 0) {
        ssize_t n;
        do
            n = ::write(m_pty_fd, bytes.data(), bytes.size());
        while (n < 0 && errno == EINTR);
        if (n == ssize_t(bytes.size()))
            return true;
        if (n > 0)
            bytes.erase(0, size_t(n));
    }
    return push_locked({ Message::Kind::Input, std::move(bytes), {} });
}

bool PtySender::resize(WindowSize size)
{
    return push({ Message::Kind::Resize, {}, size });
}

void PtySender::shutdown()
{
    (void)push({ Message::Kind::Shutdown, {}, {} });
}

EventLoop::EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, EventListener listener, bool drain_on_exit)
    : m_term(std::move(term))
    , m_pty(std::move(pty))
    , m_listener(std::move(listener))
    , m_drain_on_exit(drain_on_exit)
    , m_sender(std::make_shared<PtySender>())
{
    m_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_sender->m_wake_fd = m_wake_fd;
    m_sender->m_pty_fd = m_pty->fd();
    m_thread = std::thread([this] { run(); });
}

EventLoop::~EventLoop()
{
    m_sender->shutdown();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard guard(m_sender->m_mutex);
        m_sender->m_closed = true;
    }
    m_pty.reset();
    close(m_wake_fd);
}

void EventLoop::emit(Event event)
{
    if (m_listener)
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
    // The width table is built on first use; build it now, outside the lock.
    (void)char_width(0x4e00);
    int fd = m_pty->fd();
    int pidfd = int(syscall(SYS_pidfd_open, m_pty->child_pid(), 0));
    std::vector<char> buffer(read_size);
    std::string pending;
    bool pty_open = true;
    bool running = true;
    std::optional<int> status;

    auto read_available = [&]() -> bool {
        // Reads until the PTY has nothing more; false once it is closed.
        for (int rounds = 0; rounds < 16; ++rounds) {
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

    while (running) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = { m_wake_fd, POLLIN, 0 };
        int pty_index = -1;
        if (pty_open) {
            pty_index = int(count);
            fds[count++] = { fd, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0 };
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
            std::vector<PtySender::Message> messages;
            {
                std::lock_guard guard(m_sender->m_mutex);
                messages.swap(m_sender->m_queue);
                // Until these are written, no input may overtake them.
                if (std::any_of(messages.begin(), messages.end(), [](auto const& m) { return m.kind == PtySender::Message::Kind::Input; }))
                    m_sender->m_backlog = true;
            }
            for (auto& m : messages) {
                switch (m.kind) {
                case PtySender::Message::Kind::Input:
                    pending += m.bytes;
                    break;
                case PtySender::Message::Kind::Resize:
                    (void)m_pty->resize(m.size);
                    break;
                case PtySender::Message::Kind::Shutdown:
                    running = false;
                    break;
                }
            }
            if (!running)
                break;
        }

        if (pty_index >= 0) {
            short ev = fds[pty_index].revents;
            if (ev & POLLIN) {
                bool open = read_available();
                Event e;
                e.kind = EventKind::Wakeup;
                emit(std::move(e));
                if (!open)
                    pty_open = false;
            } else if (ev & (POLLHUP | POLLERR)) {
                pty_open = false;
            }
            if (pty_open && !pending.empty() && (ev & POLLOUT)) {
                ssize_t n = ::write(fd, pending.data(), pending.size());
                if (n > 0)
                    pending.erase(0, size_t(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    pending.clear();
            }
            if (pty_open && !pending.empty() && !(ev & POLLOUT)) {
                // Try at once: most writes fit in the PTY's buffer.
                ssize_t n = ::write(fd, pending.data(), pending.size());
                if (n > 0)
                    pending.erase(0, size_t(n));
            }
        }
        if (!pty_open)
            pending.clear();
        if (pending.empty()) {
            std::lock_guard guard(m_sender->m_mutex);
            m_sender->m_backlog = false;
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
                while (std::chrono::steady_clock::now() < deadline) {
                    pollfd p { fd, POLLIN, 0 };
                    if (poll(&p, 1, 100) <= 0)
                        break;
                    if (!read_available())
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
