#pragma once
// Runs a configuration's queries over a text, with injected languages in layers of their
// own, and yields one stream of highlight start, highlight end and source range events in
// document order.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/config.h"

namespace syntax {

struct HighlightEvent {
    enum class Kind : std::uint8_t { Start, End, Source };
    Kind kind { Kind::Source };
    // Start: an index into CAPTURE_CLASSES.
    std::uint8_t highlight { 0 };
    // Source: a byte range of the whole text.
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
};

class Highlighter {
public:
    Highlighter(std::string_view source, HighlightConfig const& config, std::atomic<int> const* cancel);
    ~Highlighter();
    Highlighter(Highlighter const&) = delete;
    Highlighter& operator=(Highlighter const&) = delete;

    // The next event; false at the end of the stream or on failure (then failed() is true).
    bool next(HighlightEvent& event);
    // Cancelled, or a grammar could not be run.
    bool failed() const { return m_failed; }

    struct Layer;

private:
    std::vector<std::unique_ptr<Layer>> make_layers(HighlightConfig const& config, std::uint32_t depth,
        std::vector<TSRange> ranges);
    bool emit(std::uint32_t offset, std::optional<HighlightEvent> event, HighlightEvent& out);
    void sort_layers();
    void insert_layer(std::unique_ptr<Layer> layer);
    bool cancelled() const;

    std::string_view m_source;
    std::atomic<int> const* m_cancel { nullptr };
    std::string m_root_name;
    TSParser* m_parser { nullptr };
    // The cursors keep a pointer to their options for as long as they run.
    TSQueryCursorOptions m_query_options {};
    std::vector<std::unique_ptr<Layer>> m_layers;
    std::optional<HighlightEvent> m_next_event;
    std::uint32_t m_byte_offset { 0 };
    std::uint32_t m_iterations { 0 };
    bool m_failed { false };
    bool m_done { false };
    struct LastRange {
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t depth;
    };
    std::optional<LastRange> m_last_highlight_range;
};

}
