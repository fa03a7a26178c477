#pragma once
// A language's highlight configuration: its grammar and one query made of the injection,
// locals and highlights texts, with each capture mapped to a recognised highlight name.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "syntax/query.h"
#include "syntax/syntax.h"

namespace syntax {

struct QueryTexts {
    TSLanguage const* grammar { nullptr };
    std::string highlights;
    std::string injections;
    std::string locals;
};

// The language's grammar and its prepared texts (joined, Lua predicates rewritten), or
// nothing when the language has no grammar here.
std::optional<QueryTexts> query_texts(Language language);

// Turns "#lua-match?" patterns into "#match?" ones with bracket ranges; a text without
// "#lua-match?" comes back unchanged.
std::string rewrite_lua_predicates(std::string text);

class HighlightConfig {
public:
    static std::unique_ptr<HighlightConfig> create(Language language, QueryTexts const& texts);

    Language language() const { return m_language; }
    std::string const& name() const { return m_name; }
    TSLanguage const* grammar() const { return m_grammar; }
    Query const& query() const { return *m_query; }
    // The injection patterns whose pieces are parsed as one document, if there are any.
    Query const* combined_injections() const { return m_combined.get(); }

    std::uint32_t locals_pattern_index() const { return m_locals_pattern_index; }
    std::uint32_t highlights_pattern_index() const { return m_highlights_pattern_index; }

    std::optional<std::uint32_t> injection_content() const { return m_injection_content; }
    std::optional<std::uint32_t> injection_language() const { return m_injection_language; }
    std::optional<std::uint32_t> local_scope() const { return m_local_scope; }
    std::optional<std::uint32_t> local_definition() const { return m_local_definition; }
    std::optional<std::uint32_t> local_definition_value() const { return m_local_definition_value; }
    std::optional<std::uint32_t> local_reference() const { return m_local_reference; }

    // The index into CAPTURE_CLASSES that a capture maps to, if any.
    std::optional<std::uint8_t> highlight_for_capture(std::uint32_t capture) const
    {
        return capture < m_highlights.size() ? m_highlights[capture] : std::nullopt;
    }

private:
    HighlightConfig() = default;

    Language m_language { Language::Rust };
    std::string m_name;
    TSLanguage const* m_grammar { nullptr };
    std::unique_ptr<Query> m_query;
    std::unique_ptr<Query> m_combined;
    std::uint32_t m_locals_pattern_index { 0 };
    std::uint32_t m_highlights_pattern_index { 0 };
    std::optional<std::uint32_t> m_injection_content;
    std::optional<std::uint32_t> m_injection_language;
    std::optional<std::uint32_t> m_local_scope;
    std::optional<std::uint32_t> m_local_definition;
    std::optional<std::uint32_t> m_local_definition_value;
    std::optional<std::uint32_t> m_local_reference;
    std::vector<std::optional<std::uint8_t>> m_highlights;
};

// The recognised name that a capture name maps to: the one, all of whose dot-separated
// parts occur in the capture's, with the most parts (the earlier on a tie).
std::optional<std::uint8_t> recognised_highlight(std::string_view capture_name);

// Builds the configuration (the work config_for does once per language).
std::unique_ptr<HighlightConfig> build_config(Language language);

}
