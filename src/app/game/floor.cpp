#include "app/game/floor.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "gui/window.h"

namespace game {

bool set_game_mode(state::GameMode mode, gui::App& app, gui::EntityId view)
{
    if (!switch_game_mode(mode))
        return false;
    app.notify(view);
    return true;
}

gui::Div render_mode_picker(ModeEntry const& entry, size_t index, state::GameMode current, gui::Window& window, gui::EntityId view)
{
    gui::ElementId id("game-mode", index);
    bool selected = entry.mode == current;
    auto progress = motion::with_control_state(window, id, selected ? 1.0f : 0.0f);
    float lift = std::max(progress.value, progress.hover);
    gui::Hsla label = theme::mix(theme::pair(0xA9A49C, 0x766F65), theme::pair(0xF8F5F1, 0x1A150F).opacity(lift));
    int weight = selected ? theme::emphasised_weight() : theme::ui_font().weight;

    gui::Div button = gui::div();
    button.id(id).flex().flex_row().items_center().gap(6).h(24).px(10).rounded(12 / 1.13f).cursor_pointer()
        .bg(theme::pair(0x2E2B27, 0xFFFDFB, progress.hover))
        .text_size(0.875f * theme::ui_font_size()).font_weight(weight).text_color(label)
        .child(std::string(entry.name));
    if (progress.hover > 0) {
        auto shadows = theme::shadow(1);
        for (auto& s : shadows)
            s.color = s.color.opacity(s.color.a * progress.hover);
        button.shadow(std::move(shadows));
    }
    motion::control_hover(button, progress);
    button.on_click([mode = entry.mode, view](gui::ClickEvent const&, gui::Window&, gui::App& app) { set_game_mode(mode, app, view); });
    return button;
}

void paint_floor(FloorPaint const& floor, gui::Bounds bounds, gui::Window& window, gui::App& app)
{
    static world::mind::Minds const idle;
    auto const& activity = floor.activity ? *floor.activity : idle;
    auto& games = *floor.games;
    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        games.game(floor.mode).paint(bounds, activity, floor.context, games.effects, window, app);
    });
    if (floor.next_frame)
        window.request_animation_frame();
    else if (games.effects.prune_expired())
        window.request_animation_frame();
}

gui::Div page_floor_canvas(PageRecord const& page, size_t index, SharedActivity activity, SharedGames games, GameContext const& context,
    bool animating, size_t last)
{
    FloorPaint floor { context, std::move(activity), std::move(games), animating && index == last, page.key };
    gui::Canvas canvas = gui::canvas([](gui::Bounds, gui::Window&) {},
        [floor = std::move(floor)](gui::Bounds bounds, gui::Window& window, gui::App& app) { paint_floor(floor, bounds, window, app); });
    canvas.size_full();
    gui::Div layer = gui::div();
    layer.id(gui::ElementId("game-page", static_cast<size_t>(page.key))).absolute().inset(0).opacity(page.opacity).child(std::move(canvas));
    return layer;
}

void measure_height(HeightCell const& cell, gui::EntityId view, gui::Bounds bounds, gui::Window& window)
{
    float h = bounds.size.height;
    if (*cell == h)
        return;
    *cell = h;
    // The games lay out with the new inset from the next frame on.
    window.defer([view](gui::Window&, gui::App& app) { app.notify(view); });
}

gui::Canvas measure_canvas(HeightCell cell, gui::EntityId view)
{
    gui::Canvas c = gui::canvas([cell = std::move(cell), view](gui::Bounds bounds, gui::Window& window) { measure_height(cell, view, bounds, window); },
        [](gui::Bounds, gui::Window&) {});
    c.absolute().inset(0);
    return c;
}

gui::Div edge_blur_strip(edge::Band const& strip, edge::Edge at) { return edge::fade_band(strip, at); }

}
