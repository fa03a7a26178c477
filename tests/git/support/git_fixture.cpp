#include "git/support/git_fixture.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/spawn.h"

namespace git_test {

void isolate_environment()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto home = fs::temp_directory_path() / ("tarvel-git-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ::unsetenv("GIT_INDEX_FILE");
    ::setenv("LC_ALL", "C", 1);
}

fs::path temp_dir(std::string const& name)
{
    isolate_environment();
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "bench";
    auto dir = fs::temp_directory_path() / ("tarvel-git-" + std::to_string(::getpid())) / test / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string git(fs::path const& dir, std::vector<std::string> const& args)
{
    isolate_environment();
    base::SpawnOptions o;
    o.argv = { "git", "-C", dir.string() };
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto out = base::run(o);
    if (!out) {
        ADD_FAILURE() << "cannot run git: " << out.error();
        return {};
    }
    if (!out->success()) {
        std::string joined;
        for (auto const& a : args)
            joined += a + " ";
        ADD_FAILURE() << "git " << joined << "failed: " << out->err;
    }
    return out->out;
}

void write(fs::path const& path, std::string const& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << contents;
}

TempRepo::TempRepo(std::string const& name, bool init)
    : root(temp_dir(name))
{
    if (!init)
        return;
    git_test::git(root, { "init", "-q", "-b", "main" });
    git_test::git(root, { "config", "user.name", "Ann" });
    git_test::git(root, { "config", "user.email", "ann@example.com" });
    git_test::git(root, { "config", "commit.gpgsign", "false" });
    // Canonicalised so that paths compare with what git prints.
    root = fs::canonical(root);
}

std::string TempRepo::git(std::vector<std::string> const& args) const { return git_test::git(root, args); }

void TempRepo::write(std::string const& rel, std::string const& contents) const { git_test::write(root / rel, contents); }

std::string TempRepo::commit(std::string const& message, std::string const& author)
{
    git({ "add", "-A" });
    auto date = std::to_string(++clock) + " +0000";
    ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
    git({ "commit", "-q", "--allow-empty", "--no-verify", "--author", author, "--date", date, "-m", message });
    ::unsetenv("GIT_COMMITTER_DATE");
    return head();
}

std::string TempRepo::head() const
{
    auto h = git({ "rev-parse", "HEAD" });
    while (!h.empty() && h.back() == '\n')
        h.pop_back();
    return h;
}

}
