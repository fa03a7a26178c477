#pragma once
// The authors of HEAD's history, merged across names and addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo.h"

namespace git {

struct Person {
    std::string name;  // as written in the newest commit that created the person
    std::string email; // the most used address, lower-cased
    std::optional<std::string> login; // from a code-host no-reply address
    uint32_t commits { 0 };
    int64_t latest { 0 };
    std::string latest_hash;

    bool operator==(Person const&) const = default;
};

namespace people {

// The code host's no-reply domain for user addresses.
inline constexpr std::string_view noreply_suffix = "@users.noreply.github.com";

struct People {
    std::vector<Person> people; // most commits first, then latest first
    uint64_t total_commits { 0 };
    // False when the list covers only the newest commits and more history lies beyond them.
    bool complete { true };
};

// Never fails: any failure of git gives an empty list. With a limit, only that
// many of the newest commits are read.
People people(Repo const& repo, std::optional<uint32_t> limit = std::nullopt);
// Folds the mailmap log lines into people.
People fold_log(std::string_view text);
std::optional<std::string> login_from(std::string_view address);

}

}
