// The widgets in a real window under Xvfb, in both appearances: buttons, tabs,
// control rows, icon buttons, search fields, avatars, an empty state, an edge
// fade over a list, a mesh, a modal and the three sample toasts. Screenshots go
// to /tmp/tarvel-uikit-*.png for a person to look at.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/edge.h"
#include "app/kit/fonts.h"
#include "app/kit/search_field.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
#include "app/kit/control.h"
#include "app/kit/mesh.h"
#include "app/kit/widgets.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace {

using namespace std::chrono_literals;

// The mesh keeps its own coordinates and is moved to the box's origin when painted, so it follows
// the layout. The callback holds a shared pointer, which keeps the mesh alive as long as the
// canvas needs it.
gui::Canvas mesh_box(std::shared_ptr<MeshData const> mesh, float w, float h)
{
    gui::Canvas c = gui::canvas([](gui::Bounds, gui::Window&) {},
        [mesh](gui::Bounds b, gui::Window& window) { window.paint_mesh(mesh, gui::Transform::translate(b.origin), 1); });
    // Keeps the flex layout from resizing the box, since the mesh is not scaled to fit it.
    c.w(w).h(h).flex_none();
    return c;
}

// Builds a disc from eight triangles around a centre at (60, 40). With a radius of 38 it spans 22
// to 98 across and 2 to 78 down, so it fits the 120 × 80 box. The colours are read from the
// current theme, so the appearance must be set before the call.
std::shared_ptr<MeshData const> fan_mesh()
{
    std::vector<gui::Point> points { { 60, 40 } };
    std::vector<gui::Hsla> colors { theme::color(35) };
    std::vector<std::uint32_t> indices;
    // Nine rim points for eight triangles: the last one falls on the place of the first but is a
    // vertex of its own with its own colour, so the indices never wrap round.
    for (int i = 0; i <= 8; ++i) {
        float a = float(i) / 8 * 2 * float(M_PI);
        points.push_back({ 60 + 38 * std::cos(a), 40 + 38 * std::sin(a) });
        colors.push_back(theme::series_color(unsigned(i)));
        // The centre is vertex 0, so the rim point of step i has index i + 1, and the triangle
        // joins the previous rim point to the new one. Step 1 gives 0, 1, 2 and step 8 gives 0, 8,
        // 9.
        if (i > 0)
            indices.insert(indices.end(), { 0u, std::uint32_t(i), std::uint32_t(i + 1) });
    }
    return MeshData::create(std::move(points), std::move(colors), std::move(indices));
}

gui::Div label(std::string text) { return gui::div().child(std::move(text)); }

// Takes the body by value and moves it in, so a caller's element is used up by the call.
gui::Div section(std::string title, gui::Div body)
{
    gui::Div d = gui::div();
    d.flex().flex_col().gap(10).child(gui::div().text_size(theme::small_text() * 0.85f).text_color(theme::color(13)).child(std::move(title))).child(std::move(body));
    return d;
}

// Lays out the whole kit on one page. The ids given here are the ones the checks look up in the
// layout snapshot, so renaming an id means changing the checks too.
struct Showcase {
    gui::Entity<toast::Layer> layer;
    bool modal { false };

    gui::AnyElement render(gui::Window& window, gui::Context<Showcase>&)
    {
        auto row = [] { gui::Div d = gui::div(); d.flex().flex_row().items_center().gap(10); return d; };

        gui::Div buttons = row();
        buttons.child(ui::button("save", false).child(ui::icon(ui::Icon::Check, 14, theme::color(8))).child(label("Save")))
            .child(ui::button("cancel", true).child(label("Cancel")))
            .child(ui::secondary_button("edit").child(ui::icon(ui::Icon::Pencil, 14, theme::color(4))).child(label("Edit")))
            .child(ui::icon_button("close", ui::Icon::Close, 15, window))
            .child(ui::icon_button("max", ui::Icon::Maximize, 15, window))
            .child(ui::icon_button("gear", ui::Icon::Settings, 15, window));

        gui::Div tabs = theme::card_surface();
        tabs.child(ui::tab_button("tab-files", true, window).child(ui::icon(ui::Icon::FileText, 14, theme::color(4))).child(label("Files")))
            .child(ui::tab_button("tab-game", false, window).child(label("Game")))
            .child(ui::tab_button("tab-git", false, window).child(label("Git")))
            .child(ui::tab_button("tab-ranks", false, window).child(label("Ranks")));

        gui::Div nav = gui::div();
        nav.flex().flex_col().gap(2).w(220);
        char const* names[] = { "General", "Appearance", "Keyboard", "Sound" };
        ui::Icon icons[] = { ui::Icon::Sliders, ui::Icon::Palette, ui::Icon::Keyboard, ui::Icon::Volume };
        // Row 1 is the selected one, and check_widgets samples that same row for the selected
        // surface.
        for (int i = 0; i < 4; ++i)
            nav.child(ui::control_button(gui::ElementId("nav", i), i == 1, window).child(ui::icon(icons[i], 16, theme::color(15))).child(label(names[i])));

        gui::Div fields = gui::div();
        // The same field twice: empty without focus, then filled with focus, so that both states
        // are in one picture.
        fields.flex().flex_col().gap(8).w(300)
            .child(search_field::render("", "Search files", std::string_view("Ctrl+P"), false, {}))
            .child(search_field::render("src/main", "Search files", std::string_view("Ctrl+P"), true, {}));

        gui::Div avatars = row();
        for (char const* n : { "ada", "Linus", "grace", "林", "" })
            avatars.child(ui::avatar_initials(n, 32));
        avatars.child(ui::agent_icon(std::string_view("claude"), 24)).child(ui::agent_icon(std::string_view("openai"), 24)).child(ui::agent_icon(std::nullopt, 24));
        avatars.child(ui::icon(ui::Icon::BrandTarvel, 28, theme::color(37)));

        gui::Div list = gui::div();
        // Eight rows of 28 ask for 224 pixels in a box of 150, so the content is cut off and the
        // fades have rows to cover.
        list.id("faded-list").relative().flex().flex_col().w(300).h(150).overflow_hidden().rounded(ui::RADIUS_BUTTON).bg(theme::color(0)).border(1).border_color(theme::color(22));
        for (int i = 0; i < 8; ++i)
            list.child(gui::div().flex().items_center().gap(8).px(12).h(28).text_size(theme::small_text()).text_color(theme::color(4))
                    .child(ui::icon(ui::Icon::Folder, 14, theme::color(15)))
                    .child(label("src/module_" + std::to_string(i))));
        // Added after the rows so that it paints over them, and in the list's own background
        // colour so that the rows seem to vanish into it. A length of 100 on both sides gives each
        // fade its full size.
        list.child(edge::fades(theme::color(0), 100, 100));

        gui::Div empty = gui::div();
        empty.w(300).h(150).rounded(ui::RADIUS_BUTTON).overflow_hidden().border(1).border_color(theme::color(22))
            .child(ui::empty_state(ui::Icon::Checklist, "No changes"));

        gui::Div left = gui::div();
        left.flex().flex_col().gap(22)
            .child(section("Buttons", std::move(buttons)))
            .child(section("Tabs", std::move(tabs)))
            .child(section("Search", std::move(fields)))
            .child(section("People and agents", std::move(avatars)));
        gui::Div middle = gui::div();
        middle.flex().flex_col().gap(22)
            .child(section("Navigation", std::move(nav)))
            .child(section("Mesh", gui::div().id("mesh").child(mesh_box(fan_mesh(), 120, 80))));
        gui::Div right = gui::div();
        right.flex().flex_col().gap(22).child(section("Faded list", std::move(list))).child(section("Empty state", std::move(empty)));

        gui::Div root = gui::div();
        root.id("root").relative().size_full().flex().flex_col().bg(theme::color(1))
            .font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).font_weight(theme::ui_font().weight)
            .text_size(theme::ui_font_size()).text_color(theme::color(4))
            .child(ui::pane_header(ui::Icon::Sparkle, "TarvelCode UI kit"))
            .child(gui::div().flex().flex_row().gap(48).p(28).child(std::move(left)).child(std::move(middle)).child(std::move(right)));
        // The modal goes in after the page so that its scrim covers it. With opacity 1 the panel
        // is at rest, with no entry offset left.
        if (modal) {
            gui::Div content = gui::div();
            content.flex().flex_col().gap(14).p(24).w(380)
                .child(gui::div().font_weight(theme::emphasised_weight()).child(std::string("Move to Trash?")))
                .child(gui::div().text_size(theme::small_text()).text_color(theme::color(13)).child(std::string("“notes.md” will be moved to the trash.")))
                .child(gui::div().flex().flex_row().justify_end().gap(8)
                        .child(ui::button("modal-cancel", true).child(label("Cancel")))
                        .child(ui::button("modal-ok", false).child(label("Move to Trash"))));
            root.child(ui::modal("modal", 2, std::move(content), 1.0f, {}));
        }
        // Added last, so toasts lie above the page and the modal.
        root.child(layer);
        return root;
    }
};

struct Run {
    gui::App* app { nullptr };
    gui::Window* window { nullptr };
};

class UiKitWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the platform starts, replacing any inherited value, so the run uses a
        // directory of its own.
        setenv("QUORBS_HOME", "/tmp/uikit-window-home", 1);
        auto p = gui::Platform::sdl();
        // Without a usable display the test is skipped instead of failed. A skip in SetUp also
        // keeps the test body from running, so capture can rely on the platform being there.
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    // Opens the showcase, lets `prepare` change it, waits a few frames and captures.
    gui::CapturedImage capture(bool dark, bool modal, std::string const& name, std::function<void(gui::App&)> prepare = {})
    {
        // Cleared first, so that bounds from an earlier capture cannot answer for this one.
        snapshot = {};
        // Colours are looked up while the page is rendered, so the appearance has to be chosen
        // before the window opens.
        theme::theme_is_dark = dark ? 1 : 0;
        std::vector<window_run::Shot> shots;
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                // Has to come before the window opens, because the first frame already draws
                // icons.
                window_run::use_program_assets(app);
                return window_run::open<Showcase>(app, { 1280, 800 }, [&](gui::Context<Showcase>& cx) {
                    Showcase s { cx.new_entity<toast::Layer>([] { return toast::Layer(); }) };
                    s.modal = modal;
                    return s;
                });
            },
            // Toasts count down from when they are shown: shown once the window draws, so
            // that a slow start does not use up their time before the shot.
            { { 2, {}, [&](gui::App& app, gui::Window&) { if (prepare) prepare(app); } },
                window_run::shoot(shots, "/tmp/tarvel-uikit-" + name + ".png", 2, [&](gui::App&, gui::Window& w) {
                    // The condition for taking the shot. Without prepare it holds at once; with
                    // it, the shot waits for the third toast, so a prepare function that shows
                    // fewer than three would never meet it.
                    return !prepare || w.layout_snapshot().contains(gui::ElementId("toast", 3));
                }) });
        // Besides returning the image, this supplies the snapshot that bounds_of reads, so
        // bounds_of is useful only after a capture.
        return window_run::only_image(std::move(shots), snapshot);
    }

    // A missing id is reported as a failure but does not end the test: the caller goes on with
    // empty bounds, and later colour failures may merely follow from that.
    gui::Bounds bounds_of(gui::ElementId const& id)
    {
        auto b = snapshot.bounds_of(id);
        EXPECT_TRUE(b) << id.to_string();
        return b.value_or(gui::Bounds {});
    }

    std::unique_ptr<gui::Platform> platform;
    gui::LayoutSnapshot snapshot;
};

// The order of the calls matters: the error is shown third, and the checks look for it as toast 3.
// The different keys keep the three samples apart.
void dev_toasts(gui::App& app)
{
    using toast::Kind;
    using toast::Toast;
    toast::show(app, Toast::create(Kind::Success, "Claude Code detected").detail("Game View is watching this terminal now.").with_key("sample-success"));
    toast::show(app, Toast::create(Kind::Info, "Codex is installed").detail("Connect it in Settings → Game View.").with_key("sample-info"));
    toast::show(app, Toast::create(Kind::Error, "Hook install failed").detail("Permission denied: ~/.codex/config.toml").with_key("sample-error"));
}

using window_run::rgb_of;

// Compares red, green and blue one by one, each within the tolerance, and names the channel and
// position on failure. Alpha is not compared.
void expect_near_rgb(gui::CapturedImage const& image, int x, int y, std::array<int, 3> want, int tolerance, char const* what)
{
    auto px = image.pixel(x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(px[size_t(c)]), want[size_t(c)], tolerance) << what << " channel " << c << " at " << x << "," << y;
}

}

using window_run::box_has;

// Shared by both appearances. The expected colours come from the current theme, so theme_is_dark
// must have the value the image was captured with. The lookup is passed in because the snapshot
// belongs to the fixture.
void check_widgets(gui::CapturedImage const& image, std::function<gui::Bounds(gui::ElementId const&)> const& bounds_of)
{
    // Layout positions are used directly as pixel coordinates below, which holds only if the image
    // is as wide as the window; otherwise the remaining checks would be meaningless.
    ASSERT_EQ(image.width, 1280);
    expect_near_rgb(image, 1200, 400, rgb_of(theme::color(1)), 2, "page background");
    // Buttons: the strong one is filled with the text colour, the plain one with its surface.
    gui::Bounds save = bounds_of("save");
    // Sampled a few pixels in from the left edge, beyond the border but before the icon and label,
    // so that only the fill is measured.
    expect_near_rgb(image, int(save.left() + 5), int(save.center().y), rgb_of(theme::color(4)), 3, "strong button");
    gui::Bounds cancel = bounds_of("cancel");
    expect_near_rgb(image, int(cancel.left() + 6), int(cancel.center().y), rgb_of(theme::color(9)), 3, "plain button");
    // The selected tab and navigation row carry their selected surfaces.
    gui::Bounds tab = bounds_of("tab-files");
    expect_near_rgb(image, int(tab.left() + 3), int(tab.center().y), rgb_of(theme::color(32)), 3, "selected tab");
    gui::Bounds nav = bounds_of(gui::ElementId("nav", 1));
    // Icon and label stand at the left of the row, so the sample is taken near its right end.
    expect_near_rgb(image, int(nav.right() - 6), int(nav.center().y), rgb_of(theme::mix(theme::color_alpha(28, 0), theme::color(29))), 3, "selected row");
    // The mesh's centre vertex carries the accent.
    gui::Bounds mesh = bounds_of("mesh");
    // The tolerance is wider than elsewhere because colours blend between vertices, so pixels next
    // to the centre already take on some of the rim's colour.
    expect_near_rgb(image, int(mesh.left() + 60), int(mesh.top() + 40), rgb_of(theme::color(35)), 12, "mesh centre");
    // The list fades at its edges: the first row's text shows less ink than a middle row's.
    gui::Bounds list = bounds_of("faded-list");
    // Adds up how far each pixel is from the list's background, over a band 28 high and 110 wide.
    // It starts 30 pixels in, past the border, padding and icon (1 + 12 + 14 = 27), so only text
    // counts.
    auto ink = [&](float top) {
        long sum = 0;
        auto bg = rgb_of(theme::color(0));
        for (int y = int(top); y < int(top + 28); ++y)
            for (int x = int(list.left() + 30); x < int(list.left() + 140); ++x) {
                auto px = image.pixel(x, y);
                sum += std::abs(px[0] - bg[0]) + std::abs(px[1] - bg[1]) + std::abs(px[2] - bg[2]);
            }
        return sum;
    };
    // The first band lies largely under the 24-pixel fade, while the second, from 56 to 84, is
    // clear of both fades. If the middle band sums to 8000, the top one must stay below 6000.
    EXPECT_LT(ink(list.top() + 2), ink(list.top() + 56) * 3 / 4) << "top fade";
    // Icons are drawn in their tint: the icon button's glyph in token 15.
    gui::Bounds close = bounds_of("close");
    // The strokes of the glyph are too thin for a fixed sample point, so the whole box of the
    // button is searched.
    EXPECT_TRUE(box_has(image, close, rgb_of(theme::color(15)), 24)) << "icon tint";
}

TEST_F(UiKitWindow, LightAppearance)
{
    auto image = capture(false, false, "light", dev_toasts);
    theme::theme_is_dark = 0;
    check_widgets(image, [&](gui::ElementId const& id) { return bounds_of(id); });
    // The front toast is the newest (the error), its badge in the error accent.
    gui::Bounds front = bounds_of(gui::ElementId("toast", 3));
    // The front toast keeps 20 pixels from the window's right and bottom edges, so its corner is
    // at (1260, 780), within one pixel.
    EXPECT_NEAR(front.right(), 1280 - 20, 1);
    EXPECT_NEAR(front.bottom(), 800 - 20, 1);
    // The oldest toast stays in the layout behind the newer ones.
    EXPECT_TRUE(snapshot.contains(gui::ElementId("toast", 1)));
    // The expected ring is token 46 at half alpha laid over token 2.
    EXPECT_TRUE(box_has(image, bounds_of(gui::ElementId("toast-close", 3)), rgb_of(theme::mix(theme::color(2), theme::color_alpha(46, 0.5f))), 20)) << "ring";
}

TEST_F(UiKitWindow, DarkAppearance)
{
    auto image = capture(true, false, "dark", dev_toasts);
    theme::theme_is_dark = 1;
    check_widgets(image, [&](gui::ElementId const& id) { return bounds_of(id); });
}

TEST_F(UiKitWindow, ModalOverTheWidgets)
{
    // No prepare function is passed, so the shot does not wait for toasts.
    auto image = capture(true, true, "modal");
    ASSERT_EQ(image.width, 1280);
    theme::theme_is_dark = 1;
    // The scrim darkens the page: black at 0.55 over the deep background.
    gui::Hsla page = theme::color(1);
    // The same point as in the page background check, now seen through the scrim. Black at 0.55
    // leaves 45 percent of each channel, so a value of 20 would become 9.
    expect_near_rgb(image, 1200, 400, rgb_of(theme::mix(page, theme::color(26))), 3, "scrim");
    gui::Bounds ok = bounds_of("modal-ok");
    // The panel lies above the scrim, so its button must show the plain token colour, not a
    // darkened one.
    expect_near_rgb(image, int(ok.left() + 5), int(ok.center().y), rgb_of(theme::color(4)), 3, "button in the modal");
}
