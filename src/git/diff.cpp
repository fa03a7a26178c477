#include "git/diff.h"

#include <cstring>

#include "base/utf8.h"
#include "git/file_read.h"

namespace git::diff {

namespace {

uint32_t range_start(std::string_view piece)
{
    if (piece.empty())
        return 0;
    piece.remove_prefix(1);
    return parse_u32(split_once(piece, ',').first).value_or(0);
}

}

FileDiff parse_unified(std::string_view text)
{
    FileDiff out;
    bool in_hunk = false;
    uint32_t old_n = 0, new_n = 0;
    for (auto line : lines(text)) {
        if (out.lines.size() >= max_rows) {
            out.clipped = true;
            break;
        }
        if (line.size() >= 3 && line.substr(0, 3) == "@@ ") {
            auto f = splitn(line.substr(3), ' ', 3);
            old_n = range_start(f[0]);
            new_n = f.size() > 1 ? range_start(f[1]) : 0;
            std::string_view heading;
            if (f.size() > 2) {
                heading = f[2];
                if (heading.substr(0, 2) == "@@")
                    heading.remove_prefix(2);
                heading = base::trim(heading);
            }
            out.lines.push_back({ std::string(heading), std::nullopt, std::nullopt, DiffLineKind::Hunk });
            in_hunk = true;
            continue;
        }
        if (!in_hunk) {
            if (line.size() >= 13 && line.substr(0, 13) == "Binary files ")
                out.binary = true;
            continue;
        }
        char first = line.empty() ? '\0' : line[0];
        if (first == ' ') {
            out.lines.push_back({ std::string(line.substr(1)), old_n++, new_n++, DiffLineKind::Context });
        } else if (first == '+') {
            out.lines.push_back({ std::string(line.substr(1)), std::nullopt, new_n++, DiffLineKind::Added });
        } else if (first == '-') {
            out.lines.push_back({ std::string(line.substr(1)), old_n++, std::nullopt, DiffLineKind::Deleted });
        } else if (first == '\\') {
            continue;
        } else if (line.substr(0, 5) == "diff ") {
            in_hunk = false;
        } else {
            out.lines.push_back({ std::string(line), old_n++, new_n++, DiffLineKind::Context });
        }
    }
    return out;
}

FileDiff untracked_rows(std::string_view bytes, uint64_t file_size)
{
    FileDiff out;
    if (std::memchr(bytes.data(), '\0', std::min<size_t>(bytes.size(), 8192))) {
        out.binary = true;
        return out;
    }
    out.clipped = file_size > max_file_bytes;
    auto text = base::utf8_lossy(bytes);
    auto rows = lines(text);
    uint32_t number = 1;
    for (auto row : rows) {
        if (out.lines.size() >= max_rows) {
            out.clipped = true;
            break;
        }
        out.lines.push_back({ std::string(row), std::nullopt, number++, DiffLineKind::Added });
    }
    return out;
}

Result<FileDiff> file_diff(Repo const& repo, StatusEntry const& entry)
{
    if (entry.kind == ChangeKind::Untracked) {
        // Only a regular file inside the repository is shown; a link leading out of
        // it, a FIFO, socket or device is reported as not shown.
        auto file = read_regular_file(repo.root / entry.path, max_file_bytes, &repo.root);
        if (!file) {
            FileDiff none;
            none.binary = true;
            return none;
        }
        return untracked_rows(file->bytes, file->size);
    }
    std::vector<std::string> args = { "diff", "--no-color", "-U3", "-M" };
    if (entry.staged)
        args.push_back("--cached");
    args.push_back("--");
    if (entry.old_path)
        args.push_back(*entry.old_path);
    args.push_back(entry.path);
    auto out = git_command(repo.root, args);
    if (!out)
        return std::move(out).take_error();
    return parse_unified(stdout_text(out.value()));
}

}
