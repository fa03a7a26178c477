#pragma once
// An agent CLI's real TUI in a terminal card of the real program, talking to a
// mock model on the loopback: the agent is started from a short script in a new
// card, typed into at a person's pace with real X input, and the program is told
// to quit while the agent still runs.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/http_server.h"
#include "app/shell/state.h"
#include "app/state_env.h"
#include "app/support/window_program.h"
#include "hive/cli_support.h"

namespace agent_tui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path const AGENTS = fs::path(TARVEL_SOURCE_DIR) / "deps" / "agents" / "node_modules";

// A streamed answer: each event as a server-sent event, named when it has a name.
inline std::string event_stream(std::vector<std::pair<std::string, std::string>> const& events)
{
    std::string body;
    for (auto const& [name, data] : events) {
        if (!name.empty())
            body += "event: " + name + "\n";
        body += "data: " + data + "\n\n";
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The program in a temporary home with one project, `project`, in a new card of
// which `start` runs the agent.
struct Session {
    test_env::TempHome home;
    fs::path project = home.root() / "agent";
    std::optional<window_program::Program> program;

    // `command` (with its environment) is the launch script's one line.
    void start(std::string const& command)
    {
        cli_test::write(project / "agent.sh", "exec " + command + "\n");
        state::State s;
        state::ProjectState p;
        p.root = project;
        p.panes.push_back("agent-1-0");
        p.next = 1;
        s.projects.push_back(p);
        s.tab = state::Tab::Files;
        ASSERT_TRUE(state::save(s).is_ok());

        program.emplace(home);
        ASSERT_FALSE(program->window.empty());
        program->keys("ctrl+shift+t");
        ASSERT_TRUE(window_program::wait_until([] {
            auto s = state::load();
            return !s.projects.empty() && s.projects[0].panes.size() == 2;
        }, 30s));
        program->type("sh agent.sh");
        program->keys("Return");
    }

    window_program::Image pixels() { return program->capture(); }

    // Waits until the window shows something other than `screen` and holds it
    // still; `screen` becomes what it shows.
    bool redrawn(window_program::Image& screen)
    {
        auto last = pixels();
        return window_program::wait_until([&] {
            auto now = pixels();
            bool still = !now.is_empty() && now == last && now != screen;
            last = std::move(now);
            if (still)
                screen = last;
            return still;
        }, 20s, window_program::STILL_EVERY);
    }

    // The window now, for a person to look at when a check fails.
    std::string shot(std::string const& name)
    {
        auto dir = fs::temp_directory_path() / "tarvel-agent-tui";
        fs::create_directories(dir);
        auto path = dir / (name + ".png");
        program->shot(path);
        return path.string();
    }

    // "abc", Shift+Enter, "def", Enter, typed at a person's pace, each Enter only
    // once the agent has drawn what came before it: the TUIs take keys that come
    // close together for a paste, in which Enter is a newline too, and a busy
    // machine can bunch keys typed apart.
    void type_two_lines()
    {
        auto type = [](std::string const& text) { window_program::tool({ "xdotool", "type", "--delay", "150", text }); };
        auto screen = pixels();
        std::vector<std::pair<std::string, std::function<void()>>> steps { { "abc", [&] { type("abc"); } },
            { "the new line", [&] { program->keys("shift+Return"); } }, { "def", [&] { type("def"); } } };
        for (auto const& [what, act] : steps) {
            act();
            ASSERT_TRUE(redrawn(screen)) << what << " was not drawn: " << shot("typed");
        }
        program->keys("Return");
    }

    // Asked to stop as a logout asks it, the program ends at once though the
    // agent still runs, and takes the agent with it.
    void quit_while_running()
    {
        auto agent = window_program::descendants(program->child.pid());
        ASSERT_FALSE(agent.empty()) << "the card runs nothing";
        program->child.kill(SIGTERM);
        EXPECT_EQ(program->wait_exit(30s), std::optional<int>(0)) << "the program did not end while the agent ran";
        EXPECT_TRUE(window_program::wait_until([&] {
            for (int pid : agent)
                if (window_program::alive(pid))
                    return false;
            return true;
        }, 20s)) << "the agent outlived the program";
        // Whatever is left does not outlive the test.
        for (int pid : agent)
            if (window_program::alive(pid))
                ::kill(pid, SIGKILL);
    }
};

}
