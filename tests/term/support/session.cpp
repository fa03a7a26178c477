/*
 * Runs a program in a PTY and feeds its output to a terminal that the test and the event loop
 * share under a lock. One listener serves both the terminal and the loop: it sends PtyWrite
 * replies back to the program and logs the events. If the spawn fails there is no loop or sender,
 * so started is false and write does nothing, though the screen can still be read.
 */
#include "term/support/session.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace term_test {

PtySession::PtySession(term::SpawnOptions options, int columns, int lines, term::Config config)
{
    auto log = m_events.listener();
    // Replies the terminal makes go straight back to the program; the
    // sender exists once the loop runs, so it is handed over under a lock.
    struct Replies {
        std::mutex mutex;
        std::shared_ptr<term::PtySender> sender;
    };
    // Shared ownership lets the copies of the listener outlive this constructor.
    auto replies = std::make_shared<Replies>();
    auto listener = [log, replies](term::Event e) {
        if (e.kind == term::EventKind::PtyWrite) {
            std::lock_guard guard(replies->mutex);
            if (replies->sender)
                replies->sender->write(e.text);
        }
        log(std::move(e));
    };
    m_term = std::make_shared<term::FairLocked<term::Term>>(lines, columns, config, listener);
    term::WindowSize size { uint16_t(lines), uint16_t(columns), 10, 20 };
    auto pty = term::Pty::spawn(options, size);
    if (!pty) {
        m_error = pty.error();
        return;
    }
    m_loop = std::make_unique<term::EventLoop>(m_term, std::move(*pty), listener, options.drain_on_exit);
    m_sender = m_loop->sender();
    std::lock_guard guard(replies->mutex);
    replies->sender = m_sender;
}

PtySession::~PtySession()
{
    // The loop's listener points into m_events, so the loop goes before the log.
    m_loop.reset();
}

std::string PtySession::screen()
{
    auto t = m_term->lock();
    return screen_text(*t);
}

bool PtySession::wait_for_text(std::string const& text, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (screen().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string PtySession::settled_screen(int quiet_ms, int timeout_ms)
{
    std::string last = screen();
    int quiet = 0;
    for (int waited = 0; waited < timeout_ms && quiet < quiet_ms; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string now = screen();
        // At 20 ms a step, 300 ms of quiet takes 15 unchanged screens in a row.
        quiet = now == last ? quiet + 20 : 0;
        last = now;
    }
    return last;
}

void PtySession::write(std::string bytes)
{
    if (m_sender)
        m_sender->write(std::move(bytes));
}

bool PtySession::wait_exit(int timeout_ms)
{
    return m_events.wait_for(term::EventKind::ChildExit, timeout_ms);
}

std::optional<int> PtySession::exit_status()
{
    // take empties the log, so a second call finds no status, and wait_exit must come before this
    // one.
    for (auto const& e : m_events.take())
        if (e.kind == term::EventKind::ChildExit)
            return e.exit_status;
    return std::nullopt;
}

}
