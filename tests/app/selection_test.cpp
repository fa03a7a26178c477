/*
 * Checks text selection across rows, from pointer position to highlighted runs. hit_test turns a
 * point into a row and byte, on_press, on_drag and on_release move the anchor and head held in
 * SelectionState, and selected_range cuts that pair down to the bytes of a single row. styled_runs
 * then lays such a range over the syntax styles. The pointer tests work on a registry of three
 * hand-made rows with fixed character widths, so each x coordinate can be computed from a byte
 * offset.
 */
#include <gtest/gtest.h>

#include "app/files/markdown.h"
#include "app/kit/selection.h"
#include "app/kit/theme.h"
#include "gui/test_app.h"

namespace {

using selection::Position;

// A single run covers the whole text, so its length must equal the byte count of the text passed
// to layout_line.
std::vector<gui::TextRun> runs_of(size_t len)
{
    gui::TextRun run;
    run.len = len;
    return { run };
}

// A registered row laid out in the fixed test metrics (10 px per byte at size 16 ⇒ 9.6 px).
std::shared_ptr<selection::LaidOutText> row_text(std::string text, float top)
{
    static gui::FixedTextSystem ts;
    auto laid = std::make_shared<selection::LaidOutText>();
    laid->text = text;
    auto layout = ts.layout_line(text, 16, runs_of(text.size()));
    laid->bounds = { { 100, top }, { layout->width, 20 } };
    laid->line_height = 20;
    laid->lines.push_back({ layout, 0, 0, text.size(), 0, 0 });
    return laid;
}

// Three rows of 20 px stacked from y 0 to 60, with the middle one empty. Their numbers start at 4,
// so a test that confused a row's number with its index in the registry would fail.
struct Rows {
    selection::SelectionState state;
    Rows()
    {
        state.registry->rows.emplace_back(4, row_text("x = foo_bar2(y)", 0));
        state.registry->rows.emplace_back(5, row_text("", 20));
        state.registry->rows.emplace_back(6, row_text("日本語 text", 40));
    }
};

TEST(Selection, HitTestTakesNearestRowAndClamps)
{
    Rows r;
    auto const& reg = *r.state.registry;
    EXPECT_EQ(selection::hit_test(reg, { 100, 5 }), (Position { 4, 0 }));
    // Byte 4 starts at 100 + 38.4 px; the extra pixel puts the point just inside that character.
    EXPECT_EQ(selection::hit_test(reg, { 100 + 9.6f * 4 + 1, 5 }), (Position { 4, 4 }));
    // Above every row: byte 0 of the first; below: the end of the last; far right: the row's end.
    EXPECT_EQ(selection::hit_test(reg, { 500, -30 }), (Position { 4, 0 }));
    EXPECT_EQ(selection::hit_test(reg, { 0, 400 }), (Position { 6, std::string("日本語 text").size() }));
    EXPECT_EQ(selection::hit_test(reg, { 5000, 10 }), (Position { 4, 15 }));
    // With no rows registered there is no nearest one, so the result is empty.
    EXPECT_FALSE(selection::hit_test(selection::Registry {}, { 0, 0 }));
}

TEST(Selection, WordRanges)
{
    struct Case {
        std::string text;
        size_t byte;
        std::pair<size_t, size_t> range;
    };
    std::vector<Case> cases {
        { "x = foo_bar2(y)", 5, { 4, 12 } },
        { "x = foo_bar2(y)", 12, { 12, 13 } },
        { "x = foo_bar", 99, { 4, 11 } },
        { "", 0, { 0, 0 } },
        { "日本語 text", 4, { 0, 9 } },
        { "a  b", 1, { 1, 2 } },
    };
    // Byte 12 is the bracket just after the word, and it is taken alone. Byte 99 lies past the end
    // and falls back to the last word. Byte 4 is in the middle of 本 (bytes 3 to 5), yet the range
    // covers whole characters. Of two spaces just one is taken.
    for (auto const& c : cases)
        EXPECT_EQ(selection::word_range(c.text, c.byte), c.range) << c.text << " @" << c.byte;
}

TEST(Selection, PressClicksAndShiftExtend)
{
    Rows r;
    auto& s = r.state;
    float y = 5;
    // Gives an x one pixel inside the character at a byte, away from the boundary between two;
    // byte 6 gives 158.6.
    auto x_of = [](size_t byte) { return 100 + 9.6f * static_cast<float>(byte) + 1; };
    // The third argument is the click count: two selects the word under the pointer, here bytes 4
    // to 12, and three the whole row.
    ASSERT_TRUE(selection::on_press(s, { x_of(6), y }, 2, false));
    EXPECT_EQ(s.anchor, (Position { 4, 4 }));
    EXPECT_EQ(s.head, (Position { 4, 12 }));
    selection::on_release(s);
    ASSERT_TRUE(selection::on_press(s, { x_of(3), y }, 3, false));
    EXPECT_EQ(s.anchor, (Position { 4, 0 }));
    EXPECT_EQ(s.head, (Position { 4, 15 }));
    selection::on_release(s);
    // A click, then a shift-click on a later row extends from the click.
    selection::on_press(s, { x_of(2), y }, 1, false);
    selection::on_release(s);
    selection::on_press(s, { x_of(0), 45 }, 1, true);
    EXPECT_EQ(s.anchor, (Position { 4, 2 }));
    EXPECT_EQ(s.head, (Position { 6, 0 }));
    // Double click on an empty row selects nothing.
    selection::on_release(s);
    selection::on_press(s, { 100, 25 }, 2, false);
    EXPECT_TRUE(s.empty());
}

TEST(Selection, ReleaseGivesClickOnlyWithoutSelection)
{
    Rows r;
    auto& s = r.state;
    // x 120 is 20 px into the row, which is inside byte 2 at 9.6 px a byte. Nothing is dragged, so
    // the release reports a click at that place.
    selection::on_press(s, { 120, 5 }, 1, false);
    auto click = selection::on_release(s);
    ASSERT_TRUE(click.click);
    EXPECT_EQ(click.click->row, 4u);
    // A drag up past the first row selects to its byte 0 and is no click.
    selection::on_press(s, { 160, 45 }, 1, false);
    EXPECT_TRUE(selection::on_drag(s, { 160, -50 }));
    EXPECT_EQ(s.head, (Position { 4, 0 }));
    EXPECT_FALSE(selection::on_release(s).click);
    // The release before this one has already ended the drag, so a second release finds none.
    EXPECT_FALSE(selection::on_release(s).was_dragging);
}

TEST(Selection, RangePerRowEitherOrder)
{
    selection::SelectionState s;
    // The anchor lies below the head, as after a drag upwards. The first selected row runs from
    // byte 3 to its end, row 3 is taken whole, and row 4 stops at byte 1.
    s.anchor = { 4, 1 };
    s.head = { 2, 3 };
    struct Case {
        size_t row, len;
        std::optional<std::pair<size_t, size_t>> range;
    };
    std::vector<Case> cases {
        { 1, 10, std::nullopt },
        { 2, 10, std::pair<size_t, size_t> { 3, 10 } },
        { 2, 2, std::nullopt }, // the start lies past a short row
        { 3, 7, std::pair<size_t, size_t> { 0, 7 } },
        { 4, 10, std::pair<size_t, size_t> { 0, 1 } },
        { 5, 10, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(selection::selected_range(s, c.row, c.len), c.range) << c.row;
    // Swapping the ends turns it into a downward selection, which must give the same range.
    std::swap(s.anchor, s.head);
    EXPECT_EQ(selection::selected_range(s, 2, 10), (std::pair<size_t, size_t> { 3, 10 }));
}

TEST(StyledRuns, SelectionLaidOverRuns)
{
    // The theme is fixed before the expected colour is taken, so that colour and the runs are made
    // under the same theme.
    theme::theme_is_dark = 1;
    auto sel = theme::pair(0x45310b, 0xffe8c2);
    auto plain = markdown::styled_runs(8, {}, std::pair<size_t, size_t> { 2, 5 });
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].end, 2u);
    EXPECT_FALSE(plain[0].style.background);
    EXPECT_EQ(plain[1].style.background, sel);
    EXPECT_EQ(plain[2].start, 5u);
    EXPECT_EQ(plain[2].end, 8u);

    auto comment = markdown::class_style(syntax::TokenClass::Comment);
    // The comment style covers bytes 0 to 6 and the selection 4 to 8, which cuts the text at 4, 6
    // and 8. Bytes 4 to 6 keep the comment's colour and italics and gain the background; 6 to 8
    // have the background alone.
    auto runs = markdown::styled_runs(10, { { 0, 6, comment } }, std::pair<size_t, size_t> { 4, 8 });
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].start, 4u);
    EXPECT_EQ(runs[1].style.color, comment.color);
    EXPECT_EQ(runs[1].style.font_style, gui::FontStyle::Italic);
    EXPECT_EQ(runs[1].style.background, sel);
    EXPECT_EQ(runs[2].start, 6u);
    EXPECT_EQ(runs[2].style.background, sel);
    EXPECT_FALSE(runs[2].style.color);
    // Without a selection the runs stay as they are.
    EXPECT_EQ(markdown::styled_runs(10, { { 0, 6, comment } }, std::nullopt).size(), 1u);
}

TEST(StyledRuns, ClassLooks)
{
    using T = syntax::TokenClass;
    EXPECT_EQ(markdown::class_style(T::Heading).font_weight, 700);
    EXPECT_TRUE(markdown::class_style(T::Link).underline);
    EXPECT_EQ(markdown::class_style(T::VariableBuiltin).font_style, gui::FontStyle::Italic);
    // The two classes share a colour, so the italics are what tells them apart; a keyword leaves
    // its font style unset.
    EXPECT_EQ(markdown::class_style(T::VariableBuiltin).color, markdown::class_style(T::Keyword).color);
    EXPECT_FALSE(markdown::class_style(T::Keyword).font_style);
    EXPECT_FALSE(markdown::class_style(T::String).font_weight);
}

}
