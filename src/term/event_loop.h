#pragma once
// The PTY's reader thread: reads the child's output, parses it into the
// terminal in bounded slices under the fair lock, writes queued input, and
// reports wake-ups and the child's exit to the listener.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "term/fair_mutex.h"
#include "term/pty.h"
#include "term/term.h"

namespace term {

using SharedTerm = std::shared_ptr<FairLocked<Term>>;

// The sending side of the loop; safe from any thread. Sends fail (false)
// once the loop has ended.
class PtySender {
public:
    bool write(std::string bytes);
    bool resize(WindowSize size);
    void shutdown();

private:
    friend class EventLoop;
    struct Message {
        enum class Kind : uint8_t { Input, Resize, Shutdown };
        Kind kind;
        std::string bytes;
        WindowSize size;
    };
    bool push(Message message);
    bool push_locked(Message message);

    std::mutex m_mutex;
    std::vector<Message> m_queue;
    int m_wake_fd { -1 };
    // Input goes straight to the PTY from the sending thread while nothing waits before it.
    int m_pty_fd { -1 };
    // The loop holds input it has not written yet: later input queues behind it.
    bool m_backlog { false };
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
    void run();
    void parse(char const* data, size_t size);
    void emit(Event event);

    SharedTerm m_term;
    std::unique_ptr<Pty> m_pty;
    EventListener m_listener;
    bool m_drain_on_exit;
    std::shared_ptr<PtySender> m_sender;
    int m_wake_fd { -1 };
    std::atomic<bool> m_exited { false };
    std::thread m_thread;
};

}
