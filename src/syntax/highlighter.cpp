/*
 * Runs tree-sitter queries over a text and merges their captures into one ordered stream of Start,
 * End and Source events. Each Layer is one language parsed over some ranges of the text; an
 * injection found in a layer adds deeper layers through make_layers(). The layer with the earliest
 * pending event is kept at the front, and next() works only on that one. Whatever consumes a
 * capture or an end must therefore be followed by sort_layers(), directly or through emit(). Local
 * scopes let references take the highlight of their definition. Failure and cancellation both set
 * m_failed, which ends the stream.
 */
#include "syntax/highlighter.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <tuple>

namespace syntax {

namespace {

constexpr std::uint32_t END_OF_TEXT = std::numeric_limits<std::uint32_t>::max();
// How many events pass between two looks at the cancellation flag.
constexpr std::uint32_t CANCEL_CHECK_INTERVAL = 100;

// A local name and the highlight its definition received, which later references take over.
// References match only from value_end on, so in "x = x + 1" the right-hand x can still mean an
// outer x. The highlight stays empty until next() has settled it.
struct LocalDef {
    std::string_view name;
    std::uint32_t value_end { 0 };
    std::optional<std::uint8_t> highlight;
};

// A region in which local names are looked up. When inherits is false, a lookup that finds nothing
// here does not go on to the enclosing scopes.
struct LocalScope {
    bool inherits { true };
    std::uint32_t end { END_OF_TEXT };
    std::vector<LocalDef> defs;
};

// One capture of a match, with a copy of the match's captures: the cursor reuses its own
// storage as it moves on.
struct Capture {
    std::uint32_t match_id { 0 };
    std::uint16_t pattern { 0 };
    std::uint32_t which { 0 };
    // The nodes point into the layer's tree, so a Capture must not be used after its Layer is
    // gone.
    std::vector<TSQueryCapture> captures;

    TSNode node() const { return captures[which].node; }
    std::uint32_t index() const { return captures[which].index; }
};

// A null flag means the work cannot be cancelled. Relaxed order is enough because only the flag's
// own value is used, not other data published along with it.
bool flag_raised(std::atomic<int> const* flag) { return flag && flag->load(std::memory_order_relaxed) != 0; }

// Returning true stops the parse, and the parser then gives back no tree.
bool parse_progress(TSParseState* state)
{
    return flag_raised(static_cast<std::atomic<int> const*>(state->payload));
}

// Returning true makes the cursor stop as if it had run out of matches, which is why next() looks
// at the flag again before it reports a normal end.
bool query_progress(TSQueryCursorState* state)
{
    return flag_raised(static_cast<std::atomic<int> const*>(state->payload));
}

struct InputText {
    std::string_view text;
};

// Hands the parser all the remaining text as one chunk, without copying. Zero bytes read tells it
// that the text has ended.
char const* read_input(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read)
{
    auto const& text = static_cast<InputText*>(payload)->text;
    if (byte >= text.size()) {
        *bytes_read = 0;
        return "";
    }
    *bytes_read = static_cast<std::uint32_t>(text.size() - byte);
    return text.data() + byte;
}

struct Injection {
    std::optional<std::string_view> language;
    std::optional<TSNode> content;
    bool include_children { false };
};

// Captures are read before settings, so a language named in the text wins over one fixed in the
// query. Among the settings, the first that supplies a language wins. Either field may stay empty,
// and callers must check both.
Injection injection_for_match(HighlightConfig const& config, std::string_view parent_name, Query const& query,
    std::uint16_t pattern, TSQueryCapture const* captures, std::uint32_t count, std::string_view source)
{
    Injection injection;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (config.injection_language() == captures[i].index)
            injection.language = node_text(captures[i].node, source);
        else if (config.injection_content() == captures[i].index)
            injection.content = captures[i].node;
    }
    for (auto const& setting : query.settings(pattern)) {
        if (setting.key == "injection.language") {
            if (!injection.language && setting.value)
                injection.language = *setting.value;
        } else if (setting.key == "injection.self") {
            if (!injection.language)
                injection.language = config.name();
        } else if (setting.key == "injection.parent") {
            if (!injection.language)
                injection.language = parent_name;
        } else if (setting.key == "injection.include-children") {
            injection.include_children = true;
        }
    }
    return injection;
}

// Gives null both for a name that is not recognised and for a language without a config; callers
// then leave that text to the host layer.
HighlightConfig const* injected_config(std::string_view name)
{
    auto language = language_for_name(name);
    return language ? config_for(*language) : nullptr;
}

// The parts of the nodes that lie inside the parent layer's ranges; without
// include_children the nodes' named children are cut out.
std::vector<TSRange> intersect_ranges(std::vector<TSRange> const& parent_ranges, std::vector<TSNode> const& nodes,
    bool include_children)
{
    // Each node is cut at its excluded children, and the gaps are clipped to the parent ranges. A
    // node from 10 to 50 with a named child from 20 to 30, inside a parent range of 0 to 100,
    // gives 10 to 20 and 30 to 50.
    std::vector<TSRange> result;
    if (parent_ranges.empty() || nodes.empty())
        return result;
    // This position only moves forward, across all the nodes, so both the nodes and the parent
    // ranges must be in text order.
    auto parent = parent_ranges.begin();
    for (auto const& node : nodes) {
        // These two act as cuts around the node: the first gap begins where preceding ends, and
        // the last one stops where following starts.
        TSRange preceding { { 0, 0 }, ts_node_start_point(node), 0, ts_node_start_byte(node) };
        TSRange following { ts_node_end_point(node), { END_OF_TEXT, END_OF_TEXT }, ts_node_end_byte(node),
            END_OF_TEXT };

        std::vector<TSRange> excluded;
        if (!include_children) {
            auto count = ts_node_child_count(node);
            if (count > 0) {
                TSTreeCursor cursor = ts_tree_cursor_new(node);
                if (ts_tree_cursor_goto_first_child(&cursor)) {
                    // A continue in this loop still runs the loop condition, which is what moves
                    // the cursor to the next sibling.
                    do {
                        auto child = ts_tree_cursor_current_node(&cursor);
                        // Tokens are part of the content's text (markdown lexes the
                        // brackets inside a code fence as tokens); named nodes are not.
                        if (!ts_node_is_named(child))
                            continue;
                        excluded.push_back({ ts_node_start_point(child), ts_node_end_point(child),
                            ts_node_start_byte(child), ts_node_end_byte(child) });
                    } while (ts_tree_cursor_goto_next_sibling(&cursor));
                }
                ts_tree_cursor_delete(&cursor);
            }
        }
        excluded.push_back(following);

        for (auto const& cut : excluded) {
            TSRange range { preceding.end_point, cut.start_point, preceding.end_byte, cut.start_byte };
            preceding = cut;
            if (range.end_byte < parent->start_byte)
                continue;
            // One gap may span several parent ranges. With parents 0 to 15 and 18 to 40, a gap of
            // 10 to 20 first yields 10 to 15, then its start moves up to 18 and it yields 18 to
            // 20. The break keeps the current parent, since the next gap may lie in it too.
            while (parent->start_byte <= range.end_byte) {
                if (parent->end_byte > range.start_byte) {
                    if (range.start_byte < parent->start_byte) {
                        range.start_byte = parent->start_byte;
                        range.start_point = parent->start_point;
                    }
                    if (parent->end_byte < range.end_byte) {
                        if (range.start_byte < parent->end_byte)
                            result.push_back({ range.start_point, parent->end_point, range.start_byte, parent->end_byte });
                        range.start_byte = parent->end_byte;
                        range.start_point = parent->end_point;
                    } else {
                        if (range.start_byte < range.end_byte)
                            result.push_back(range);
                        break;
                    }
                }
                // With no parent range left, neither this node nor later ones can add anything.
                if (++parent == parent_ranges.end())
                    return result;
            }
        }
    }
    return result;
}

}

// One parsed language region with its query state. It owns the tree and the cursor. Its pending
// work is the next capture, held in peeked, and the end offsets of its open highlights, with the
// innermost last in ends.
struct Highlighter::Layer {
    HighlightConfig const* config { nullptr };
    std::string_view source;
    TSTree* tree { nullptr };
    TSQueryCursor* cursor { nullptr };
    std::vector<TSRange> ranges;
    std::uint32_t depth { 0 };
    std::optional<Capture> peeked;
    bool exhausted { false };
    std::vector<std::uint32_t> ends;
    std::vector<LocalScope> scopes;

    ~Layer()
    {
        if (cursor)
            ts_query_cursor_delete(cursor);
        if (tree)
            ts_tree_delete(tree);
    }

    // Fetches the next capture whose match meets the query's predicates and keeps it until take().
    // Gives null once the cursor has run out, and exhausted stops further calls to it.
    Capture* peek()
    {
        while (!peeked && !exhausted) {
            TSQueryMatch match;
            std::uint32_t which = 0;
            if (!ts_query_cursor_next_capture(cursor, &match, &which)) {
                exhausted = true;
                break;
            }
            // The whole match is removed, or its other captures would come up later and be tested
            // again.
            if (!config->query().satisfies(match, source)) {
                ts_query_cursor_remove_match(cursor, match.id);
                continue;
            }
            peeked = Capture { match.id, match.pattern_index, which,
                { match.captures, match.captures + match.capture_count } };
        }
        return peeked ? &*peeked : nullptr;
    }

    // Must be called only when peek() gives a capture, because the result is dereferenced
    // unchecked.
    Capture take()
    {
        peek();
        Capture capture = std::move(*peeked);
        peeked.reset();
        return capture;
    }

    // Drops the match's captures still waiting in the cursor. It does not touch peeked, so next()
    // calls it right after take(), while peeked is empty.
    void remove(Capture const& capture) { ts_query_cursor_remove_match(cursor, capture.match_id); }

    // At one offset ends come before starts; the ends of deeper layers come first and their
    // starts last, so an injected highlight always nests inside its host's.
    using SortKey = std::tuple<std::uint32_t, bool, std::int64_t>;
    std::optional<SortKey> sort_key()
    {
        auto d = static_cast<std::int64_t>(depth);
        auto* next = peek();
        std::optional<std::uint32_t> next_start;
        if (next)
            next_start = ts_node_start_byte(next->node());
        std::optional<std::uint32_t> next_end;
        if (!ends.empty())
            next_end = ends.back();
        // Equal offsets fall through to the end. A highlight ending at 10 thus closes before a
        // capture starting at 10 opens, matching the test in next().
        if (next_start && next_end) {
            if (*next_start < *next_end)
                return SortKey { *next_start, true, d };
            return SortKey { *next_end, false, -d };
        }
        if (next_start)
            return SortKey { *next_start, true, d };
        if (next_end)
            return SortKey { *next_end, false, -d };
        return std::nullopt;
    }
};

// The casts only fit the flag into the library's void pointer; the callbacks just read it.
// m_query_options is a member because the cursors are given its address and use it while they
// advance.
Highlighter::Highlighter(std::string_view source, HighlightConfig const& config, std::atomic<int> const* cancel)
    : m_source(source)
    , m_cancel(cancel)
    , m_root_name(config.name())
    , m_parser(ts_parser_new())
    , m_query_options { const_cast<std::atomic<int>*>(cancel), query_progress }
{
    // Offsets are 32-bit and the largest value is reserved as END_OF_TEXT, so a text that long is
    // refused.
    if (cancelled() || source.size() >= END_OF_TEXT) {
        m_failed = true;
        return;
    }
    std::vector<TSRange> whole { { { 0, 0 }, { END_OF_TEXT, END_OF_TEXT }, 0, END_OF_TEXT } };
    m_layers = make_layers(config, 0, std::move(whole));
    if (m_failed)
        m_layers.clear();
    sort_layers();
}

Highlighter::~Highlighter()
{
    m_layers.clear();
    ts_parser_delete(m_parser);
}

bool Highlighter::cancelled() const { return flag_raised(m_cancel); }

// Parses the first config over its ranges, then works through a queue of combined injections found
// on the way, each one level deeper. Parents thus come before their children in the result. On
// failure it sets m_failed and returns nothing, so callers must check that flag rather than the
// size.
std::vector<std::unique_ptr<Highlighter::Layer>> Highlighter::make_layers(HighlightConfig const& first_config,
    std::uint32_t first_depth, std::vector<TSRange> first_ranges)
{
    std::vector<std::unique_ptr<Layer>> result;
    struct Pending {
        HighlightConfig const* config;
        std::uint32_t depth;
        std::vector<TSRange> ranges;
    };
    std::deque<Pending> queue;
    queue.push_back({ &first_config, first_depth, std::move(first_ranges) });
    std::string_view root_name = m_root_name;

    while (!queue.empty()) {
        auto [config, depth, ranges] = std::move(queue.front());
        queue.pop_front();
        // The parser refuses ranges that overlap or are out of order. Such a layer is skipped, and
        // its text keeps the host's highlights.
        if (!ts_parser_set_included_ranges(m_parser, ranges.data(), static_cast<std::uint32_t>(ranges.size())))
            continue;
        if (!ts_parser_set_language(m_parser, config->grammar())) {
            m_failed = true;
            return {};
        }
        InputText input_text { m_source };
        TSInput input { &input_text, read_input, TSInputEncodingUTF8, nullptr };
        TSParseOptions parse_options { const_cast<std::atomic<int>*>(m_cancel), parse_progress };
        // No tree comes back when the progress callback stopped the parse.
        TSTree* tree = ts_parser_parse_with_options(m_parser, nullptr, input, parse_options);
        if (!tree) {
            m_failed = true;
            return {};
        }
        auto layer = std::make_unique<Layer>();
        layer->config = config;
        layer->source = m_source;
        layer->tree = tree;
        layer->cursor = ts_query_cursor_new();
        layer->depth = depth;
        // This outermost scope never ends and next() never pops it, so scopes.back() is valid for
        // every capture.
        layer->scopes.push_back(LocalScope { false, END_OF_TEXT, {} });
        auto root = ts_tree_root_node(tree);

        if (auto const* combined = config->combined_injections()) {
            struct Gathered {
                std::optional<std::string_view> language;
                std::vector<TSNode> nodes;
                bool include_children { false };
            };
            // All matches of one pattern share an entry and so become a single layer. Markup split
            // up by template tags, for instance, is parsed as one document rather than as separate
            // fragments. If matches disagree on the language, the last one wins.
            std::vector<Gathered> by_pattern(combined->pattern_count());
            TSQueryCursor* cursor = ts_query_cursor_new();
            ts_query_cursor_exec_with_options(cursor, combined->raw(), root, &m_query_options);
            TSQueryMatch match;
            while (ts_query_cursor_next_match(cursor, &match)) {
                if (!combined->satisfies(match, m_source))
                    continue;
                auto injection = injection_for_match(*config, root_name, *combined, match.pattern_index,
                    match.captures, match.capture_count, m_source);
                auto& entry = by_pattern[match.pattern_index];
                if (injection.language)
                    entry.language = injection.language;
                if (injection.content)
                    entry.nodes.push_back(*injection.content);
                entry.include_children = injection.include_children;
            }
            ts_query_cursor_delete(cursor);
            for (auto const& entry : by_pattern) {
                if (!entry.language || entry.nodes.empty())
                    continue;
                if (auto const* next = injected_config(*entry.language)) {
                    auto next_ranges = intersect_ranges(ranges, entry.nodes, entry.include_children);
                    if (!next_ranges.empty())
                        queue.push_back({ next, depth + 1, std::move(next_ranges) });
                }
            }
        }

        ts_query_cursor_exec_with_options(layer->cursor, config->query().raw(), root, &m_query_options);
        // Moved only now, because the combined injections above still had to be clipped to these
        // ranges.
        layer->ranges = std::move(ranges);
        result.push_back(std::move(layer));
    }
    return result;
}

// Drops finished layers from the front, then moves the front layer back past those with smaller
// keys. Keys 12, 5, 9, 20 become 5, 9, 12, 20. Only the front layer is moved; those behind it are
// not compared with one another.
void Highlighter::sort_layers()
{
    while (!m_layers.empty()) {
        if (auto key = m_layers[0]->sort_key()) {
            std::size_t i = 0;
            while (i + 1 < m_layers.size()) {
                auto next_key = m_layers[i + 1]->sort_key();
                if (next_key && *next_key < *key) {
                    ++i;
                    continue;
                }
                break;
            }
            if (i > 0)
                std::rotate(m_layers.begin(), m_layers.begin() + 1, m_layers.begin() + static_cast<std::ptrdiff_t>(i + 1));
            return;
        }
        m_layers.erase(m_layers.begin());
    }
}

// Inserts a layer by its key, or drops it if it has nothing to report. The search starts at 1, so
// the front layer stays in place while next() still holds a reference to it; the caller must run
// sort_layers() afterwards. Finished layers met on the way are erased.
void Highlighter::insert_layer(std::unique_ptr<Layer> layer)
{
    auto key = layer->sort_key();
    if (!key)
        return;
    std::size_t i = 1;
    while (i < m_layers.size()) {
        if (auto other = m_layers[i]->sort_key()) {
            if (*other > *key) {
                m_layers.insert(m_layers.begin() + static_cast<std::ptrdiff_t>(i), std::move(layer));
                return;
            }
            ++i;
        } else {
            m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    m_layers.push_back(std::move(layer));
}

// Moves the output up to offset. If text lies before it, that text goes out first and the event
// waits in m_next_event: at byte 3 with a highlight starting at 7, the caller gets Source 3 to 7
// and the Start on the next call. The final sort may delete the front layer, so references to it
// must not be used after this returns.
bool Highlighter::emit(std::uint32_t offset, std::optional<HighlightEvent> event, HighlightEvent& out)
{
    bool produced = false;
    if (m_byte_offset < offset) {
        out = HighlightEvent { HighlightEvent::Kind::Source, 0, m_byte_offset, offset };
        m_byte_offset = offset;
        m_next_event = event;
        produced = true;
    } else if (event) {
        out = *event;
        produced = true;
    }
    sort_layers();
    return produced;
}

// Each pass handles one step of the front layer and loops until there is an event to return. False
// means either the end or a failure, which failed() tells apart.
bool Highlighter::next(HighlightEvent& out)
{
    using Kind = HighlightEvent::Kind;
    auto const end_event = HighlightEvent { Kind::End, 0, 0, 0 };
    auto text_end = static_cast<std::uint32_t>(m_source.size());

    while (true) {
        if (m_failed || m_done)
            return false;
        if (m_next_event) {
            out = *m_next_event;
            m_next_event.reset();
            return true;
        }
        if (m_cancel && ++m_iterations >= CANCEL_CHECK_INTERVAL) {
            m_iterations = 0;
            if (cancelled()) {
                m_failed = true;
                return false;
            }
        }

        if (m_layers.empty()) {
            // A cursor stopped by the flag ends its captures early: that is no result.
            if (cancelled()) {
                m_failed = true;
                return false;
            }
            // Text after the last highlight still goes out, so that the Source events cover the
            // whole text.
            if (m_byte_offset < text_end) {
                out = HighlightEvent { Kind::Source, 0, m_byte_offset, text_end };
                m_byte_offset = text_end;
                return true;
            }
            m_done = true;
            return false;
        }

        auto& layer = *m_layers[0];
        std::uint32_t range_start = 0;
        std::uint32_t range_end = 0;
        if (auto* next = layer.peek()) {
            range_start = ts_node_start_byte(next->node());
            range_end = ts_node_end_byte(next->node());
            // A highlight that ends before this capture starts is closed first.
            if (!layer.ends.empty() && layer.ends.back() <= range_start) {
                // The end is popped before emit(), because the sort in there ranks the layer by
                // what is left in ends.
                auto end_byte = layer.ends.back();
                layer.ends.pop_back();
                if (emit(end_byte, end_event, out))
                    return true;
                continue;
            }
        } else {
            if (!layer.ends.empty()) {
                auto end_byte = layer.ends.back();
                layer.ends.pop_back();
                if (emit(end_byte, end_event, out))
                    return true;
                continue;
            }
            if (emit(text_end, std::nullopt, out))
                return true;
            continue;
        }

        auto capture = layer.take();
        auto const& config = *layer.config;

        // The query holds injection patterns first, then locals, then highlights, so the pattern
        // number alone tells which kind a capture is.
        if (capture.pattern < config.locals_pattern_index()) {
            auto injection = injection_for_match(config, m_root_name, config.query(), capture.pattern,
                capture.captures.data(), static_cast<std::uint32_t>(capture.captures.size()), m_source);
            // Its other captures must not show up as highlights.
            layer.remove(capture);
            if (injection.language && injection.content) {
                if (auto const* injected = injected_config(*injection.language)) {
                    auto ranges = intersect_ranges(layer.ranges, { *injection.content }, injection.include_children);
                    if (!ranges.empty()) {
                        auto depth = layer.depth + 1;
                        auto layers = make_layers(*injected, depth, std::move(ranges));
                        if (m_failed)
                            return false;
                        for (auto& added : layers)
                            insert_layer(std::move(added));
                    }
                }
            }
            // Taking the capture changed this layer's key, and the new layers may have to come
            // before it.
            sort_layers();
            continue;
        }

        while (layer.scopes.size() > 1 && range_start > layer.scopes.back().end)
            layer.scopes.pop_back();

        // Engaged when the node names a visible local definition: the reference then takes
        // that definition's highlight, none included.
        std::optional<std::optional<std::uint8_t>> reference_highlight;
        // The definition this node names, as (scope, definition) positions.
        std::optional<std::pair<std::size_t, std::size_t>> definition;
        bool handled_locals = false;
        // Works through the locals captures of one node. If a highlight pattern captures the same
        // node, the loop ends with that capture in hand and its highlight is chosen below;
        // otherwise the node is finished.
        while (capture.pattern < config.highlights_pattern_index()) {
            auto index = capture.index();
            if (config.local_scope() == index) {
                definition.reset();
                LocalScope scope { true, range_end, {} };
                // The setting without a value means true; a value other than "true" cuts the scope
                // off from the outer ones.
                for (auto const& setting : config.query().settings(capture.pattern)) {
                    if (setting.key == "local.scope-inherits")
                        scope.inherits = !setting.value || *setting.value == "true";
                }
                layer.scopes.push_back(std::move(scope));
            } else if (config.local_definition() == index) {
                reference_highlight.reset();
                // Zero, when no value is captured, makes the definition visible to later
                // references at once.
                std::uint32_t value_end = 0;
                for (auto const& c : capture.captures) {
                    if (config.local_definition_value() == c.index)
                        value_end = ts_node_end_byte(c.node);
                }
                auto& scope = layer.scopes.back();
                scope.defs.push_back(LocalDef { m_source.substr(range_start, range_end - range_start), value_end, {} });
                // Positions are stored instead of pointers, since either vector may reallocate as
                // it grows.
                definition = std::pair { layer.scopes.size() - 1, scope.defs.size() - 1 };
            } else if (config.local_reference() == index && !definition) {
                auto name = m_source.substr(range_start, range_end - range_start);
                // Searches from the innermost scope outwards and from the newest definition back,
                // so a shadowing name wins.
                for (auto scope = layer.scopes.rbegin(); scope != layer.scopes.rend(); ++scope) {
                    auto def = std::find_if(scope->defs.rbegin(), scope->defs.rend(),
                        [&](LocalDef const& d) { return d.name == name && range_start >= d.value_end; });
                    if (def != scope->defs.rend()) {
                        reference_highlight = def->highlight;
                        break;
                    }
                    if (!scope->inherits)
                        break;
                }
            }

            auto* next = layer.peek();
            if (next && ts_node_eq(next->node(), capture.node())) {
                capture = layer.take();
                continue;
            }
            handled_locals = true;
            break;
        }
        if (handled_locals) {
            sort_layers();
            continue;
        }

        // The same range already highlighted by a deeper layer keeps that highlight.
        if (m_last_highlight_range && m_last_highlight_range->start == range_start
            && m_last_highlight_range->end == range_end && layer.depth < m_last_highlight_range->depth) {
            sort_layers();
            continue;
        }

        // Later patterns on the same node override earlier ones.
        bool is_local = definition || reference_highlight;
        // Captures on one node are folded into the last that applies. Patterns marked non-local
        // are passed over when the node is a local definition or a reference to one.
        while (auto* next = layer.peek()) {
            if (!ts_node_eq(next->node(), capture.node()))
                break;
            auto following = layer.take();
            if (is_local && config.query().is_non_local(following.pattern))
                continue;
            // The overridden match is dropped so that its captures on other nodes do not show
            // either. Captures of the same match must not trigger this, or the one just taken
            // would lose its remaining captures.
            if (following.match_id != capture.match_id)
                layer.remove(capture);
            capture = std::move(following);
        }

        auto current = config.highlight_for_capture(capture.index());
        // Stored even when empty, so references to this definition stay without a highlight as
        // well.
        if (definition)
            layer.scopes[definition->first].defs[definition->second].highlight = current;

        auto chosen = reference_highlight ? *reference_highlight : current;
        if (chosen) {
            m_last_highlight_range = LastRange { range_start, range_end, layer.depth };
            // Pushed before emit(), so that the sort in there already counts this highlight as
            // open.
            layer.ends.push_back(range_end);
            if (emit(range_start, HighlightEvent { Kind::Start, *chosen, 0, 0 }, out))
                return true;
            continue;
        }
        // Nothing is shown for this capture, but taking it moved the layer on, so the order must
        // be restored.
        sort_layers();
    }
}

}
