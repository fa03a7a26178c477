#pragma once
// Temporary repositories for the git views' tests: a real `git` with a fixed
// author, and a view that hosts one entity in a test window.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "gui/app.h"
#include "gui/div.h"
#include "state_env.h"

namespace git_test {

inline std::string run_git(std::filesystem::path const& dir, std::vector<std::string> args)
{
    base::SpawnOptions o;
    o.argv = { "git", "-C", dir.string(), "-c", "user.name=Ann", "-c", "user.email=ann@example.com", "-c", "commit.gpgsign=false" };
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto r = base::run(o);
    EXPECT_TRUE(r.is_ok() && r->success()) << args[0] << (r.is_ok() ? r->err : r.error());
    return r.is_ok() ? r->out : std::string();
}

// main with one commit of f.txt, and feature one commit further with f.txt changed.
inline std::filesystem::path two_branches(test_env::TempHome& home)
{
    auto root = home.root() / "repo";
    std::filesystem::create_directories(root);
    run_git(root, { "init", "-q", "-b", "main" });
    home.write(root / "f.txt", "one\n");
    run_git(root, { "add", "." });
    run_git(root, { "commit", "-q", "-m", "first" });
    run_git(root, { "switch", "-q", "-c", "feature" });
    home.write(root / "f.txt", "two\n");
    run_git(root, { "commit", "-q", "-am", "second" });
    run_git(root, { "switch", "-q", "main" });
    return root;
}

inline std::string head_branch(std::filesystem::path const& root)
{
    auto out = run_git(root, { "rev-parse", "--abbrev-ref", "HEAD" });
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A window root that draws one view entity.
template<typename V>
struct Host {
    gui::Entity<V> view;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) { return gui::div().size_full().flex().flex_col().child(gui::AnyElement(view)); }
};

}
