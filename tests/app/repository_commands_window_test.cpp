// A repository whose own config names programs for git to run (a file system
// monitor, a converter for diffs, an external differ, pagers), opened in the
// workspace and walked through every git view with real X input: none of those
// programs runs.

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "chrome_saved_state.h"
#include "git_views_support.h"
#include "state_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RepositoryCommandsWindow, ConfiguredProgramsNeverRunFromTheGitViews)
{
    workspace_window::XdoScript script;
    if (!script.platform)
        GTEST_SKIP() << script.platform.error();
    auto& home = script.home;
    auto root = home.root() / "repo";
    auto marker = home.root() / "ran";
    auto program = home.root() / "mark.sh";
    // Each run leaves a line naming the role it was given; a converter still has to print.
    home.write(program, "#!/bin/sh\necho \"$0 $*\" >> '" + marker.string() + "'\ncat \"$1\" 2>/dev/null\nexit 0\n");
    ::chmod(program.c_str(), 0755);

    fs::create_directories(root);
    git_test::run_git(root, { "init", "-q", "-b", "main" });
    home.write(root / ".gitattributes", "notes.txt diff=mark\n");
    home.write(root / "notes.txt", "one\n");
    git_test::run_git(root, { "add", "." });
    git_test::run_git(root, { "commit", "-q", "-m", "first" });
    home.write(root / "notes.txt", "one\ntwo\n");
    git_test::run_git(root, { "commit", "-q", "-am", "second" });
    home.write(root / "notes.txt", "one\ntwo\nthree\n");
    for (auto const* key : { "core.fsmonitor", "diff.mark.textconv", "diff.mark.command", "diff.external", "core.pager", "pager.log", "pager.diff", "gpg.program" })
        git_test::run_git(root, { "config", key, program.string() });
    git_test::run_git(root, { "config", "log.showSignature", "true" });
    // The same programs do run when git is asked without the program's switches.
    fs::remove(marker);
    git_test::run_git(root, { "status", "--porcelain" });
    git_test::run_git(root, { "diff", "--", "notes.txt" });
    ASSERT_TRUE(fs::exists(marker)) << "the fixture does not reach its programs";
    fs::remove(marker);
    chrome_test::save_project(root, 1, state::Tab::Git);

    auto project = [](gui::Window& w) -> project::Project const& { return workspace_window::first_project(w); };
    auto drawn = [](gui::Window& w, gui::ElementId const& id) { return w.layout_snapshot().contains(id); };
    auto centre = [](gui::Window& w, gui::ElementId const& id) { return workspace_window::bounds(w, id).center(); };
    std::string xid;
    script.step([&](gui::Window& w) { return project(w).git().read(w.app()).history_loaded() && drawn(w, { "commit", 1 }); },
        [&](gui::Window&) { xid = xdo::own_window(); });
    // History: a commit's detail.
    script.step([&](gui::Window&) { return !xid.empty(); }, [&](gui::Window& w) { xdo::click(xid, centre(w, { "commit", 1 })); });
    script.step([&](gui::Window& w) { return drawn(w, "commit-detail") && !drawn(w, { "parent", 0 }); },
        [&](gui::Window& w) { xdo::click(xid, centre(w, { "commit", 0 })); });
    script.step([&](gui::Window& w) { return drawn(w, "commit-detail") && drawn(w, { "parent", 0 }); },
        [&](gui::Window& w) { xdo::click(xid, centre(w, "git-changes")); });
    // Changes: the converted file's diff.
    size_t change = 0;
    script.step(
        [&](gui::Window& w) {
            for (change = 0; change < 4; ++change)
                if (drawn(w, { "change", change }))
                    return true;
            return false;
        },
        [&](gui::Window& w) { xdo::click(xid, centre(w, { "change", change })); });
    script.step([&](gui::Window& w) { return drawn(w, { "diff-line", 2 }); }, [&](gui::Window&) { xdo::run({ "key", "--clearmodifiers", "ctrl+shift+1" }); });
    // Files: the tree with git's marks, and the reader.
    size_t row = 0;
    script.step(
        [&](gui::Window& w) {
            auto const& rows = project(w).file_tree().read(w.app()).rows();
            for (row = 0; row < rows.size(); ++row)
                if (rows[row].name && *rows[row].name == "notes.txt")
                    return drawn(w, { "tree-row", row });
            return false;
        },
        [&](gui::Window& w) { xdo::click(xid, centre(w, { "tree-row", row })); });
    // A change on disk brings the watcher's refresh.
    script.step([&](gui::Window& w) { return drawn(w, { "reader-row", 2 }); }, [&](gui::Window&) { home.write(root / "more.txt", "more\n"); });
    script.step([&](gui::Window& w) { return project(w).git().read(w.app()).status().entries.size() == 2; }, [](gui::Window&) {});

    EXPECT_TRUE(script.run(30s));
    EXPECT_FALSE(fs::exists(marker)) << home.read(marker);
}

}
