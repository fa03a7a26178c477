/*
 * Checks how a commit author gets a picture: which address is used, who still has to be looked up,
 * and how the lookups run. Avatars holds the state between the steps: people_to_look_up picks the
 * authors to ask about, fetch_author_avatars asks a client program about each, and apply_lookups
 * files the answers under found or missed. Most tests call these functions on plain values; the
 * last one starts real processes on a temporary git repository, with a script as the client.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "app/workspace/avatars.h"
#include "base/sha256.h"
#include "base/spawn.h"
#include "state_env.h"

namespace fs = std::filesystem;
using git_people::Avatars;

namespace {

git::Person person(std::string email, std::optional<std::string> login = std::nullopt, std::string hash = "0123abcd")
{
    git::Person p;
    p.email = std::move(email);
    p.login = std::move(login);
    p.latest_hash = std::move(hash);
    return p;
}

// A failed ASSERT_TRUE returns from this helper only; the test is marked as failed, but the caller
// goes on with its next line.
void run(std::vector<std::string> argv)
{
    base::SpawnOptions o;
    o.argv = std::move(argv);
    ASSERT_TRUE(base::run(o).is_ok());
}

}

TEST(Avatars, Sha256KnownDigests)
{
    EXPECT_EQ(base::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes are the shortest message whose padding needs a second block: with the marker byte
    // and the 8-byte length it comes to 65, one more than a block of 64.
    EXPECT_EQ(base::sha256_hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
}

TEST(Avatars, UrlOfAnAuthor)
{
    Avatars avatars;
    avatars.found["a@x.org"] = "https://avatars.githubusercontent.com/u/1?s=64";
    // A login wins over a found picture.
    EXPECT_EQ(git_people::avatar_url(avatars, person("a@x.org", "octo")), "https://github.com/octo.png?size=64");
    EXPECT_EQ(git_people::avatar_url(avatars, person("a@x.org")), "https://avatars.githubusercontent.com/u/1?s=64");
    // Case and spaces around the address do not change the public picture.
    auto one = git_people::avatar_url(avatars, person(" Me@Example.com "));
    EXPECT_EQ(one, git_people::avatar_url(avatars, person("me@example.com")));
    // The hash is taken over the trimmed, lower-case address. With d=404 Gravatar answers an
    // unknown address with an error instead of a default picture.
    EXPECT_EQ(one, "https://gravatar.com/avatar/" + base::sha256_hex("me@example.com") + "?s=64&d=404");
}

TEST(Avatars, OneLookupPerPeopleList)
{
    Avatars avatars;
    auto empty = std::make_shared<std::vector<git::Person> const>();
    EXPECT_FALSE(git_people::people_to_look_up(avatars, empty));
    // An empty list is not remembered as seen.
    EXPECT_EQ(avatars.seen_people, nullptr);
    auto list = std::make_shared<std::vector<git::Person> const>(std::vector { person("a@x"), person("b@x") });
    ASSERT_TRUE(git_people::people_to_look_up(avatars, list));
    EXPECT_FALSE(git_people::people_to_look_up(avatars, list));
    // A new list asks only for the authors neither found nor missed before.
    git_people::apply_lookups(avatars, { { "a@x", std::nullopt } });
    // Same people as before, but a new list object, which is enough to be asked again. a@x now has
    // a recorded miss and is left out; b@x was handed out earlier but never got an answer, so it
    // comes back.
    auto again = std::make_shared<std::vector<git::Person> const>(std::vector { person("a@x"), person("b@x") });
    auto wanted = git_people::people_to_look_up(avatars, again);
    ASSERT_TRUE(wanted);
    ASSERT_EQ(wanted->size(), 1u);
    EXPECT_EQ(wanted->at(0).email, "b@x");
}

TEST(Avatars, OriginsAndAnswers)
{
    struct Case {
        char const* origin;
        std::optional<std::string> slug;
    };
    // The accepted forms lose a trailing .git or slash, while a dot inside the name stays. Refused
    // are another host, a ".." in the path and an owner without a repository.
    Case const cases[] = {
        { "https://github.com/owner/name.git", "owner/name" },
        { "git@github.com:owner/name.git", "owner/name" },
        { "ssh://git@github.com/o-1/n.x/", "o-1/n.x" },
        { "https://gitlab.com/owner/name", std::nullopt },
        { "https://github.com/owner/../x", std::nullopt },
        { "https://github.com/owner", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(git_people::code_host_repo(c.origin), c.slug) << c.origin;
    // The line end of the client's output is cut off, and the size joins with & when the address
    // already has a query, otherwise with ?.
    EXPECT_EQ(git_people::sized_avatar("https://avatars.githubusercontent.com/u/9?v=4\n"), "https://avatars.githubusercontent.com/u/9?v=4&s=64");
    EXPECT_EQ(git_people::sized_avatar("https://avatars.githubusercontent.com/u/9"), "https://avatars.githubusercontent.com/u/9?s=64");
    EXPECT_FALSE(git_people::sized_avatar("https://evil.example/u/9"));
    EXPECT_FALSE(git_people::sized_avatar(""));
}

TEST(Avatars, AtMostFourClientsRunAtOnce)
{
    test_env::TempHome home;
    auto repo_dir = home.root() / "repo";
    fs::create_directories(repo_dir);
    run({ "git", "init", "-q", repo_dir.string() });
    run({ "git", "-C", repo_dir.string(), "remote", "add", "origin", "https://github.com/owner/name.git" });

    // A stand-in client: counts who runs beside it, answers for even commits only.
    auto running = home.root() / "running";
    fs::create_directories(running);
    auto log = home.root() / "peak.log";
    auto gh = home.root() / "gh";
    {
        // The inner scope closes the file before it is run: the text must be flushed, and Linux
        // refuses to execute a file still open for writing.
        std::ofstream script(gh);
        // Each client leaves a file named after its process id while it sleeps, so the number of
        // files listed is the number of clients running at that moment. The quotes end before $$
        // so that the shell expands it. Only a second argument ending in 0 gets an address.
        script << "#!/bin/sh\n"
               << "touch '" << running.string() << "/'$$\n"
               << "sleep 0.3\n"
               << "ls '" << running.string() << "' | wc -l >> '" << log.string() << "'\n"
               << "rm '" << running.string() << "/'$$\n"
               << "case \"$2\" in *0) echo https://avatars.githubusercontent.com/u/$$?v=4;; esac\n";
    }
    ::chmod(gh.c_str(), 0755);

    // The hashes run from abcdef0 to abcdef9, so just the first person gets a picture: one found
    // and nine missed at the end.
    std::vector<git::Person> people;
    for (int i = 0; i < 10; ++i)
        people.push_back(person("p" + std::to_string(i) + "@x", std::nullopt, "abcdef" + std::to_string(i)));
    auto lookups = git_people::fetch_author_avatars(*git::discover(repo_dir), gh, people);
    ASSERT_EQ(lookups.size(), 10u);
    EXPECT_TRUE(lookups[0].url && lookups[0].url->ends_with("&s=64"));
    EXPECT_FALSE(lookups[1].url);

    std::ifstream peaks(log);
    int peak = 0, n = 0, runs = 0;
    while (peaks >> n) {
        peak = std::max(peak, n);
        ++runs;
    }
    EXPECT_EQ(runs, 10);
    EXPECT_LE(peak, 4);
    // Without a lower bound, clients run one after another would pass too.
    EXPECT_GE(peak, 2);

    Avatars avatars;
    git_people::apply_lookups(avatars, lookups);
    EXPECT_EQ(avatars.found.size(), 1u);
    EXPECT_EQ(avatars.missed.size(), 9u);
}
