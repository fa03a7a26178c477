#pragma once
// Temporary repositories built with the real git, in an environment that does
// not see the machine's own home or system configuration.

#include <filesystem>
#include <string>
#include <vector>

#include "git/repo.h"

namespace git_test {

namespace fs = std::filesystem;

// Points HOME at a fresh directory and turns off the system configuration; every
// git started by the tests or by the client inherits that.
void isolate_environment();

// An empty directory under the temporary directory, unique to the running test.
fs::path temp_dir(std::string const& name = "");

// Runs git in `dir` and fails the test when it does not succeed; returns stdout.
std::string git(fs::path const& dir, std::vector<std::string> const& args);

void write(fs::path const& path, std::string const& contents);

struct TempRepo {
    fs::path root;
    int clock { 1700000000 };

    explicit TempRepo(std::string const& name = "repo", bool init = true);
    std::string git(std::vector<std::string> const& args) const;
    void write(std::string const& rel, std::string const& contents) const;
    // Stages everything and commits with the next timestamp; returns the hash.
    std::string commit(std::string const& message, std::string const& author = "Ann <ann@example.com>");
    std::string head() const;
};

inline git::Repo repo_of(TempRepo const& t) { return *git::discover(t.root); }

}
