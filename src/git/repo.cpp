#include "git/repo.h"

namespace git {

namespace fs = std::filesystem;

std::optional<Repo> discover(fs::path const& path)
{
    std::error_code ec;
    fs::path dir;
    if (fs::is_directory(path, ec)) {
        dir = path;
    } else {
        if (!path.has_parent_path() || path.parent_path() == path)
            return std::nullopt;
        dir = path.parent_path();
    }
    auto out = git_command(dir, { "rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir" });
    if (!out)
        return std::nullopt;
    auto text = stdout_text(out.value());
    auto rows = lines(text);
    if (rows.size() < 3)
        return std::nullopt;
    return Repo { fs::path(rows[0]), fs::path(rows[1]), fs::path(rows[2]) };
}

std::vector<fs::path> watched_paths(Repo const& repo)
{
    fs::path const candidates[] = {
        repo.git_dir / "HEAD",
        repo.git_dir / "index",
        repo.common_dir / "refs",
        repo.common_dir / "packed-refs",
        repo.common_dir / "worktrees",
    };
    std::vector<fs::path> out;
    for (auto const& p : candidates) {
        std::error_code ec;
        if (fs::exists(p, ec))
            out.push_back(p);
    }
    return out;
}

Result<std::vector<std::string>> tracked_files(Repo const& repo)
{
    auto out = git_command(repo.root, { "ls-files", "-co", "--exclude-standard", "--deduplicate", "-z" });
    if (!out)
        return std::move(out).take_error();
    auto text = stdout_text(out.value());
    std::vector<std::string> files;
    for (auto piece : split(text, '\0')) {
        if (!piece.empty())
            files.emplace_back(piece);
    }
    return files;
}

}
