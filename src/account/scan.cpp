/*
 * Finds `.jsonl` logs under the log roots and adds the token usage of new replies to the ledger's
 * day totals. A scan gathers the files, resumes each from its `Mark`, passes complete lines
 * through `line` to `reply`, then replaces the ledger's marks and saves if something changed.
 * Counting and active time have separate positions in a file, so counted bytes can be read again
 * for time alone. Replies carrying both ids are counted once across files through `store.seen`.
 */
#include "account/usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "account/dates.h"
#include "base/fs.h"
#include "base/utf8.h"

namespace account {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MAX_GAP_MS = 15 * 60 * 1000;
constexpr size_t READ_CHUNK = 8192;

std::optional<fs::path> home_or_passwd()
{
    if (auto home = base::home_dir())
        return home;
    if (auto const* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    return std::nullopt;
}

bool has_jsonl_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    // A leading dot does not start an extension: `a.jsonl` passes, a file named just `.jsonl` does
    // not.
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

// Nanoseconds since the epoch, 0 when before it.
std::uint64_t mtime_of(struct stat const& st)
{
    if (st.st_mtim.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

struct FileScan {
    UsageStore& store;
    std::vector<SeenKey>& new_keys;
    bool counted { false };

    // One complete line at [ls, le) of a file whose counting resumes at `counted_from`.
    void line(std::string_view bytes, std::uint64_t ls, std::uint64_t le, std::uint64_t counted_from, Mark& mark)
    {
        // A plain text search first, so lines without these words are never parsed as JSON.
        if (bytes.find("\"usage\"") != std::string_view::npos && bytes.find("assistant") != std::string_view::npos)
            reply(bytes, ls >= counted_from, mark);
        // Lines before `counted_from` are reread for active time alone and must not pull the
        // offset back.
        if (ls >= counted_from)
            mark.offset = le;
        mark.timed = le;
    }

    void reply(std::string_view bytes, bool count, Mark& mark)
    {
        auto parsed = read_line(bytes);
        if (parsed.is_error())
            return;
        auto const& line = *parsed;
        if (line.type != "assistant" || !line.message || !line.timestamp || !line.message->usage)
            return;
        auto when = parse_log_timestamp(*line.timestamp);
        if (!when)
            return;
        auto const& [day_key, t] = *when;
        // Gaps from 1 ms to 15 minutes count as activity. With `last` at 1,000,000, a reply at
        // 1,060,000 adds 60,000 and one at 1,900,001 adds nothing. `last` never moves back, so
        // rereading lines does not add their time twice.
        if (mark.last > 0 && t - mark.last >= 1 && t - mark.last <= MAX_GAP_MS)
            mark.active += static_cast<std::uint64_t>(t - mark.last);
        mark.last = std::max(mark.last, t);
        if (!count)
            return;
        // The insert both tests and records the key, so a repeated reply stops before its tokens
        // are added. Without both ids a reply is counted unchecked.
        if (line.message->id && line.request_id) {
            auto key = seen_key(*line.message->id, *line.request_id);
            if (!store.seen.insert(key).second)
                return;
            new_keys.push_back(key);
        }
        auto const& usage = *line.message->usage;
        auto& day = store.ledger.days[day_key];
        day.add(Day { usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens, usage.cache_read_input_tokens, 1 });
        counted = true;
    }

    // Reads up to the size seen by `stat`; bytes appended later, and a last line still lacking its
    // newline, wait for the next scan.
    Mark file(fs::path const& path, Mark old)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return old;
        auto size = static_cast<std::uint64_t>(st.st_size);
        auto mtime = mtime_of(st);
        if (size < old.offset)
            old = Mark {}; // truncated or replaced: read again from the start
        // `timed` behind `offset` means counted bytes not yet examined for active time, so even an
        // unchanged file is then read.
        if (size == old.offset && mtime == old.mtime && old.timed >= old.offset)
            return old;
        // With `timed` 0 and `offset` 500, reading starts at 0 and lines starting before 500 add
        // no tokens.
        auto start = std::min(old.timed, old.offset);
        Mark mark = old;
        mark.mtime = mtime;
        // The walk saw a regular file; do not follow a link put in its place.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return mark;
        if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
            ::close(fd);
            return mark;
        }
        // Cannot wrap: `size` is at least `old.offset` here, and `start` is not above that.
        std::uint64_t remaining = size - start;
        std::uint64_t position = start; // file offset of `pending`'s first byte
        std::string pending;
        char buffer[READ_CHUNK];
        while (remaining > 0) {
            auto n = ::read(fd, buffer, static_cast<size_t>(std::min<std::uint64_t>(remaining, sizeof buffer)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            remaining -= static_cast<std::uint64_t>(n);
            pending.append(buffer, static_cast<size_t>(n));
            size_t begin = 0;
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', begin)) {
                std::string_view bytes(pending.data() + begin, nl + 1 - begin);
                line(bytes, position + begin, position + nl + 1, old.offset, mark);
                begin = nl + 1;
            }
            // Keeps the unfinished line for the next chunk. With `position` 100 and a three-byte
            // line followed by two more bytes, those two stay and `position` becomes 103.
            pending.erase(0, begin);
            position += begin;
        }
        ::close(fd);
        return mark;
    }
};

}

bool insert_canonical(CanonicalPathSet& set, fs::path const& path)
{
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    // A path that cannot be resolved, such as a missing directory, is compared as written.
    auto key = ec ? path : canonical;
    // Compared component by component; a trailing separator makes no difference.
    while (!key.has_filename() && key.has_relative_path())
        key = key.parent_path();
    return set.insert(key).second;
}

std::vector<fs::path> usage_log_roots()
{
    std::vector<fs::path> roots;
    if (auto home = home_or_passwd())
        roots.push_back(*home / ".claude" / "projects");
    if (char const* dirs = std::getenv("CLAUDE_CONFIG_DIR"); dirs && base::is_valid_utf8(dirs)) {
        std::string_view rest = dirs;
        for (;;) {
            auto comma = rest.find(',');
            auto piece = base::trim(rest.substr(0, comma));
            if (!piece.empty())
                roots.push_back(fs::path(std::string(piece)) / "projects");
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    CanonicalPathSet seen;
    std::vector<fs::path> kept;
    // Two spellings of one directory would list its files twice under different ledger keys; the
    // first spelling is kept.
    for (auto& root : roots) {
        if (insert_canonical(seen, root))
            kept.push_back(std::move(root));
    }
    return kept;
}

// Links found in the tree are not followed, so a link to a parent directory cannot make the
// recursion endless.
void collect_log_files(fs::path const& dir, std::vector<fs::path>& out)
{
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return;
    while (auto const* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto path = dir / entry->d_name;
        auto type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG && has_jsonl_extension(name))
            out.push_back(std::move(path));
        else if (type == DT_DIR)
            collect_log_files(path, out);
    }
    ::closedir(listing);
}

bool scan_usage_logs(UsageStore& store) { return scan_usage_logs(store, usage_log_roots()); }

// Returns whether usage was added to a day; changed marks alone are saved too but give false.
bool scan_usage_logs(UsageStore& store, std::span<fs::path const> roots)
{
    std::vector<fs::path> files;
    for (auto const& root : roots)
        collect_log_files(root, files);

    std::vector<SeenKey> new_keys;
    FileScan scan { store, new_keys };
    // Built afresh, so a log no longer found loses its mark.
    std::map<std::string, Mark> marks;
    for (auto const& path : files) {
        auto key = base::utf8_lossy(path.native());
        auto old = store.ledger.files.find(key);
        marks[key] = scan.file(path, old == store.ledger.files.end() ? Mark {} : old->second);
    }
    bool changed = marks != store.ledger.files;
    store.ledger.files = std::move(marks);
    // `longest` only grows, so it outlasts the marks of logs that are gone.
    for (auto const& [key, mark] : store.ledger.files)
        store.ledger.longest = std::max(store.ledger.longest, mark.active);
    if (changed || scan.counted)
        save_ledger(store, new_keys);
    return scan.counted;
}

}
