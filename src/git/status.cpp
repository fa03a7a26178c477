#include "git/status.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "git/file_read.h"

namespace git {

namespace {

constexpr size_t max_counted_untracked = 1000;
constexpr uint64_t max_counted_bytes = 1048576;

StatusEntry entry(std::string_view path, std::optional<std::string_view> old_path, bool staged, ChangeKind kind)
{
    StatusEntry e;
    e.path = std::string(path);
    if (old_path)
        e.old_path = std::string(*old_path);
    e.staged = staged;
    e.kind = kind;
    return e;
}

void read_header(Status& status, std::string_view rest)
{
    auto [key, value_opt] = split_once(rest, ' ');
    auto value = value_opt.value_or(std::string_view());
    if (key == "branch.oid") {
        if (value != "(initial)" && !value.empty())
            status.head = std::string(value);
    } else if (key == "branch.head") {
        if (value != "(detached)")
            status.branch = std::string(value);
    } else if (key == "branch.upstream") {
        status.upstream = std::string(value);
    } else if (key == "branch.ab") {
        for (auto piece : split(value, ' ')) {
            if (piece.empty())
                continue;
            if (piece.front() == '+')
                status.ahead = parse_u32(piece.substr(1)).value_or(0);
            else if (piece.front() == '-')
                status.behind = parse_u32(piece.substr(1)).value_or(0);
        }
    }
}

// Both sides of an ordinary or renamed record.
void add_sides(Status& status, std::string_view xy, std::string_view path, std::optional<std::string_view> old_path)
{
    char x = xy.size() > 0 ? xy[0] : '.';
    char y = xy.size() > 1 ? xy[1] : '.';
    auto old_for = [&](char letter) { return letter == 'R' || letter == 'C' ? old_path : std::nullopt; };
    if (x != '.')
        status.entries.push_back(entry(path, old_for(x), true, change_kind(x)));
    if (y != '.')
        status.entries.push_back(entry(path, old_for(y), false, change_kind(y)));
}

}

ChangeKind change_kind(char letter)
{
    switch (letter) {
    case 'A':
    case 'C':
        return ChangeKind::Added;
    case 'D':
        return ChangeKind::Deleted;
    case 'R':
        return ChangeKind::Renamed;
    case 'T':
        return ChangeKind::TypeChanged;
    default:
        return ChangeKind::Modified;
    }
}

uint32_t count_lines(std::string_view bytes)
{
    if (bytes.empty() || std::memchr(bytes.data(), '\0', bytes.size()))
        return 0;
    uint64_t n = static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (bytes.back() != '\n')
        ++n;
    return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
}

Status parse_status(std::string_view text)
{
    Status status;
    auto records = split(text, '\0');
    for (size_t i = 0; i < records.size(); ++i) {
        auto record = records[i];
        if (record.size() >= 2 && record[0] == '#' && record[1] == ' ') {
            read_header(status, record.substr(2));
            continue;
        }
        if (record.size() < 2 || record[1] != ' ')
            continue;
        char kind = record[0];
        auto rest = record.substr(2);
        if (kind == '1') {
            auto f = splitn(rest, ' ', 8);
            if (f.size() < 8)
                continue;
            add_sides(status, f[0], f[7], std::nullopt);
        } else if (kind == '2') {
            auto f = splitn(rest, ' ', 9);
            if (f.size() < 9)
                continue;
            std::optional<std::string_view> old_path;
            if (i + 1 < records.size())
                old_path = records[++i];
            add_sides(status, f[0], f[8], old_path);
        } else if (kind == '?') {
            status.entries.push_back(entry(rest, std::nullopt, false, ChangeKind::Untracked));
        } else if (kind == 'u') {
            auto f = splitn(rest, ' ', 10);
            if (f.size() < 10)
                continue;
            status.entries.push_back(entry(f[9], std::nullopt, false, ChangeKind::Conflicted));
        }
    }
    std::stable_sort(status.entries.begin(), status.entries.end(), [](StatusEntry const& a, StatusEntry const& b) {
        if (a.path != b.path)
            return a.path < b.path;
        return a.staged && !b.staged;
    });
    return status;
}

Result<Status> read_status(Repo const& repo)
{
    LineCounts staged, unstaged;
    auto const& root = repo.root;
    // The two line-count diffs overlap with the status command.
    std::thread staged_worker, unstaged_worker;
    try {
        staged_worker = std::thread([&] { staged = staged_numstat(root); });
    } catch (std::system_error const&) {
    }
    try {
        unstaged_worker = std::thread([&] { unstaged = unstaged_numstat(root); });
    } catch (std::system_error const&) {
    }
    auto out = git_command(root, { "status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all" });
    if (staged_worker.joinable())
        staged_worker.join();
    if (unstaged_worker.joinable())
        unstaged_worker.join();
    if (!out)
        return std::move(out).take_error();

    auto status = parse_status(stdout_text(out.value()));
    size_t examined = 0;
    for (auto& e : status.entries) {
        if (e.kind == ChangeKind::Untracked && examined < max_counted_untracked) {
            ++examined;
            auto file = read_regular_file(root / e.path, max_counted_bytes + 1, &root);
            if (file && file->size <= max_counted_bytes && file->bytes.size() == file->size)
                e.added = count_lines(file->bytes);
            continue;
        }
        auto const& counts = e.staged ? staged : unstaged;
        if (auto it = counts.find(e.path); it != counts.end()) {
            e.added = it->second.first;
            e.deleted = it->second.second;
        }
    }
    return status;
}

LineCounts staged_numstat(std::filesystem::path const& root)
{
    return run_numstat(root, { "diff", "--cached", "--numstat", "-z", "-M" });
}

LineCounts unstaged_numstat(std::filesystem::path const& root)
{
    return run_numstat(root, { "diff", "--numstat", "-z" });
}

LineCounts run_numstat(std::filesystem::path const& root, std::vector<std::string> const& args)
{
    LineCounts counts;
    auto out = git_command(root, args);
    if (!out)
        return counts;
    for (auto& stat : parse_numstat(stdout_text(out.value())))
        counts.insert_or_assign(std::move(stat.path), std::pair { stat.added, stat.deleted });
    return counts;
}

std::vector<DiffStat> parse_numstat(std::string_view text)
{
    std::vector<DiffStat> out;
    auto pieces = split(text, '\0');
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto f = splitn(skip_line_feeds(pieces[i]), '\t', 3);
        if (f.size() < 3)
            continue;
        DiffStat stat;
        stat.added = parse_u32(f[0]).value_or(0);
        stat.deleted = parse_u32(f[1]).value_or(0);
        if (!f[2].empty()) {
            stat.path = std::string(f[2]);
        } else {
            if (i + 1 < pieces.size())
                stat.old_path = std::string(pieces[++i]);
            if (i + 1 < pieces.size())
                stat.path = std::string(pieces[++i]);
        }
        out.push_back(std::move(stat));
    }
    return out;
}

}
