#pragma once
// Cuts byte ranges of a whole text into the per-line spans `highlight` gives back.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/syntax.h"

namespace syntax {

class LineSpanSink {
public:
    explicit LineSpanSink(std::string_view text);

    // Colours [start, end) of the text: one span per line it touches, never over a
    // line's "\r" or "\n", joined to the line's last span when that one has the
    // same class and ends where this starts.
    void add(std::uint32_t start, std::uint32_t end, TokenClass token_class);
    std::vector<LineSpans> take() { return std::move(m_spans); }

private:
    struct Line {
        std::uint32_t start;
        // Where the line's content ends: before its "\n" and a "\r" in front of it.
        std::uint32_t content_end;
    };
    std::vector<Line> m_lines;
    std::vector<LineSpans> m_spans;
};

// Hand-written highlighters for languages whose grammar is too slow for whole
// files; they give the classes the language's queries give.
std::optional<std::vector<LineSpans>> highlight_cmake(std::string_view text, std::atomic<int> const* cancel);
std::optional<std::vector<LineSpans>> highlight_dockerfile(std::string_view text, std::atomic<int> const* cancel);

}
