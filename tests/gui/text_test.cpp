// The text system against the fonts installed with the program's packages.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "gui/text_system.h"

using namespace gui;

namespace {

Font sans() { return { "DejaVu Sans", 400, FontStyle::Normal, {}, {} }; }

// The run covers the whole text, and its length counts bytes, not characters. The colour is fixed
// to black, as only the cache test cares about it.
std::vector<TextRun> one_run(std::string_view text, Font font = sans())
{
    TextRun r;
    r.len = text.size();
    r.font = std::move(font);
    r.color = black();
    return { r };
}

// Gives access to what the concrete class adds, such as family names and the shaping counter. The
// cast is unchecked, so the global text system must be a FontTextSystem.
FontTextSystem& texts() { return static_cast<FontTextSystem&>(text_system()); }

// Returns the shared layout as the text system hands it out, so two calls can be compared by
// pointer to see whether the cache was hit.
std::shared_ptr<LineLayout const> line(std::string_view text, float size = 16, Font font = sans())
{
    auto runs = one_run(text, std::move(font));
    return texts().layout_line(text, size, runs);
}

}

TEST(Text, WidthsGrowWithTextAndSize)
{
    float a = line("a")->width, ab = line("ab")->width, abc = line("abc")->width;
    EXPECT_GT(a, 0);
    EXPECT_GT(ab, a);
    EXPECT_GT(abc, ab);
    // Twice the size is about twice the width; the tolerance leaves room for rounding of the
    // advances.
    EXPECT_NEAR(line("abc", 32)->width, 2 * abc, 0.5f);
    EXPECT_EQ(line("")->width, 0);
    EXPECT_GT(line("abc")->ascent, 0);
}

TEST(Text, FamiliesResolveInFallbackOrder)
{
    EXPECT_EQ(texts().family_of(texts().resolve(sans())), "DejaVu Sans");
    // The family and the first fallback do not exist, so the second fallback has to win. "DejaVu
    // Sans" comes after it and must not be reached.
    Font missing { "No Such Family Anywhere", 400, FontStyle::Normal, {}, { "Also Missing", "DejaVu Sans Mono", "DejaVu Sans" } };
    EXPECT_EQ(texts().family_of(texts().resolve(missing)), "DejaVu Sans Mono");
    auto bold = sans();
    bold.weight = 700;
    // The weight is part of what identifies a resolved font, so bold and regular must not share
    // one.
    EXPECT_NE(texts().resolve(bold), texts().resolve(sans()));
}

TEST(Text, CjkCharactersComeFromACjkFontInTheirOwnRun)
{
    auto l = line("ab漢字cd");
    ASSERT_EQ(l->glyphs.size(), 6u);
    EXPECT_EQ(texts().family_of(l->glyphs[0].font), "DejaVu Sans");
    EXPECT_NE(texts().family_of(l->glyphs[2].font).find("CJK"), std::string::npos) << texts().family_of(l->glyphs[2].font);
    // Indices are byte offsets into UTF-8. The two Chinese characters take three bytes each, so
    // they start at 2 and 5, and "c" follows at 8.
    EXPECT_EQ(l->glyphs[2].index, 2u);
    EXPECT_EQ(l->glyphs[3].index, 5u);
    EXPECT_EQ(l->glyphs[4].index, 8u);
    EXPECT_EQ(texts().family_of(l->glyphs[4].font), "DejaVu Sans");
    // Glyph 0 is the font's "missing" glyph, so this shows that the chosen font really has the
    // character.
    EXPECT_NE(l->glyphs[2].glyph, 0u);
    // A listed fallback that has the character wins over the system's choice.
    Font with_fallback = sans();
    with_fallback.fallbacks = { "Noto Sans Mono CJK SC" };
    auto f = line("漢", 16, with_fallback);
    EXPECT_EQ(texts().family_of(f->glyphs[0].font), "Noto Sans Mono CJK SC");
}

TEST(Text, IndexAndXRoundTripAtClusterBoundaries)
{
    auto l = line("Hi 漢字 é!");
    // The start of each glyph's text in bytes, plus the end of the text, where a caret may stand
    // too.
    std::vector<size_t> boundaries;
    for (auto const& g : l->glyphs)
        boundaries.push_back(g.index);
    boundaries.push_back(l->text.size());
    for (auto i : boundaries) {
        float x = l->x_for_index(i);
        EXPECT_EQ(l->closest_index_for_x(x), i) << i;
        if (i < l->text.size()) {
            // A little to the right of the boundary lies inside the glyph that starts there, clear
            // of rounding at the edge. The end of the text is left out, since no glyph follows it.
            EXPECT_EQ(l->index_for_x(x + 0.1f), i) << i;
        }
    }
    // The closest index is clamped to the ends of the line, which suits a caret. The exact lookup
    // answers with nothing past the end.
    EXPECT_EQ(l->closest_index_for_x(-5), 0u);
    EXPECT_EQ(l->closest_index_for_x(l->width + 50), l->text.size());
    EXPECT_EQ(l->index_for_x(l->width + 1), std::nullopt);
    EXPECT_EQ(l->x_for_index(l->text.size()), l->width);
}

TEST(Text, WrapBreaksBetweenWordsNeverInside)
{
    std::string text = "hello world again";
    auto runs = one_run(text);
    float hello_world = line("hello world")->width;
    auto wrapped = texts().wrap_line(text, 16, runs, hello_world + 1);
    // "hello " and "world " take six bytes each, so "again" starts the second line at byte 12. The
    // blank after "world" need not fit in the width.
    ASSERT_EQ(wrapped.wrap_indices, (std::vector<size_t> { 12 }));
    // The break's x is measured in the unwrapped layout, which stays a single line.
    EXPECT_FLOAT_EQ(wrapped.wrap_x[0], wrapped.layout->x_for_index(12));
    EXPECT_TRUE(texts().wrap_line(text, 16, runs, 10000).wrap_indices.empty());

    // Narrower than "hello": no word is cut, each keeps a line of its own.
    auto narrow = texts().wrap_line(text, 16, runs, line("hel")->width + 0.5f);
    EXPECT_EQ(narrow.wrap_indices, (std::vector<size_t> { 6, 12 }));
    // A lone word has no place to break, however narrow the line is.
    EXPECT_TRUE(texts().wrap_line("abc", 16, one_run("abc"), 1).wrap_indices.empty());

    // Chinese text breaks between characters.
    std::string cjk = "汉字汉字汉字";
    // Two characters of three bytes fit on a line, so the breaks fall at bytes 6 and 12. The end
    // at 18 is not reported as a break.
    auto c = texts().wrap_line(cjk, 16, one_run(cjk), line("汉字")->width + 0.5f);
    EXPECT_EQ(c.wrap_indices, (std::vector<size_t> { 6, 12 }));
}

TEST(Text, TruncationEndsWithTheEllipsisWithinTheWidth)
{
    std::string text = "The quick brown fox jumps";
    auto runs = one_run(text);
    // Just enough room for the words that should stay and the ellipsis; the half pixel absorbs
    // rounding.
    float max = line("The quick")->width + line("…")->width + 0.5f;
    auto t = texts().truncate_line(text, 16, runs, max, "…");
    EXPECT_LE(t->width, max);
    EXPECT_EQ(t->text, "The quick…");
    // The blank before the cut goes too.
    EXPECT_EQ(texts().truncate_line(text, 16, runs, max + line(" ")->width, "…")->text, "The quick…");
    // Short text stays whole; a cut never splits a multi-byte character.
    EXPECT_EQ(texts().truncate_line("fox", 16, one_run("fox"), max, "…")->text, "fox");
    // Cut after two whole characters, at byte 6, in a text that has no blanks to cut at.
    auto cjk = texts().truncate_line("汉字汉字汉字", 16, one_run("汉字汉字汉字"), line("汉字")->width + line("…")->width + 0.5f, "…");
    EXPECT_EQ(cjk->text, "汉字…");
    // Without runs the default font serves the text and the ellipsis alike.
    auto bare = texts().truncate_line(text, 16, {}, 60, "…");
    EXPECT_LE(bare->width, 60);
    EXPECT_TRUE(bare->text.ends_with("…"));
    // The last glyph is the ellipsis, so equal fonts at both ends show that it was not shaped with
    // another one.
    EXPECT_EQ(bare->glyphs.front().font, bare->glyphs.back().font);
}

TEST(Text, LinesDrawnEveryFrameAreShapedOnce)
{
    auto& ts = texts();
    auto first = line("cached line");
    // Read after the first shaping, so any later increase means that the cache was missed.
    size_t shaped = ts.lines_shaped();
    for (int frame = 0; frame < 5; ++frame) {
        // Same pointer, not just an equal layout. Using the line before each frame ends is what
        // keeps it in the cache.
        EXPECT_EQ(line("cached line"), first);
        ts.end_frame();
    }
    EXPECT_EQ(ts.lines_shaped(), shaped);
    // A colour change does not shape again; a line unused for two frames is dropped.
    auto runs = one_run("cached line");
    // Only the colour differs from the run that was cached, and the old layout must still be
    // found.
    runs[0].color = rgb(0xff0000);
    EXPECT_EQ(ts.layout_line("cached line", 16, runs), first);
    ts.end_frame();
    ts.end_frame();
    line("cached line");
    // Checked by the counter because "first" still holds the old layout: holding it does not keep
    // the line in the cache.
    EXPECT_EQ(ts.lines_shaped(), shaped + 1);
}

TEST(Text, GlyphRastersAreAlphaMasksAboveTheBaseline)
{
    auto l = line("A");
    Point origin;
    auto raster = texts().rasterize_glyph(l->glyphs[0].font, l->glyphs[0].glyph, 16, 2, origin);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->format, RasterImage::Format::Alpha8);
    // Size 16 at scale 2 is rendered at 32 device pixels, so a capital letter is taller than 16 of
    // them.
    EXPECT_GT(raster->height, 16);
    // The offset runs from the baseline to the top of the raster with y growing downwards, so a
    // glyph above the baseline has a negative one.
    EXPECT_LT(origin.y, -16);
    EXPECT_TRUE(std::any_of(raster->pixels.begin(), raster->pixels.end(), [](auto p) { return p == 255; }));
    Point again;
    EXPECT_EQ(texts().rasterize_glyph(l->glyphs[0].font, l->glyphs[0].glyph, 16, 2, again), raster);
    // The offset has to be filled in on a repeated request too, not only when the glyph is first
    // drawn.
    EXPECT_EQ(again, origin);
    // A space has no pixels.
    auto space = line(" ");
    EXPECT_EQ(texts().rasterize_glyph(space->glyphs[0].font, space->glyphs[0].glyph, 16, 2, origin), nullptr);
}

TEST(Text, ForcedAdvancePutsGlyphsOnCells)
{
    // "i" and "W" have different natural widths in this font, so equal steps of 10 can only come
    // from the forced advance. The line is three cells wide, 30.
    auto l = texts().layout_line_forced("iWi", 16, one_run("iWi"), 10);
    ASSERT_EQ(l->glyphs.size(), 3u);
    EXPECT_EQ(l->glyphs[1].position.x, 10);
    EXPECT_EQ(l->glyphs[2].position.x, 20);
    EXPECT_EQ(l->width, 30);
}

TEST(Text, TheFirstMatchWaitsForFontsRegisteredInTheBackground)
{
    std::filesystem::path dir = TARVEL_SOURCE_DIR "/deps/node_modules/@fontsource/maple-mono/files";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "deps not installed";
    // Atomic because the background thread sets it while the test's thread reads it.
    std::atomic<bool> registered { false };
    // The callback refers to locals of this test, so it has to finish before the test returns; the
    // lookup below waits for it.
    register_fonts_in_background([&] {
        // Slower than the match below would be without the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(register_font_file(dir / "maple-mono-latin-400-normal.woff2").is_ok());
        registered = true;
    });
    Font maple { "Maple Mono", 400, FontStyle::Normal, {}, {} };
    EXPECT_EQ(texts().family_of(texts().resolve(maple)), "Maple Mono");
    // Without the wait, the lookup would be over well before the 300 ms had passed and this would
    // still be false.
    EXPECT_TRUE(registered);
}

TEST(Text, RegisteredMapleMonoResolves)
{
    std::filesystem::path dir = TARVEL_SOURCE_DIR "/deps/node_modules/@fontsource/maple-mono/files";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "deps not installed";
    ASSERT_TRUE(register_font_file(dir / "maple-mono-latin-400-normal.woff2").is_ok());
    Font maple { "Maple Mono", 400, FontStyle::Normal, {}, {} };
    EXPECT_EQ(texts().family_of(texts().resolve(maple)), "Maple Mono");
    // Monospaced: every ASCII glyph advances one em cell.
    auto l = line("iWm", 20, maple);
    auto cell = texts().metrics(texts().resolve(maple), 20).em_advance;
    EXPECT_GT(cell, 0);
    // Three characters of very different shapes add up to exactly three cells.
    EXPECT_NEAR(l->width, 3 * cell, 0.01f);
    // A file that is not there is reported as an error value.
    EXPECT_TRUE(register_font_file(dir / "missing.woff2").is_error());

    // Its contextual alternates join "->"; switching the feature off keeps the plain glyphs.
    auto plain = maple;
    plain.features = { { { 'c', 'a', 'l', 't' }, 0 } };
    auto joined = line("->", 16, maple), apart = line("->", 16, plain);
    // The joined arrow still has two glyphs: the font swaps their shapes and does not merge them,
    // so the glyph ids are compared and not the counts.
    ASSERT_EQ(joined->glyphs.size(), 2u);
    ASSERT_EQ(apart->glyphs.size(), 2u);
    EXPECT_NE(joined->glyphs[0].glyph, apart->glyphs[0].glyph);
    // With the feature off, the hyphen before ">" is the same glyph as a hyphen on its own.
    EXPECT_EQ(apart->glyphs[0].glyph, line("-", 16, plain)->glyphs[0].glyph);
}

TEST(Text, ColourEmojiBecomePremultipliedRgba)
{
    auto l = line("ok 🚀");
    // "o", "k", the blank and the rocket: the four-byte emoji is one glyph, at position 3.
    ASSERT_EQ(l->glyphs.size(), 4u);
    auto const& rocket = l->glyphs[3];
    // Which font serves the emoji depends on the machine, so the test is skipped when it is not a
    // colour font.
    if (!texts().is_color_font(rocket.font))
        GTEST_SKIP() << "no colour font installed (" << texts().family_of(rocket.font) << ")";
    EXPECT_TRUE(rocket.is_color);
    Point origin;
    auto raster = texts().rasterize_glyph(rocket.font, rocket.glyph, 20, 1, origin);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->format, RasterImage::Format::Rgba8Premultiplied);
    // Scaled from the font's large bitmap strike to about the text size.
    EXPECT_GT(raster->height, 15);
    EXPECT_LT(raster->height, 30);
    bool premultiplied = true, coloured = false;
    // Four bytes for each pixel: red, green, blue, alpha.
    for (size_t i = 0; i < raster->pixels.size(); i += 4) {
        auto const* p = &raster->pixels[i];
        // Premultiplied colour never exceeds its alpha: at alpha 128 a channel can be at most 128.
        // One pixel that breaks this fails the check.
        premultiplied = premultiplied && p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3];
        // One nearly opaque pixel with unequal channels is enough; a grey image would have none.
        coloured = coloured || (p[3] > 200 && (p[0] != p[1] || p[1] != p[2]));
    }
    EXPECT_TRUE(premultiplied);
    EXPECT_TRUE(coloured);
}
