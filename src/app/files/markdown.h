#pragma once
// A markdown file as the reader's preview shows it: top-level blocks whose
// styled texts live in one list the blocks point into, built from the events
// of the CommonMark parser; and the elements that draw those blocks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/div.h"
#include "gui/text_element.h"
#include "syntax/syntax.h"

namespace selection {
struct SelectionState;
}

namespace markdown {

// The inline style flags, in this order.
struct Style {
    bool strong { false };
    bool emphasis { false };
    bool strikethrough { false };
    bool code { false };
    bool link { false };

    bool operator==(Style const&) const = default;
};

// Byte range of an inline's text: markdown text carries flags, code carries a token class.
struct Span {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    Style style;
    std::optional<syntax::TokenClass> token_class;

    bool operator==(Span const&) const = default;
};

struct Link {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    std::string url; // as written, not resolved

    bool operator==(Link const&) const = default;
};

struct Inline {
    std::string text;
    std::vector<Span> spans;
    std::vector<Link> links;
};

enum class Align : std::uint8_t { Left, Center, Right };

struct Block;

struct Heading {
    size_t inline_index { 0 };
    std::uint8_t level { 1 };
};
struct Paragraph {
    size_t inline_index { 0 };
};
struct Code {
    size_t inline_index { 0 };
};
struct Quote {
    std::vector<Block> blocks;
};
struct Item {
    std::vector<Block> blocks;
    std::optional<bool> checked; // present for a task item
};
struct List {
    std::optional<std::uint64_t> start; // present for an ordered list
    std::vector<Item> items;
};
struct Table {
    std::vector<Align> alignments;
    std::vector<size_t> header;
    std::vector<std::vector<size_t>> rows;
};
struct Image {
    std::string url;
    size_t alt { 0 };
};
struct Rule { };

struct Block {
    std::variant<Heading, Paragraph, Code, Quote, List, Table, Image, Rule> value;
};

struct Document {
    std::vector<Block> blocks;
    std::vector<Inline> inlines;
};

// The state of one parse.
struct Builder {
    struct Container {
        enum class Kind : std::uint8_t { Root, Quote, List, Item };
        Kind kind { Kind::Root };
        std::vector<Block> blocks;
        std::optional<std::uint64_t> start;
        std::vector<Item> items;
        std::optional<bool> checked;
    };
    struct PendingImage {
        std::string url;
        size_t start { 0 };
        size_t end { 0 };
    };
    struct OpenTable {
        std::vector<Align> alignments;
        std::vector<size_t> header;
        std::vector<std::vector<size_t>> rows;
        std::vector<size_t> row;
    };

    Document document;
    std::vector<Container> stack;
    std::optional<Inline> current;
    std::vector<PendingImage> pending_images;
    std::vector<std::pair<std::string, size_t>> open_links;
    std::optional<std::pair<std::string, size_t>> open_image;
    std::optional<std::string> open_code;
    std::optional<OpenTable> table;
    std::optional<std::uint8_t> heading;
    // Quotes, lists and items opened past MAX_NESTING: not kept as containers,
    // so their blocks land in the deepest one kept.
    std::size_t flattened { 0 };
    std::uint8_t strong { 0 };
    std::uint8_t emphasis { 0 };
    std::uint8_t strikethrough { 0 };
};

// How many quotes, lists and items a document keeps inside each other; deeper
// ones render flat, their text kept, so no file nests the preview without bound.
inline constexpr std::size_t MAX_NESTING = 32;

// The builder's four steps.
void push_text(Builder& builder, std::string_view text, Style style);
void flush_paragraph(Builder& builder);
std::vector<Block>& current_blocks(Builder& builder);
void close_container(Builder& builder);

// Never fails; safe on any thread.
Document parse_markdown_blocks(std::string_view text);

// Where a link or image target points.
struct Url {
    std::string target;
};
struct LocalPath {
    std::filesystem::path path;
};
using LinkKind = std::variant<Url, LocalPath>;
LinkKind link_kind(std::filesystem::path const& base, std::string_view target);

// A styled byte range of a text (ranges in order, not overlapping).
struct StyledRun {
    size_t start { 0 };
    size_t end { 0 };
    gui::TextStyleRefinement style;
};
// The runs with the selected range laid over them in the selection colour.
std::vector<StyledRun> styled_runs(size_t text_len, std::vector<StyledRun> runs, std::optional<std::pair<size_t, size_t>> selected);
// The look of a token class.
gui::TextStyleRefinement class_style(syntax::TokenClass token_class);

// Rendering: block `index` as a row of the preview's list, `right_inset` clear on its
// right; every inline becomes a selectable text numbered by its inline index.
gui::AnyElement render_preview_row(Document const& document, size_t index, std::shared_ptr<selection::SelectionState> const& selection,
    std::filesystem::path const& base, gui::App& app, float right_inset);

}
