// Layout tables: small style trees and the boxes they must produce.

#include <deque>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "gui/layout.h"

using namespace gui;

namespace {

struct N {
    std::function<void(Style&)> style {};
    std::vector<N> children {};
    std::optional<Size> leaf {}; // a measured leaf of this max-content size
    std::optional<float> leaf_word {}; // min-content width of the leaf (wraps to fit)
};

struct Built {
    LayoutEngine engine;
    std::deque<Style> styles;
    std::vector<LayoutId> ids; // in pre-order
    std::shared_ptr<size_t> measures { std::make_shared<size_t>(0) }; // leaf measure calls
};

LayoutId build(Built& b, N const& n)
{
    b.styles.emplace_back();
    Style& s = b.styles.back();
    if (n.style)
        n.style(s);
    size_t slot = b.ids.size();
    b.ids.push_back(0);
    LayoutId id;
    if (n.leaf) {
        Size full = *n.leaf;
        float word = n.leaf_word.value_or(full.width);
        id = b.engine.request_measured_layout(s, [full, word, measures = b.measures](KnownSize known, AvailableSpace w, AvailableSpace) {
            ++*measures;
            // A paragraph: wraps into lines of `full.height` each.
            float width = full.width;
            if (known.width)
                width = *known.width;
            else if (w.kind == AvailableSpace::Kind::MinContent)
                width = word;
            else if (w.is_definite())
                width = std::min(full.width, std::max(word, w.value));
            float lines = std::ceil(full.width / std::max(width, 1.f));
            return Size { known.width ? *known.width : width, full.height * std::max(lines, 1.f) };
        });
    } else {
        std::vector<LayoutId> kids;
        for (auto const& c : n.children)
            kids.push_back(build(b, c));
        id = b.engine.request_layout(s, kids);
    }
    b.ids[slot] = id;
    return id;
}

std::vector<Bounds> run(N const& root, Size window)
{
    // Under a plain block root, so the tree's own root sizes to its content.
    Built b;
    N outer { {}, { root } };
    LayoutId r = build(b, outer);
    b.engine.compute_layout(r, window);
    std::vector<Bounds> out;
    for (size_t i = 1; i < b.ids.size(); ++i)
        out.push_back(b.engine.layout_bounds(b.ids[i]));
    return out;
}

Bounds B(float x, float y, float w, float h) { return { { x, y }, { w, h } }; }

auto flex = [](Style& s) { s.display = Display::Flex; };
auto fixed = [](float w, float h) {
    return [w, h](Style& s) {
        s.size = { px(w), px(h) };
    };
};

struct Case {
    char const* name;
    N tree;
    std::vector<Bounds> expected; // pre-order, root first
};

}

namespace gui {
void PrintTo(Bounds const& b, std::ostream* os) { *os << "(" << b.origin.x << "," << b.origin.y << " " << b.size.width << "x" << b.size.height << ")"; }
}

TEST(Layout, Table)
{
    std::vector<Case> cases = {
        { "row of fixed boxes with gap and padding",
            { [](Style& s) { s.display = Display::Flex; s.gap = { px(10), px(0) }; s.padding = Edges<Length>::all(px(5)); },
                { { fixed(50, 20) }, { fixed(30, 40) } } },
            { B(0, 0, 400, 50), B(5, 5, 50, 20), B(65, 5, 30, 40) } },
        { "stretch fills the cross axis when height is auto",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(200), px(100) }; },
                { { [](Style& s) { s.size.width = px(40); } } } },
            { B(0, 0, 200, 100), B(0, 0, 40, 100) } },
        { "grow shares free space by factor",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(300), px(50) }; },
                { { [](Style& s) { s.flex_grow = 1; } }, { [](Style& s) { s.flex_grow = 2; } } } },
            { B(0, 0, 300, 50), B(0, 0, 100, 50), B(100, 0, 200, 50) } },
        { "shrink by basis, min width holds",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(100), px(10) }; },
                { { [](Style& s) { s.size.width = px(100); } }, { [](Style& s) { s.size.width = px(100); s.min_size.width = px(80); } } } },
            { B(0, 0, 100, 10), B(0, 0, 20, 10), B(20, 0, 80, 10) } },
        { "column, centred both ways",
            { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.align_items = AlignItems::Center; s.justify_content = JustifyContent::Center; s.size = { px(100), px(100) }; },
                { { fixed(20, 10) }, { fixed(40, 10) } } },
            { B(0, 0, 100, 100), B(40, 40, 20, 10), B(30, 50, 40, 10) } },
        { "space-between and end",
            { [](Style& s) { s.display = Display::Flex; s.justify_content = JustifyContent::SpaceBetween; s.align_items = AlignItems::End; s.size = { px(100), px(30) }; },
                { { fixed(10, 10) }, { fixed(10, 20) }, { fixed(10, 10) } } },
            { B(0, 0, 100, 30), B(0, 20, 10, 10), B(45, 10, 10, 20), B(90, 20, 10, 10) } },
        { "negative margin pulls the box",
            { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.size = { px(100), px(100) }; },
                { { [](Style& s) { s.size = { px(50), px(10) }; s.margin.top = px(-4); s.margin.bottom = px(4); } }, { fixed(50, 10) } } },
            { B(0, 0, 100, 100), B(0, -4, 50, 10), B(0, 10, 50, 10) } },
        { "auto left margin pushes to the end",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(100), px(10) }; },
                { { fixed(10, 10) }, { [](Style& s) { s.size = { px(10), px(10) }; s.margin.left = auto_length(); } } } },
            { B(0, 0, 100, 10), B(0, 0, 10, 10), B(90, 0, 10, 10) } },
        { "percent sizes and max",
            { [](Style& s) { s.size = { px(200), px(100) }; },
                { { [](Style& s) { s.size = { relative(0.5f), percent(100) }; s.max_size.height = px(60); } } } },
            { B(0, 0, 200, 100), B(0, 0, 100, 60) } },
        { "absolute child with insets against the padding box",
            { [](Style& s) { s.size = { px(200), px(100) }; s.padding = Edges<Length>::all(px(10)); s.border_widths = Edges<float>::all(2); },
                { { [](Style& s) { s.position = Position::Absolute; s.inset.right = px(16); s.inset.bottom = px(16); s.size = { px(30), px(20) }; } },
                    { [](Style& s) { s.position = Position::Absolute; s.inset = Edges<Length>::all(px(0)); } } } },
            { B(0, 0, 200, 100), B(200 - 2 - 16 - 30, 100 - 2 - 16 - 20, 30, 20), B(2, 2, 196, 96) } },
        { "wrap breaks lines",
            { [](Style& s) { s.display = Display::Flex; s.flex_wrap = FlexWrap::Wrap; s.size.width = px(100); s.gap = { px(10), px(5) }; },
                { { fixed(40, 10) }, { fixed(40, 20) }, { fixed(40, 10) } } },
            { B(0, 0, 100, 35), B(0, 0, 40, 10), B(50, 0, 40, 20), B(0, 25, 40, 10) } },
        { "wrapped lines share free cross space by align-content",
            { [](Style& s) { s.display = Display::Flex; s.flex_wrap = FlexWrap::Wrap; s.align_content = AlignContent::SpaceBetween; s.size = { px(50), px(100) }; },
                { { fixed(40, 10) }, { fixed(40, 20) } } },
            { B(0, 0, 50, 100), B(0, 0, 40, 10), B(0, 80, 40, 20) } },
        { "block stacks children at full width",
            { [](Style& s) { s.size.width = px(120); s.padding.left = px(10); },
                { { [](Style& s) { s.size.height = px(10); } }, { [](Style& s) { s.size.height = px(20); s.margin.top = px(5); } } } },
            { B(0, 0, 120, 35), B(10, 0, 110, 10), B(10, 15, 110, 20) } },
        { "aspect ratio derives the height",
            { [](Style& s) { s.display = Display::Flex; s.align_items = AlignItems::Start; s.size = { px(200), px(200) }; },
                { { [](Style& s) { s.size.width = px(80); s.aspect_ratio = 2.f; } } } },
            { B(0, 0, 200, 200), B(0, 0, 80, 40) } },
        { "text shrinks to its longest word and wraps",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(100), px(200) }; s.align_items = AlignItems::Start; },
                { { {}, {}, Size { 300, 10 }, 60.f }, { [](Style& s) { s.size.width = px(60); s.flex_shrink = 0; } } } },
            { B(0, 0, 100, 200), B(0, 0, 60, 50), B(60, 0, 60, 0) } },
        { "grow with basis 0 and min width 0 splits evenly whatever the content",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(100), px(10) }; },
                { { [](Style& s) { s.flex_grow = 1; s.flex_basis = px(0); s.min_size.width = px(0); }, { { {}, {}, Size { 500, 10 } } } },
                    { [](Style& s) { s.flex_grow = 1; s.flex_basis = px(0); } } } },
            { B(0, 0, 100, 10), B(0, 0, 50, 10), B(0, 0, 50, 100), B(50, 0, 50, 10) } },
        { "relative offset moves only the box",
            { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.size = { px(50), px(50) }; },
                { { [](Style& s) { s.size.height = px(10); s.inset.top = px(7); } }, { [](Style& s) { s.size.height = px(10); } } } },
            { B(0, 0, 50, 50), B(0, 7, 50, 10), B(0, 10, 50, 10) } },
        { "header, a growing scroll body and a footer share a column",
            { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.size = { px(100), px(200) }; },
                { { fixed(100, 30) },
                    { [](Style& s) { s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = relative(0); s.overflow_y = Overflow::Scroll; }, { { fixed(100, 500) } } },
                    { fixed(100, 20) } } },
            { B(0, 0, 100, 200), B(0, 0, 100, 30), B(0, 30, 100, 150), B(0, 30, 100, 500), B(0, 180, 100, 20) } },
        { "align-self overrides the container's alignment",
            { [](Style& s) { s.display = Display::Flex; s.align_items = AlignItems::Start; s.size = { px(100), px(50) }; },
                { { fixed(10, 10) }, { [](Style& s) { s.size.width = px(10); s.align_self = AlignItems::Stretch; } }, { [](Style& s) { s.size = { px(10), px(10) }; s.align_self = AlignItems::End; } } } },
            { B(0, 0, 100, 50), B(0, 0, 10, 10), B(10, 0, 10, 50), B(20, 40, 10, 10) } },
        { "an item that yields leaves a row too short for every item's content",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(100), px(10) }; },
                { { [](Style& s) { s.flex_grow = 1; s.flex_basis = px(0); s.min_size.width = px(0); }, {}, Size { 72, 10 } },
                    { [](Style& s) { s.yields = true; s.flex_shrink = 0; }, {}, Size { 36, 10 } } } },
            { B(0, 0, 100, 10), B(0, 0, 100, 10), B(0, 0, 0, 0) } },
        { "an item that yields stays in a row with room for it",
            { [](Style& s) { s.display = Display::Flex; s.size = { px(120), px(10) }; },
                { { [](Style& s) { s.flex_grow = 1; s.flex_basis = px(0); s.min_size.width = px(0); }, {}, Size { 72, 10 } },
                    { [](Style& s) { s.yields = true; s.flex_shrink = 0; }, {}, Size { 36, 10 } } } },
            { B(0, 0, 120, 10), B(0, 0, 84, 10), B(84, 0, 36, 10) } },
        { "an overlay sized by the window is as wide as its content in a narrow parent",
            { [](Style& s) { s.size = { px(50), px(50) }; },
                { { [](Style& s) { s.position = Position::Absolute; s.sized_by_window = true; s.display = Display::Flex; }, { { {}, {}, Size { 300, 10 }, 60.f } } } } },
            { B(0, 0, 50, 50), B(0, 0, 300, 10), B(0, 0, 300, 10) } },
        { "row-reverse places from the end",
            { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::RowReverse; s.size = { px(100), px(10) }; },
                { { fixed(10, 10) }, { fixed(20, 10) } } },
            { B(0, 0, 100, 10), B(90, 0, 10, 10), B(70, 0, 20, 10) } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = run(c.tree, { 400, 300 });
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i]) << "node " << i;
    }
    (void)flex;
}

TEST(Layout, ScrollContentSizeCoversOverflowingChildren)
{
    Built b;
    N tree { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.size = { px(100), px(50) }; s.overflow_y = Overflow::Scroll; s.padding.bottom = px(5); },
        { { [](Style& s) { s.size.height = px(40); s.flex_shrink = 0; } }, { [](Style& s) { s.size.height = px(40); s.flex_shrink = 0; } } } };
    LayoutId r = build(b, tree);
    b.engine.compute_layout(r, { 400, 300 });
    EXPECT_EQ(b.engine.layout_bounds(r).size, (Size { 100, 50 }));
    EXPECT_EQ(b.engine.content_size(r), (Size { 100, 85 }));
}

namespace {

// The markdown preview's shapes: a list item is a row of a fixed marker and a
// growing column holding a paragraph and the next list; a quote is a padded
// column with its bar placed absolutely.
N nested_list(int levels)
{
    N tree { [](Style& s) { s.size.width = relative(1); }, { { {}, {}, Size { 120, 20 }, 40.f } } };
    for (int i = 0; i < levels; ++i) {
        N content { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = relative(0); s.min_size.width = px(0); s.gap = { px(6), px(6) }; },
            { { [](Style& s) { s.size.width = relative(1); }, { { {}, {}, Size { 90, 20 }, 30.f } } }, std::move(tree) } };
        N row { [](Style& s) { s.display = Display::Flex; s.align_items = AlignItems::Start; s.gap = { px(6), px(6) }; },
            { { [](Style& s) { s.display = Display::Flex; s.flex_grow = 0; s.flex_shrink = 0; s.size.width = px(20); s.justify_content = JustifyContent::End; }, { { {}, {}, Size { 8, 20 } } } }, std::move(content) } };
        tree = N { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.gap = { px(4), px(4) }; }, { std::move(row) } };
    }
    return tree;
}

N nested_quote(int levels)
{
    N tree { {}, {}, Size { 200, 20 }, 50.f };
    for (int i = 0; i < levels; ++i) {
        tree = N { [](Style& s) { s.display = Display::Flex; s.flex_direction = FlexDirection::Column; s.gap = { px(12), px(12) }; s.padding.left = px(18); },
            { { [](Style& s) { s.position = Position::Absolute; s.inset.left = px(0); s.inset.top = px(0); s.inset.bottom = px(0); s.size.width = px(2); } }, std::move(tree) } };
    }
    return tree;
}

}

// Deep nesting must not multiply the work: every leaf is measured a few times
// a pass, however many containers it sits in.
TEST(Layout, NestingMeasuresEachLeafABoundedNumberOfTimes)
{
    struct Nesting {
        char const* name;
        N tree;
        size_t leaves;
    };
    Nesting cases[] = {
        { "12 levels of lists", nested_list(12), 1 + 2 * 12 },
        { "25 levels of lists", nested_list(25), 1 + 2 * 25 },
        { "600 levels of quotes", nested_quote(600), 1 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool for_width : { false, true }) {
            Built b;
            // The preview's row: a centred flex row holding a full-width column capped at 720.
            N column { [](Style& s) { s.size.width = relative(1); s.max_size.width = px(720); }, { c.tree } };
            N outer { [](Style& s) { s.display = Display::Flex; s.justify_content = JustifyContent::Center; s.size.width = relative(1); s.padding.left = px(32); s.padding.right = px(32); },
                { std::move(column) } };
            LayoutId r = build(b, outer);
            if (for_width)
                b.engine.compute_layout_for_width(r, 700);
            else
                b.engine.compute_layout(r, { 700, 500 });
            EXPECT_LE(*b.measures, 8 * c.leaves) << (for_width ? "for width" : "in a window");
            EXPECT_GT(b.engine.layout_bounds(b.ids.back()).size.height, 0);
        }
    }
}
