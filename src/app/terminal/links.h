#pragma once
// Links in the terminal grid: URLs and file paths found in the text around a
// cell, and hyperlinks that applications attach to cells. Detection reads
// the cells under the terminal lock and analyses them after releasing it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/paths.h"
#include "term/fair_mutex.h"
#include "term/grid.h"

namespace term {
class Term;
}

namespace terminal {

struct TerminalLink {
    enum class Kind : std::uint8_t { Url, Path };
    Kind kind { Kind::Url };
    std::string text;                 // the URL, or the path as written
    std::optional<std::uint32_t> line; // ":N" after a path
    term::Point start;
    term::Point end;                  // inclusive

    bool contains(term::Point p) const { return p >= start && p <= end; }
    bool operator==(TerminalLink const&) const = default;
};

bool is_link_separator(char32_t c);

// One character of a logical line with the cell it came from.
struct LineChar {
    char32_t c { 0 };
    term::Point point;
};

// What the grid holds around a cell, copied under the lock.
struct LinkProbe {
    std::optional<TerminalLink> hyperlink; // the cell carries an application hyperlink
    std::vector<LineChar> chars;           // the soft-wrapped line holding the cell
    std::optional<size_t> index;           // the clicked character; none on a spacer cell
};
LinkProbe read_link_probe(term::Term const& term, term::Point p);

// A URL or path shape around chars[index], before the file system is asked.
struct LinkCandidate {
    TerminalLink::Kind kind { TerminalLink::Kind::Url };
    std::string text;
    std::optional<std::uint32_t> line;
    size_t first { 0 };
    size_t last { 0 };
};
std::optional<LinkCandidate> link_candidate(std::vector<LineChar> const& chars, size_t index);

// "~/" against the home directory, absolute as it is, relative against the
// foreground process's working directory.
std::optional<std::filesystem::path> resolve_link_path(std::string_view text, std::optional<std::filesystem::path> const& home,
    std::optional<std::filesystem::path> const& cwd);

// The whole detection: hyperlink, URL, or a path that resolves to an
// existing regular file.
std::optional<TerminalLink> detect_terminal_links(term::FairLocked<term::Term>& shared, term::Point p,
    std::optional<std::filesystem::path> const& home, std::optional<std::filesystem::path> const& cwd);

using workspace::is_openable_url;
bool is_file_url(std::string_view url);
// A file:// address that may be handed to the desktop's opener: a local file
// or folder that is neither executable nor a .desktop launcher.
bool is_safe_file_url(std::string_view url);

// HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_directory();

}
