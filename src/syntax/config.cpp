/*
 * Turns a language value into a compiled tree-sitter configuration that is built once and then
 * shared. config_for finds the language's slot and, on first use, runs build_config, which takes
 * the grammar and query texts from query_texts and passes them to HighlightConfig::create. There
 * the injections, locals and highlights texts become one source in that order, and byte offsets
 * into it tell later which compiled pattern came from which text. A failed compile travels back up
 * as a null pointer. The shared state is the table of slots inside config_for.
 */
#include "syntax/config.h"

#include <algorithm>
#include <array>
#include <mutex>

extern "C" {
// These need C linkage because the generated parsers are C code, and a mangled C++ name would not
// link.
TSLanguage const* tree_sitter_rust();
TSLanguage const* tree_sitter_typescript();
TSLanguage const* tree_sitter_tsx();
TSLanguage const* tree_sitter_javascript();
TSLanguage const* tree_sitter_python();
TSLanguage const* tree_sitter_go();
TSLanguage const* tree_sitter_swift();
TSLanguage const* tree_sitter_java();
TSLanguage const* tree_sitter_c();
TSLanguage const* tree_sitter_cpp();
TSLanguage const* tree_sitter_c_sharp();
TSLanguage const* tree_sitter_json();
TSLanguage const* tree_sitter_toml();
TSLanguage const* tree_sitter_yaml();
TSLanguage const* tree_sitter_markdown();
TSLanguage const* tree_sitter_markdown_inline();
TSLanguage const* tree_sitter_html();
TSLanguage const* tree_sitter_css();
TSLanguage const* tree_sitter_bash();
TSLanguage const* tree_sitter_sql();
TSLanguage const* tree_sitter_lua();
TSLanguage const* tree_sitter_ruby();
TSLanguage const* tree_sitter_php();
TSLanguage const* tree_sitter_make();
TSLanguage const* tree_sitter_regex();
TSLanguage const* tree_sitter_xml();
TSLanguage const* tree_sitter_zig();
TSLanguage const* tree_sitter_nix();
TSLanguage const* tree_sitter_dart();
TSLanguage const* tree_sitter_elixir();
TSLanguage const* tree_sitter_kotlin();
TSLanguage const* tree_sitter_dockerfile();
TSLanguage const* tree_sitter_diff();
TSLanguage const* tree_sitter_ini();
TSLanguage const* tree_sitter_cmake();
}

namespace syntax {

// Both members are plain pointers to null-terminated text, so a view made from either measures the
// length by scanning.
struct EmbeddedQuery {
    char const* name;
    char const* text;
};
// The declaration gives no array size, so a loop over the table has to take its bound from
// EMBEDDED_QUERY_COUNT.
extern EmbeddedQuery const EMBEDDED_QUERIES[];
extern std::size_t const EMBEDDED_QUERY_COUNT;

namespace {

// A linear search in which the first entry of that name wins. The view points straight into the
// table, so nothing is copied here. An unknown name gives an empty view rather than an error, so a
// misspelt name in query_texts behaves like a language that has no such text.
std::string_view embedded(std::string_view name)
{
    for (std::size_t i = 0; i < EMBEDDED_QUERY_COUNT; ++i) {
        if (name == EMBEDDED_QUERIES[i].name)
            return EMBEDDED_QUERIES[i].text;
    }
    return {};
}

// `from` must not be empty: an empty one is found at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continuing after the inserted text keeps a replacement from being searched again, so a
        // `to` that contains `from` does not loop.
        at += to.size();
    }
}

}

// Works on the whole text, not just on the predicates. For example, (#lua-match? @c
// "^[%u][%u%d_]*$") becomes (#match? @c "^[A-Z][A-Z0-9_]*$"). The ranges come without brackets of
// their own, so a Lua class has to stand inside [...] already.
std::string rewrite_lua_predicates(std::string text)
{
    // Without this test a percent sequence in a text that has no Lua patterns would be changed as
    // well.
    if (text.find("#lua-match?") == std::string::npos)
        return text;
    replace_all(text, "#lua-match?", "#match?");
    replace_all(text, "%u", "A-Z");
    replace_all(text, "%l", "a-z");
    replace_all(text, "%d", "0-9");
    replace_all(text, "%a", "a-zA-Z");
    replace_all(text, "%w", "a-zA-Z0-9");
    return text;
}

std::optional<QueryTexts> query_texts(Language language)
{
    // QueryTexts owns its strings, so the view from the table is copied.
    auto q = [](std::string_view name) { return std::string(embedded(name)); };
    QueryTexts texts;
    // The braces fill QueryTexts by position: grammar, highlights, injections, locals. That is not
    // the order in which create joins the texts. Ruby shows why the place matters: its empty third
    // entry means no injections, and its locals still land in the fourth.
    switch (language) {
    case Language::Rust:
        texts = { tree_sitter_rust(), q("rust/highlights"), q("rust/injections"), {} };
        break;
    case Language::TypeScript:
        // Tree-sitter numbers patterns in source order, so the TypeScript patterns get lower
        // numbers than the ones shared with JavaScript. Swapping the arguments changes those
        // numbers.
        texts = { tree_sitter_typescript(),
            join_queries(embedded("typescript/highlights"), embedded("typescript-javascript/highlights")),
            q("typescript-javascript/injections"), q("typescript/locals") };
        break;
    case Language::Tsx:
        // As for TypeScript, with the JSX patterns placed between the language's own and the
        // shared ones.
        texts = { tree_sitter_tsx(),
            join_queries(embedded("typescript/highlights"), embedded("typescript-javascript/highlights-jsx"),
                embedded("typescript-javascript/highlights")),
            q("typescript-javascript/injections"), q("typescript/locals") };
        break;
    case Language::JavaScript:
        texts = { tree_sitter_javascript(),
            join_queries(embedded("javascript/highlights-jsx"), embedded("javascript/highlights")),
            q("javascript/injections"), q("javascript/locals") };
        break;
    case Language::Python:
        texts = { tree_sitter_python(), q("python/highlights"), {}, {} };
        break;
    case Language::Go:
        texts = { tree_sitter_go(), q("go/highlights"), {}, {} };
        break;
    case Language::Swift:
        texts = { tree_sitter_swift(), q("swift/highlights"), q("swift/injections"), {} };
        break;
    case Language::Java:
        texts = { tree_sitter_java(), q("java/highlights"), {}, {} };
        break;
    case Language::C:
        texts = { tree_sitter_c(), q("c/highlights"), {}, {} };
        break;
    case Language::Cpp:
        texts = { tree_sitter_cpp(), join_queries(embedded("cpp/highlights"), embedded("cpp-c/highlights")), {}, {} };
        break;
    case Language::CSharp:
        texts = { tree_sitter_c_sharp(), q("csharp/highlights"), {}, {} };
        break;
    case Language::Json:
        texts = { tree_sitter_json(), q("json/highlights"), {}, {} };
        break;
    case Language::Toml:
        texts = { tree_sitter_toml(), q("toml/highlights"), {}, {} };
        break;
    case Language::Yaml:
        texts = { tree_sitter_yaml(), q("yaml/highlights"), {}, {} };
        break;
    case Language::Markdown:
        texts = { tree_sitter_markdown(), q("markdown/highlights"), q("markdown/injections"), {} };
        break;
    case Language::MarkdownInline:
        texts = { tree_sitter_markdown_inline(), q("markdowninline/highlights"), q("markdowninline/injections"), {} };
        break;
    case Language::Html:
        texts = { tree_sitter_html(), q("html/highlights"), q("html/injections"), {} };
        break;
    case Language::Css:
        texts = { tree_sitter_css(), q("css/highlights"), {}, {} };
        break;
    case Language::Bash:
        texts = { tree_sitter_bash(), q("bash/highlights"), {}, {} };
        break;
    case Language::Sql:
        texts = { tree_sitter_sql(), q("sql/highlights"), {}, {} };
        break;
    case Language::Lua:
        texts = { tree_sitter_lua(), q("lua/highlights"), q("lua/injections"), {} };
        break;
    case Language::Ruby:
        texts = { tree_sitter_ruby(), q("ruby/highlights"), {}, q("ruby/locals") };
        break;
    case Language::Php:
        texts = { tree_sitter_php(), q("php/highlights"), q("php/injections"), {} };
        break;
    case Language::Make:
        texts = { tree_sitter_make(), q("make/highlights"), {}, {} };
        break;
    case Language::Regex:
        texts = { tree_sitter_regex(), q("regex/highlights"), {}, {} };
        break;
    case Language::Xml:
        texts = { tree_sitter_xml(), q("xml/highlights"), {}, {} };
        break;
    case Language::Zig:
        texts = { tree_sitter_zig(), q("zig/highlights"), q("zig/injections"), {} };
        break;
    case Language::Nix:
        texts = { tree_sitter_nix(), q("nix/highlights"), q("nix/injections"), {} };
        break;
    case Language::Dart:
        texts = { tree_sitter_dart(), q("dart/highlights"), {}, {} };
        break;
    case Language::Elixir:
        texts = { tree_sitter_elixir(), q("elixir/highlights"), q("elixir/injections"), {} };
        break;
    case Language::Kotlin:
        texts = { tree_sitter_kotlin(), q("kotlin/highlights"), {}, {} };
        break;
    case Language::Dockerfile:
        // The "-own" text goes last, so its patterns have the highest numbers in the query; Ini
        // does the same.
        texts = { tree_sitter_dockerfile(),
            join_queries(embedded("dockerfile/highlights"), embedded("dockerfile/highlights-own")),
            q("dockerfile/injections"), {} };
        break;
    case Language::Diff:
        texts = { tree_sitter_diff(), q("diff/highlights"), {}, {} };
        break;
    case Language::Ini:
        texts = { tree_sitter_ini(), join_queries(embedded("ini/highlights"), embedded("ini/highlights-own")), {}, {} };
        break;
    case Language::CMake:
        texts = { tree_sitter_cmake(), q("cmake/highlights"), {}, {} };
        break;
    }
    // Only the highlights go through the rewrite; injections and locals are handed on as they
    // stand.
    texts.highlights = rewrite_lua_predicates(std::move(texts.highlights));
    return texts;
}

namespace {

// Splits at each dot and keeps empty pieces: "a.b" gives "a" and "b", "a." gives "a" and "", and
// an empty name gives one empty part. The result therefore has at least one element. The parts are
// views into `name`, which must outlive them.
std::vector<std::string_view> dot_parts(std::string_view name)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        auto dot = name.find('.', at);
        parts.push_back(name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos)
            return parts;
        at = dot + 1;
    }
}

}

std::optional<std::uint8_t> recognised_highlight(std::string_view capture_name)
{
    // By tree-sitter custom a leading underscore marks a helper capture, used by predicates and
    // not meant for colouring.
    if (capture_name.starts_with('_'))
        return std::nullopt;
    auto parts = dot_parts(capture_name);
    std::optional<std::uint8_t> best;
    std::size_t best_parts = 0;
    for (std::size_t i = 0; i < CAPTURE_CLASSES.size(); ++i) {
        auto wanted = dot_parts(CAPTURE_CLASSES[i].name);
        // Position does not matter, only presence: the wanted parts "a.c" fit a capture "a.b.c",
        // while "a.d" does not.
        bool fits = std::all_of(wanted.begin(), wanted.end(),
            [&](std::string_view part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); });
        // With fits of one, two and two parts in table order, the second is kept: it beats the
        // first, and the third is not strictly longer.
        if (fits && wanted.size() > best_parts) {
            // The index survives this cast as long as CAPTURE_CLASSES has no more than 256
            // entries.
            best = static_cast<std::uint8_t>(i);
            best_parts = wanted.size();
        }
    }
    return best;
}

std::unique_ptr<HighlightConfig> HighlightConfig::create(Language language, QueryTexts const& texts)
{
    // One line feed between the parts keeps a last comment line from swallowing the next part.
    auto source = join_queries(texts.injections, texts.locals, texts.highlights);
    // One separator is counted after each part, even an empty one, and join_queries has to agree.
    // With 10 bytes of injections and no locals, the locals offset is 11 and the highlights offset
    // 12.
    auto locals_offset = texts.injections.size() + 1;
    auto highlights_offset = locals_offset + texts.locals.size() + 1;

    auto query = Query::compile(texts.grammar, source);
    if (!query)
        return nullptr;

    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<HighlightConfig> config(new HighlightConfig);
    config->m_language = language;
    config->m_name = config_name(language);
    config->m_grammar = texts.grammar;

    // The pattern count doubles as "not found yet". If it stays, that section has no patterns and
    // its range is empty.
    auto patterns = query->pattern_count();
    config->m_locals_pattern_index = patterns;
    config->m_highlights_pattern_index = patterns;
    // Splits the pattern numbers into three ranges by start byte. With 3 injection, 2 locals and
    // 10 highlights patterns the indices become 3 and 5: 0 to 2 are injections, 3 and 4 locals,
    // the rest highlights. When there are no locals, the first highlights pattern passes both
    // tests and the two indices are equal.
    for (std::uint32_t p = 0; p < patterns; ++p) {
        auto start = ts_query_start_byte_for_pattern(query->raw(), p);
        if (start >= locals_offset && config->m_locals_pattern_index == patterns)
            config->m_locals_pattern_index = p;
        if (start >= highlights_offset && config->m_highlights_pattern_index == patterns) {
            config->m_highlights_pattern_index = p;
            break;
        }
    }
    config->m_locals_pattern_index = std::min(config->m_locals_pattern_index, config->m_highlights_pattern_index);

    // Injections whose pieces make one document are found in a pass of their own.
    bool has_combined = false;
    for (std::uint32_t p = 0; p < config->m_locals_pattern_index; ++p)
        has_combined = has_combined || query->has_setting(p, "injection.combined");
    if (has_combined) {
        // The injections stand first in the joined source, so pattern p here is the same pattern
        // as p in the main query. The loop below depends on that.
        auto combined = Query::compile(texts.grammar, texts.injections);
        if (!combined)
            return nullptr;
        // Leaves each injection pattern active in exactly one of the two queries, so no injection
        // is found twice. If pattern 1 of 0 to 2 is combined, the main query keeps 0 and 2 and the
        // other keeps 1. Tree-sitter offers no way to enable a pattern again.
        for (std::uint32_t p = 0; p < combined->pattern_count(); ++p) {
            if (query->has_setting(p, "injection.combined"))
                ts_query_disable_pattern(query->raw(), p);
            else
                ts_query_disable_pattern(combined->raw(), p);
        }
        config->m_combined = std::move(combined);
    }

    // These ids belong to the joined query. Tree-sitter numbers captures by first appearance and
    // both sources begin with the injections, so the injection ids hold for m_combined too.
    config->m_injection_content = query->capture_index("injection.content");
    config->m_injection_language = query->capture_index("injection.language");
    config->m_local_scope = query->capture_index("local.scope");
    config->m_local_definition = query->capture_index("local.definition");
    config->m_local_definition_value = query->capture_index("local.definition-value");
    config->m_local_reference = query->capture_index("local.reference");

    // One entry per capture id, worked out here once, so that highlight_for_capture is a plain
    // index lookup instead of a comparison of names.
    auto captures = ts_query_capture_count(query->raw());
    config->m_highlights.resize(captures);
    for (std::uint32_t i = 0; i < captures; ++i) {
        std::uint32_t length = 0;
        char const* name = ts_query_capture_name_for_id(query->raw(), i, &length);
        config->m_highlights[i] = recognised_highlight(std::string_view(name, length));
    }
    // Moved last, because the steps above still read through `query`.
    config->m_query = std::move(query);
    return config;
}

std::unique_ptr<HighlightConfig> build_config(Language language)
{
    auto texts = query_texts(language);
    if (!texts)
        return nullptr;
    return HighlightConfig::create(language, *texts);
}

HighlightConfig const* config_for(Language language)
{
    // A std::once_flag can be neither copied nor moved, so the slots sit in an array that is built
    // in place and keeps its size.
    struct Slot {
        std::once_flag once;
        std::unique_ptr<HighlightConfig> config;
    };
    // Kept for the life of the process: background highlighting may outlive static teardown.
    static auto* slots = new std::array<Slot, LANGUAGE_COUNT>;
    auto index = static_cast<std::size_t>(language);
    // Guards the array against a value outside the enumeration; a negative one turns into a huge
    // index and is caught here as well.
    if (index >= slots->size())
        return nullptr;
    auto& slot = (*slots)[index];
    // Threads asking for the same language wait for the first one, while different languages can
    // build side by side. A build that returns null counts as done, so the null is remembered and
    // not retried; one that throws leaves the flag open for the next caller. The slot keeps
    // ownership of the result.
    std::call_once(slot.once, [&] { slot.config = build_config(language); });
    return slot.config.get();
}

}
