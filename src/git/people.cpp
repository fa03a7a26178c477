#include "git/people.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/utf8.h"
#include "git/command.h"

namespace git::people {

namespace {

std::string key_of(std::string_view text)
{
    auto t = base::trim(text);
    bool ascii = std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return base::to_lower(t);
    std::string out(t);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct Building {
    Person person;
    std::map<std::string, uint32_t> addresses; // ordered, so the search order is fixed
};

}

std::optional<std::string> login_from(std::string_view address)
{
    if (address.size() <= noreply_suffix.size() || address.substr(address.size() - noreply_suffix.size()) != noreply_suffix)
        return std::nullopt;
    auto local = address.substr(0, address.size() - noreply_suffix.size());
    if (auto plus = local.find('+'); plus != std::string_view::npos)
        local = local.substr(plus + 1);
    if (local.empty())
        return std::nullopt;
    return std::string(local);
}

People fold_log(std::string_view text)
{
    People result;
    std::vector<Building> list;
    std::unordered_map<std::string, size_t> by_address, by_name;
    for (auto line : lines(text)) {
        auto f = splitn(line, '\x1f', 5);
        if (f.size() < 4)
            continue;
        auto address = key_of(f[1]);
        auto name = key_of(f[0]);
        int64_t time = parse_i64(f[2]).value_or(0);
        size_t index;
        if (auto a = by_address.find(address); a != by_address.end()) {
            index = a->second;
        } else if (auto n = by_name.find(name); n != by_name.end()) {
            index = n->second;
        } else {
            index = list.size();
            Building b;
            b.person.name = std::string(base::trim(f[0]));
            b.person.latest = INT64_MIN;
            list.push_back(std::move(b));
        }
        by_address[address] = index;
        by_name.try_emplace(name, index);
        ++result.total_commits;
        auto& b = list[index];
        ++b.person.commits;
        ++b.addresses[address];
        if (time > b.person.latest) {
            b.person.latest = time;
            b.person.latest_hash = std::string(f[3]);
        }
    }
    for (auto& b : list) {
        uint32_t best = 0;
        for (auto const& [address, count] : b.addresses) {
            if (!b.person.login)
                b.person.login = login_from(address);
            // Ascending order means the first of equal counts is the smallest.
            if (count > best) {
                best = count;
                b.person.email = address;
            }
        }
        result.people.push_back(std::move(b.person));
    }
    std::stable_sort(result.people.begin(), result.people.end(), [](Person const& a, Person const& b) {
        if (a.commits != b.commits)
            return a.commits > b.commits;
        return a.latest > b.latest;
    });
    return result;
}

People people(Repo const& repo, std::optional<uint32_t> limit)
{
    std::vector<std::string> args { "log", "HEAD", "--use-mailmap", "--format=%aN%x1f%aE%x1f%at%x1f%H" };
    if (limit)
        args.push_back("-n" + std::to_string(*limit));
    auto out = git_command(repo.root, args);
    if (!out)
        return {};
    auto result = fold_log(stdout_text(out.value()));
    // A full page of commits may have more behind it.
    result.complete = !limit || result.total_commits < *limit;
    return result;
}

}
