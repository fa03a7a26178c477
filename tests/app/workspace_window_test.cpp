/*
 * Starts the real program on a display, drives it with key presses and judges it by what it leaves
 * behind: the saved state, files its shells write and the colours in its window. The program runs
 * on its own, so each step waits for a visible effect of the last one before more keys are sent.
 * Program and test use the same temporary home, which is why state::load here sees what the
 * program saved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <csignal>

#include "app/shell/state.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "state_env.h"
#include "app/support/window_program.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace workspace_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace window_program;

TEST(WorkspaceWindow, OpenAFolderTypeQuitAndFindItAgain)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    test_env::TempHome home;
    // Without a desktop portal the in-window prompt offers the home folder.
    auto folder = home.home();
    {
        // The block ends the first run before a second program starts on the same home.
        Program program(home);
        ASSERT_FALSE(program.window.empty());
        int before = program.colours();
        program.keys("ctrl+o");
        // The folder prompt is up: the window shows more than before.
        ASSERT_TRUE(wait_until([&] { return program.colours() > before; }, 20s, LOOK_EVERY));
        program.keys("Return");
        ASSERT_TRUE(wait_until([&] { return state::load().projects.size() == 1; }, 30s));
        EXPECT_EQ(state::load().projects[0].root, folder);
        // The project is saved before its shell is ready, so typing waits until one shell in the
        // folder is waiting for input.
        ASSERT_TRUE(wait_until([&] { return program.shells_waiting(folder) == 1; }, 20s));
        // The relative file name also proves that the shell was started in the project's folder.
        program.type("echo again > m.txt");
        program.keys("Return");
        EXPECT_TRUE(wait_until([&] { return fs::exists(folder / "m.txt"); }, 30s));
        auto code = program.quit();
        // An empty result means there is no exit code to look at, so this is checked before the
        // value is read.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
    }
    auto saved = state::load();
    ASSERT_EQ(saved.projects.size(), 1u);
    ASSERT_EQ(saved.projects[0].panes.size(), 1u);

    Program again(home);
    ASSERT_FALSE(again.window.empty());
    auto shot = fs::temp_directory_path() / "workspace-restored.png";
    again.shot(shot);
    EXPECT_TRUE(fs::exists(shot));
    ASSERT_TRUE(wait_until([&] { return again.shells_waiting(folder) == 1; }, 20s));
    again.type("echo back > n.txt");
    again.keys("Return");
    EXPECT_TRUE(wait_until([&] { return fs::exists(folder / "n.txt"); }, 30s));
    EXPECT_EQ(again.quit(), std::optional<int>(0));
    // The restored run must have used the saved terminal again instead of adding one.
    EXPECT_EQ(state::load().projects[0].panes, saved.projects[0].panes);
}

TEST(WorkspaceWindow, RestoresProjectsOpensATerminalTypesAndKeepsThemAfterQuit)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;

    test_env::TempHome home;
    auto first = home.root() / "first";
    auto second = home.root() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    // Saved before the program starts, so that it finds two projects with one terminal each and
    // the second one active.
    state::State saved;
    saved.projects.push_back({ first, { "first-1-1" }, 1, {}, std::nullopt });
    saved.projects.push_back({ second, { "second-1-1" }, 1, { { "second-1-1", "main" } }, std::nullopt });
    saved.active = 1;
    ASSERT_TRUE(state::save(saved).is_ok());

    Program program(home);
    ASSERT_FALSE(program.window.empty());

    // Control+Shift+T opens a terminal in the active project, which takes the keys.
    program.keys("ctrl+shift+t");
    EXPECT_TRUE(wait_until([&] { return state::load().projects.at(1).panes.size() == 2; }, 30s));
    // The restored terminal's shell and the new one.
    ASSERT_TRUE(wait_until([&] { return program.shells_waiting(second) == 2; }, 20s));
    program.type("echo typed > marker.txt");
    program.keys("Return");
    EXPECT_TRUE(wait_until([&] { return fs::exists(second / "marker.txt"); }, 30s));

    // The terminal is painted: the window is not one flat colour.
    int colours = 0;
    // The count is stored at each look, so a failure can report the last one seen.
    bool painted = wait_until([&] { return (colours = program.colours()) > 2; }, 20s, LOOK_EVERY);
    if (!painted) {
        auto shot = fs::temp_directory_path() / "workspace-window.png";
        program.shot(shot);
        ADD_FAILURE() << colours << " colours: " << shot;
    }
    EXPECT_EQ(program.quit(), std::optional<int>(0));

    auto after = state::load();
    ASSERT_EQ(after.projects.size(), 2u);
    EXPECT_EQ(after.projects[0].panes, saved.projects[0].panes);
    ASSERT_EQ(after.projects[1].panes.size(), 2u);
    EXPECT_EQ(after.projects[1].panes[0], "second-1-1");
    // The counter was saved as 1 and the one new terminal moved it to 2.
    EXPECT_EQ(after.projects[1].next, 2u);
    EXPECT_EQ(after.projects[1].names.at("second-1-1"), "main");
    EXPECT_EQ(after.active, 1u);
}

}
