/*
 * Feeds short Markdown sources to the parser and checks the document it builds, from headings and
 * lists down to single style spans. Blocks form a tree, but their text lives apart from it in the
 * document's flat list of inlines, so a check goes from a block to its inline index and from there
 * to the text. Spans and links are offsets into that text, with the markup already taken out. Two
 * tests drive the builder without the parser, one sorts link targets, and the last bounds how deep
 * the tree may grow.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/files/markdown.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace markdown_test {

namespace {

using namespace markdown;

// Records a failure when the block holds another kind, then std::get throws and ends the test, so
// no check runs on a wrong block. The reference points into the document, which must outlive it.
template<typename T>
T const& as(Block const& b)
{
    EXPECT_TRUE(std::holds_alternative<T>(b.value));
    return std::get<T>(b.value);
}

// Uses at(), so an index outside the inlines throws instead of reading past the end.
std::string text_of(Document const& d, size_t index) { return d.inlines.at(index).text; }

TEST(MarkdownModel, HeadingsAndStyledParagraph)
{
    auto d = parse_markdown_blocks("# Title\n\nSome **bold** and *it*\n\n### Small\n\n#\n");
    ASSERT_EQ(d.blocks.size(), 4u);
    auto const& h = as<Heading>(d.blocks[0]);
    EXPECT_EQ(h.level, 1);
    EXPECT_EQ(text_of(d, h.inline_index), "Title");
    ASSERT_EQ(d.inlines[h.inline_index].spans.size(), 1u);
    EXPECT_EQ(d.inlines[h.inline_index].spans[0].style, Style {});

    auto const& p = as<Paragraph>(d.blocks[1]);
    auto const& in = d.inlines[p.inline_index];
    EXPECT_EQ(in.text, "Some bold and it");
    // Plain runs get spans too: "Some ", "bold", " and " and "it". Offsets count in the text
    // without its asterisks, so "bold" runs from 5 up to but not including 9.
    ASSERT_EQ(in.spans.size(), 4u);
    EXPECT_EQ(in.spans[1].start, 5u);
    EXPECT_EQ(in.spans[1].end, 9u);
    EXPECT_TRUE(in.spans[1].style.strong);
    EXPECT_EQ(in.spans[2].style, Style {});
    EXPECT_TRUE(in.spans[3].style.emphasis);

    EXPECT_EQ(as<Heading>(d.blocks[2]).level, 3);
    // A heading without text still gives a block with an empty inline.
    EXPECT_EQ(text_of(d, as<Heading>(d.blocks[3]).inline_index), "");
}

TEST(MarkdownModel, ListsWithTasksAndNesting)
{
    auto d = parse_markdown_blocks("- [x] done\n- [ ] open\n\n3. three\n4. four\n\n- outer\n  - inner\n");
    ASSERT_EQ(d.blocks.size(), 3u);
    auto const& tasks = as<List>(d.blocks[0]);
    // Only a numbered list has a start; a bullet list leaves it unset. The numbered list below
    // keeps its first number, 3, rather than counting from 1.
    EXPECT_FALSE(tasks.start);
    ASSERT_EQ(tasks.items.size(), 2u);
    EXPECT_EQ(tasks.items[0].checked, std::optional<bool>(true));
    EXPECT_EQ(tasks.items[1].checked, std::optional<bool>(false));
    // The box is taken out of the text and kept as the item's flag. Even a one-line item wraps its
    // text in a paragraph block.
    EXPECT_EQ(text_of(d, as<Paragraph>(tasks.items[0].blocks.at(0)).inline_index), "done");

    auto const& ordered = as<List>(d.blocks[1]);
    EXPECT_EQ(ordered.start, std::optional<std::uint64_t>(3));
    EXPECT_EQ(ordered.items.size(), 2u);
    // Three states: true, false, and unset for an item that has no box at all.
    EXPECT_FALSE(ordered.items[0].checked);

    auto const& outer = as<List>(d.blocks[2]);
    ASSERT_EQ(outer.items.size(), 1u);
    // The nested list is a block of the outer item, after that item's own paragraph, and not a
    // second item.
    ASSERT_EQ(outer.items[0].blocks.size(), 2u);
    // Called only for its check that the first block is a paragraph.
    as<Paragraph>(outer.items[0].blocks[0]);
    EXPECT_EQ(as<List>(outer.items[0].blocks[1]).items.size(), 1u);
}

TEST(MarkdownModel, CodeFences)
{
    auto d = parse_markdown_blocks("```rust ignore\nfn main() {}\nlet x = 1;\n```\n\n```nolang\nplain\n```\n\n    indented\n");
    ASSERT_EQ(d.blocks.size(), 3u);
    auto const& rust = d.inlines[as<Code>(d.blocks[0]).inline_index];
    // The line feed before the closing fence is not part of the code.
    EXPECT_EQ(rust.text, "fn main() {}\nlet x = 1;");
    // Passes with no spans as well: highlighting is optional here, but any span given must carry a
    // token class, no text style, and end within the code.
    for (auto const& span : rust.spans) {
        EXPECT_TRUE(span.token_class);
        EXPECT_EQ(span.style, Style {});
        EXPECT_LE(span.end, rust.text.size());
    }
    // Spans of the second line count from the start of the code text.
    if (!rust.spans.empty()) {
        // "fn main() {}" takes 12 characters and its line feed one more, so the second line starts
        // at 13.
        EXPECT_TRUE(std::any_of(rust.spans.begin(), rust.spans.end(), [](Span const& s) { return s.start >= 13; }));
    }
    auto const& plain = d.inlines[as<Code>(d.blocks[1]).inline_index];
    EXPECT_EQ(plain.text, "plain");
    EXPECT_TRUE(plain.spans.empty());
    auto const& indented = d.inlines[as<Code>(d.blocks[2]).inline_index];
    EXPECT_EQ(indented.text, "indented");
    EXPECT_TRUE(indented.spans.empty());
}

TEST(MarkdownModel, TablesKeepAlignmentsAndEmptyCells)
{
    auto d = parse_markdown_blocks("| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 |   | 3 | 4 |\n| 5 | 6 | 7 | 8 |\n");
    ASSERT_EQ(d.blocks.size(), 1u);
    auto const& t = as<Table>(d.blocks[0]);
    // A column whose rule has no colon, such as the last one, counts as left aligned.
    EXPECT_EQ(t.alignments, (std::vector<Align> { Align::Left, Align::Center, Align::Right, Align::Left }));
    ASSERT_EQ(t.header.size(), 4u);
    EXPECT_EQ(text_of(d, t.header[3]), "d");
    ASSERT_EQ(t.rows.size(), 2u);
    // The blank cell stays as an empty inline, so the cells after it keep their columns.
    EXPECT_EQ(text_of(d, t.rows[0][1]), "");
    EXPECT_EQ(text_of(d, t.rows[1][2]), "7");
}

TEST(MarkdownModel, LinksImagesQuotesAndBreaks)
{
    auto d = parse_markdown_blocks("[docs](./guide.md) and [](empty)\n\n![logo](img/logo.png)  \n\nSee ![logo](a.png) here\n\n> quoted\n> more\n\n"
                                   "one\ntwo  \nthree<br/>four <BR>five <br /> <span>six</span>\n\n---\n\n   \n\nText[^1]\n\n[^1]: note\n");
    auto const& p = d.inlines[as<Paragraph>(d.blocks[0]).inline_index];
    // The link without text leaves no entry, so only "docs" is listed, covering 0 to 4.
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0], (Link { 0, 4, "./guide.md" }));
    EXPECT_TRUE(p.spans[0].style.link);

    // An image alone in its paragraph becomes a block of its own; one amid text, as in the next
    // check, leaves its alt text there in emphasis.
    auto const& img = as<Image>(d.blocks[1]);
    EXPECT_EQ(img.url, "img/logo.png");
    EXPECT_EQ(text_of(d, img.alt), "logo");

    auto const& inline_image = d.inlines[as<Paragraph>(d.blocks[2]).inline_index];
    EXPECT_EQ(inline_image.text, "See logo here");
    EXPECT_TRUE(std::any_of(inline_image.spans.begin(), inline_image.spans.end(), [](Span const& s) { return s.start == 4 && s.end == 8 && s.style.emphasis; }));

    auto const& quote = as<Quote>(d.blocks[3]);
    ASSERT_EQ(quote.blocks.size(), 1u);
    EXPECT_EQ(text_of(d, as<Paragraph>(quote.blocks[0]).inline_index), "quoted more");

    // A plain line break turns into a space, while two trailing spaces or a br tag in any of the
    // three spellings give a line feed. Spaces around the tags stay, and the span tags vanish but
    // leave "six".
    EXPECT_EQ(text_of(d, as<Paragraph>(d.blocks[4]).inline_index), "one two\nthree\nfour \nfive \n six");
    as<Rule>(d.blocks[5]);
    // The blank paragraph adds nothing; the footnote reference shows its label.
    EXPECT_EQ(text_of(d, as<Paragraph>(d.blocks[6]).inline_index), "Text[1]");
}

TEST(MarkdownModel, FrontMatterAndHtmlBlocksShowNothing)
{
    // The blank line after the closing div ends the HTML block, which is what lets "Body" be read
    // as a paragraph.
    auto d = parse_markdown_blocks("---\ntitle: x\n---\n<div>\nraw\n</div>\n\nBody\n");
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(text_of(d, as<Paragraph>(d.blocks[0]).inline_index), "Body");
}

TEST(MarkdownBuilder, RunsMergeOnlyWithSameFlags)
{
    Builder b;
    push_text(b, "ab", {});
    push_text(b, "cd", {});
    // An empty run must not leave a span, or there would be three. "ab" and "cd" merge into 0 to
    // 4, and "ef" starts at 4.
    push_text(b, "", Style { .strong = true });
    push_text(b, "ef", Style { .strong = true });
    ASSERT_TRUE(b.current);
    ASSERT_EQ(b.current->spans.size(), 2u);
    EXPECT_EQ(b.current->spans[0].end, 4u);
    EXPECT_EQ(b.current->spans[1].start, 4u);
}

TEST(MarkdownBuilder, LoneItemBecomesListOfOne)
{
    Builder b;
    // The bottom container receives the finished list and must still be on the stack after the
    // item is closed.
    b.stack.push_back({});
    Builder::Container item;
    item.kind = Builder::Container::Kind::Item;
    b.stack.push_back(std::move(item));
    push_text(b, "x", {});
    // The pending text is flushed while the item is still on top of the stack, before closing
    // takes the item off.
    flush_paragraph(b);
    close_container(b);
    ASSERT_EQ(b.stack.size(), 1u);
    ASSERT_EQ(b.stack[0].blocks.size(), 1u);
    EXPECT_EQ(as<List>(b.stack[0].blocks[0]).items.size(), 1u);
}

TEST(MarkdownLinks, KindOfTarget)
{
    std::filesystem::path base = "/p/docs";
    EXPECT_EQ(std::get<Url>(link_kind(base, "https://x.org/a#b")).target, "https://x.org/a#b");
    EXPECT_EQ(std::get<Url>(link_kind(base, "mailto:a@b")).target, "mailto:a@b");
    // Leading "./" parts and the query are dropped before the target is joined to the base folder.
    EXPECT_EQ(std::get<LocalPath>(link_kind(base, "././img/a.png?x=1")).path, "/p/docs/img/a.png");
    EXPECT_EQ(std::get<LocalPath>(link_kind(base, "other.md#part")).path, "/p/docs/other.md");
    EXPECT_EQ(std::get<LocalPath>(link_kind(base, "/abs/file")).path, "/abs/file");
    // A bare fragment has no path left, so the result is the base itself.
    EXPECT_EQ(std::get<LocalPath>(link_kind(base, "#top")).path, base);
}

}

// However deep a file nests quotes and lists, the document keeps MAX_NESTING of
// them; what is deeper stays as flat blocks of the deepest one kept, text and all.
TEST(Markdown, NestingDeeperThanTheBoundIsFlattenedWithItsText)
{
    // Takes itself as a parameter because a lambda has no name to recurse by.
    auto depth_of = [](auto& self, std::vector<Block> const& blocks) -> size_t {
        size_t deepest = 0;
        for (auto const& b : blocks) {
            // A quote adds one level. A list adds two, for itself and its item, so a quote around
            // a one-level list measures 3.
            if (auto const* q = std::get_if<Quote>(&b.value))
                deepest = std::max(deepest, 1 + self(self, q->blocks));
            else if (auto const* l = std::get_if<List>(&b.value))
                for (auto const& item : l->items)
                    deepest = std::max(deepest, 2 + self(self, item.blocks));
        }
        return deepest;
    };
    std::string lists;
    // Each level is indented two more spaces, the width of "- ", so it nests in the one before.
    // Unbounded, 25 levels would measure 50.
    for (int i = 0; i < 25; ++i)
        lists += std::string(size_t(i) * 2, ' ') + "- level " + std::to_string(i) + "\n";
    std::string quotes = std::string(600, '>') + " deep\n";
    // Far past any bound: no recursion over the parse may follow it.
    std::string huge = std::string(1 << 20, '>') + " deepest\n";
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    Case cases[] = { { lists, { "level 0", "level 15", "level 24" } }, { quotes, { "deep" } }, { huge, { "deepest" } } };
    for (auto const& c : cases) {
        auto d = parse_markdown_blocks(c.text);
        EXPECT_LE(depth_of(depth_of, d.blocks), MAX_NESTING);
        // The word must be the whole text of some inline, so flattened levels may not run
        // together.
        for (auto const& word : c.words)
            EXPECT_TRUE(std::any_of(d.inlines.begin(), d.inlines.end(), [&](Inline const& in) { return in.text == word; })) << word;
    }
    // Within the bound nothing changes: three levels of lists stay three.
    auto three = parse_markdown_blocks("- a\n  - b\n    - c\n");
    EXPECT_EQ(depth_of(depth_of, three.blocks), 6u);
}

}
