#pragma once
// The one runner of the `git` executable, the error every git query returns,
// and the text-splitting rules shared by the readers of git's output.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace git {

// The failure of a git query. Its display text is `message`; `cause` holds the
// system's error when git could not be started, `context` what callers added.
struct GitError {
    std::string message;
    std::optional<std::string> cause;
    std::vector<std::string> context;
    // What git itself wrote on its standard error, trimmed, when it ran and failed.
    std::string output;

    std::string const& display() const { return message; }
    // The message followed by each context message, joined by ": ".
    std::string full() const;
    GitError with_context(std::string text) &&;
};

// A value or the GitError of the query.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    Result(GitError error)
        : m_value(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_ok() const { return m_value.index() == 0; }
    bool is_error() const { return m_value.index() == 1; }
    explicit operator bool() const { return is_ok(); }
    T& value() & { return std::get<0>(m_value); }
    T const& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    GitError const& error() const { return std::get<1>(m_value); }
    GitError&& take_error() && { return std::get<1>(std::move(m_value)); }

private:
    std::variant<T, GitError> m_value;
};

struct Unit { };

// Runs git in `dir` with the fixed leading options and environment; returns its
// whole standard output, or the GitError of a failed start or exit.
Result<std::string> git_command(std::filesystem::path const& dir, std::vector<std::string> const& args);

// Git's bytes as text; invalid UTF-8 sequences become U+FFFD.
std::string stdout_text(std::string_view bytes);

// Text rules of the readers.
std::vector<std::string_view> split(std::string_view text, char sep);
// The part before the first `sep` and the part after it (absent without `sep`).
std::pair<std::string_view, std::optional<std::string_view>> split_once(std::string_view text, char sep);
// At most `n` pieces; the last is the unsplit rest.
std::vector<std::string_view> splitn(std::string_view text, char sep, size_t n);
std::vector<std::string_view> lines(std::string_view text);
// Pieces between runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_whitespace(std::string_view text);
std::string_view skip_line_feeds(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);
std::optional<int64_t> parse_i64(std::string_view text);

// NUL-separated records read one after another by the record parsers.
class Records {
public:
    explicit Records(std::string_view text)
        : m_text(text)
    {
    }
    std::optional<std::string_view> next();

private:
    std::string_view m_text;
    bool m_done { false };
};

}
