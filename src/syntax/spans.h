#pragma once
// Cuts byte ranges of a whole text into the per-line spans `highlight` gives back.

#include <array>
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

// What the hand-written highlighters share: the text, where its spans go, the
// caller's flag, and the position.
class HandLexer {
protected:
    HandLexer(std::string_view text, std::atomic<int> const* cancel)
        : m_text(text)
        , m_sink(text)
        , m_cancel(cancel)
    {
    }

    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed) != 0; }
    // Asked by every loop of a lexer, so a cancel is seen within a few bytes of
    // text however long one command or line runs; once seen, every loop ends.
    bool stopping() { return m_stopped || (m_stopped = cancelled()); }
    // The first `c` at or after `from` (npos when none). Lexers ask this again and again
    // from positions moving forward, so the last answer serves while it lies ahead.
    std::size_t next_of(char c, std::size_t from) const
    {
        auto& memo = m_next[static_cast<unsigned char>(c) % m_next.size()];
        if (memo.c == c && from >= memo.from && from <= memo.found)
            return memo.found;
        memo = { c, from, m_text.find(c, from) };
        return memo.found;
    }
    char at(std::size_t k) const { return k < m_text.size() ? m_text[k] : '\0'; }
    void add(std::size_t s, std::size_t e, TokenClass c)
    {
        m_sink.add(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e), c);
    }

    std::string_view m_text;
    LineSpanSink m_sink;
    std::atomic<int> const* m_cancel;
    std::size_t m_at { 0 };
    bool m_stopped { false };

private:
    struct NextOf {
        char c { 0 };
        std::size_t from { std::string_view::npos };
        std::size_t found { 0 };
    };
    mutable std::array<NextOf, 8> m_next {};
};

// Hand-written highlighters for languages whose grammar is too slow for whole
// files; they give the classes the language's queries give.
std::optional<std::vector<LineSpans>> highlight_cmake(std::string_view text, std::atomic<int> const* cancel);
std::optional<std::vector<LineSpans>> highlight_dockerfile(std::string_view text, std::atomic<int> const* cancel);

}
