#include "git/detail.h"

#include "base/utf8.h"

namespace git {

CommitDetail parse_commit_detail(std::string_view text)
{
    auto f = splitn(text, '\x1f', 7);
    auto piece = [&](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    CommitDetail d;
    d.hash = std::string(base::trim(piece(0)));
    d.author = std::string(piece(1));
    d.email = std::string(piece(2));
    d.time = parse_i64(piece(3)).value_or(0);
    d.date = std::string(piece(4));
    for (auto p : split_whitespace(piece(5)))
        d.parents.emplace_back(p);
    d.message = std::string(base::trim_end(piece(6)));
    return d;
}

Result<CommitDetail> commit_detail(Repo const& repo, std::string const& hash)
{
    // The revision is never read as an option, whatever text it holds.
    auto out = git_command(repo.root, { "log", "-1", "--no-color", "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%P%x1f%B", "--end-of-options", hash, "--" });
    if (!out)
        return std::move(out).take_error();
    auto detail = parse_commit_detail(stdout_text(out.value()));
    std::vector<std::string> args;
    if (!detail.parents.empty())
        args = { "diff", "--numstat", "-z", "-M", detail.parents.front(), detail.hash, "--" };
    else
        args = { "diff-tree", "--root", "-r", "--no-commit-id", "--numstat", "-z", "-M", detail.hash, "--" };
    auto files = git_command(repo.root, args);
    if (!files)
        return std::move(files).take_error();
    detail.files = parse_numstat(stdout_text(files.value()));
    return detail;
}

std::string without_user_info(std::string_view url)
{
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::string(url);
    auto authority_start = scheme + 3;
    auto authority_end = url.find_first_of("/?#", authority_start);
    auto authority = url.substr(authority_start, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority_start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, authority_start));
    out += url.substr(authority_start + at + 1);
    return out;
}

std::optional<std::string> origin_url(Repo const& repo)
{
    auto out = git_command(repo.root, { "remote", "get-url", "origin" });
    if (!out)
        return std::nullopt;
    auto text = stdout_text(out.value());
    auto url = base::trim(text);
    if (url.empty())
        return std::nullopt;
    return without_user_info(url);
}

}
