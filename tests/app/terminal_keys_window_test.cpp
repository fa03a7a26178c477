// Keys and closing around a terminal, with real X input under Xvfb: Control
// keys typed into a focused terminal reach a raw-mode program as their control
// bytes while Control+Shift runs the program's actions; closing a terminal or
// quitting asks while a program other than the shell runs; the file tree
// follows what a shell does to the disk.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/chrome/chrome.h"
#include "app/files/file_tree.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/shell/actions.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "app/workspace/workspace.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "gui/gui.h"

#include "app/support/window_program.h"
#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "state_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::Workspace;

bool has_display() { return std::getenv("DISPLAY") && xdo::available(); }

std::string file_text(fs::path const& path)
{
    auto r = base::read_file(path);
    return r.is_ok() ? *r : std::string();
}

void save_project(fs::path const& root, size_t terminals, state::Tab tab)
{
    fs::create_directories(root);
    state::State s;
    state::ProjectState p;
    p.root = root;
    for (size_t i = 0; i < terminals; ++i)
        p.panes.push_back("keys-1-" + std::to_string(i));
    p.next = std::uint32_t(terminals);
    s.projects.push_back(p);
    s.tab = tab;
    ASSERT_TRUE(state::save(s).is_ok());
}

TEST(TerminalKeysWindow, ControlKeysReachTheProgramAndControlShiftRunsTheActions)
{
    if (!has_display())
        GTEST_SKIP() << "needs a display and xdotool";
    using window_program::Program;
    using window_program::wait_until;
    test_env::TempHome home;
    auto project = home.root() / "keys";
    save_project(project, 1, state::Tab::Files);
    auto panes = [] {
        auto now = state::load();
        return now.projects.empty() ? size_t(0) : now.projects[0].panes.size();
    };

    Program program(home);
    ASSERT_FALSE(program.window.empty());
    // A raw-mode reader: no line editing, no signals, no flow control in the way.
    program.type("stty raw -echo; : > ready; dd bs=1 count=6 of=bytes 2>/dev/null; stty sane; : > done");
    program.keys("Return");
    ASSERT_TRUE(wait_until([&] { return fs::exists(project / "ready"); }, 15s));
    for (auto const* key : { "ctrl+w", "ctrl+j", "ctrl+o", "ctrl+t", "ctrl+p", "ctrl+q" })
        program.keys(key);
    // All six arrived in order, so none of them closed, folded, prompted, opened or moved the focus away.
    ASSERT_TRUE(wait_until([&] { return fs::exists(project / "done"); }, 15s)) << file_text(project / "bytes").size();
    EXPECT_EQ(file_text(project / "bytes"), std::string("\x17\x0a\x0f\x14\x10\x11"));
    EXPECT_FALSE(program.wait_exit(0ms)) << "Control+Q quit the program";
    EXPECT_EQ(panes(), 1u);

    // The actions answer Control+Shift inside the terminal.
    program.keys("ctrl+shift+t");
    ASSERT_TRUE(wait_until([&] { return panes() == 2; }, 10s));
    program.keys("ctrl+shift+w");
    ASSERT_TRUE(wait_until([&] { return panes() == 1; }, 10s));
    program.keys("ctrl+shift+j");
    ASSERT_TRUE(wait_until([] { return state::load().card_folded; }, 10s));
    program.keys("ctrl+shift+j");
    ASSERT_TRUE(wait_until([] { return !state::load().card_folded; }, 10s));
    // Only shells at their prompts: it quits without a question.
    program.keys("ctrl+shift+q");
    EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));
}

// ---- the workspace in this process, driven from the display ----


Workspace const& workspace_of(gui::Window& window) { return gui::Entity<Workspace>(window.root_view().slot()).read(window.app()); }

project::Project const& first_project(gui::Window& window) { return workspace_of(window).projects().at(0).read(window.app()); }

terminal::Terminal const* terminal_by_id(gui::Window& window, gui::EntityId id)
{
    for (auto const& record : first_project(window).terminals())
        if (record.terminal.id() == id)
            return &record.terminal.read(window.app());
    return nullptr;
}

gui::EntityId active_terminal(gui::Window& window)
{
    auto const* record = first_project(window).active_record();
    return record ? record->terminal.id() : 0;
}

gui::Point centre_of(gui::Window& window, char const* id)
{
    auto b = window.layout_snapshot().bounds_of(id);
    EXPECT_TRUE(b) << id;
    return b ? b->center() : gui::Point {};
}

struct Session {
    std::string xid;
    std::vector<window_run::Step> steps;

    void then(window_run::Until until, std::function<void(gui::Window&)> act)
    {
        steps.push_back({ 0, std::move(until), [this, act = std::move(act)](gui::App&, gui::Window& w) {
                             if (!xid.empty())
                                 act(w);
                         } });
    }
    void type(std::string const& text) { xdo::run({ "type", "--delay", "20", text }); }
    void key(std::string const& key) { xdo::run({ "key", "--clearmodifiers", key }); }

    void run(std::function<void(gui::App&)> prepare = {})
    {
        auto p = gui::Platform::sdl();
        ASSERT_TRUE(p) << p.error();
        steps.insert(steps.begin(), { 1, [](gui::App&, gui::Window& w) { return w.layout_snapshot().contains("terminal-card"); },
                                        [this](gui::App&, gui::Window&) {
                                            xid = xdo::own_window();
                                            EXPECT_FALSE(xid.empty()) << "the window was not found on the display";
                                        } });
        window_run::Options options;
        options.limit = 20s;
        window_run::run(*p, [&](gui::App& app) -> gui::Window& {
            if (prepare)
                prepare(app);
            return workspace_window::open_workspace(app, true);
        }, std::move(steps), options);
    }
};

class WorkspaceKeysWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!has_display())
            GTEST_SKIP() << "needs a display and xdotool";
        home.env().set("SHELL", "/bin/sh");
        home.env().set("ENV", "");
        home.env().set("QUORBS_APPEARANCE", "dark");
    }
    test_env::TempHome home;
};

TEST_F(WorkspaceKeysWindow, ClosingOrQuittingAsksWhileAProgramRuns)
{
    save_project(home.root() / "closing", 1, state::Tab::Files);
    Session s;
    gui::EntityId sleeping = 0;
    gui::EntityId idle = 0;
    bool quit_reached = false;
    auto running = [&](gui::Window& w, gui::EntityId id) {
        auto const* t = terminal_by_id(w, id);
        return t ? t->running_program() : std::nullopt;
    };
    s.then({}, [&](gui::Window& w) {
        sleeping = active_terminal(w);
        s.type("sleep 1000\n");
    });
    // The card's × asks while sleep runs; Escape keeps the terminal and its program.
    s.then([&](gui::App&, gui::Window& w) { return running(w, sleeping) == std::optional<std::string>("sleep"); },
        [&](gui::Window& w) { xdo::click(s.xid, centre_of(w, "close-terminal")); });
    s.then([](gui::App&, gui::Window& w) { return w.has_prompt(); }, [&](gui::Window&) { s.key("Escape"); });
    // Quitting asks too; its Quit button hands the quit on to the program.
    s.then([](gui::App&, gui::Window& w) { return !w.has_prompt(); }, [&](gui::Window& w) {
        EXPECT_TRUE(terminal_by_id(w, sleeping));
        EXPECT_EQ(running(w, sleeping), std::optional<std::string>("sleep"));
        s.key("ctrl+shift+q");
    });
    s.then([](gui::App&, gui::Window& w) { return w.has_prompt(); }, [&](gui::Window&) {
        EXPECT_FALSE(quit_reached);
        s.key("Return");
    });
    s.then([&](gui::App&, gui::Window&) { return quit_reached; }, [&](gui::Window& w) { xdo::click(s.xid, centre_of(w, "close-terminal")); });
    // Close Terminal ends it.
    s.then([](gui::App&, gui::Window& w) { return w.has_prompt(); }, [&](gui::Window&) { s.key("Return"); });
    // A terminal at its prompt closes at once: nobody answers a question here.
    s.then([&](gui::App&, gui::Window& w) { return !terminal_by_id(w, sleeping) && active_terminal(w) != 0; }, [&](gui::Window& w) {
        idle = active_terminal(w);
        EXPECT_FALSE(w.has_prompt());
    });
    s.then([&](gui::App&, gui::Window& w) { return !running(w, idle) && w.layout_snapshot().contains("close-terminal"); },
        [&](gui::Window& w) { xdo::click(s.xid, centre_of(w, "close-terminal")); });
    s.then([&](gui::App&, gui::Window& w) { return !terminal_by_id(w, idle); }, [&](gui::Window& w) { EXPECT_FALSE(w.has_prompt()); });
    s.run([&](gui::App& app) { app.on_action<quorbs::Quit>([&](quorbs::Quit const&, gui::App&) { quit_reached = true; }); });
    EXPECT_TRUE(quit_reached);
    EXPECT_NE(idle, 0u);
}

std::vector<std::string> tree_names(gui::Window& w)
{
    std::vector<std::string> out;
    for (auto const& row : first_project(w).file_tree().read(w.app()).rows())
        out.push_back(std::string(row.depth * 2, ' ') + *row.name + (row.is_dir ? "/" : ""));
    return out;
}

bool shows(gui::Window& w, std::string const& name)
{
    auto names = tree_names(w);
    return std::find(names.begin(), names.end(), name) != names.end();
}

void git(fs::path const& dir, std::vector<std::string> args)
{
    base::SpawnOptions options;
    options.argv = { "git", "-C", dir.string() };
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = { { "GIT_AUTHOR_NAME", "t" }, { "GIT_AUTHOR_EMAIL", "t@example.org" }, { "GIT_COMMITTER_NAME", "t" },
        { "GIT_COMMITTER_EMAIL", "t@example.org" } };
    auto r = base::run(options);
    ASSERT_TRUE(r.is_ok() && r->success()) << args.front();
}

TEST_F(WorkspaceKeysWindow, TheFileTreeFollowsWhatAShellDoes)
{
    auto root = home.root() / "follow";
    fs::create_directories(root / "src");
    std::ofstream(root / "old.txt") << "old\n";
    std::ofstream(root / "main-only.txt") << "main\n";
    std::ofstream(root / "src" / "lib.c") << "int x;\n";
    git(root, { "init", "-q", "-b", "main" });
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "main" });
    git(root, { "checkout", "-q", "-b", "other" });
    git(root, { "rm", "-q", "main-only.txt" });
    fs::create_directories(root / "added");
    std::ofstream(root / "added" / "new.c") << "int y;\n";
    std::ofstream(root / "src" / "branch.c") << "int z;\n";
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "other" });
    git(root, { "checkout", "-q", "main" });
    save_project(root, 1, state::Tab::Files);

    Session s;
    auto tree_ready = [](gui::App&, gui::Window& w) {
        auto const& tree = first_project(w).file_tree().read(w.app());
        return !tree.building() && !tree.rows().empty() && !tree.rows().front().loading;
    };
    // An open folder stays open through every change.
    s.then(tree_ready, [&](gui::Window& w) {
        first_project(w).file_tree().update(w.app(), [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& cx) {
            for (size_t i = 0; i < t.rows().size(); ++i)
                if (*t.rows()[i].name == "src")
                    t.toggle_row(i, w, cx);
        });
    });
    s.then([](gui::App&, gui::Window& w) { return shows(w, "  lib.c"); }, [&](gui::Window& w) {
        auto const* record = first_project(w).active_record();
        ASSERT_TRUE(record);
        record->terminal.read(w.app()).focus_handle().focus(w);
        s.type("touch fresh.txt && rm old.txt\n");
    });
    s.then([](gui::App&, gui::Window& w) { return shows(w, "fresh.txt") && !shows(w, "old.txt"); },
        [&](gui::Window&) { s.type("git checkout -q other\n"); });
    s.then([](gui::App&, gui::Window& w) { return shows(w, "added/") && !shows(w, "main-only.txt") && shows(w, "  branch.c"); }, [&](gui::Window& w) {
        EXPECT_TRUE(first_project(w).file_tree().read(w.app()).is_expanded(root / "src"));
        EXPECT_EQ(tree_names(w), (std::vector<std::string> { "added/", "src/", "  branch.c", "  lib.c", "fresh.txt" }));
    });
    s.run();
}

}
