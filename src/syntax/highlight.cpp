/*
 * Turns source text into token-class spans, grouped by line. Two languages go straight to
 * hand-written lexers; for the rest, highlight() finds a config, runs a Highlighter over the text
 * and reads its events. Start and End events maintain a stack of token classes, and Source ranges
 * go to a LineSpanSink under the class on top. The sink cuts them at line breaks and stores
 * offsets relative to each line. Highlight numbers in the events are positions in CAPTURE_CLASSES.
 */
#include "syntax/syntax.h"

#include <algorithm>

#include "syntax/highlighter.h"
#include "syntax/spans.h"

namespace syntax {

// An entry's position is its highlight number, which the highlighter holds in a std::uint8_t, so
// the table can have at most 256 entries. Names that map to Plain, such as "none", give no span
// but still hide an outer highlight.
std::array<CaptureClass, 58> const CAPTURE_CLASSES { {
    { "attribute", TokenClass::Attribute },
    { "boolean", TokenClass::Constant },
    { "character", TokenClass::String },
    { "character.special", TokenClass::StringSpecial },
    { "comment", TokenClass::Comment },
    { "conditional", TokenClass::Keyword },
    { "constant", TokenClass::Constant },
    { "constant.builtin", TokenClass::Constant },
    { "constructor", TokenClass::Type },
    { "diff.minus", TokenClass::DiffMinus },
    { "diff.plus", TokenClass::DiffPlus },
    { "embedded", TokenClass::Plain },
    { "escape", TokenClass::StringSpecial },
    { "exception", TokenClass::Keyword },
    { "field", TokenClass::Property },
    { "float", TokenClass::Constant },
    { "function", TokenClass::Function },
    { "include", TokenClass::Keyword },
    { "keyword", TokenClass::Keyword },
    { "label", TokenClass::Attribute },
    { "markup.bold", TokenClass::Strong },
    { "markup.heading", TokenClass::Heading },
    { "markup.italic", TokenClass::Emphasis },
    { "markup.link", TokenClass::Link },
    { "markup.raw", TokenClass::Raw },
    { "method", TokenClass::Function },
    { "module", TokenClass::Type },
    { "namespace", TokenClass::Type },
    { "none", TokenClass::Plain },
    { "number", TokenClass::Constant },
    { "operator", TokenClass::Operator },
    { "preproc", TokenClass::Keyword },
    { "property", TokenClass::Property },
    { "punctuation", TokenClass::Punctuation },
    { "punctuation.special", TokenClass::Operator },
    { "repeat", TokenClass::Keyword },
    { "storageclass", TokenClass::Keyword },
    { "string", TokenClass::String },
    { "string.escape", TokenClass::StringSpecial },
    { "string.regex", TokenClass::StringSpecial },
    { "string.regexp", TokenClass::StringSpecial },
    { "string.special", TokenClass::StringSpecial },
    { "string.special.key", TokenClass::Property },
    { "string.special.path", TokenClass::Link },
    { "string.special.symbol", TokenClass::Constant },
    { "string.special.uri", TokenClass::Link },
    { "tag", TokenClass::Tag },
    { "tag.attribute", TokenClass::Attribute },
    { "text.emphasis", TokenClass::Emphasis },
    { "text.literal", TokenClass::Raw },
    { "text.reference", TokenClass::Link },
    { "text.strong", TokenClass::Strong },
    { "text.title", TokenClass::Heading },
    { "text.uri", TokenClass::Link },
    { "type", TokenClass::Type },
    { "type.builtin", TokenClass::Type },
    { "variable.builtin", TokenClass::VariableBuiltin },
    { "variable.member", TokenClass::Property },
} };

// The newline stops a comment at the end of a, which in a query runs to the end of its line, from
// swallowing the start of b. Patterns of a are numbered before those of b.
std::string join_queries(std::string_view a, std::string_view b)
{
    std::string out;
    out.reserve(a.size() + b.size() + 1);
    out.append(a).append("\n").append(b);
    return out;
}

std::string join_queries(std::string_view a, std::string_view b, std::string_view c)
{
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + 2);
    out.append(a).append("\n").append(b).append("\n").append(c);
    return out;
}

// Records where each line starts and where its content ends, without the line break. For
// "ab\r\ncd" the first line is 0 to 2 and the second 4 to 6. A final newline adds no further line,
// and empty text gives none.
LineSpanSink::LineSpanSink(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto feed = text.find('\n', start);
        auto next = feed == std::string_view::npos ? text.size() : feed + 1;
        auto end = feed == std::string_view::npos ? text.size() : feed;
        // Without the start check, an empty first line would read the character before the text.
        if (end > start && text[end - 1] == '\r')
            --end;
        m_lines.push_back({ static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end) });
        start = next;
    }
    m_spans.resize(m_lines.size());
}

void LineSpanSink::add(std::uint32_t s, std::uint32_t e, TokenClass token_class)
{
    auto line = std::upper_bound(m_lines.begin(), m_lines.end(), s, [](std::uint32_t offset, Line const& l) {
        return offset < l.start;
    });
    auto index = line == m_lines.begin() ? 0 : static_cast<std::size_t>(line - m_lines.begin() - 1);
    for (; index < m_lines.size() && m_lines[index].start < e; ++index) {
        auto a = std::max(s, m_lines[index].start);
        auto b = std::min(e, m_lines[index].content_end);
        // Nothing of the range shows here, as on a blank line or when it covers only the line
        // break.
        if (a >= b)
            continue;
        auto& list = m_spans[index];
        auto from = a - m_lines[index].start;
        auto to = b - m_lines[index].start;
        // Touching pieces of one class are merged; this relies on ranges arriving in text order.
        if (!list.empty() && list.back().token_class == token_class && list.back().end == from)
            list.back().end = to;
        else
            list.push_back({ from, to, token_class });
    }
}

namespace {

// The classes of CAPTURE_CLASSES by highlight number, made once.
std::array<TokenClass, CAPTURE_CLASSES.size()> const& classes_by_number()
{
    static auto const classes = [] {
        std::array<TokenClass, CAPTURE_CLASSES.size()> out {};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = CAPTURE_CLASSES[i].token_class;
        return out;
    }();
    return classes;
}

}

namespace {

// Block grammars keep one state entry per open level; past this many marks
// (quotes, list markers, indentation) in front of a line the text is shown
// plain rather than parsed.
constexpr std::size_t MAX_LEADING_MARKS = 128;

// Counts the marks before the first other character of each line. 128 of them pass and one more
// returns true; a tab counts as one.
bool nests_too_deep(std::string_view text)
{
    std::size_t run = 0;
    bool leading = true;
    for (char c : text) {
        if (c == '\n') {
            run = 0;
            leading = true;
        } else if (leading && (c == ' ' || c == '\t' || c == '>' || c == '-' || c == '*' || c == '+')) {
            if (++run > MAX_LEADING_MARKS)
                return true;
        } else {
            leading = false;
        }
    }
    return false;
}

}

std::optional<std::vector<LineSpans>> highlight(std::string_view text, Language language, std::atomic<int> const* cancel)
{
    // The grammars stay for these fenced in markdown source; whole files are lexed by hand.
    if (language == Language::CMake)
        return highlight_cmake(text, cancel);
    if (language == Language::Dockerfile)
        return highlight_dockerfile(text, cancel);
    auto const* config = config_for(language);
    if (!config)
        return std::nullopt;
    if ((language == Language::Markdown || language == Language::Yaml) && nests_too_deep(text))
        return std::nullopt;

    LineSpanSink sink(text);
    Highlighter highlighter(text, *config, cancel);
    if (highlighter.failed())
        return std::nullopt;

    auto const& classes = classes_by_number();
    std::vector<TokenClass> stack;
    HighlightEvent event;
    while (highlighter.next(event)) {
        switch (event.kind) {
        case HighlightEvent::Kind::Start:
            stack.push_back(classes[event.highlight]);
            break;
        case HighlightEvent::Kind::End:
            if (!stack.empty())
                stack.pop_back();
            break;
        case HighlightEvent::Kind::Source:
            // Only the innermost class counts, so Plain inside a string leaves that text without a
            // span.
            if (!stack.empty() && stack.back() != TokenClass::Plain)
                sink.add(event.start, event.end, stack.back());
            break;
        }
    }
    // next() also returns false on failure or cancellation, so the spans gathered so far may be
    // partial and are dropped.
    if (highlighter.failed())
        return std::nullopt;
    return sink.take();
}

}
