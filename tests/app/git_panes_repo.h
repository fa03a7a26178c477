#pragma once
// A real repository for the changes and history panes: a few commits with a
// branch merged back, a tag, and a dirty tree (a file staged and changed again,
// one modified, one untracked), in a home of its own so the machine's git
// configuration stays out.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/git/state.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "gui/test_app.h"
#include "state_env.h"
#include "texts/i18n.h"

namespace git_panes {

namespace fs = std::filesystem;

class Repo {
public:
    Repo()
    {
        m_home.env().set("GIT_CONFIG_NOSYSTEM", "1");
        m_home.env().set("GIT_AUTHOR_NAME", "Ann Example");
        m_home.env().set("GIT_AUTHOR_EMAIL", "ann@example.com");
        m_home.env().set("GIT_COMMITTER_NAME", "Ann Example");
        m_home.env().set("GIT_COMMITTER_EMAIL", "ann@example.com");
        fs::create_directories(root());
        git({ "init", "-q", "-b", "main" });
    }

    fs::path root() const { return m_home.root() / "repo"; }

    std::string git(std::vector<std::string> args) const
    {
        base::SpawnOptions options;
        options.argv = { "git" };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = root();
        auto out = base::run(options);
        EXPECT_TRUE(out.is_ok() && out->success()) << args[0] << ": " << (out.is_ok() ? out->err : std::string("no git"));
        return out.is_ok() ? out->out : std::string();
    }

    void write(std::string const& rel, std::string const& text) const
    {
        fs::create_directories((root() / rel).parent_path());
        (void)base::write_file_atomic(root() / rel, text);
    }

    std::string commit(std::string const& message)
    {
        m_clock += 3600;
        std::string date = std::to_string(m_clock) + " +0000";
        m_home.env().set("GIT_AUTHOR_DATE", date);
        m_home.env().set("GIT_COMMITTER_DATE", date);
        git({ "add", "-A" });
        git({ "commit", "-q", "-m", message });
        return head();
    }

    std::string head() const
    {
        auto out = git({ "rev-parse", "HEAD" });
        return out.substr(0, out.find('\n'));
    }

    // Five commits: a root, a second on main, a feature commit and a main commit
    // on either side, and the merge of the feature branch; v1 tags the second.
    void build_history()
    {
        write("a.txt", "one\ntwo\nthree\n");
        commit("Initial commit");
        write("src/b.txt", "b\n");
        commit("Add b");
        git({ "tag", "v1" });
        git({ "checkout", "-q", "-b", "feature" });
        write("feature.txt", "feature\n");
        commit("Feature work");
        git({ "checkout", "-q", "main" });
        write("main.txt", "main\n");
        commit("Main work");
        m_clock += 3600;
        std::string date = std::to_string(m_clock) + " +0000";
        m_home.env().set("GIT_AUTHOR_DATE", date);
        m_home.env().set("GIT_COMMITTER_DATE", date);
        git({ "merge", "-q", "--no-ff", "-m", "Merge branch 'feature'\n\nBrings the feature in.\n\nSecond paragraph.", "feature" });
    }

    // a.txt staged and changed again, src/b.txt modified, new.txt untracked.
    void make_dirty() const
    {
        write("a.txt", "one\nTWO\nthree\n");
        git({ "add", "a.txt" });
        write("a.txt", "one\nTWO\nthree\nfour\n");
        write("src/b.txt", "b\n\tindented\n");
        write("new.txt", "fresh\nlines\n");
    }

private:
    test_env::TempHome m_home;
    long m_clock { 1700000000 };
};

// Runs the app until the model has stored a refresh and nothing is left to do.
inline void settle(gui::TestApp& app, gui::Entity<git_state::GitState> const& git)
{
    for (int i = 0; i < 400; ++i) {
        app.run_until_idle();
        auto const& state = git.read(app);
        if (state.loaded() && !state.in_flight())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    app.run_until_idle();
}

// Runs the app until `done` holds (background answers land as they finish).
template<typename F>
bool wait_for(gui::TestApp& app, F&& done)
{
    for (int i = 0; i < 400; ++i) {
        app.run_until_idle();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A pane of type V over the repository's model in a headless window.
template<typename V>
class PaneTest : public ::testing::Test {
protected:
    void open(bool dirty)
    {
        i18n::ui_language = 0;
        repo.build_history();
        if (dirty)
            repo.make_dirty();
        git = git_state::GitState::create(repo.root(), app.app());
        settle(app, git);
        window.emplace(app.open_window<V>({ 1400, 800 }, [this](gui::Context<V>& cx) { return V(git, cx); }));
        view = window->template root<V>();
        app.run_until_idle();
    }
    V const& pane() { return view.read(app); }

    Repo repo;
    gui::TestApp app;
    gui::Entity<git_state::GitState> git;
    std::optional<gui::TestWindow> window;
    gui::Entity<V> view;
};

}
