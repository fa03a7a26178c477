#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "app/git/people.h"
#include "git_views_support.h"
#include "gui/test_app.h"

namespace fs = std::filesystem;

namespace {

// A stand-in `gh` that logs its commit argument and answers with a picture for hashes starting "a".
fs::path fake_gh(test_env::TempHome& home)
{
    auto gh = home.root() / "gh";
    auto log = home.root() / "gh.log";
    {
        std::ofstream script(gh);
        script << "#!/bin/sh\n"
               << "echo \"$2\" >> '" << log.string() << "'\n"
               << "case \"$2\" in */commits/a*) echo https://avatars.githubusercontent.com/u/7?v=4;; */commits/b*) echo https://elsewhere.example/u/7;; esac\n";
    }
    ::chmod(gh.c_str(), 0755);
    return gh;
}

size_t lines(fs::path const& file)
{
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

}

TEST(AuthorAvatars, LookupsRunThroughTheClientInCandidateOrder)
{
    test_env::TempHome home;
    auto root = git_test::two_branches(home);
    auto gh = fake_gh(home);
    auto repo = *git::discover(root);
    std::vector<git_people::Candidate> candidates = { { "a@x", "a1" }, { "b@x", "b2" }, { "c@x", "not-hex" }, { "d@x", "a3" } };

    // No origin on the code host: nothing is asked.
    EXPECT_TRUE(git_people::avatar_task(repo, candidates, gh).empty());
    EXPECT_EQ(lines(home.root() / "gh.log"), 0u);

    git_test::run_git(root, { "remote", "add", "origin", "git@github.com:owner/name.git" });
    auto results = git_people::avatar_task(repo, candidates, gh);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (git_people::AvatarResult { "a@x", "https://avatars.githubusercontent.com/u/7?v=4&s=64" }));
    EXPECT_EQ(results[1].email, "d@x");
    // The hash that is not hexadecimal never reaches the client.
    EXPECT_EQ(lines(home.root() / "gh.log"), 3u);
}

TEST(AuthorAvatars, TheFacepileLooksUpOncePerPeopleList)
{
    test_env::TempHome home;
    auto root = git_test::two_branches(home);
    git_test::run_git(root, { "remote", "add", "origin", "https://github.com/owner/name" });
    auto gh = fake_gh(home);
    gui::TestApp app;
    auto git = git_state::GitState::create(root, app.app());
    app.run_until_idle();
    auto facepile = git_people::Facepile::create(git, app.app());
    // The first check found no client; the next people list is looked up through the stand-in.
    facepile.update(app, [&](git_people::Facepile& f, gui::Context<git_people::Facepile>&) { f.locate_gh = [gh] { return std::optional<fs::path>(gh); }; });
    auto refresh_history = [&] {
        git.update(app, [](git_state::GitState& g, gui::Context<git_state::GitState>& cx) { g.refresh(true, false, cx); });
        app.run_until_idle();
    };
    refresh_history();
    EXPECT_EQ(lines(home.root() / "gh.log"), 1u);
    // The same list again starts nothing.
    facepile.update(app, [](git_people::Facepile& f, gui::Context<git_people::Facepile>& cx) { f.refresh(cx); });
    app.run_until_idle();
    EXPECT_EQ(lines(home.root() / "gh.log"), 1u);
    // A new list asks nobody again: a found picture is kept, a miss is remembered.
    refresh_history();
    EXPECT_EQ(lines(home.root() / "gh.log"), 1u);
    EXPECT_EQ(facepile.read(app).avatars().size(), 1u);
}

TEST(AuthorAvatars, AtMostFourClientsRunAtOnce)
{
    test_env::TempHome home;
    auto root = git_test::two_branches(home);
    git_test::run_git(root, { "remote", "add", "origin", "git@github.com:owner/name.git" });
    auto gh = home.root() / "gh";
    auto log = home.root() / "gh.log";
    {
        std::ofstream script(gh);
        script << "#!/bin/sh\necho start >> '" << log.string() << "'\nsleep 0.2\necho end >> '" << log.string() << "'\n";
    }
    ::chmod(gh.c_str(), 0755);
    std::vector<git_people::Candidate> candidates;
    for (int i = 0; i < 9; ++i)
        candidates.push_back({ "p" + std::to_string(i) + "@x", "a" + std::to_string(i) });
    EXPECT_TRUE(git_people::avatar_task(*git::discover(root), candidates, gh).empty());
    std::ifstream in(log);
    int running = 0, most = 0, started = 0;
    for (std::string line; std::getline(in, line);) {
        running += line == "start" ? 1 : -1;
        started += line == "start";
        most = std::max(most, running);
    }
    EXPECT_EQ(started, 9);
    EXPECT_LE(most, 4);
    EXPECT_GE(most, 2);
}

// Authors of only the newest commits show their faces, but no counts and no
// list to open: those would not be the history's. The whole list opens.
TEST(Facepile, APartialPeopleListShowsFacesOnly)
{
    test_env::TempHome home;
    std::filesystem::create_directories(home.root() / "plain");
    gui::TestApp app;
    auto git = git_state::GitState::create(home.root() / "plain", app.app());
    app.run_until_idle();
    auto facepile = git_people::Facepile::create(git, app.app());
    auto window = app.open_window<git_test::Host<git_people::Facepile>>({ 800, 600 }, [&](gui::App&) { return git_test::Host<git_people::Facepile> { facepile }; });
    auto store = [&](bool complete) {
        git_state::RefreshResult result;
        git::people::People people;
        people.people = { { "Ann", "ann@example.com", std::nullopt, 700, 1700000000, "a1" }, { "Bob", "bob@example.com", std::nullopt, 300, 1600000000, "b1" } };
        people.total_commits = 1000;
        people.complete = complete;
        result.people = std::move(people);
        git.update(app, [&](git_state::GitState& g, gui::Context<git_state::GitState>& cx) { g.apply_refresh_result(std::move(result), cx); });
        app.run_until_idle();
    };
    for (bool complete : { false, true }) {
        store(complete);
        EXPECT_TRUE(window.layout_snapshot().contains(gui::ElementId("face", 1))) << complete;
        EXPECT_TRUE(window.simulate_click(gui::ElementId("facepile-button")));
        app.run_until_idle();
        EXPECT_EQ(window.layout_snapshot().contains("people-popover"), complete);
    }
}
