#include "git/command.h"

#include "base/spawn.h"
#include "base/utf8.h"

namespace git {

std::string GitError::full() const
{
    std::string out = message;
    for (auto const& c : context) {
        out += ": ";
        out += c;
    }
    return out;
}

GitError GitError::with_context(std::string text) &&
{
    context.push_back(std::move(text));
    return std::move(*this);
}

namespace {

std::string joined(std::vector<std::string> const& args)
{
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            out += ' ';
        out += args[i];
    }
    return out;
}

// A repository's own config can name programs for git to run: a monitor,
// converters and an external differ for diffs, a pager, a signature checker.
// A repository copied from elsewhere brings them along, so every query turns
// off each one git has a switch for. The subcommand's switches follow it.
std::vector<std::string> switches_after(std::string_view subcommand)
{
    bool diffs = subcommand == "diff" || subcommand == "diff-tree" || subcommand == "diff-index" || subcommand == "diff-files";
    bool logs = subcommand == "log" || subcommand == "show";
    std::vector<std::string> out;
    if (diffs || logs)
        out = { "--no-ext-diff", "--no-textconv" };
    if (logs)
        out.push_back("--no-show-signature");
    return out;
}

std::vector<std::string> git_argv(std::filesystem::path const& dir, std::vector<std::string> const& args)
{
    std::vector<std::string> argv = { "git", "--no-pager", "--no-optional-locks", "-c", "core.quotepath=off", "-c", "core.fsmonitor=false", "-C", dir.string() };
    if (args.empty())
        return argv;
    argv.push_back(args.front());
    auto extra = switches_after(args.front());
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return argv;
}

}

Result<std::string> git_command(std::filesystem::path const& dir, std::vector<std::string> const& args)
{
    base::SpawnOptions options;
    options.argv = git_argv(dir, args);
    // Repository locations inherited from our own environment must not redirect a query.
    options.env = {
        { "GIT_OPTIONAL_LOCKS", "0" },
        { "GIT_DIR", std::nullopt },
        { "GIT_WORK_TREE", std::nullopt },
        { "GIT_INDEX_FILE", std::nullopt },
    };
    // Queries run beside the interface, which must not wait behind them for a core: at five
    // levels a start's or a switch's queries (a history of 100k commits, its authors) still
    // took most of both cores of two from the frames that show their project.
    options.nicer = 10;
    auto ran = base::run(options);
    if (ran.is_error())
        return GitError { "spawn git " + joined(args), ran.error(), {} };
    auto& output = ran.value();
    if (output.exit_code != 0) {
        auto err = std::string(base::trim(stdout_text(output.err)));
        return GitError { "git " + joined(args) + ": " + err, std::nullopt, {}, err };
    }
    return std::move(output.out);
}

std::string stdout_text(std::string_view bytes) { return base::utf8_lossy(bytes); }

std::vector<std::string_view> split(std::string_view text, char sep)
{
    std::vector<std::string_view> out;
    while (true) {
        auto at = text.find(sep);
        if (at == std::string_view::npos) {
            out.push_back(text);
            return out;
        }
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
}

std::pair<std::string_view, std::optional<std::string_view>> split_once(std::string_view text, char sep)
{
    auto at = text.find(sep);
    if (at == std::string_view::npos)
        return { text, std::nullopt };
    return { text.substr(0, at), text.substr(at + 1) };
}

std::vector<std::string_view> splitn(std::string_view text, char sep, size_t n)
{
    std::vector<std::string_view> out;
    if (n == 0)
        return out;
    while (out.size() + 1 < n) {
        auto at = text.find(sep);
        if (at == std::string_view::npos)
            break;
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.push_back(text);
    return out;
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto at = text.find('\n');
        auto line = text.substr(0, at);
        if (at != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return out;
}

std::vector<std::string_view> split_whitespace(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t pos = 0, start = 0;
    bool in_piece = false;
    while (pos < text.size()) {
        size_t at = pos;
        unsigned char b = static_cast<unsigned char>(text[pos]);
        bool space;
        if (b < 0x80) {
            ++pos;
            space = b == ' ' || (b >= '\t' && b <= '\r');
        } else {
            space = base::is_unicode_whitespace(base::utf8_next(text, pos));
        }
        if (space && in_piece) {
            out.push_back(text.substr(start, at - start));
            in_piece = false;
        } else if (!space && !in_piece) {
            start = at;
            in_piece = true;
        }
    }
    if (in_piece)
        out.push_back(text.substr(start));
    return out;
}

std::string_view skip_line_feeds(std::string_view text)
{
    while (!text.empty() && text.front() == '\n')
        text.remove_prefix(1);
    return text;
}

std::optional<int64_t> parse_i64(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest value fits.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN)
            return std::nullopt;
        return -value;
    }
    return value;
}

std::optional<uint32_t> parse_u32(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        return std::nullopt;
    auto value = parse_i64(text);
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<std::string_view> Records::next()
{
    if (m_done)
        return std::nullopt;
    auto at = m_text.find('\0');
    if (at == std::string_view::npos) {
        m_done = true;
        return m_text;
    }
    auto record = m_text.substr(0, at);
    m_text.remove_prefix(at + 1);
    return record;
}

}
