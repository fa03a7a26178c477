#include "git/worktree.h"

#include <thread>

namespace git {

std::vector<Worktree> parse_worktrees(std::string_view text)
{
    std::vector<Worktree> list;
    Worktree current;
    bool open = false;
    auto finish = [&] {
        if (open)
            list.push_back(std::move(current));
        current = Worktree {};
        open = false;
    };
    for (auto record : split(text, '\0')) {
        auto [key, value_opt] = split_once(record, ' ');
        auto value = value_opt.value_or(std::string_view());
        if (key == "worktree") {
            finish();
            open = true;
            current.path = std::string(value);
            current.main = list.empty();
        } else if (record.empty()) {
            finish();
        } else if (open) {
            if (key == "HEAD") {
                current.head = std::string(value);
            } else if (key == "branch") {
                if (value.size() >= 11 && value.substr(0, 11) == "refs/heads/")
                    value.remove_prefix(11);
                current.branch = std::string(value);
            } else if (key == "detached") {
                current.detached = true;
            } else if (key == "bare") {
                current.bare = true;
            } else if (key == "locked") {
                current.locked = true;
            } else if (key == "prunable") {
                current.prunable = true;
            }
        }
    }
    finish();
    return list;
}

Result<std::vector<Worktree>> list_worktrees(Repo const& repo)
{
    auto out = git_command(repo.root, { "worktree", "list", "--porcelain", "-z" });
    if (!out)
        return std::move(out).take_error();
    auto list = parse_worktrees(stdout_text(out.value()));
    // One thread per worktree: the query takes about as long as the slowest one.
    std::vector<std::thread> threads;
    for (auto& wt : list) {
        if (wt.bare || wt.prunable)
            continue;
        try {
            threads.emplace_back([&wt] { worktree::change_count(wt); });
        } catch (std::system_error const&) {
            worktree::change_count(wt);
        }
    }
    for (auto& t : threads)
        t.join();
    return list;
}

namespace worktree {

uint64_t count_status_records(std::string_view text)
{
    uint64_t count = 0;
    bool skip_next = false;
    for (auto piece : split(text, '\0')) {
        if (piece.empty())
            continue;
        if (skip_next) {
            skip_next = false;
            continue;
        }
        ++count;
        skip_next = piece.front() == 'R' || piece.front() == 'C';
    }
    return count;
}

void change_count(Worktree& worktree)
{
    auto out = git_command(worktree.path, { "status", "--porcelain", "-z", "--untracked-files=normal" });
    worktree.changes = out ? count_status_records(stdout_text(out.value())) : 0;
}

}

}
