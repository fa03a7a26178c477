// A terminal model over a real shell in a real pseudo-terminal: output flows
// in through the event task, typed input and resizes reach the shell, the
// agent in the foreground is named, and the child's exit is reported.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/game/connect.h"
#include "app/shell/settings.h"
#include "base/utf8.h"
#include "app/terminal/terminal.h"
#include "gui/test_app.h"
#include "hive/cli/agent_cli.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal::Terminal;
using terminal::TerminalEvent;
using Cx = gui::Context<Terminal>;

struct ShellTerminal : ::testing::Test {
    gui::TestApp app;
    fs::path dir;
    gui::Entity<Terminal> entity;
    std::vector<TerminalEvent> emitted;
    gui::Subscription subscription;

    void SetUp() override
    {
        settings::publish(settings::Settings {});
        dir = fs::temp_directory_path() / ("tcard-shell-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        term::SpawnOptions options;
        options.shell = "/bin/sh";
        options.working_directory = dir;
        options.env = { { "HOME", dir.string() }, { "PS1", "$ " }, { "ENV", "" } };
        auto spawned = Terminal::spawn(options, app.app());
        ASSERT_TRUE(spawned) << spawned.error();
        entity = *spawned;
        subscription = app.app().subscribe<TerminalEvent>(entity, [this](auto const&, TerminalEvent const& e, gui::App&) { emitted.push_back(e); });
    }
    void TearDown() override
    {
        subscription.reset();
        entity = {};
        app.run_until_idle();
        fs::remove_all(dir);
    }

    // Lets the reader thread and the event task run until `done` holds.
    template<typename F>
    bool pump_until(F&& done, std::chrono::milliseconds limit = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            app.advance_clock(5ms);
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    std::string screen()
    {
        auto t = entity.read(app).shared()->lock();
        std::string out;
        for (int line = t->topmost_line(); line <= t->bottommost_line(); ++line) {
            auto const& row = t->grid()[line];
            std::string text;
            for (int c = 0; c < t->columns(); ++c)
                base::utf8_append(text, row[c].c);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out += text + "\n";
        }
        return out;
    }
    bool screen_has(std::string const& line) { return screen().find("\n" + line + "\n") != std::string::npos; }
    void type(std::string text)
    {
        entity.update(app, [&](Terminal& t, Cx& cx) { t.write_input(std::move(text), cx); });
    }
};

TEST_F(ShellTerminal, RunsCommandsAndFollowsResizes)
{
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; })) << screen();
    type("echo hel''lo\r");
    EXPECT_TRUE(pump_until([&] { return screen_has("hello"); })) << screen();

    entity.update(app, [&](Terminal& t, Cx&) { t.resize({ { 0, 0 }, { 1000, 800 } }, { 8, 8 }, { 8, 8 }, 9, 20, 100, 30); });
    type("stty size\r");
    EXPECT_TRUE(pump_until([&] { return screen_has("30 100"); })) << screen();
}

TEST_F(ShellTerminal, NamesTheAgentInTheForeground)
{
    auto script = dir / "claude";
    std::ofstream(script) << "#!/bin/sh\necho agent-started\nsleep 2\necho agent-done\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    type("./claude\r");
    ASSERT_TRUE(pump_until([&] {
        auto const& fg = entity.read(app).foreground();
        return fg && fg->agent;
    })) << screen();
    EXPECT_EQ(entity.read(app).foreground()->agent->id(), "claude");

    // Back at the prompt the shell is in the foreground again.
    ASSERT_TRUE(pump_until([&] { return screen_has("agent-done"); }));
    type("echo back\r");
    EXPECT_TRUE(pump_until([&] {
        auto const& fg = entity.read(app).foreground();
        return fg && !fg->agent && fg->program == "sh";
    }));
}

// A program that prints nothing is still named: its start passes through
// `env` and a shell, and nothing but the process group says it is there.
TEST_F(ShellTerminal, NamesASilentProgramStartedThroughEnv)
{
    auto script = dir / "gemini";
    std::ofstream(script) << "#!/usr/bin/env sh\nsleep 2\necho silent-done\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    auto agent_is = [&](char const* id) {
        auto const& fg = entity.read(app).foreground();
        return fg && fg->agent && fg->agent->id() == id;
    };
    auto finished = [&] {
        auto text = screen();
        int count = 0;
        for (auto at = text.find("\nsilent-done\n"); at != std::string::npos; at = text.find("\nsilent-done\n", at + 1))
            ++count;
        return count;
    };
    auto last_line = [&] {
        auto text = screen();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    };
    // What a failure saw in the foreground, to tell a missed exec from a group never handed over.
    auto foreground_text = [&] {
        auto const& fg = entity.read(app).foreground();
        if (!fg)
            return std::string("no foreground");
        std::string text = "foreground group " + std::to_string(fg->process_group) + (fg->settled ? ", settled," : ", unsettled,");
        for (auto const& arg : fg->args)
            text += " " + arg;
        return text;
    };
    for (int run = 0; run < 5; ++run) {
        type("./gemini\r");
        ASSERT_TRUE(pump_until([&] { return agent_is("gemini"); })) << "run " << run << "\n" << screen() << foreground_text();
        EXPECT_EQ(finished(), run) << "named only after its output, run " << run;
        // Back at the prompt (typed earlier, the echo would land before it): the
        // script's interpreter is an `sh` too, but not the shell.
        ASSERT_TRUE(pump_until([&] {
            auto const& fg = entity.read(app).foreground();
            return finished() == run + 1 && last_line() == "$" && fg && !fg->agent && fg->program == "sh";
        })) << screen() << foreground_text();
    }
    type("sleep 2\r");
    EXPECT_TRUE(pump_until([&] {
        auto const& fg = entity.read(app).foreground();
        return fg && fg->program == "sleep";
    })) << screen();
}

// A launcher that loads something slow and then execs the agent: the group and
// its leader stay, the foreground has long settled on `sh`, and the exec must
// still name the agent.
TEST_F(ShellTerminal, NamesAnAgentExecdLateByItsLauncher)
{
    auto script = dir / "gemini";
    std::ofstream(script) << "#!/bin/sh\necho agent-running\nsleep 3\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    // Found on PATH, as a launcher finds it: the launcher's own command line names no agent.
    type("PATH=\"$PWD:$PATH\" sh -c 'sleep 2; exec gemini'\r");
    auto const& fg = [&]() -> std::optional<terminal::ForegroundInfo> const& { return entity.read(app).foreground(); };
    ASSERT_TRUE(pump_until([&] { return fg() && fg()->program == "sh" && fg()->args.size() == 3 && !terminal::foreground_unsettled(fg()); }))
        << screen();
    EXPECT_FALSE(screen_has("agent-running")) << "the exec came before the launcher settled";
    EXPECT_EQ(fg()->agent, nullptr);
    ASSERT_TRUE(pump_until([&] { return fg() && fg()->agent; })) << screen();
    EXPECT_EQ(fg()->agent->id(), "gemini");
    EXPECT_TRUE(screen_has("agent-running") || pump_until([&] { return screen_has("agent-running"); }));
}

// A subshell, the shell's own copy, settles in the foreground and then execs a
// script through `env`: the group's leader ends as an `sh` as the copy was.
TEST_F(ShellTerminal, NamesAnAgentASettledSubshellExecsThroughEnv)
{
    auto script = dir / "gemini";
    std::ofstream(script) << "#!/usr/bin/env sh\nsleep 3\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    type("(sleep 2; exec ./gemini)\r");
    auto const& fg = [&]() -> std::optional<terminal::ForegroundInfo> const& { return entity.read(app).foreground(); };
    ASSERT_TRUE(pump_until([&] { return fg() && fg()->program == "sh" && !terminal::foreground_unsettled(fg()); })) << screen();
    EXPECT_EQ(fg()->agent, nullptr);
    ASSERT_TRUE(pump_until([&] { return fg() && fg()->agent; })) << screen();
    EXPECT_EQ(fg()->agent->id(), "gemini");
}

// A Codex TUI started by its path runs its tools in Codex's shared server and
// is not counted; one started with --no-daemon (as our `codex` starts it) is,
// and so is `codex exec`. Judged from the settled foreground as /proc reads it.
TEST_F(ShellTerminal, TellsACodexOfTheSharedServerFromOneThatIsCounted)
{
    auto script = dir / "codex";
    std::ofstream(script) << "#!/bin/sh\nsleep 4\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    struct Case {
        char const* typed;
        bool uncounted;
    } const cases[] = { { "./codex\r", true }, { "./codex --no-daemon\r", false }, { "./codex exec hi\r", false } };
    for (auto const& c : cases) {
        type(c.typed);
        ASSERT_TRUE(pump_until([&] {
            auto const& fg = entity.read(app).foreground();
            return fg && fg->agent && fg->agent->id() == "codex" && !terminal::foreground_unsettled(fg);
        })) << c.typed << screen();
        EXPECT_EQ(game::connect::codex_not_counted(*entity.read(app).foreground()), c.uncounted) << c.typed;
        type("\x03");
        ASSERT_TRUE(pump_until([&] {
            auto const& fg = entity.read(app).foreground();
            return fg && !fg->agent;
        })) << screen();
    }
}

TEST_F(ShellTerminal, LinksResolveAgainstTheShellsDirectory)
{
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src/main.rs") << "fn main() {}\n";
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    type("echo 'error: src/main.rs:42: boom'\r");
    ASSERT_TRUE(pump_until([&] { return screen_has("error: src/main.rs:42: boom"); }));
    std::optional<terminal::TerminalLink> link;
    int line = -1000000;
    {
        auto t = entity.read(app).shared()->lock();
        for (int l = t->topmost_line(); l <= t->bottommost_line(); ++l)
            if (t->grid()[l][0].c == U'e' && t->grid()[l][1].c == U'r')
                line = l;
    }
    ASSERT_GT(line, -1000000) << screen();
    link = entity.read(app).link_at({ line, 10 });
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, "src/main.rs");
    EXPECT_EQ(link->line, 42u);
    entity.update(app, [&](Terminal& t, Cx& cx) { t.open_link(*link, cx); });
    app.run_until_idle();
    ASSERT_FALSE(emitted.empty());
    EXPECT_EQ(emitted.back().kind, TerminalEvent::Kind::OpenPath);
    EXPECT_EQ(fs::weakly_canonical(emitted.back().path), fs::weakly_canonical(dir / "src/main.rs"));
}

TEST_F(ShellTerminal, ReportsTheShellsExit)
{
    ASSERT_TRUE(pump_until([&] { return screen().find("$") != std::string::npos; }));
    type("exit\r");
    EXPECT_TRUE(pump_until([&] { return !emitted.empty(); }));
    ASSERT_FALSE(emitted.empty());
    EXPECT_EQ(emitted[0].kind, TerminalEvent::Kind::Exited);
    // A write after the exit is ignored.
    type("echo nothing\r");
}

}
