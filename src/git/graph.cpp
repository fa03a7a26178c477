#include "git/graph.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_set>

namespace git {

std::optional<Commit> parse_commit(Records& records)
{
    while (auto record = records.next()) {
        auto f = splitn(skip_line_feeds(*record), '\x1f', 7);
        if (f.size() < 6 || f[0].empty())
            continue;
        Commit c;
        c.hash = std::string(f[0]);
        c.short_hash = std::string(f[1]);
        for (auto p : split_whitespace(f[2]))
            c.parents.emplace_back(p);
        c.author = std::string(f[3]);
        c.time = parse_i64(f[4]).value_or(0);
        c.subject = std::string(f[5]);
        if (f.size() > 6) {
            std::string_view rest = f[6];
            while (true) {
                auto at = rest.find(", ");
                auto piece = rest.substr(0, at);
                if (!piece.empty())
                    c.refs.emplace_back(piece);
                if (at == std::string_view::npos)
                    break;
                rest.remove_prefix(at + 2);
            }
        }
        return c;
    }
    return std::nullopt;
}

namespace {

// A lane refers to the parent hash inside the input; null when empty.
struct Lane {
    std::string const* expects { nullptr };
    size_t color { 0 };
};

}

std::vector<GraphRow> layout_graph(std::vector<Commit> const& commits)
{
    std::vector<GraphRow> rows;
    rows.reserve(commits.size());
    std::vector<Lane> lanes;
    std::vector<size_t> matching;
    std::vector<size_t> created;
    uint64_t counter = 0;
    auto first_empty = [&](size_t from) -> std::optional<size_t> {
        for (size_t i = from; i < lanes.size(); ++i) {
            if (!lanes[i].expects)
                return i;
        }
        return std::nullopt;
    };

    for (auto const& commit : commits) {
        GraphRow row;
        std::string_view hash = commit.hash;
        matching.clear();
        for (size_t i = 0; i < lanes.size(); ++i) {
            if (lanes[i].expects && *lanes[i].expects == hash)
                matching.push_back(i);
        }
        if (!matching.empty()) {
            row.column = matching.front();
            row.color = lanes[row.column].color;
        } else {
            row.column = first_empty(0).value_or(lanes.size());
            row.color = counter % 8;
            ++counter;
        }
        for (size_t i = 0; i < lanes.size(); ++i) {
            if (!lanes[i].expects)
                continue;
            bool joins = *lanes[i].expects == hash;
            row.edges_up.push_back({ i, joins ? row.column : i, lanes[i].color });
        }
        for (size_t i : matching)
            lanes[i].expects = nullptr;

        created.clear();
        if (!commit.parents.empty()) {
            if (lanes.size() <= row.column)
                lanes.resize(row.column + 1);
            lanes[row.column] = { &commit.parents[0], row.color };
            for (size_t p = 1; p < commit.parents.size(); ++p) {
                auto const& parent = commit.parents[p];
                std::optional<size_t> target;
                for (size_t i = 0; i < lanes.size(); ++i) {
                    if (lanes[i].expects && *lanes[i].expects == parent) {
                        target = i;
                        break;
                    }
                }
                size_t color;
                if (target) {
                    color = lanes[*target].color;
                } else {
                    target = first_empty(row.column + 1);
                    if (!target) {
                        target = std::max(lanes.size(), row.column + 1);
                        lanes.resize(*target + 1);
                    }
                    color = counter % 8;
                    ++counter;
                    lanes[*target] = { &parent, color };
                    created.push_back(*target);
                }
                row.edges_down.push_back({ row.column, *target, color });
            }
        }
        for (size_t m = 0; m < lanes.size(); ++m) {
            if (!lanes[m].expects)
                continue;
            bool fresh = false;
            for (size_t c : created)
                fresh = fresh || c == m;
            if (!fresh)
                row.edges_down.push_back({ m, m, lanes[m].color });
        }
        while (!lanes.empty() && !lanes.back().expects)
            lanes.pop_back();

        size_t widest = row.column;
        for (auto const* list : { &row.edges_up, &row.edges_down }) {
            for (auto const& e : *list)
                widest = std::max({ widest, e.from, e.to });
        }
        row.width = widest + 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace graph {

std::vector<Commit> parse_log(std::string_view text)
{
    std::vector<Commit> commits;
    Records records(text);
    while (auto c = parse_commit(records))
        commits.push_back(std::move(*c));
    return commits;
}

namespace {

Result<std::vector<Commit>> run_log(Repo const& repo, uint32_t limit, bool topological)
{
    std::vector<std::string> args { "log" };
    if (topological)
        args.push_back("--topo-order");
    args.insert(args.end(), { "--no-color", "-z", "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ct%x1f%s%x1f%D",
        "-n" + std::to_string(limit), "--branches", "HEAD", "--" });
    auto out = git_command(repo.root, args);
    if (!out) {
        // Without a commit on HEAD there is no history yet, which is not a failure.
        if (!git_command(repo.root, { "rev-parse", "--verify", "-q", "HEAD" }))
            return std::vector<Commit> {};
        return std::move(out).take_error();
    }
    auto commits = parse_log(stdout_text(out.value()));
    if (commits.size() > limit)
        commits.resize(limit);
    return commits;
}

// Whether each commit's only parent is the one after it: a single line of history, which any
// order of git's gives the same way.
bool one_chain(std::vector<Commit> const& commits)
{
    for (size_t i = 0; i + 1 < commits.size(); ++i) {
        if (commits[i].parents.size() != 1 || commits[i].parents[0] != commits[i + 1].hash)
            return false;
    }
    return true;
}

// Whether every local branch and HEAD points into `commits`: a tip outside them would start a
// line of its own, which a topological log can show before older commits of the chain.
bool holds_every_tip(Repo const& repo, std::vector<Commit> const& commits)
{
    auto out = git_command(repo.root, { "rev-parse", "--branches", "HEAD" });
    if (!out)
        return false;
    std::unordered_set<std::string_view> shown;
    for (auto const& c : commits)
        shown.insert(c.hash);
    auto text = stdout_text(out.value());
    for (auto tip : lines(text)) {
        if (!tip.empty() && !shown.contains(tip))
            return false;
    }
    return true;
}

}

Result<std::vector<Commit>> log_graph(Repo const& repo, uint32_t limit)
{
    // Without a commit-graph file a topological log reads the whole history before it answers
    // (most of a second on 100k commits). A single line holding every tip is already in that
    // order as the walk meets it, and the walk stops after `limit` commits.
    if (!has_commit_graph(repo)) {
        auto walked = run_log(repo, limit, false);
        // No commit on HEAD reads as no history either way.
        if (walked && (walked->empty() || (one_chain(*walked) && holds_every_tip(repo, *walked))))
            return walked;
    }
    return run_log(repo, limit, true);
}

Result<std::vector<Commit>> log_walk(Repo const& repo, uint32_t limit) { return run_log(repo, limit, false); }

bool has_commit_graph(Repo const& repo)
{
    auto info = repo.common_dir / "objects" / "info";
    std::error_code ec;
    return std::filesystem::exists(info / "commit-graph", ec) || std::filesystem::exists(info / "commit-graphs" / "commit-graph-chain", ec);
}

}

}
