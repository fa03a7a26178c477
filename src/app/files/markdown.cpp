#include "app/files/markdown.h"

#include <algorithm>
#include <cstring>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace markdown {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

Builder::Container container(Builder::Container::Kind kind)
{
    Builder::Container c;
    c.kind = kind;
    return c;
}

size_t text_len(Builder const& b) { return b.current ? b.current->text.size() : 0; }

Style current_style(Builder const& b)
{
    Style s;
    s.strong = b.strong > 0;
    s.emphasis = b.emphasis > 0 || b.open_image.has_value();
    s.strikethrough = b.strikethrough > 0;
    s.link = !b.open_links.empty();
    return s;
}

void add_block(Builder& b, Block block) { current_blocks(b).push_back(std::move(block)); }

size_t append_inline(Builder& b, Inline in)
{
    b.document.inlines.push_back(std::move(in));
    return b.document.inlines.size() - 1;
}

// A finished heading or table cell: its inline even when it holds nothing.
size_t take_inline(Builder& b)
{
    b.pending_images.clear();
    Inline in = b.current ? std::move(*b.current) : Inline {};
    b.current.reset();
    return append_inline(b, std::move(in));
}

void finish_code_block(Builder& b)
{
    std::string info = b.open_code.value_or("");
    b.open_code.reset();
    Inline in = b.current ? std::move(*b.current) : Inline {};
    b.current.reset();
    if (!in.text.empty() && in.text.back() == '\n')
        in.text.pop_back();
    in.spans.clear();
    if (auto language = syntax::language_for_name(info)) {
        if (auto lines = syntax::highlight(in.text, *language, nullptr)) {
            size_t line_start = 0;
            size_t k = 0;
            while (line_start < in.text.size() && k < lines->size()) {
                size_t nl = in.text.find('\n', line_start);
                size_t next = nl == std::string::npos ? in.text.size() : nl + 1;
                for (auto const& span : (*lines)[k])
                    in.spans.push_back({ static_cast<std::uint32_t>(line_start + span.start), static_cast<std::uint32_t>(line_start + span.end), {}, span.token_class });
                line_start = next;
                ++k;
            }
        }
    }
    size_t index = append_inline(b, std::move(in));
    add_block(b, { Code { index } });
}

// Only a <br> tag of all inline HTML becomes something: a line feed.
bool is_line_break_tag(std::string_view html)
{
    html = trim(html);
    while (!html.empty() && html.front() == '<')
        html.remove_prefix(1);
    while (!html.empty() && (html.back() == '>' || html.back() == '/'))
        html.remove_suffix(1);
    html = trim(html);
    return html.size() == 2 && (html[0] == 'b' || html[0] == 'B') && (html[1] == 'r' || html[1] == 'R');
}

// The parser knows no front matter: a leading block between "---" lines is cut off before parsing.
std::string_view skip_front_matter(std::string_view text)
{
    auto line_end = [&](size_t from) { size_t nl = text.find('\n', from); return nl == std::string_view::npos ? text.size() : nl; };
    auto line_at = [&](size_t from) {
        std::string_view line = text.substr(from, line_end(from) - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    if (line_at(0) != "---")
        return text;
    size_t pos = line_end(0);
    while (pos < text.size()) {
        ++pos;
        std::string_view line = line_at(pos);
        if (line == "---" || line == "...")
            return text.substr(std::min(text.size(), line_end(pos) + 1));
        pos = line_end(pos);
    }
    return text;
}

Align align_of(std::uint8_t a)
{
    switch (a) {
    case 'c':
        return Align::Center;
    case 'r':
        return Align::Right;
    default:
        return Align::Left;
    }
}

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

void on_enter(Builder& b, cmark_node* node)
{
    std::string_view type = cmark_node_get_type_string(node);
    char const* lit = cmark_node_get_literal(node);
    std::string_view literal = lit ? lit : "";
    auto kind = cmark_node_get_type(node);
    // The stack holds the root too, hence `>`.
    if ((kind == CMARK_NODE_BLOCK_QUOTE || kind == CMARK_NODE_LIST || kind == CMARK_NODE_ITEM) && (b.flattened > 0 || b.stack.size() > MAX_NESTING)) {
        flush_paragraph(b);
        ++b.flattened;
        return;
    }
    switch (kind) {
    case CMARK_NODE_PARAGRAPH:
        flush_paragraph(b);
        return;
    case CMARK_NODE_HEADING:
        flush_paragraph(b);
        b.heading = static_cast<std::uint8_t>(std::clamp(cmark_node_get_heading_level(node), 1, 6));
        return;
    case CMARK_NODE_BLOCK_QUOTE:
        flush_paragraph(b);
        b.stack.push_back(container(Builder::Container::Kind::Quote));
        return;
    case CMARK_NODE_LIST: {
        flush_paragraph(b);
        auto list = container(Builder::Container::Kind::List);
        if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST)
            list.start = static_cast<std::uint64_t>(std::max(0, cmark_node_get_list_start(node)));
        b.stack.push_back(std::move(list));
        return;
    }
    case CMARK_NODE_ITEM: {
        flush_paragraph(b);
        auto item = container(Builder::Container::Kind::Item);
        if (type == "tasklist")
            item.checked = cmark_gfm_extensions_get_tasklist_item_checked(node);
        b.stack.push_back(std::move(item));
        return;
    }
    case CMARK_NODE_CODE_BLOCK: {
        flush_paragraph(b);
        char const* info = cmark_node_get_fence_info(node);
        b.open_code = std::string(info ? info : "");
        if (!b.current)
            b.current = Inline {};
        b.current->text += literal;
        finish_code_block(b);
        return;
    }
    case CMARK_NODE_TEXT:
        push_text(b, literal, current_style(b));
        return;
    case CMARK_NODE_CODE: {
        Style s = current_style(b);
        s.code = true;
        push_text(b, literal, s);
        return;
    }
    case CMARK_NODE_SOFTBREAK:
        push_text(b, " ", current_style(b));
        return;
    case CMARK_NODE_LINEBREAK:
        push_text(b, "\n", current_style(b));
        return;
    case CMARK_NODE_HTML_INLINE:
        if (is_line_break_tag(literal))
            push_text(b, "\n", current_style(b));
        return;
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        push_text(b, "[" + std::string(literal) + "]", current_style(b));
        return;
    case CMARK_NODE_THEMATIC_BREAK:
        flush_paragraph(b);
        add_block(b, { Rule {} });
        return;
    case CMARK_NODE_STRONG:
        ++b.strong;
        return;
    case CMARK_NODE_EMPH:
        ++b.emphasis;
        return;
    case CMARK_NODE_LINK: {
        char const* url = cmark_node_get_url(node);
        b.open_links.emplace_back(url ? url : "", text_len(b));
        return;
    }
    case CMARK_NODE_IMAGE: {
        char const* url = cmark_node_get_url(node);
        b.open_image = std::pair<std::string, size_t>(url ? url : "", text_len(b));
        return;
    }
    default:
        break;
    }
    if (type == "strikethrough") {
        ++b.strikethrough;
    } else if (type == "table") {
        flush_paragraph(b);
        Builder::OpenTable table;
        uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
        uint8_t const* aligns = cmark_gfm_extensions_get_table_alignments(node);
        for (uint16_t i = 0; i < columns; ++i)
            table.alignments.push_back(aligns ? align_of(aligns[i]) : Align::Left);
        b.table = std::move(table);
    } else if (type == "table_header" || type == "table_row") {
        if (b.table)
            b.table->row.clear();
    } else if (type == "table_cell") {
        b.pending_images.clear();
        b.current = Inline {};
    }
}

void on_exit(Builder& b, cmark_node* node)
{
    std::string_view type = cmark_node_get_type_string(node);
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
        flush_paragraph(b);
        return;
    case CMARK_NODE_HEADING: {
        size_t index = take_inline(b);
        add_block(b, { Heading { index, b.heading.value_or(1) } });
        b.heading.reset();
        return;
    }
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_LIST:
    case CMARK_NODE_ITEM:
        flush_paragraph(b);
        // Containers nest, so the innermost open one is a flattened one while any is.
        if (b.flattened > 0)
            --b.flattened;
        else
            close_container(b);
        return;
    case CMARK_NODE_STRONG:
        b.strong = b.strong > 0 ? b.strong - 1 : 0;
        return;
    case CMARK_NODE_EMPH:
        b.emphasis = b.emphasis > 0 ? b.emphasis - 1 : 0;
        return;
    case CMARK_NODE_LINK: {
        if (b.open_links.empty())
            return;
        auto [url, start] = std::move(b.open_links.back());
        b.open_links.pop_back();
        if (b.current && start < b.current->text.size())
            b.current->links.push_back({ static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(b.current->text.size()), std::move(url) });
        return;
    }
    case CMARK_NODE_IMAGE: {
        if (!b.open_image)
            return;
        auto [url, start] = std::move(*b.open_image);
        b.open_image.reset();
        if (!b.current)
            b.current = Inline {};
        b.pending_images.push_back({ std::move(url), start, b.current->text.size() });
        return;
    }
    default:
        break;
    }
    if (type == "strikethrough") {
        b.strikethrough = b.strikethrough > 0 ? b.strikethrough - 1 : 0;
    } else if (type == "table_header") {
        if (b.table) {
            b.table->header = std::move(b.table->row);
            b.table->row.clear();
        }
    } else if (type == "table_row") {
        if (b.table) {
            b.table->rows.push_back(std::move(b.table->row));
            b.table->row.clear();
        }
    } else if (type == "table_cell") {
        size_t index = take_inline(b);
        if (b.table)
            b.table->row.push_back(index);
    } else if (type == "table") {
        if (b.table) {
            auto table = std::move(*b.table);
            b.table.reset();
            add_block(b, { Table { std::move(table.alignments), std::move(table.header), std::move(table.rows) } });
        }
    }
}

}

void push_text(Builder& b, std::string_view text, Style style)
{
    if (text.empty())
        return;
    if (!b.current)
        b.current = Inline {};
    auto& in = *b.current;
    auto start = static_cast<std::uint32_t>(in.text.size());
    in.text += text;
    auto end = static_cast<std::uint32_t>(in.text.size());
    if (!in.spans.empty()) {
        auto& last = in.spans.back();
        if (last.end == start && last.style == style && !last.token_class) {
            last.end = end;
            return;
        }
    }
    in.spans.push_back({ start, end, style, std::nullopt });
}

void flush_paragraph(Builder& b)
{
    auto images = std::move(b.pending_images);
    b.pending_images.clear();
    if (!b.current)
        return;
    Inline in = std::move(*b.current);
    b.current.reset();
    std::string_view trimmed_end = in.text;
    while (!trimmed_end.empty() && is_space(trimmed_end.back()))
        trimmed_end.remove_suffix(1);
    bool standalone = images.size() == 1 && images[0].start == 0 && images[0].end == trimmed_end.size();
    if (standalone) {
        size_t index = append_inline(b, std::move(in));
        add_block(b, { Image { images[0].url, index } });
    } else if (!trim(in.text).empty()) {
        size_t index = append_inline(b, std::move(in));
        add_block(b, { Paragraph { index } });
    }
}

std::vector<Block>& current_blocks(Builder& b)
{
    if (b.stack.empty())
        b.stack.push_back(container(Builder::Container::Kind::Root));
    auto& top = b.stack.back();
    if (top.kind == Builder::Container::Kind::List) {
        top.items.push_back({});
        return top.items.back().blocks;
    }
    return top.blocks;
}

void close_container(Builder& b)
{
    if (b.stack.empty())
        return;
    auto top = std::move(b.stack.back());
    b.stack.pop_back();
    using Kind = Builder::Container::Kind;
    switch (top.kind) {
    case Kind::List:
        current_blocks(b).push_back({ List { top.start, std::move(top.items) } });
        break;
    case Kind::Item: {
        Item item { std::move(top.blocks), top.checked };
        if (!b.stack.empty() && b.stack.back().kind == Kind::List) {
            b.stack.back().items.push_back(std::move(item));
        } else {
            List list;
            list.items.push_back(std::move(item));
            current_blocks(b).push_back({ std::move(list) });
        }
        break;
    }
    case Kind::Quote:
    case Kind::Root:
        current_blocks(b).push_back({ Quote { std::move(top.blocks) } });
        break;
    }
}

Document parse_markdown_blocks(std::string_view text)
{
    cmark_gfm_core_extensions_ensure_registered();
    text = skip_front_matter(text);
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    for (char const* name : { "table", "strikethrough", "tasklist" })
        if (auto* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    cmark_parser_feed(parser.get(), text.data(), text.size());
    std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));

    Builder b;
    b.stack.push_back(container(Builder::Container::Kind::Root));
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(root.get()));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (node == root.get())
            continue;
        if (event == CMARK_EVENT_ENTER)
            on_enter(b, node);
        else if (event == CMARK_EVENT_EXIT)
            on_exit(b, node);
    }
    flush_paragraph(b);
    while (b.stack.size() > 1)
        close_container(b);
    if (!b.stack.empty())
        b.document.blocks = std::move(b.stack.front().blocks);
    return std::move(b.document);
}

LinkKind link_kind(std::filesystem::path const& base, std::string_view target)
{
    if (target.find("://") != std::string_view::npos || (target.size() >= 7 && target.substr(0, 7) == "mailto:"))
        return Url { std::string(target) };
    size_t cut = target.find_first_of("?#");
    std::string_view rest = target.substr(0, cut == std::string_view::npos ? target.size() : cut);
    while (rest.substr(0, 2) == "./")
        rest.remove_prefix(2);
    if (rest.empty())
        return LocalPath { base };
    return LocalPath { base / std::filesystem::path(std::string(rest)) };
}

}
