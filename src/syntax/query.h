#pragma once
// A compiled tree-sitter query with its text predicates and property settings. The C
// runtime only parses predicates; checking them against the source is ours.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace syntax {

// The node's text in the source, clamped to the source's end.
std::string_view node_text(TSNode node, std::string_view source);

class Query {
public:
    // Null when the text does not compile against the grammar (or a regex in it is bad).
    static std::unique_ptr<Query> compile(TSLanguage const* language, std::string_view source);
    ~Query();
    Query(Query const&) = delete;
    Query& operator=(Query const&) = delete;

    TSQuery* raw() const { return m_query; }
    std::uint32_t pattern_count() const;
    std::optional<std::uint32_t> capture_index(std::string_view name) const;

    // Whether the match passes every text predicate of its pattern.
    bool satisfies(TSQueryMatch const& match, std::string_view source) const;

    struct Setting {
        std::string key;
        std::optional<std::string> value;
    };
    std::vector<Setting> const& settings(std::uint32_t pattern) const { return m_patterns[pattern].settings; }
    bool has_setting(std::uint32_t pattern, std::string_view key) const;
    // A pattern marked `(#is-not? local)`: it does not apply to local variables.
    bool is_non_local(std::uint32_t pattern) const { return m_patterns[pattern].non_local; }

private:
    Query() = default;

    struct Predicate;
    struct Pattern {
        std::vector<std::shared_ptr<Predicate const>> predicates;
        std::vector<Setting> settings;
        bool non_local { false };
    };

    TSQuery* m_query { nullptr };
    std::vector<Pattern> m_patterns;
};

}
