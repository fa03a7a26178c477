#pragma once
// The pictures of commit authors: the URL shown for one author, which authors
// a facepile refresh looks up on the code host, and the lookup itself (at
// most four `gh` processes at a time; misses are remembered while the
// program runs, so an author without a picture is asked for once).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "git/people.h"
#include "git/repo.h"

namespace git_people {

inline constexpr size_t MAX_LOOKUPS_AT_ONCE = 4;

using PeopleList = std::shared_ptr<std::vector<git::Person> const>;

// What a facepile keeps of the lookups.
struct Avatars {
    std::unordered_map<std::string, std::string> found; // by e-mail
    std::unordered_set<std::string> missed;             // e-mails the code host had no picture for
    void const* seen_people { nullptr };                // the list a lookup was last started for
};

std::string avatar_url(Avatars const& avatars, git::Person const& person);

// The people a refresh looks up for this list; none when nothing is to start
// (an empty list, the list already seen, or everyone known).
std::optional<std::vector<git::Person>> people_to_look_up(Avatars& avatars, PeopleList const& people);

// "owner/name" of an origin on the code host; none elsewhere or when the parts
// hold anything but letters, digits, ".", "_" and "-".
std::optional<std::string> code_host_repo(std::string_view origin);
// The client's answer as a 64-pixel picture URL; only the code host's avatar service counts.
std::optional<std::string> sized_avatar(std::string_view answer);

struct Lookup {
    std::string email;
    std::optional<std::string> url;
};

// One `gh api` per author, at most `at_once` running together; background threads only.
std::vector<Lookup> fetch_author_avatars(git::Repo const& repo, std::filesystem::path const& gh, std::vector<git::Person> const& people,
    size_t at_once = MAX_LOOKUPS_AT_ONCE);
void apply_lookups(Avatars& avatars, std::vector<Lookup> const& lookups);

// The code host's client on its fixed install paths.
std::optional<std::filesystem::path> find_gh();

}
