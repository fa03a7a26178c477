// Views written the way the program's views are written compile and behave.

#include <gtest/gtest.h>

#include "gui/gui.h"

GUI_ACTIONS(dialect, DevToasts, Dismiss)

namespace {

namespace theme {
gui::Hsla color(int n) { return gui::rgb(0x101010u * static_cast<std::uint32_t>(n % 16)); }
std::vector<gui::BoxShadow> shadows(int level) { return { { gui::rgb(0, 0.2f), { 0, static_cast<float>(level) }, 8, 0, false } }; }
float small_text() { return 14; }
}

struct Toast {
    std::string text;
    std::uint64_t serial;
};

class Toasts {
public:
    gui::AnyElement render(gui::Window& window, gui::Context<Toasts>& cx);
    void set_paused(bool paused, gui::Context<Toasts>&) { m_paused = paused; }
    std::vector<Toast> m_list;
    bool m_paused { false };
    gui::Task<void> m_expiry;
};

gui::AnyElement Toasts::render(gui::Window&, gui::Context<Toasts>& cx)
{
    auto column = gui::div().id("toast-layer").absolute().bottom(16).right(16).flex().flex_col().gap(8).key_context("Toasts");
    column.on_action<dialect::DevToasts>(cx.listener([](Toasts& self, dialect::DevToasts const&, gui::Window&, gui::Context<Toasts>& cx) {
        for (std::uint64_t i = 1; i <= 3; ++i)
            self.m_list.push_back({ "sample " + std::to_string(i), i });
        self.m_expiry = cx.after(std::chrono::seconds(3), [](Toasts& self, gui::Context<Toasts>& cx) {
            self.m_list.clear();
            cx.notify();
        });
        cx.notify();
    }));
    for (auto const& toast : m_list) {
        column.child(gui::div()
                         .id({ "toast", toast.serial })
                         .px(14)
                         .py(10)
                         .rounded(17.6991f)
                         .bg(theme::color(9))
                         .shadow(theme::shadows(3))
                         .on_hover(cx.listener([](Toasts& self, bool hovered, gui::Window&, gui::Context<Toasts>& cx) { self.set_paused(hovered, cx); }))
                         .child(gui::text(toast.text).text_size(theme::small_text()).text_color(theme::color(4))));
    }
    return column;
}

}

TEST(Dialect, ToastsFromTheDesignReadAndBehave)
{
    gui::TestApp app;
    auto window = app.open_window({ 800, 600 }, [](auto&) { return Toasts(); });
    // Without focus the action reaches the root's handler through the focus path's root.
    window.dispatch(dialect::DevToasts {});
    app.run_until_idle();
    auto tree = window.layout_snapshot();
    EXPECT_EQ(tree.children_of("toast-layer").size(), 3u);
    auto layer = tree.bounds_of("toast-layer");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->right(), 800 - 16);
    EXPECT_EQ(layer->bottom(), 600 - 16);
    // Hovering a toast pauses; leaving resumes.
    window.simulate_mouse_move(tree.bounds_of(gui::ElementId("toast", 2))->center());
    EXPECT_TRUE(window.root<Toasts>().read(app).m_paused);
    window.simulate_mouse_move({ 1, 1 });
    EXPECT_FALSE(window.root<Toasts>().read(app).m_paused);
    app.advance_clock(std::chrono::seconds(3));
    EXPECT_EQ(window.layout_snapshot().children_of("toast-layer").size(), 0u);
}

namespace {

struct ChartRows {
    std::vector<std::pair<gui::Point, std::shared_ptr<gui::LineLayout const>>> rows;
};

class Chart {
public:
    gui::AnyElement render(gui::Window&, gui::Context<Chart>&)
    {
        return gui::div().size_full().child(gui::canvas(
            [this](gui::Bounds bounds, gui::Window& window) { return layout_rows(bounds, window); },
            [this](gui::Bounds bounds, ChartRows& rows, gui::Window& window) {
                window.paint_quad(gui::fill(bounds, theme::color(2)));
                window.paint_mesh(m_mesh, gui::Transform::translate(bounds.origin), 1.0f);
                for (auto const& row : rows.rows)
                    window.paint_text_run(row.first, row.second);
            })
                                                  .size_full());
    }

private:
    ChartRows layout_rows(gui::Bounds bounds, gui::Window& window)
    {
        ChartRows r;
        r.rows.push_back({ bounds.origin, window.text_system().layout_line("row", 14, std::vector<gui::TextRun> { window.text_style().to_run(3) }) });
        return r;
    }
    std::shared_ptr<gui::MeshData const> m_mesh = gui::MeshData::create({ { 0, 0 }, { 10, 0 }, { 0, 10 } }, { gui::white(), gui::white(), gui::white() }, { 0, 1, 2 });
};

}

TEST(Dialect, CustomDrawingFromTheDesignPaintsIntoTheScene)
{
    gui::TestApp app;
    auto window = app.open_window({ 200, 100 }, [](auto&) { return Chart(); });
    auto const& prims = window.scene().primitives();
    ASSERT_GE(prims.size(), 2u);
    auto const* quad = std::get_if<gui::Quad>(&prims[0]);
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->bounds, (gui::Bounds { { 0, 0 }, { 200, 100 } }));
    EXPECT_TRUE(std::holds_alternative<gui::MeshPrimitive>(prims[1]));
}
