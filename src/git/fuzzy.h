#pragma once
// Ranks paths against a typed query: a match in the file name counts double,
// long lists are scored on several threads, and each result carries the
// positions of its matched characters for highlighting.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace git::fuzzy {

struct FuzzyMatch {
    uint64_t index { 0 }; // position in the input list
    int64_t score { 0 };  // higher is better; can be negative
    std::vector<uint64_t> positions; // matched characters, counted in code points, ascending

    bool operator==(FuzzyMatch const&) const = default;
};

enum class AtomKind : uint8_t { Fuzzy, Substring, Prefix, Postfix, Exact };

// One space-separated piece of the query.
struct Atom {
    AtomKind kind { AtomKind::Fuzzy };
    bool negated { false };
    std::u32string needle; // lower-cased when ignore_case
    bool ignore_case { true };
    bool normalize { true }; // compare with the text's accents stripped

    bool operator==(Atom const&) const = default;
};

struct Pattern {
    std::vector<Atom> atoms;
};

// Atoms split at spaces ("\ " is a space inside one), with the markers
// ' (substring), ^ (prefix), $ (postfix), ^…$ or '…$ (exact) and ! (negation).
Pattern parse_pattern(std::string_view query);

// A path's text in matcher units: its bytes when ASCII, else its code points.
struct Text {
    std::string_view ascii;
    std::u32string_view chars;
    bool is_ascii { true };
    size_t size() const { return is_ascii ? ascii.size() : chars.size(); }
    Text slice(size_t from) const;
};

// Scores one atom against texts; holds scratch memory, so one per thread.
class Matcher {
public:
    // The atom's score when it holds (a negated atom scores 0), else nothing.
    // Indices of the matched characters are appended to `positions` when given.
    std::optional<uint16_t> match(Atom const& atom, Text const& text, std::vector<uint32_t>* positions = nullptr);

private:
    template<typename C>
    std::optional<uint16_t> match_positive(Atom const& atom, C const* text, size_t n, std::vector<uint32_t>* positions);
    template<typename C>
    std::optional<uint16_t> fuzzy(Atom const& atom, C const* text, size_t n, std::vector<uint32_t>* positions);
    template<typename C>
    int32_t run_score(Atom const& atom, C const* text, size_t const* pos, size_t count);

    std::vector<int32_t> m_score;
    std::vector<int32_t> m_from;
    std::vector<int32_t> m_run;
    std::vector<int32_t> m_bonus;
    std::vector<size_t> m_pos;
};

// Characters up to and including the last "/"; 0 without one.
uint64_t file_name_start(std::string_view path);

using Scored = std::pair<int64_t, uint64_t>; // score, index

// Scores one consecutive chunk of the paths; indices count from the whole list.
std::vector<Scored> score_chunk(Pattern const& pattern, std::span<std::string const> chunk, size_t chunk_number, size_t chunk_size);

// At most `limit` best matches. An empty query gives the first paths in order.
std::vector<FuzzyMatch> fuzzy_find(std::string_view query, std::span<std::string const> paths, uint64_t limit);
// The same with a given number of hardware threads (at least 1).
std::vector<FuzzyMatch> fuzzy_find(std::string_view query, std::span<std::string const> paths, uint64_t limit, size_t threads);

// Hardware threads this process may use (CPU affinity and cgroup quota); 1 when unknown.
size_t available_threads();

}
