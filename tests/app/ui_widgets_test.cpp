// The widgets in a headless window: hover and press colours, the modal's scrim
// and entry offset, icons and logos, the search field's states and edge fades.

#include <functional>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/edge.h"
#include "app/kit/search_field.h"
#include "app/kit/theme.h"
#include "app/kit/shapes.h"
#include "app/kit/widgets.h"
#include "gui/gui.h"

namespace {

using namespace std::chrono_literals;

// Lets each test supply its own content as a function, which runs again on every render, so hover
// and press states are rebuilt with it.
struct WidgetHost {
    std::function<gui::AnyElement(gui::Window&)> build;
    int closes { 0 };
    gui::AnyElement render(gui::Window& window, gui::Context<WidgetHost>&) { return gui::div().id("root").relative().size_full().child(build(window)); }
};

class Widgets : public ::testing::Test {
protected:
    // Icons and logos are loaded through the asset source, so it has to be set before a test opens
    // its window.
    void SetUp() override { t.app().set_asset_source(assets::source()); }
    // The appearance is a global shared with the other tests, so it goes back to light whatever
    // the test chose.
    void TearDown() override { theme::theme_is_dark = 0; }

    gui::TestWindow open(std::function<gui::AnyElement(gui::Window&)> build)
    {
        return t.open_window<WidgetHost>({ 600, 400 }, [b = std::move(build)](gui::Context<WidgetHost>&) { return WidgetHost { b }; });
    }
    // The quad drawn exactly over the element's bounds.
    static gui::Quad const* quad_at(gui::Scene const& scene, gui::Bounds b)
    {
        // Keeps the last match, so when several quads share the same bounds the later primitive is
        // returned; null when there is none. The pointer refers into the scene's own list, so look
        // it up again after each redraw.
        gui::Quad const* found = nullptr;
        for (auto const& p : scene.primitives()) {
            if (auto const* q = std::get_if<gui::Quad>(&p); q && q->bounds == b)
                found = q;
        }
        return found;
    }
    // Returns the matching quads in the order of the scene's primitives, which lets callers index
    // them by position. Like quad_at, it hands out pointers into the scene.
    static std::vector<gui::Quad const*> quads(gui::Scene const& scene, std::function<bool(gui::Quad const&)> pick)
    {
        std::vector<gui::Quad const*> out;
        for (auto const& p : scene.primitives()) {
            if (auto const* q = std::get_if<gui::Quad>(&p); q && pick(*q))
                out.push_back(q);
        }
        return out;
    }

    gui::TestApp t;
};

TEST_F(Widgets, ButtonsHoverAndPressInTheirTokens)
{
    theme::theme_is_dark = 0;
    auto w = open([](gui::Window&) {
        return gui::div().flex().gap(10).child(ui::button("plain", true).child(std::string("Cancel"))).child(ui::button("strong", false).child(std::string("Save")));
    });
    auto plain = *w.layout_snapshot().bounds_of("plain");
    auto strong = *w.layout_snapshot().bounds_of("strong");
    EXPECT_EQ(plain.size.height, 28);
    // Stops here if either quad is missing, because the lines below dereference the lookups
    // without a check.
    ASSERT_TRUE(quad_at(w.scene(), plain) && quad_at(w.scene(), strong));
    EXPECT_EQ(quad_at(w.scene(), plain)->background.solid, theme::color(9));
    EXPECT_EQ(quad_at(w.scene(), plain)->border_color, theme::color(23));
    EXPECT_EQ(quad_at(w.scene(), strong)->background.solid, theme::color(4));

    w.simulate_mouse_move(plain.center());
    // The hover colour appears only in the next frame, so each simulated event is followed by a
    // run until idle before the scene is read.
    t.run_until_idle();
    EXPECT_EQ(quad_at(w.scene(), plain)->background.solid, theme::rgb_to_hsla(0xf9f6f1));
    w.simulate_mouse_move(strong.center());
    t.run_until_idle();
    EXPECT_EQ(quad_at(w.scene(), strong)->background.solid, theme::rgb_to_hsla(0x3a342c));
    // The pointer is already over the button, and no release follows, so the frame shows the
    // pressed colour winning over the hover colour.
    w.simulate_mouse_down(strong.center());
    t.run_until_idle();
    EXPECT_EQ(quad_at(w.scene(), strong)->background.solid, theme::color(7));
}

TEST_F(Widgets, ModalScrimAndEntryOffset)
{
    // The scrim's alpha is 0.55 times the opacity, and the panel starts 4 pixels low and rises as
    // it fades in. At opacity 0.5 that gives 0.55 × 0.5 = 0.275 and 4 × (1 − 0.5) = 2.
    struct Case {
        float opacity;
        float scrim_alpha;
        float offset;
    } cases[] = { { 0, 0, 4 }, { 0.5f, 0.275f, 2 }, { 1, 0.55f, 0 } };
    theme::theme_is_dark = 1;
    for (auto const& c : cases) {
        int closes = 0;
        // The callback holds a reference to closes, which is declared before the window and so
        // outlives it.
        auto w = open([&closes, opacity = c.opacity](gui::Window&) {
            gui::Div panel = gui::div();
            panel.id("panel").w(200).h(100);
            return ui::modal("modal", 2, std::move(panel), opacity, [&closes](gui::Window&, gui::App&) { ++closes; });
        });
        auto scrim = *w.layout_snapshot().bounds_of("modal");
        auto panel = *w.layout_snapshot().bounds_of("panel");
        EXPECT_EQ(scrim.size, (gui::Size { 600, 400 }));
        auto const* fill = quad_at(w.scene(), scrim);
        if (c.scrim_alpha == 0) {
            EXPECT_TRUE(!fill || fill->background.solid.a == 0); // a clear scrim draws nothing
        } else {
            ASSERT_TRUE(fill);
            EXPECT_NEAR(fill->background.solid.a, c.scrim_alpha, 1e-6);
        }
        // A 100-high panel centred in a 400-high window has its top at (400 − 100) / 2 = 150, to
        // which the entry offset is added.
        EXPECT_NEAR(panel.top(), 150 + c.offset, 1e-3) << c.opacity;
        // A click on the panel must not fall through to the scrim behind it and close the modal.
        ASSERT_TRUE(w.simulate_click(gui::ElementId("panel")));
        t.run_until_idle();
        EXPECT_EQ(closes, 0);
        // The panel spans x 200 to 400, so this point hits the scrim alone. The scrim must close
        // the modal at every opacity in the table, even at 0, when it draws nothing.
        w.simulate_click(gui::Point { 20, 20 });
        t.run_until_idle();
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(Widgets, IconsAndLogosFromTheAssets)
{
    theme::theme_is_dark = 1;
    gui::Hsla tint = theme::rgb_to_hsla(0x3a81d7);
    EXPECT_TRUE(ui::brand_icon("openai", tint, 16));
    EXPECT_TRUE(ui::brand_icon("claude", tint, 16));
    EXPECT_TRUE(ui::brand_icon("qwen-cn", tint, 16));
    // An unknown brand gives an empty result instead of a default picture, so callers have to
    // check before they dereference it.
    EXPECT_FALSE(ui::brand_icon("nobody", tint, 16));
    auto w = open([tint](gui::Window&) {
        return gui::div()
            .flex()
            .gap(4)
            .child(*ui::brand_icon("openai", tint, 16))
            .child(ui::agent_icon(std::string_view("nobody"), 20))
            .child(ui::agent_icon(std::nullopt, 20))
            .child(ui::icon(ui::Icon::Folder, 32, theme::color(21)));
    });
    // Icons are drawn as single-colour sprites. They are collected in paint order, which here is
    // the order of the children, so each index below stands for one child.
    std::vector<gui::MonochromeSprite const*> sprites;
    for (auto const& p : w.scene().primitives()) {
        if (auto const* s = std::get_if<gui::MonochromeSprite>(&p))
            sprites.push_back(s);
    }
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[0]->color, tint);
    // Unlike brand_icon, agent_icon yields something for an unknown name and for no name at all: a
    // sprite in token 15.
    EXPECT_EQ(sprites[1]->color, theme::color(15));
    EXPECT_EQ(sprites[2]->color, theme::color(15));
    EXPECT_EQ(sprites[3]->color, theme::color(21));
    EXPECT_EQ(sprites[3]->bounds.size, (gui::Size { 32, 32 }));
}

TEST_F(Widgets, SearchFieldFocusedAndUnfocused)
{
    theme::theme_is_dark = 0;
    for (bool focused : { false, true }) {
        auto w = open([focused](gui::Window&) { return gui::div().id("field").child(search_field::render("", "Search files", std::string_view("Ctrl+P"), focused, {})); });
        // The caret has no id, so it is recognised by its width of 1.5, and the field's box below
        // by its height of 28. Changing either size in the widget breaks these lookups.
        auto carets = quads(w.scene(), [](gui::Quad const& q) { return q.bounds.size.width == 1.5f; });
        EXPECT_EQ(carets.size(), focused ? 1u : 0u);
        if (focused) {
            EXPECT_EQ(carets[0]->background.solid, theme::rgb_to_hsla(0xe2a520));
        }
        auto rows = quads(w.scene(), [](gui::Quad const& q) { return q.bounds.size.height == 28; });
        ASSERT_EQ(rows.size(), 1u);
        // Focus changes the border token, while the fill stays the same.
        EXPECT_EQ(rows[0]->border_color, theme::color(focused ? 25 : 20));
        EXPECT_EQ(rows[0]->background.solid, theme::color(2));
    }
}

TEST_F(Widgets, EdgeFadesPerLength)
{
    // A fade is as long as the given length up to a limit of 24: 100 gives 24, 10 gives 10, and 0
    // gives no strip at all.
    struct Case {
        float top, bottom;
        size_t strips;
        float height;
    } cases[] = { { 100, 0, 1, 24 }, { 10, 10, 2, 10 }, { 0, 0, 0, 0 } };
    for (auto const& c : cases) {
        auto w = open([&c](gui::Window&) { return gui::div().relative().w(300).h(200).child(edge::fades(theme::rgb_to_hsla(0x171614), c.top, c.bottom)); });
        auto segments = quads(w.scene(), [](gui::Quad const& q) { return q.background.kind == gui::Background::Kind::LinearGradient; });
        // Each strip is built from ten gradient segments, so the case with two fades must yield
        // twenty.
        ASSERT_EQ(segments.size(), c.strips * 10) << c.top;
        // Without strips there are no segments to index below.
        if (c.strips == 0)
            continue;
        // The first ten segments belong to the top strip, so their heights add up to one fade, not
        // to both.
        float total = 0;
        for (int i = 0; i < 10; ++i)
            total += segments[size_t(i)]->bounds.size.height;
        EXPECT_NEAR(total, c.height, 1e-3);
        // Opaque (× 0.75) at the edge, clear at the inner end.
        EXPECT_NEAR(segments[0]->background.stops[0].color.a, 0.75f, 1e-6);
        // Each segment has two stops, so the strip's inner end is the second stop of its last
        // segment.
        EXPECT_EQ(segments[9]->background.stops[1].color.a, 0.0f);
        EXPECT_EQ(segments[0]->background.color_space, gui::ColorSpace::Oklab);
        EXPECT_EQ(segments[0]->bounds.top(), 0);
    }
}

}

namespace {

// Checks both forms a marker can take: a dot whose colour moves with the progress, and a join made
// of two paths.
TEST_F(Widgets, TintedMarkerFromTintToSeriesColour)
{
    theme::theme_is_dark = 1;
    struct Case {
        float progress;
        gui::Hsla want;
    } cases[] = {
        { 0, theme::tint(theme::series_color(2)) },
        { 1, theme::series_color(2) },
    };
    for (auto const& c : cases) {
        ui::TintedMarker node { 3, 1, 1, 10, {}, c.progress }; // series 10 & 7 = 2
        auto w = open([node](gui::Window&) {
            return gui::canvas([](gui::Bounds, gui::Window&) {}, [node](gui::Bounds, gui::Window& window) { ui::paint_tinted_path(window, node, { 10, 20 }, 12, 24); }).size_full();
        });
        // The dot is identified by its size of 2 × 2.
        auto dots = quads(w.scene(), [](gui::Quad const& q) { return q.bounds.size == gui::Size { 2, 2 }; });
        ASSERT_EQ(dots.size(), 1u);
        // The half added to 3 puts the dot in the middle of its 12-wide column: 10 + 3.5 × 12 = 52
        // across and 20 + 2 × 24 = 68 down.
        EXPECT_EQ(dots[0]->bounds.center(), (gui::Point { 10 + 3.5f * 12, 20 + 2 * 24 }));
        // Compared as RGB, since different hue values can describe the same colour, for instance a
        // grey.
        gui::Rgba got = theme::hsla_to_rgba(dots[0]->background.solid), want = theme::hsla_to_rgba(c.want);
        EXPECT_NEAR(got.r, want.r, 1e-3);
        EXPECT_NEAR(got.g, want.g, 1e-3);
        EXPECT_NEAR(got.b, want.b, 1e-3);
    }
    // A join paints its prepared paths: the dim one until done, the full one once started.
    gui::PathBuilder b;
    b.move_to({ 0, 0 });
    b.line_to({ 10, 0 });
    b.line_to({ 10, 10 });
    b.close();
    // The shape is built around (0, 0) in opaque white, so painting alone decides its final
    // position and alpha. Both slots of the join share this one path.
    auto path = std::make_shared<gui::PathPrimitive const>(b.fill(gui::Background(gui::white())));
    // Halfway is a progress at which both paths have to be painted.
    ui::TintedMarker join { 0, 0, 2, 0, { path, path }, 0.5f };
    auto w = open([join](gui::Window&) {
        return gui::canvas([](gui::Bounds, gui::Window&) {}, [join](gui::Bounds, gui::Window& window) { ui::paint_tinted_path(window, join, { 5, 5 }, 12, 24); }).size_full();
    });
    std::vector<float> alphas;
    for (auto const& p : w.scene().primitives()) {
        if (auto const* path = std::get_if<gui::PathPrimitive>(&p)) {
            alphas.push_back(path->fill.solid.a);
            // The first vertex was (0, 0), so it must land on the origin passed to the painter.
            EXPECT_EQ(path->triangles[0], (gui::Point { 5, 5 }));
        }
    }
    // Paint order matters: the first path is opaque, and the second lies over it with the
    // progress, 0.5, as its alpha.
    EXPECT_EQ(alphas, (std::vector<float> { 1, 0.5f }));
}

}
