/*
 * Compiles a tree-sitter query and keeps, for each pattern, the predicates and settings found in
 * its predicate steps. Compilation sorts the steps by operator name: properties become settings or
 * a flag, and text tests become Predicate objects with their regex already compiled. Later,
 * satisfies picks the list by the match's pattern index and runs each predicate on the captured
 * nodes' text, stopping at the first that fails. The matches passed in must therefore come from
 * the same query.
 */
#include "syntax/query.h"

#include <algorithm>

// Has to be defined before pcre2.h is included: it makes the unsuffixed names mean the 8-bit
// library, which takes UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace syntax {

namespace {

// Owns the compiled pattern, and freeing a null one does nothing. A copy would free the same code
// twice, so a Predicate has to stay in the object where make_shared built it.
struct Regex {
    pcre2_code* code { nullptr };
    ~Regex() { pcre2_code_free(code); }
};

// One match-data block per thread serves every regex: only the overall match is read.
pcre2_match_data* thread_match_data()
{
    struct Holder {
        pcre2_match_data* data { pcre2_match_data_create(1, nullptr) };
        ~Holder() { pcre2_match_data_free(data); }
    };
    // Created on a thread's first use and freed when that thread ends, so threads do not write to
    // the same block.
    thread_local Holder holder;
    return holder.data;
}

}

std::string_view node_text(TSNode node, std::string_view source)
{
    // Both ends are clamped: in a 10-byte source, a node at 8 to 14 gives bytes 8 to 10, and one
    // at 12 to 14 gives an empty view at 10. Without this, substr would throw for a start past the
    // end.
    auto start = std::min<std::size_t>(ts_node_start_byte(node), source.size());
    auto end = std::min<std::size_t>(ts_node_end_byte(node), source.size());
    return source.substr(start, end > start ? end - start : 0);
}

struct Query::Predicate {
    enum class Kind { EqString, EqCapture, Match, AnyOf };
    Kind kind { Kind::EqString };
    bool positive { true };
    // "any-" forms pass when one node of a quantified capture passes, the others need all.
    bool match_all { true };
    // Capture ids as the query numbers them. The kind decides which later fields count:
    // other_capture for EqCapture, text for EqString, values for AnyOf and regex for Match.
    std::uint32_t capture { 0 };
    std::uint32_t other_capture { 0 };
    std::string text;
    std::vector<std::string> values;
    Regex regex;

    // Gives true when the captured nodes pass. A capture with no node in this match passes in
    // every form.
    bool check(TSQueryMatch const& match, std::string_view source) const
    {
        auto test = [&](TSNode node) -> bool {
            auto text_of_node = node_text(node, source);
            switch (kind) {
            case Kind::EqString:
                return text_of_node == text;
            case Kind::EqCapture:
                // Compares with the first node of the other capture. If that capture is absent the
                // test is false, so "eq?" fails and "not-eq?" passes.
                for (std::uint16_t i = 0; i < match.capture_count; ++i) {
                    if (match.captures[i].index == other_capture)
                        return text_of_node == node_text(match.captures[i].node, source);
                }
                return false;
            case Kind::Match: {
                int rc = pcre2_match(regex.code, reinterpret_cast<PCRE2_SPTR>(text_of_node.data()),
                    text_of_node.size(), 0, 0, thread_match_data(), nullptr);
                // Zero is a match too: it only says that the block had no room for all the groups.
                // Negative values, whether no match or an error, count as not matching.
                return rc >= 0;
            }
            case Kind::AnyOf:
                for (auto const& value : values) {
                    if (value == text_of_node)
                        return true;
                }
                return false;
            }
            return false;
        };

        // Each node has to agree with positive: all must be in the list for "any-of?", and none
        // may be in it for "not-any-of?".
        if (kind == Kind::AnyOf) {
            for (std::uint16_t i = 0; i < match.capture_count; ++i) {
                if (match.captures[i].index == capture && test(match.captures[i].node) != positive)
                    return false;
            }
            return true;
        }
        bool any_node = false;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index != capture)
                continue;
            any_node = true;
            bool passed = test(match.captures[i].node) == positive;
            if (match_all && !passed)
                return false;
            if (!match_all && passed)
                return true;
            // Only the first node of the capture is compared with the other capture, even when the
            // capture is quantified.
            if (kind == Kind::EqCapture)
                break;
        }
        // With match_all, getting here means no node failed. In an "any-" form it means no node
        // passed, so the result is true only if there was no node at all.
        return match_all || !any_node;
    }
};

std::unique_ptr<Query> Query::compile(TSLanguage const* language, std::string_view source)
{
    std::uint32_t error_offset = 0;
    TSQueryError error_type = TSQueryErrorNone;
    auto* raw = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &error_offset,
        &error_type);
    if (!raw)
        return nullptr;
    // The constructor is private, so make_unique cannot be used. Once m_query is set, an early
    // return below frees the tree-sitter query through the destructor.
    std::unique_ptr<Query> query(new Query);
    query->m_query = raw;

    auto string_of = [&](TSQueryPredicateStep const& step) {
        std::uint32_t length = 0;
        char const* text = step.type == TSQueryPredicateStepTypeString
            ? ts_query_string_value_for_id(raw, step.value_id, &length)
            : ts_query_capture_name_for_id(raw, step.value_id, &length);
        return std::string(text, length);
    };

    auto patterns = ts_query_pattern_count(raw);
    query->m_patterns.resize(patterns);
    for (std::uint32_t p = 0; p < patterns; ++p) {
        std::uint32_t step_count = 0;
        auto const* steps = ts_query_predicates_for_pattern(raw, p, &step_count);
        std::uint32_t i = 0;
        while (i < step_count) {
            std::vector<TSQueryPredicateStep> args;
            // The steps of a pattern form one flat list with a Done step after each predicate.
            // This collects one predicate, and the increment after it skips the Done step.
            while (i < step_count && steps[i].type != TSQueryPredicateStepTypeDone)
                args.push_back(steps[i++]);
            ++i;
            if (args.empty() || args[0].type != TSQueryPredicateStepTypeString)
                continue;
            auto op = string_of(args[0]);
            auto& pattern = query->m_patterns[p];

            if (op == "set!" || op == "is?" || op == "is-not?") {
                // A leading capture names the node the property is about; the key follows.
                std::size_t k = 1;
                if (k < args.size() && args[k].type == TSQueryPredicateStepTypeCapture)
                    ++k;
                if (k >= args.size())
                    continue;
                // The value is optional: (#set! key) stores the key alone. Of the three operators
                // only "set!" stores a setting, and "is-not?" has an effect only for "local".
                Setting setting { string_of(args[k]), std::nullopt };
                if (k + 1 < args.size() && args[k + 1].type == TSQueryPredicateStepTypeString)
                    setting.value = string_of(args[k + 1]);
                if (op == "set!")
                    pattern.settings.push_back(std::move(setting));
                else if (op == "is-not?" && setting.key == "local")
                    pattern.non_local = true;
                continue;
            }

            // The prefixes come off in this order: "any-not-eq?" sets any, then negative, and
            // leaves "eq?". "not-any-of?" does not start with "any-", so any stays false and it is
            // matched by its full name further down.
            bool any = op.starts_with("any-");
            auto base = any ? op.substr(4) : op;
            bool negative = base.starts_with("not-");
            if (negative)
                base = base.substr(4);
            // A text predicate needs an operator, a capture and at least one argument. Anything
            // else is dropped, and the pattern then matches without it.
            if (args.size() < 3 || args[1].type != TSQueryPredicateStepTypeCapture)
                continue;

            // The header only declares Predicate. shared_ptr records how to delete it here, where
            // the type is complete, so a Pattern can be destroyed elsewhere.
            auto predicate = std::make_shared<Predicate>();
            predicate->positive = !negative;
            predicate->match_all = !any;
            predicate->capture = args[1].value_id;
            if (base == "eq?") {
                if (args[2].type == TSQueryPredicateStepTypeCapture) {
                    predicate->kind = Predicate::Kind::EqCapture;
                    predicate->other_capture = args[2].value_id;
                } else {
                    predicate->kind = Predicate::Kind::EqString;
                    predicate->text = string_of(args[2]);
                }
            } else if (base == "match?") {
                // A "match?" whose argument is not a string, or whose regex does not compile,
                // fails the whole query, unlike the malformed predicates skipped above.
                if (args[2].type != TSQueryPredicateStepTypeString)
                    return nullptr;
                predicate->kind = Predicate::Kind::Match;
                auto pattern_text = string_of(args[2]);
                int code = 0;
                PCRE2_SIZE offset = 0;
                // The subject may hold invalid UTF-8, for instance when clamping cuts a character
                // in two. PCRE2_MATCH_INVALID_UTF lets matching go on around such bytes instead of
                // returning an error.
                predicate->regex.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_text.data()),
                    pattern_text.size(), PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
                if (!predicate->regex.code)
                    return nullptr;
                // The result is not needed: when no JIT code can be made, pcre2_match uses the
                // interpreter.
                pcre2_jit_compile(predicate->regex.code, PCRE2_JIT_COMPLETE);
            } else if (base == "of?" && any) {
                // "any-of?" and "not-any-of?" are about every node, not any.
                predicate->kind = Predicate::Kind::AnyOf;
                predicate->match_all = true;
                for (std::size_t a = 2; a < args.size(); ++a)
                    predicate->values.push_back(string_of(args[a]));
            } else if (op == "not-any-of?") {
                predicate->kind = Predicate::Kind::AnyOf;
                predicate->positive = false;
                for (std::size_t a = 2; a < args.size(); ++a)
                    predicate->values.push_back(string_of(args[a]));
            } else {
                // Predicates this highlighter does not know leave the match alone.
                continue;
            }
            pattern.predicates.push_back(std::move(predicate));
        }
    }
    return query;
}

Query::~Query() { ts_query_delete(m_query); }

std::uint32_t Query::pattern_count() const { return ts_query_pattern_count(m_query); }

// Turns a capture name into the index that TSQueryCapture carries, so callers can compare numbers
// for each match. The name is given without its "@".
std::optional<std::uint32_t> Query::capture_index(std::string_view name) const
{
    auto count = ts_query_capture_count(m_query);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        char const* capture = ts_query_capture_name_for_id(m_query, i, &length);
        if (std::string_view(capture, length) == name)
            return i;
    }
    return std::nullopt;
}

// A pattern without predicates passes. The pattern index is used unchecked, so a match from
// another query could read past the end.
bool Query::satisfies(TSQueryMatch const& match, std::string_view source) const
{
    for (auto const& predicate : m_patterns[match.pattern_index].predicates) {
        if (!predicate->check(match, source))
            return false;
    }
    return true;
}

// Looks at the key only, so a setting without a value counts too. The pattern must be below
// pattern_count().
bool Query::has_setting(std::uint32_t pattern, std::string_view key) const
{
    for (auto const& setting : m_patterns[pattern].settings) {
        if (setting.key == key)
            return true;
    }
    return false;
}

}
