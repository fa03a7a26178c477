#pragma once
// Helpers for terminal tests: the visible text of a terminal, an event log,
// and tmux's rendering of the same byte stream for comparison.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/spawn.h"
#include "term/term.h"

namespace term_test {

// Visible screen lines with trailing blanks trimmed, trailing empty lines dropped.
std::string screen_text(term::Term const& term);
// One line of the grid (negative in the scrollback), trailing blanks trimmed.
std::string line_text(term::Term const& term, int line);

// Collects events from any thread; waits for a kind with a timeout.
class EventLog {
public:
    term::EventListener listener();
    bool wait_for(term::EventKind kind, int timeout_ms = 10000);
    std::vector<term::Event> take();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<term::Event> m_events;
};

// A private tmux server in a temporary directory.
class Tmux {
public:
    Tmux();
    ~Tmux();
    bool available() const { return m_available; }
    // Starts `argv` in a new detached session of the given size; returns its name.
    std::string start(std::vector<std::string> const& argv, int columns, int lines, std::filesystem::path const& cwd);
    // `capture-pane -p`, shaped like screen_text.
    std::string capture(std::string const& session);
    // The capture once it has not changed for `quiet_ms`.
    std::string settled_capture(std::string const& session, int quiet_ms = 300, int timeout_ms = 10000);
    void send_keys(std::string const& session, std::vector<std::string> const& keys);
    // Polls the capture until it contains `text`.
    bool wait_for_text(std::string const& session, std::string const& text, int timeout_ms = 10000);
    void resize(std::string const& session, int columns, int lines);
    void kill(std::string const& session);
    // Runs `argv` to its end and returns the capture.
    std::string render_command(std::vector<std::string> const& argv, int columns, int lines, std::filesystem::path const& cwd);
    // Feeds the file's bytes with cat and returns the capture.
    std::string render_file(std::filesystem::path const& file, int columns, int lines, std::filesystem::path const& cwd);

private:
    base::Result<base::Output> tmux(std::vector<std::string> args);

    std::filesystem::path m_dir;
    bool m_available { false };
    int m_sessions { 0 };
};

std::filesystem::path make_temp_dir(std::string const& prefix);

}
