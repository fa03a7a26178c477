#include "git/branch.h"

namespace git {

namespace {

// Runs a listing and reads its records with `parse` until it yields nothing.
template<typename T, typename Parse>
Result<std::vector<T>> read_records(Repo const& repo, std::vector<std::string> const& args, Parse parse)
{
    auto out = git_command(repo.root, args);
    if (!out)
        return std::move(out).take_error();
    auto text = stdout_text(out.value());
    Records records(text);
    std::vector<T> list;
    while (auto item = parse(records))
        list.push_back(std::move(*item));
    return list;
}

}

std::optional<Branch> parse_branch(Records& records)
{
    while (auto record = records.next()) {
        auto f = splitn(skip_line_feeds(*record), '\x1f', 7);
        if (f.size() < 7 || !f[6].empty() || f[0].size() < 11)
            continue;
        Branch b;
        std::string_view ref = f[0];
        if (ref.substr(0, 11) == "refs/heads/") {
            b.name = std::string(ref.substr(11));
        } else if (ref.size() >= 13 && ref.substr(0, 13) == "refs/remotes/") {
            b.name = std::string(ref.substr(13));
            b.remote = true;
        } else {
            continue;
        }
        b.is_head = f[1] == "*";
        if (!f[2].empty())
            b.upstream = std::string(f[2]);
        b.author = std::string(f[3]);
        b.date = parse_i64(f[4]).value_or(0);
        b.subject = std::string(f[5]);
        return b;
    }
    return std::nullopt;
}

Result<std::vector<Branch>> branches(Repo const& repo)
{
    return read_records<Branch>(repo, { "for-each-ref", "--sort=-committerdate",
        "--format=%(refname)%1f%(HEAD)%1f%(upstream:short)%1f%(authorname)%1f%(committerdate:unix)%1f%(contents:subject)%1f%(symref)%00",
        "refs/heads", "refs/remotes" }, parse_branch);
}

Result<std::vector<std::string>> remote_branch_names(Repo const& repo)
{
    // The same record shape as the full list, so the same parser drops symbolic refs.
    auto branches = read_records<Branch>(repo, { "for-each-ref", "--format=%(refname)%1f%1f%1f%1f%1f%1f%(symref)%00", "refs/remotes" }, parse_branch);
    if (branches.is_error())
        return std::move(branches).take_error();
    std::vector<std::string> names;
    for (auto& b : *branches)
        names.push_back(std::move(b.name));
    return names;
}

std::optional<Stash> parse_stash(Records& records)
{
    while (auto record = records.next()) {
        auto f = splitn(skip_line_feeds(*record), '\x1f', 3);
        if (f.size() < 3 || f[0].empty())
            continue;
        return Stash { std::string(f[0]), parse_i64(f[1]).value_or(0), std::string(f[2]) };
    }
    return std::nullopt;
}

Result<std::vector<Stash>> stashes(Repo const& repo)
{
    return read_records<Stash>(repo, { "stash", "list", "-z", "--format=%gd%x1f%ct%x1f%gs" }, parse_stash);
}

Result<Unit> switch_branch(Repo const& repo, std::string const& name, bool remote)
{
    std::vector<std::string> args;
    if (!remote) {
        args = { "switch", "--", name };
    } else {
        auto slash = name.find('/');
        std::string local = slash == std::string::npos ? name : name.substr(slash + 1);
        if (git_command(repo.root, { "rev-parse", "--verify", "--quiet", "refs/heads/" + local }))
            args = { "switch", "--", local };
        else
            // A remote may be named like an option; "--" keeps the name a name.
            args = { "switch", "--track", "--", name };
    }
    auto out = git_command(repo.root, args);
    if (!out)
        return std::move(out).take_error();
    return Unit {};
}

}
