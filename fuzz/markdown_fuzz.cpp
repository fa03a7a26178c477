// A markdown file as the reader takes it: the preview's parse, whose fenced
// blocks are highlighted in the language they name, and the source view's
// highlighting with fences injected; and the same bytes as a whole CMake file
// and Dockerfile, which are lexed by hand. Every span must lie inside its line,
// in order.
#include <cstdlib>

#include "app/files/markdown.h"
#include "support.h"
#include "syntax/syntax.h"

namespace {

void check_lines(std::string_view text, std::vector<syntax::LineSpans> const& lines)
{
    std::size_t start = 0;
    for (auto const& spans : lines) {
        if (start >= text.size())
            std::abort();
        auto feed = text.find('\n', start);
        auto end = feed == std::string_view::npos ? text.size() : feed;
        std::uint32_t previous = 0;
        for (auto const& span : spans) {
            if (span.start >= span.end || span.start < previous || start + span.end > end)
                std::abort();
            previous = span.end;
        }
        start = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    if (start < text.size())
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto document = markdown::parse_markdown_blocks(text);
    for (auto const& in : document.inlines) {
        for (auto const& span : in.spans) {
            if (span.start > span.end || span.end > in.text.size())
                std::abort();
        }
    }
    for (auto language : { syntax::Language::Markdown, syntax::Language::CMake, syntax::Language::Dockerfile }) {
        if (auto lines = syntax::highlight(text, language))
            check_lines(text, *lines);
    }
    return 0;
}
