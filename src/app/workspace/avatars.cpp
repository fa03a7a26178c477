#include "app/workspace/avatars.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "base/sha256.h"
#include "base/spawn.h"
#include "base/utf8.h"
#include "git/detail.h"

namespace git_people {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CODE_HOST = "github.com";
constexpr std::string_view AVATAR_SERVICE = "https://avatars.githubusercontent.com/";
constexpr std::string_view PUBLIC_AVATARS = "https://gravatar.com";

bool plain_name(std::string_view s)
{
    if (s.empty() || s == "." || s == "..")
        return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool is_hash(std::string_view s)
{
    if (s.size() < 7 || s.size() > 64)
        return false;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}

std::string avatar_url(Avatars const& avatars, git::Person const& person)
{
    if (person.login)
        return "https://" + std::string(CODE_HOST) + "/" + *person.login + ".png?size=64";
    if (auto it = avatars.found.find(person.email); it != avatars.found.end())
        return it->second;
    auto address = base::to_lower(base::trim(person.email));
    return std::string(PUBLIC_AVATARS) + "/avatar/" + base::sha256_hex(address) + "?s=64&d=404";
}

std::optional<std::vector<git::Person>> people_to_look_up(Avatars& avatars, PeopleList const& people)
{
    if (!people || people->empty() || people.get() == avatars.seen_people)
        return std::nullopt;
    avatars.seen_people = people.get();
    std::vector<git::Person> wanted;
    for (auto const& person : *people) {
        if (!avatars.found.contains(person.email) && !avatars.missed.contains(person.email))
            wanted.push_back(person);
    }
    if (wanted.empty())
        return std::nullopt;
    return wanted;
}

std::optional<std::string> code_host_repo(std::string_view origin)
{
    std::string_view rest;
    for (std::string_view prefix : { "https://github.com/", "http://github.com/", "ssh://git@github.com/", "git@github.com:" }) {
        if (origin.starts_with(prefix)) {
            rest = origin.substr(prefix.size());
            break;
        }
    }
    if (rest.empty())
        return std::nullopt;
    while (rest.ends_with("/"))
        rest.remove_suffix(1);
    if (rest.ends_with(".git"))
        rest.remove_suffix(4);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto owner = rest.substr(0, slash);
    auto name = rest.substr(slash + 1);
    if (!plain_name(owner) || !plain_name(name))
        return std::nullopt;
    return std::string(owner) + "/" + std::string(name);
}

std::optional<std::string> sized_avatar(std::string_view answer)
{
    auto url = std::string(base::trim(answer));
    if (!url.starts_with(AVATAR_SERVICE) || url.find_first_of(" \t\r\n") != std::string::npos)
        return std::nullopt;
    url += url.find('?') == std::string::npos ? "?s=64" : "&s=64";
    return url;
}

std::vector<Lookup> fetch_author_avatars(git::Repo const& repo, fs::path const& gh, std::vector<git::Person> const& people, size_t at_once)
{
    std::vector<Lookup> out(people.size());
    auto origin = git::origin_url(repo);
    auto slug = origin ? code_host_repo(*origin) : std::nullopt;
    for (size_t i = 0; i < people.size(); ++i)
        out[i].email = people[i].email;
    if (!slug)
        return out;

    std::atomic<size_t> next { 0 };
    auto worker = [&] {
        for (size_t i = next++; i < people.size(); i = next++) {
            if (!is_hash(people[i].latest_hash))
                continue;
            base::SpawnOptions options;
            options.argv = { gh.string(), "api", "repos/" + *slug + "/commits/" + people[i].latest_hash, "--jq", ".author.avatar_url // empty" };
            options.cwd = repo.root;
            options.timeout = std::chrono::seconds(20);
            auto r = base::run(options);
            if (r.is_ok() && r->success())
                out[i].url = sized_avatar(r->out);
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::min(at_once, people.size()); ++t)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    return out;
}

void apply_lookups(Avatars& avatars, std::vector<Lookup> const& lookups)
{
    for (auto const& l : lookups) {
        if (l.url)
            avatars.found[l.email] = *l.url;
        else
            avatars.missed.insert(l.email);
    }
}

std::optional<fs::path> find_gh()
{
    std::vector<fs::path> places = { "/usr/bin/gh", "/usr/local/bin/gh", "/home/linuxbrew/.linuxbrew/bin/gh", "/snap/bin/gh" };
    for (auto const& p : places) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return std::nullopt;
}

}
