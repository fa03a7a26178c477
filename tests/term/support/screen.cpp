/*
 * Turns a terminal grid into plain text, records terminal events across threads, and drives a
 * separate tmux server whose captures serve as a reference. Both text paths end in join_rows, so a
 * grid and a tmux pane can be compared as strings. Apart from the version probe, tmux calls share
 * one socket, config and environment, so they reach one server that keeps its sessions between
 * calls.
 */
#include "term/support/screen.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/fs.h"
#include "base/spawn.h"
#include "base/utf8.h"

namespace term_test {

std::string line_text(term::Term const& term, int line)
{
    auto const& row = term.grid()[line];
    std::string out;
    for (int c = 0; c < term.columns(); ++c) {
        auto const& cell = row[c];
        // A wide character fills two cells, and a leading spacer marks a last column it did not
        // fit in; skipping both kinds leaves one character in the text.
        if (cell.has(term::flags::wide_char_spacer) || cell.has(term::flags::leading_wide_char_spacer))
            continue;
        base::utf8_append(out, cell.c);
        for (char32_t z : row.zerowidth(c))
            base::utf8_append(out, z);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

namespace {

// Rows joined by newlines, trailing blanks and empty rows dropped.
std::string join_rows(std::vector<std::string> rows)
{
    for (auto& row : rows)
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out.push_back('\n');
        out += rows[i];
    }
    return out;
}

}

std::string screen_text(term::Term const& term)
{
    std::vector<std::string> lines;
    // With a display offset of 2, screen row 0 reads grid line -2, so the text follows the
    // scrolled view.
    for (int l = 0; l < term.screen_lines(); ++l)
        lines.push_back(line_text(term, l - term.display_offset()));
    return join_rows(std::move(lines));
}

// The returned function holds a pointer to this log, so the log must outlive whatever calls it.
term::EventListener EventLog::listener()
{
    return [this](term::Event e) {
        std::lock_guard guard(m_mutex);
        m_events.push_back(std::move(e));
        m_changed.notify_all();
    };
}

// The predicate scans the whole log, so an event that came before the call counts too. Nothing is
// removed; only take empties the log.
bool EventLog::wait_for(term::EventKind kind, int timeout_ms)
{
    std::unique_lock guard(m_mutex);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        for (auto const& e : m_events)
            if (e.kind == kind)
                return true;
        return false;
    });
}

std::vector<term::Event> EventLog::take()
{
    std::lock_guard guard(m_mutex);
    return std::move(m_events);
}

std::filesystem::path make_temp_dir(std::string const& prefix)
{
    // mkdtemp overwrites the six X characters in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

namespace {

std::vector<base::EnvEdit> tmux_env(std::filesystem::path const& dir)
{
    return {
        { "TMUX_TMPDIR", dir.string() },
        { "HOME", dir.string() },
        { "TMUX", std::nullopt },
        { "TERM", "xterm-256color" },
        { "LANG", "C.UTF-8" },
        { "LC_ALL", "C.UTF-8" },
    };
}

}

// The status line is off so that it takes no row from the pane. tmux counts as available only if
// `tmux -V` runs and succeeds.
Tmux::Tmux()
{
    m_dir = make_temp_dir("term-tmux-");
    (void)base::write_file_atomic(m_dir / "tmux.conf", "set -g status off\nset -g escape-time 0\n");
    base::SpawnOptions probe;
    probe.argv = { "tmux", "-V" };
    auto out = base::run(probe);
    m_available = out && out->success();
}

Tmux::~Tmux()
{
    // The server goes first, while the socket directory it listens in still exists.
    if (m_available) {
        (void)tmux({ "kill-server" });
    }
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

base::Result<base::Output> Tmux::tmux(std::vector<std::string> args)
{
    base::SpawnOptions o;
    // -f matters only to the call that starts the server; later calls reach it through the socket
    // name.
    o.argv = { "tmux", "-L", "t", "-f", (m_dir / "tmux.conf").string() };
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = tmux_env(m_dir);
    o.timeout = std::chrono::milliseconds(20000);
    return base::run(o);
}

std::string Tmux::start(std::vector<std::string> const& argv, int columns, int lines, std::filesystem::path const& cwd)
{
    std::string name = "s" + std::to_string(++m_sessions);
    std::vector<std::string> args = { "new-session", "-d", "-s", name, "-x", std::to_string(columns), "-y", std::to_string(lines), "-c", cwd.string() };
    args.insert(args.end(), argv.begin(), argv.end());
    (void)tmux(args);
    return name;
}

std::string Tmux::capture(std::string const& session)
{
    auto result = tmux({ "capture-pane", "-p", "-t", session });
    std::string text = result ? result->out : std::string();
    std::vector<std::string> rows;
    size_t from = 0;
    // After a final newline `from` equals the size, which adds one empty row; join_rows drops it.
    while (from <= text.size()) {
        size_t nl = text.find('\n', from);
        rows.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    return join_rows(std::move(rows));
}

std::string Tmux::settled_capture(std::string const& session, int quiet_ms, int timeout_ms)
{
    std::string last = capture(session);
    int quiet = 0;
    for (int waited = 0; waited < timeout_ms && quiet < quiet_ms; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string now = capture(session);
        // One difference starts the count again: 300 ms needs six equal captures in a row. On
        // timeout the latest capture is returned, settled or not.
        quiet = now == last ? quiet + 50 : 0;
        last = now;
    }
    return last;
}

void Tmux::send_keys(std::string const& session, std::vector<std::string> const& keys)
{
    std::vector<std::string> args = { "send-keys", "-t", session };
    args.insert(args.end(), keys.begin(), keys.end());
    (void)tmux(args);
}

bool Tmux::wait_for_text(std::string const& session, std::string const& text, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 25) {
        if (capture(session).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void Tmux::resize(std::string const& session, int columns, int lines)
{
    (void)tmux({ "resize-window", "-t", session, "-x", std::to_string(columns), "-y", std::to_string(lines) });
}

void Tmux::kill(std::string const& session)
{
    (void)tmux({ "kill-session", "-t", session });
}

std::string Tmux::render_command(std::vector<std::string> const& argv, int columns, int lines, std::filesystem::path const& cwd)
{
    // start will number its session m_sessions + 1, so channel and session share a number and each
    // call waits on its own channel.
    std::string channel = "fed" + std::to_string(m_sessions + 1);
    // The second "sh" becomes $0, leaving argv as "$@". The signal tells the caller that the
    // program has ended, and the sleep keeps the pane open for the capture.
    std::vector<std::string> wrapped = { "sh", "-c", "\"$@\"; tmux wait-for -S " + channel + "; exec sleep 600", "sh" };
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    std::string name = start(wrapped, columns, lines, cwd);
    (void)tmux({ "wait-for", channel });
    std::string out = capture(name);
    kill(name);
    return out;
}

std::string Tmux::render_file(std::filesystem::path const& file, int columns, int lines, std::filesystem::path const& cwd)
{
    return render_command({ "cat", file.string() }, columns, lines, cwd);
}

}
