#pragma once
// The PTY's reader thread: reads the child's output, parses it into the
// terminal in bounded slices under the fair lock, writes queued input and
// replies, and reports wake-ups and the child's exit to the listener or queue.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "term/fair_mutex.h"
#include "term/pty.h"
#include "term/term.h"

namespace term {

using SharedTerm = std::shared_ptr<FairLocked<Term>>;

// What the core reports, on its way from any thread to the one that acts on it.
// Replies written back to back join into one and wake-ups fold into one. Once
// `limit` events wait, the loop reading the PTY stops reading until they are
// taken, as a terminal that is behind stops reading its program: a program that
// floods requests cannot fill memory.
class EventQueue {
public:
    static constexpr size_t limit = 4096;

    void push(Event event);
    // Everything waiting, in order.
    std::vector<Event> take();
    bool empty() const;
    bool full() const;
    // Runs, on the pushing thread, when an event reaches an empty queue.
    void set_waker(std::function<void()> waker);

private:
    friend class EventLoop;
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    bool m_wakeup { false };
    std::function<void()> m_waker;
    // The reading loop's: a take made room.
    std::function<void()> m_room;
};

// The sending side of the loop; safe from any thread. Sends fail (false)
// once the loop has ended.
class PtySender {
public:
    // Replies that wait for a program which does not read them are kept up to
    // this many bytes; past it the oldest go, whole.
    static constexpr size_t reply_limit = 1 << 16;

    // Input: kept until written, however long the program takes to read it.
    bool write(std::string bytes);
    // A reply to the program's request.
    bool reply(std::string bytes);
    bool resize(WindowSize size);
    void shutdown();
    // Bytes waiting to be written.
    size_t pending_bytes() const;

private:
    friend class EventLoop;
    struct Chunk {
        std::string bytes;
        bool reply { false };
    };
    bool send(std::string bytes, bool reply);
    // Writes what waits as far as the PTY takes it.
    void flush_locked();
    void drop_pending_locked();
    void wake_locked();

    mutable std::mutex m_mutex;
    // Input and replies in the order sent; the first one may be partly written.
    std::deque<Chunk> m_pending;
    size_t m_written { 0 };
    size_t m_reply_bytes { 0 };
    std::optional<WindowSize> m_resize;
    bool m_shutdown { false };
    int m_wake_fd { -1 };
    // Bytes go straight to the PTY from the sending thread while nothing waits before them.
    int m_pty_fd { -1 };
    bool m_closed { false };
};

class EventLoop {
public:
    // Bytes read at once and parsed per hold of the lock.
    static constexpr size_t read_size = 1 << 16;
    static constexpr size_t parse_slice = 1 << 13;
    static constexpr size_t parse_step = 1 << 10;
    static constexpr std::chrono::microseconds slice_budget { 1000 };

    // Starts the reader thread at once.
    EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, EventListener listener, bool drain_on_exit = true);
    // Its events go to `queue`, which the core's should go to too; it stops reading while the queue is full.
    EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, std::shared_ptr<EventQueue> queue, bool drain_on_exit = true);
    EventLoop(EventLoop const&) = delete;
    EventLoop& operator=(EventLoop const&) = delete;
    // Stops the thread and hangs up on the child.
    ~EventLoop();

    std::shared_ptr<PtySender> sender() const { return m_sender; }
    int pty_fd() const { return m_pty->fd(); }
    pid_t child_pid() const { return m_pty->child_pid(); }
    pid_t foreground_process_group() const { return m_pty->foreground_process_group(); }
    bool has_exited() const { return m_exited.load(); }

private:
    EventLoop(SharedTerm term, std::unique_ptr<Pty> pty, EventListener listener, std::shared_ptr<EventQueue> queue, bool drain_on_exit);
    void run();
    void parse(char const* data, size_t size);
    void emit(Event event);
    bool backlogged() const { return m_queue && m_queue->full(); }

    SharedTerm m_term;
    std::unique_ptr<Pty> m_pty;
    EventListener m_listener;
    std::shared_ptr<EventQueue> m_queue;
    bool m_drain_on_exit;
    std::shared_ptr<PtySender> m_sender;
    int m_wake_fd { -1 };
    std::atomic<bool> m_exited { false };
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

}
