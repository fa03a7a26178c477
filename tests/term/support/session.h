#pragma once
// A program running in a real PTY under the terminal core, as the program's
// terminal card would run it: replies go back to the PTY, events are logged.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/event_loop.h"
#include "term/support/screen.h"

namespace term_test {

class PtySession {
public:
    // Starts `options` in a PTY of the given size; fails the test on error.
    PtySession(term::SpawnOptions options, int columns, int lines, term::Config config = {});
    ~PtySession();

    bool started() const { return m_loop != nullptr; }
    std::string error() const { return m_error; }
    std::string screen();
    bool wait_for_text(std::string const& text, int timeout_ms = 10000);
    // Waits until the screen stops changing for `quiet_ms`.
    std::string settled_screen(int quiet_ms = 300, int timeout_ms = 10000);
    void write(std::string bytes);
    bool wait_exit(int timeout_ms = 10000);
    std::optional<int> exit_status();
    term::SharedTerm const& term() const { return m_term; }
    term::EventLoop& loop() { return *m_loop; }
    EventLog& events() { return m_events; }

private:
    EventLog m_events;
    term::SharedTerm m_term;
    std::unique_ptr<term::EventLoop> m_loop;
    std::shared_ptr<term::PtySender> m_sender;
    std::string m_error;
};

}
