#pragma once
// One commit's full detail, and the URL of the remote named origin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/command.h"
#include "git/repo.h"
#include "git/status.h"

namespace git {

struct CommitDetail {
    std::string hash;
    std::string author;
    std::string email;
    int64_t time { 0 }; // author time, Unix seconds
    std::string date;   // author date as git prints it, with its time zone
    std::vector<std::string> parents;
    std::string message; // subject and body, trailing white space removed
    std::vector<DiffStat> files; // against the first parent
};

// The detail of any revision git accepts, with its changed files.
Result<CommitDetail> commit_detail(Repo const& repo, std::string const& hash);
// Reads the one header record of the detail log, without files.
CommitDetail parse_commit_detail(std::string_view text);

// The URL of origin with any user name and password removed, so that credentials
// kept in it are never shown or passed on; absent without an origin.
std::optional<std::string> origin_url(Repo const& repo);
// The URL without its user-info part ("https://user:token@host/x" becomes "https://host/x").
std::string without_user_info(std::string_view url);

}
