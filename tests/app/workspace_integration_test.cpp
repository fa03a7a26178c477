/*
 * Runs the whole workspace in a test window over a temporary home, with real shells, a real
 * repository and a real state file. A test usually saves a state, opens the window on it, acts
 * through dispatched actions, keystrokes or entity updates, and then compares the live projects
 * with what was written back to disk. The state has to be saved before the window opens, because
 * that is when it is restored. Saves and events settle while the app runs until idle, whereas
 * shell output comes from other processes and has to be polled for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/kit/toast.h"
#include "app/shell/actions.h"
#include "app/shell/startup.h"
#include "app/workspace/project.h"
#include "app/shell/state.h"
#include "sound/engine.h"
#include "app/workspace/workspace.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/spawn.h"
#include "base/utf8.h"
#include "gui/test_app.h"
#include "hive/trace.h"
#include "state_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::Workspace;

namespace {

// Gives the visible rows as text, each cut of its trailing blanks and ended by a newline. Blank
// rows stay as empty lines, so the line count equals the screen's height.
std::string screen_text(term::Term const& term)
{
    std::string out;
    for (int line = 0; line < term.screen_lines(); ++line) {
        auto const& row = term.grid()[line];
        std::string text;
        for (int c = 0; c < term.columns(); ++c)
            base::utf8_append(text, row[c].c);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    }
    return out;
}

class WorkspaceRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A plain sh keeps the user's own shell and its prompt out of the tests. ENV is unset
        // because an interactive sh reads the file it names at start.
        home.env().set("SHELL", "/bin/sh");
        home.env().set("ENV", std::nullopt);
        // The space is deliberate test data: it must come out as a dash in hive ids and survive in
        // the shell's working directory.
        repo = home.root() / "my app";
        fs::create_directories(repo);
        base::SpawnOptions git;
        git.argv = { "git", "init", "-q", repo.string() };
        ASSERT_TRUE(base::run(git).is_ok());
        other = home.root() / "other";
        fs::create_directories(other);
    }

    void write_state(state::State const& s) { ASSERT_TRUE(state::save(s).is_ok()); }

    gui::TestWindow open()
    {
        return app.open_window<Workspace>({ 1200, 800 }, [](gui::Window& w, gui::Context<Workspace>& cx) { return Workspace::create(w, cx); });
    }
    Workspace const& ws(gui::TestWindow& w) { return w.root<Workspace>().read(app); }
    // Looks the project up by its present position, so the same index can mean another project
    // after a move or a close.
    project::Project const& project(gui::TestWindow& w, size_t i) { return ws(w).projects().at(i).read(app); }

    // Pumps the app (its clock too, for the terminals' batching) until `done` or 10 s.
    bool pump_until(std::function<bool()> const& done)
    {
        // The limit is measured on the real clock, since the shells run in real time however far
        // the app's clock is pushed.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            app.run_until_idle();
            if (done())
                return true;
            // Both clocks move: the app's so that its timers fire, the real one so that the child
            // processes get time to work.
            app.advance_clock(5ms);
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::string screen(gui::TestWindow& w, size_t p, size_t t)
    {
        auto const& term = project(w, p).terminals().at(t).terminal.read(app);
        // What lock() returns lives until the end of this full expression, so it is still held
        // while the grid is copied to a string.
        return screen_text(*term.shared()->lock());
    }
    // Sends bytes to the terminal as if typed; a command runs only if they end in a carriage
    // return, the Enter key.
    void type(gui::TestWindow& w, size_t p, size_t t, std::string bytes)
    {
        project(w, p).terminals().at(t).terminal.update(app, [&](terminal::Terminal& term, gui::Context<terminal::Terminal>& cx) {
            term.write_input(bytes, cx);
        });
    }

    // Declared before the app, so it is built first and destroyed last: the app has its home
    // folder for as long as it exists.
    test_env::TempHome home;
    gui::TestApp app;
    fs::path repo;
    fs::path other;
};

}

TEST_F(WorkspaceRun, ANewProjectsShellRunsInItsHive)
{
    state::State saved;
    // In order: root, terminal ids, last used counter, names by terminal id, and the file being
    // read. No ids and counter 0 make the project open one terminal, numbered 1.
    saved.projects.push_back({ repo, {}, 0, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    ASSERT_EQ(ws(w).projects().size(), 1u);
    auto const& p = project(w, 0);
    ASSERT_EQ(p.terminals().size(), 1u);
    EXPECT_EQ(p.next(), 1u);
    auto hive_id = p.terminals()[0].hive_id;
    EXPECT_TRUE(hive_id.starts_with("my-app-")) << hive_id;
    EXPECT_TRUE(hive_id.ends_with("-1")) << hive_id;
    auto hive_dir = home.data() / "hives" / hive_id;
    EXPECT_TRUE(fs::is_directory(hive_dir));

    // The expansion of PATH cuts everything from the first colon on, leaving its first entry. The
    // terminal echoes this line too, but with the variables unexpanded, so the echo cannot match
    // the expected text.
    type(w, 0, 0, "printf '<%s|%s|%s|%s>\\n' \"$QUORBS_HIVE\" \"$TERM_PROGRAM\" \"$COLORTERM\" \"${PATH%%:*}\"; pwd\r");
    auto expected = "<" + hive_dir.string() + "|TarvelQuorbs|truecolor|" + (home.data() / "bin").string() + ">";
    // Rows joined: a narrow card wraps the long lines.
    auto joined = [&] {
        auto text = screen(w, 0, 0);
        std::erase(text, '\n');
        return text;
    };
    EXPECT_TRUE(pump_until([&] { return joined().find(expected) != std::string::npos; })) << screen(w, 0, 0);
    // pwd: the project root (the command line itself does not hold it).
    EXPECT_TRUE(pump_until([&] { return joined().find(repo.string()) != std::string::npos; })) << screen(w, 0, 0);
    // Nothing is written at start.
    EXPECT_EQ(state::load(), saved);
}

TEST_F(WorkspaceRun, RestoreAndSaveRoundTrip)
{
    fs::create_directories(repo / "src");
    home.write(repo / "src" / "main.c", "int main;\n");
    state::State saved;
    // The name under "gone" belongs to no listed terminal and must be dropped, while the one for
    // "a-1-5" must reach the second terminal.
    saved.projects.push_back({ repo, { "a-1-4", "a-1-5" }, 5, { { "a-1-5", "build" }, { "gone", "x" } }, repo / "src" / "main.c" });
    // This file was never created, so the project has to open without a reading.
    saved.projects.push_back({ other, { "b-1-1" }, 1, {}, repo / "missing.c" });
    saved.active = 1;
    saved.tab = state::Tab::Git;
    saved.card = { 0.5f, 0.75f };
    saved.card_maximized = true;
    saved.game_mode = state::GameMode::Chips;
    saved.prefs.card_start = state::CardStart::Remember;
    saved.card_folded = false;
    write_state(saved);

    auto w = open();
    ASSERT_EQ(ws(w).projects().size(), 2u);
    EXPECT_EQ(ws(w).active(), 1u);
    EXPECT_EQ(ws(w).tab(), state::Tab::Git);
    EXPECT_TRUE(ws(w).card_open());
    EXPECT_TRUE(ws(w).card_maximized());
    EXPECT_EQ(project(w, 0).terminals()[0].hive_id, "a-1-4");
    EXPECT_EQ(project(w, 0).terminals()[1].name, "build");
    EXPECT_EQ(project(w, 0).active(), 0u);
    EXPECT_EQ(project(w, 0).reading(), repo / "src" / "main.c");
    EXPECT_FALSE(project(w, 1).reading());

    // The snapshot is what was saved, less the stale name and the missing file.
    auto expected = saved;
    expected.projects[0].names.erase("gone");
    expected.projects[1].reading.reset();
    // Compares the whole state at once, so a field lost on restore or on snapshot fails here even
    // if it has no check of its own above.
    EXPECT_EQ(ws(w).snapshot(app), expected);

    // Choosing the tab already shown still saves.
    w.dispatch(workspace::ShowGit {});
    // Gives the first save of this run, and it writes the cleaned state, without the stale
    // entries.
    app.run_until_idle();
    EXPECT_EQ(state::load(), expected);

    // A new terminal in the active project: counter, active terminal, card, save.
    w.dispatch(workspace::NewTerminal {});
    app.run_until_idle();
    auto const& b = project(w, 1);
    ASSERT_EQ(b.terminals().size(), 2u);
    // The counter goes from 1 to 2, which also becomes the suffix of the new id, and the new
    // terminal takes over as the active one.
    EXPECT_EQ(b.active(), 1u);
    EXPECT_EQ(b.next(), 2u);
    EXPECT_TRUE(b.terminals()[1].hive_id.starts_with("other-") && b.terminals()[1].hive_id.ends_with("-2"));
    auto after = state::load();
    EXPECT_EQ(after.projects[1].panes.size(), 2u);
    EXPECT_EQ(after.projects[1].next, 2u);

    // A second workspace over the same file while the first is open: its
    // terminals get hives of their own.
    auto again = open();
    // Both windows restore the same ids, and a hive can serve only one terminal at a time. The
    // later window therefore appends "-2" to the whole id: "b-1-1" becomes "b-1-1-2".
    auto panes = ws(again).snapshot(app).projects[1].panes;
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0], after.projects[1].panes[0] + "-2");
    EXPECT_EQ(panes[1], after.projects[1].panes[1] + "-2");
}

TEST_F(WorkspaceRun, CloseAndMoveRules)
{
    state::State saved;
    // The counter is 3 although there are four terminals; the last check depends on it, not on the
    // list's length.
    saved.projects.push_back({ repo, { "t-0", "t-1", "t-2", "t-3" }, 3, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    auto entity = ws(w).projects()[0];
    auto panes = [&] { return state::load().projects.at(0).panes; };
    // Runs the app to idle after each step, so that the save has reached the file before panes
    // reads it.
    auto update = [&](auto fn) { entity.update(app, [&](project::Project& p, gui::Context<project::Project>& cx) { fn(p, cx); }); app.run_until_idle(); };

    update([](project::Project& p, auto& cx) { p.set_active_terminal(2, cx); });
    // Closing the active terminal at 2 of 4 activates 1.
    w.window().focus(ws(w).focus_handle());
    // Terminals are closed by entity id, not by position, so the index is resolved here, just
    // before the call.
    entity.update(app, [&](project::Project& p, gui::Context<project::Project>& cx) { p.close_terminal(p.terminals()[2].terminal.id(), cx); });
    app.run_until_idle();
    EXPECT_EQ(project(w, 0).active(), 1u);
    EXPECT_EQ(panes(), (std::vector<std::string> { "t-0", "t-1", "t-3" }));
    // Closing one before the active keeps the same terminal active.
    update([](project::Project& p, auto& cx) { p.close_terminal(p.terminals()[0].terminal.id(), cx); });
    // The active index drops from 1 to 0 as "t-0" leaves, so the id is compared and not the index.
    EXPECT_EQ(project(w, 0).terminals()[project(w, 0).active()].hive_id, "t-1");
    // Moving the active terminal keeps it active.
    update([](project::Project& p, auto& cx) { p.move_terminal(0, 1, cx); });
    // The order was "t-1", "t-3"; moving 0 to 1 swaps them, and the active index follows "t-1" to
    // 1.
    EXPECT_EQ(project(w, 0).terminals()[project(w, 0).active()].hive_id, "t-1");
    EXPECT_EQ(panes(), (std::vector<std::string> { "t-3", "t-1" }));
    // Closing every terminal opens a fresh one with the next counter.
    update([](project::Project& p, auto& cx) { p.close_terminal(p.terminals()[0].terminal.id(), cx); });
    // Index 0 again: the first close took "t-3" and shifted "t-1" down to its place.
    update([](project::Project& p, auto& cx) { p.close_terminal(p.terminals()[0].terminal.id(), cx); });
    ASSERT_EQ(project(w, 0).terminals().size(), 1u);
    // The counter goes on from 3 to 4 even with the list empty, so an earlier number is not handed
    // out again.
    EXPECT_TRUE(project(w, 0).terminals()[0].hive_id.ends_with("-4"));
    EXPECT_EQ(project(w, 0).active(), 0u);
}

TEST_F(WorkspaceRun, RenameCommitsAndCancels)
{
    state::State saved;
    saved.projects.push_back({ repo, { "r-1", "r-2" }, 2, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    auto ws_entity = w.root<Workspace>();
    auto rename = [&](size_t j, std::string keys) {
        ws_entity.update(app, [&](Workspace& self, gui::Context<Workspace>& cx) { self.start_rename(0, j, 0, w.window(), cx); });
        app.run_until_idle();
        // The rename has to be open before any key is sent, otherwise the keys would go to
        // whatever else has the focus.
        EXPECT_TRUE(ws(w).rename().has_value());
        w.simulate_keystrokes(keys);
        app.run_until_idle();
    };
    // The first key replaces the selected old name, and the outer spaces are trimmed on commit, so
    // " build " is stored as "build".
    rename(1, "space b u i l d space enter");
    EXPECT_FALSE(ws(w).rename().has_value());
    EXPECT_EQ(project(w, 0).terminals()[1].name, "build");
    EXPECT_EQ(state::load().projects[0].names.at("r-2"), "build");

    // Escape keeps the name; an unchanged commit on an unnamed terminal stores nothing.
    rename(1, "x escape");
    EXPECT_EQ(project(w, 0).terminals()[1].name, "build");
    // The field is committed exactly as it opened; the label shown there must not be turned into a
    // stored name.
    rename(0, "enter");
    EXPECT_FALSE(project(w, 0).terminals()[0].name);
    // A blank commit clears the name.
    rename(1, "space enter");
    EXPECT_FALSE(project(w, 0).terminals()[1].name);
    // Clearing removes the entry from the saved map instead of leaving an empty string under the
    // id.
    EXPECT_FALSE(state::load().projects[0].names.contains("r-2"));
}

TEST_F(WorkspaceRun, AShellThatExitsAtOnceStopsRespawningAfterThree)
{
    // This program exits at once with a failure, so each shell started counts as a quick exit.
    home.env().set("SHELL", "/bin/false");
    state::State saved;
    saved.projects.push_back({ repo, {}, 0, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    // A closed terminal is normally replaced by a fresh one, so an empty list shows that the
    // replacing has stopped. The counter then tells how many were started: 0 to 3.
    EXPECT_TRUE(pump_until([&] { return project(w, 0).terminals().empty(); }));
    EXPECT_EQ(project(w, 0).quick_exits(), project::QUICK_EXIT_LIMIT);
    EXPECT_EQ(project(w, 0).next(), 3u);
}

TEST_F(WorkspaceRun, OpenProjectResultMatchesByComponents)
{
    state::State saved;
    saved.projects.push_back({ repo, { "o-1" }, 1, {}, std::nullopt });
    saved.projects.push_back({ other, { "o-2" }, 1, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    auto ws_entity = w.root<Workspace>();
    // The trailing slash makes the string differ from the saved root though it names the same
    // folder. The existing project must be activated and no third one added.
    ws_entity.update(app, [&](Workspace& self, gui::Context<Workspace>& cx) { self.open_project_result(repo.string() + "/", w.window(), cx); });
    app.run_until_idle();
    EXPECT_EQ(ws(w).projects().size(), 2u);
    EXPECT_EQ(ws(w).active(), 0u);

    auto third = home.root() / "third";
    fs::create_directories(third);
    ws_entity.update(app, [&](Workspace& self, gui::Context<Workspace>& cx) { self.open_project_result(third, w.window(), cx); });
    app.run_until_idle();
    ASSERT_EQ(ws(w).projects().size(), 3u);
    EXPECT_EQ(ws(w).active(), 2u);
    EXPECT_EQ(state::load().projects.size(), 3u);

    // Closing the first project keeps the third one active.
    ws_entity.update(app, [&](Workspace& self, gui::Context<Workspace>& cx) { self.close_project(0, cx); });
    app.run_until_idle();
    // The third project slides from index 2 to 1, and the active index has to move with it, both
    // live and in the file.
    EXPECT_EQ(ws(w).active(), 1u);
    EXPECT_EQ(project(w, 1).root(), third);
    EXPECT_EQ(state::load().active, 1u);
}

TEST_F(WorkspaceRun, RanksFoldsTheCardAndLeavingItUnfolds)
{
    state::State saved;
    saved.projects.push_back({ repo, { "k-1" }, 1, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    w.dispatch(workspace::ShowRanks {});
    app.run_until_idle();
    EXPECT_FALSE(ws(w).card_open());
    EXPECT_TRUE(ws(w).card_hidden_for_ranks());
    // The fold made by the Ranks tab is temporary and is not saved as the user's choice; a restart
    // would otherwise come up with the card folded.
    EXPECT_FALSE(state::load().card_folded);
    w.dispatch(workspace::ShowGit {});
    app.run_until_idle();
    EXPECT_TRUE(ws(w).card_open());
    EXPECT_EQ(ws(w).previous_tab(), state::Tab::Ranks);

    // Folding by hand on Ranks stays folded after leaving it.
    w.dispatch(workspace::ShowRanks {});
    w.dispatch(workspace::ToggleTerminal {}); // unfolds
    w.dispatch(workspace::ToggleTerminal {}); // folds by hand
    app.run_until_idle();
    w.dispatch(workspace::ShowFiles {});
    app.run_until_idle();
    // The second toggle was the user's own, so leaving Ranks no longer reopens the card, and this
    // fold is saved.
    EXPECT_FALSE(ws(w).card_open());
    EXPECT_TRUE(state::load().card_folded);
}


TEST_F(WorkspaceRun, PreferencesOpenOnceAndTheCardWidthIsSaved)
{
    state::State saved;
    saved.projects.push_back({ repo, { "s-1" }, 1, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    w.dispatch(workspace::OpenSettings {});
    app.run_until_idle();
    ASSERT_TRUE(ws(w).preferences());
    // Keeps the entity, so that its id can be compared after the second request and show that the
    // same panel was focused, not a new one made.
    auto first = *ws(w).preferences();
    EXPECT_EQ(first.read(app).tools().size(), 5u);
    w.dispatch(workspace::OpenSettings {});
    app.run_until_idle();
    EXPECT_EQ(ws(w).preferences()->id(), first.id());
    EXPECT_TRUE(first.read(app).focus_handle().is_focused(w.window()));

    // The choice is made in the panel but must arrive in the workspace's card and, from there, in
    // the file.
    first.update(app, [](preferences::Preferences& p, gui::Context<preferences::Preferences>& cx) { p.choose_card_width(0.5f, cx); });
    app.run_until_idle();
    EXPECT_FLOAT_EQ(ws(w).card().w, 0.5f);
    EXPECT_FLOAT_EQ(state::load().card.w, 0.5f);

    first.update(app, [](preferences::Preferences& p, gui::Context<preferences::Preferences>& cx) { p.begin_close(cx); });
    // The app's clock moves only by hand, so closing work that waits on a timer can finish only
    // after this step.
    app.advance_clock(200ms);
    app.run_until_idle();
    EXPECT_FALSE(ws(w).preferences());
    auto const& term = project(w, 0).terminals()[0].terminal.read(app);
    // With the panel gone, the focus returns to the terminal, so typing goes on there.
    EXPECT_TRUE(term.focus_handle().is_focused(w.window()));
}

TEST_F(WorkspaceRun, MovingProjectsKeepsTheActiveOne)
{
    state::State saved;
    saved.projects.push_back({ repo, { "m-1" }, 1, {}, std::nullopt });
    saved.projects.push_back({ other, { "m-2" }, 1, {}, std::nullopt });
    saved.active = 0;
    write_state(saved);
    auto w = open();
    // The first project moves to the second place, giving the order other, repo; the active index
    // goes from 0 to 1 to stay on repo.
    w.root<Workspace>().update(app, [](Workspace& self, gui::Context<Workspace>& cx) { self.move_project(0, 1, cx); });
    app.run_until_idle();
    EXPECT_EQ(ws(w).active(), 1u);
    EXPECT_EQ(project(w, 1).root(), repo);
    auto after = state::load();
    EXPECT_EQ(after.active, 1u);
    EXPECT_EQ(after.projects[0].root, other);
}

TEST_F(WorkspaceRun, VisibilityFollowsTheTabAndTheCard)
{
    // Without a state file: no project, tab Game, the card open, scene 0.
    {
        // Runs before any state is written, so this window shows the defaults; its handle ends
        // with the block, ahead of the second window.
        auto w = open();
        EXPECT_TRUE(ws(w).projects().empty());
        EXPECT_EQ(ws(w).tab(), state::Tab::Game);
        EXPECT_TRUE(ws(w).card_open());
        EXPECT_EQ(sound::snapshot()->scene, 0);
        EXPECT_FALSE(ws(w).ranks().read(app).visible());
        // Merely opening the window must not create the file.
        EXPECT_FALSE(fs::exists(state::path()));
    }
    state::State saved;
    saved.projects.push_back({ repo, { "v-1", "v-2" }, 2, {}, std::nullopt });
    saved.card_maximized = true;
    write_state(saved);
    auto w = open();
    auto const& p = project(w, 0);
    // Open and maximized on the Game tab: the dashboard is covered.
    EXPECT_EQ(sound::snapshot()->scene, 0);
    // The tab alone does not make a project visible: a maximized card covers the dashboard, so the
    // terminal's feed rests and the sound scene is 0.
    EXPECT_FALSE(p.is_visible());
    EXPECT_FALSE(p.terminals()[0].feed.read(app).is_active());

    // Folds the card and uncovers the dashboard, which switches the scene to 1 and wakes the feed.
    w.dispatch(workspace::ToggleTerminal {});
    app.run_until_idle();
    EXPECT_EQ(sound::snapshot()->scene, 1);
    EXPECT_TRUE(project(w, 0).is_visible());
    auto const& feed = project(w, 0).terminals()[0].feed.read(app);
    EXPECT_TRUE(feed.is_active());
    // The feed has run at least once on becoming active, so the dashboard does not wait for a
    // later event to show data.
    EXPECT_GE(feed.passes(), 1u);
    // Only the active terminal's feed works; the second one stays at rest although its project is
    // visible.
    EXPECT_FALSE(project(w, 0).terminals()[1].feed.read(app).is_active());

    w.dispatch(workspace::ShowQuorbs {});
    app.run_until_idle();
    EXPECT_EQ(sound::snapshot()->scene, 2);
    w.dispatch(workspace::ShowRanks {});
    app.run_until_idle();
    EXPECT_EQ(sound::snapshot()->scene, 0);
    // The ranks view learns of its own visibility here too; it was hidden while the Game tab was
    // shown.
    EXPECT_TRUE(ws(w).ranks().read(app).visible());
}

TEST_F(WorkspaceRun, RenamingTheFolderOfTheOpenFileMovesTheReading)
{
    fs::create_directories(repo / "src");
    home.write(repo / "src" / "a.c", "a");
    state::State saved;
    saved.projects.push_back({ repo, { "f-1" }, 1, {}, repo / "src" / "a.c" });
    saved.tab = state::Tab::Git;
    write_state(saved);
    auto w = open();
    auto tree = project(w, 0).file_tree();
    // Emits the event as the tree itself, without touching the disk: "src" still exists afterwards
    // and "lib" is never made.
    auto emit = [&](file_tree::Event e) {
        tree.update(app, [&](file_tree::FileTree&, gui::Context<file_tree::FileTree>& cx) { cx.emit(e); });
        app.run_until_idle();
    };
    emit({ file_tree::Event::Kind::Renamed, repo / "src", repo / "lib" });
    // Only the renamed folder is replaced in the path and the rest is kept: src/a.c becomes
    // lib/a.c.
    EXPECT_EQ(project(w, 0).reading(), repo / "lib" / "a.c");
    EXPECT_EQ(state::load().projects[0].reading, repo / "lib" / "a.c");
    // A rename is no opening: the tab stays.
    EXPECT_EQ(ws(w).tab(), state::Tab::Git);

    // A removal above the open file reloads the reader and keeps the reading.
    emit({ file_tree::Event::Kind::Removed, repo / "lib", {} });
    // The reload finds no lib/a.c on disk, so the reader shows it as gone, while the project still
    // remembers the path.
    EXPECT_TRUE(std::holds_alternative<reader::Gone>(project(w, 0).reader().read(app).content()));
    EXPECT_EQ(project(w, 0).reading(), repo / "lib" / "a.c");

    // Opening a file from the tree shows the Files tab.
    emit({ file_tree::Event::Kind::Open, repo / "README", {} });
    EXPECT_EQ(ws(w).tab(), state::Tab::Files);
    EXPECT_EQ(state::load().projects[0].reading, repo / "README");
}

// Codex's TUI hands its tools to one server shared by all TUIs, which runs
// their hooks with the environment of the terminal that started it. Here one
// is left over from an earlier run, holding the first terminal's hive: each
// terminal's `codex` still counts its call in that terminal, and a call the
// shared server runs is counted in none.
TEST_F(WorkspaceRun, EachTerminalsCodexCallsLandInItsOwnHive)
{
    app::link_quorbs_tool(fs::path(TARVEL_BIN_DIR) / "tarvel-quorbs", home.data());
    auto tools = home.root() / "tools";
    auto spool = home.root() / "spool";
    fs::create_directories(tools);
    fs::create_directories(spool);
    auto codex = tools / "codex";
    fs::create_symlink(fs::path(TARVEL_FIXTURES) / "e2e" / "codex.sh", codex);
    char const* path = std::getenv("PATH");
    home.env().set("PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin"));
    home.env().set("CODEX_STANDIN_SPOOL", spool.string());

    state::State saved;
    saved.projects.push_back({ repo, { "c-1", "c-2" }, 2, {}, std::nullopt });
    write_state(saved);
    auto hive = [&](char const* id) { return home.data() / "hives" / id; };

    base::SpawnOptions server;
    server.argv = { codex.string(), "app-server", "--listen", "unix://", "--managed-daemon" };
    // The server carries the first terminal's hive, so a call wrongly counted through it would
    // turn up in "c-1".
    server.env = { { "QUORBS_HIVE", hive("c-1").string() } };
    server.capture_stdout = false;
    server.capture_stderr = false;
    server.detached = true;
    // Started before the window, so the server is already there when the terminals run their
    // commands.
    auto shared = base::spawn(server);
    ASSERT_TRUE(shared.is_ok()) << shared.error();

    auto w = open();
    ASSERT_EQ(project(w, 0).terminals().size(), 2u);
    ASSERT_EQ(project(w, 0).terminals()[1].hive_id, "c-2");
    type(w, 0, 0, "codex call-one\r");
    type(w, 0, 1, "codex call-two\r");
    // Started past our `codex`, the TUI gives its call to the shared server.
    type(w, 0, 1, codex.string() + " call-three\r");

    // Newlines are removed because a long output line may wrap in a narrow card and split the text
    // being sought.
    auto shows = [&](size_t t, std::string const& text) {
        auto screen_now = screen(w, 0, t);
        std::erase(screen_now, '\n');
        return screen_now.find(text) != std::string::npos;
    };
    EXPECT_TRUE(pump_until([&] { return shows(0, "codex-standin yes call-one"); })) << screen(w, 0, 0);
    EXPECT_TRUE(pump_until([&] { return shows(1, "codex-standin yes call-two") && shows(1, "codex-standin no call-three"); }))
        << screen(w, 0, 1);
    // Waits until the server is done with the third call. Read any sooner, the traces could lack
    // it merely because it had not run yet.
    EXPECT_TRUE(pump_until([&] { return fs::exists(spool / "call-three.json.done"); }));

    // Collects the call ids of a hive's trace file, in file order. A missing file gives an empty
    // list, a last line without its newline is passed over, and a record that does not convert or
    // has no id shows as "?".
    auto ids = [](fs::path const& dir) {
        std::vector<std::string> out;
        auto text = base::read_file(dir / "trace.jsonl");
        for (size_t start = 0, nl; text.is_ok() && (nl = text->find('\n', start)) != std::string::npos; start = nl + 1) {
            auto trace = hive::trace_from_json(base::json::parse(text->substr(start, nl - start)).value());
            out.push_back(trace.is_ok() && trace->id ? *trace->id : "?");
        }
        return out;
    };
    // Exact lists, so a call counted twice, in the wrong hive or through the shared server fails
    // the comparison.
    EXPECT_EQ(ids(hive("c-1")), std::vector<std::string> { "call-one" });
    EXPECT_EQ(ids(hive("c-2")), std::vector<std::string> { "call-two" });
    // The server is detached and would outlive the window; this file asks it to stop, and the wait
    // confirms that it ended normally.
    home.write(spool / "stop", "");
    EXPECT_EQ(shared->wait(), 0);
}

TEST_F(WorkspaceRun, ASwitchIsWrittenOffTheUiThreadAndAFailedWriteIsShown)
{
    state::State saved;
    saved.projects.push_back({ repo, { "w-1" }, 1, {}, std::nullopt });
    saved.projects.push_back({ other, { "w-2" }, 1, {}, std::nullopt });
    write_state(saved);
    auto w = open();
    auto ws_entity = w.root<Workspace>();
    // Parses the bytes on disk instead of asking state::load, so the check rests on what the write
    // really left there.
    auto on_disk = [&] { return state::parse(base::read_file(state::path()).value()).value(); };
    ws_entity.update(app, [&](Workspace& self, gui::Context<Workspace>& cx) { self.activate_project(1, w.window(), cx); });
    // Running to idle also covers the background write, so the file can be read right after it.
    app.run_until_idle();
    EXPECT_EQ(on_disk().active, 1u);
    // Toasts live in an app-wide list, which is why they are read from the app and not from the
    // workspace.
    auto toasts = [&] { return app.app().default_global<toast::ToastList>().toasts(); };
    EXPECT_TRUE(toasts().empty());

    // A file that cannot be read is left alone, and the toast says so once the write comes back.
    fs::remove(state::path());
    // A relative target resolves in the link's own folder, so with a state path ending in
    // state.json the link points at itself and cannot be opened.
    fs::create_symlink("state.json", state::path());
    ws_entity.update(app, [&](Workspace& self, gui::Context<Workspace>& cx) { self.activate_project(0, w.window(), cx); });
    app.run_until_idle();
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(*toasts().back().text, "Could not save state.json");
    // Looks at the link itself without following it; a save that had put a new file in its place
    // would have left a regular file.
    EXPECT_TRUE(fs::is_symlink(state::path()));
}
