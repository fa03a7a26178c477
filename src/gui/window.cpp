#include "gui/window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "base/utf8.h"
#include "gui/div.h"
#include "gui/focus.h"
#include "gui/prompt_look.h"
#include "gui/text_element.h"

namespace gui {

bool Hitbox::is_hovered(Window const& window) const { return id != 0 && window.is_hovered(id); }

LayoutSnapshot::Node const* LayoutSnapshot::find(ElementId const& id) const
{
    for (auto const& n : m_nodes)
        if (n.id == id)
            return &n;
    return nullptr;
}

std::optional<Bounds> LayoutSnapshot::bounds_of(ElementId const& id) const
{
    if (auto const* n = find(id))
        return n->bounds;
    return std::nullopt;
}

std::vector<LayoutSnapshot::Node const*> LayoutSnapshot::children_of(ElementId const& id) const
{
    std::vector<Node const*> out;
    auto const* parent = find(id);
    if (!parent)
        return out;
    int index = static_cast<int>(parent - m_nodes.data());
    for (auto const& n : m_nodes)
        if (n.parent == index)
            out.push_back(&n);
    return out;
}

void Window::Frame::clear()
{
    hitboxes.clear();
    mouse.clear();
    nodes.clear();
    focus_nodes.clear();
    tab_order.clear();
    drag_areas.clear();
    cursors.clear();
    modifiers.clear();
    hovers.clear();
    inputs.clear();
}

Window::Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform_window, OpenWindowOptions const& options)
    : m_app(app)
    , m_id(id)
    , m_platform_window(std::move(platform_window))
    , m_options(options)
    , m_tooltips(std::make_unique<TooltipLayer>(*this))
    , m_alive(std::make_shared<bool>(true))
{
    m_viewport = m_platform_window->content_size();
    m_scale = m_platform_window->scale_factor();
    m_text_styles.push_back(TextStyle {});
    if (options.min_frame_interval.count() > 0)
        m_platform_window->set_min_frame_interval(options.min_frame_interval);
    std::weak_ptr<bool> alive = m_alive;
    m_platform_window->on_input = [this, alive](PlatformInput const& input) {
        if (!alive.expired())
            dispatch_input(input);
    };
    m_platform_window->on_frame = [this, alive] {
        if (!alive.expired())
            draw();
    };
    m_platform_window->area_at = [this, alive](Point p) { return alive.expired() ? WindowArea::Normal : area_at(p); };
    m_platform_window->on_closed = [&app, id, alive] {
        if (!alive.expired())
            app.post([id](App& a) { a.close_window(id); });
    };
    m_platform_window->request_frame();
}

Window::~Window()
{
    m_alive.reset();
    m_tooltips.reset();
    m_platform_window->on_input = nullptr;
    m_platform_window->on_frame = nullptr;
    m_platform_window->on_closed = nullptr;
    m_platform_window->area_at = nullptr;
    m_platform_window->close();
    m_view_cache.clear();
    m_root = {};
}

void Window::set_root(AnyEntity root, AnyElement (*render)(AnyEntity const&, Window&, App&))
{
    m_root = std::move(root);
    m_root_render = render;
    refresh_all();
}

void Window::remove_window()
{
    auto id = m_id;
    m_app.post([id](App& a) { a.close_window(id); });
}

TextSystem& Window::text_system() { return m_app.text_system(); }

namespace {

// The window whose frame is being made, up to the effects its frame left behind.
thread_local Window const* t_framing = nullptr;

// Frames a new focus has to appear in before held keys go the old way (to the root).
constexpr int FOCUS_SETTLE_FRAMES = 3;

}

void Window::refresh()
{
    m_dirty = true;
    // What a frame asks for while it is composed (a running animation's next step) is no
    // reason to compose that frame again before it is drawn.
    if (!m_drawing)
        m_refreshed = true;
    // Asked for outside a frame (input, output, a timer), the frame is an answer and is drawn
    // at once; asked for by the frame itself, it is an animation's next step and keeps the pace.
    if (!m_drawing && t_framing != this)
        m_platform_window->set_min_frame_interval(std::chrono::nanoseconds(0));
    m_platform_window->request_frame();
}

void Window::refresh_all()
{
    ++m_refresh_generation;
    refresh();
}

void Window::request_animation_frame()
{
    if (!m_view_stack.empty())
        m_animating_views.insert(m_view_stack.back().id());
    else
        ++m_refresh_generation;
    m_dirty = true;
    m_platform_window->request_frame();
}

void Window::defer(std::function<void(Window&, App&)> fn) { m_after_frame.push_back(std::move(fn)); }
void Window::on_next_frame(std::function<void(Window&, App&)> fn)
{
    m_next_frame.push_back(std::move(fn));
    refresh();
}

Bounds Window::layout_bounds(LayoutId id) const
{
    auto b = m_layout.layout_bounds(id);
    return b.translated(element_offset());
}

void Window::push_element_id(ElementId const& id)
{
    m_path_lengths.push_back(m_path.size());
    m_path += '/';
    m_path += id.to_string();
}

void Window::pop_element_id()
{
    m_path.resize(m_path_lengths.back());
    m_path_lengths.pop_back();
}

std::string Window::global_id(ElementId const& id) const { return m_path + "/" + id.to_string(); }

std::string Window::anonymous_key() { return m_path + "/@" + std::to_string(m_anonymous++); }

void Window::push_text_style(TextStyleRefinement const& r)
{
    TextStyle s = m_text_styles.back();
    r.apply_to(s);
    m_text_styles.push_back(std::move(s));
}

std::shared_ptr<AnyElement> Window::view_tree(AnyEntity const& view, AnyElement (*render)(AnyEntity const&, Window&, App&), bool force)
{
    EntityId id = view.id();
    m_next_rendered_views.insert(id);
    auto& cached = m_view_cache[id];
    auto generation = m_app.generation_of(id);
    bool forced = force || m_force_render.count(id) != 0;
    if (!cached.tree || cached.generation != generation || cached.refresh != m_refresh_generation || forced) {
        cached.state_keys.clear();
        auto* outer = m_rendering;
        m_rendering = &cached;
        auto tree = std::make_shared<AnyElement>(render(view, *this, m_app));
        m_rendering = outer;
        auto& again = m_view_cache[id];
        again.tree = std::move(tree);
        again.generation = generation;
        again.refresh = m_refresh_generation;
        return again.tree;
    }
    for (auto const& key : cached.state_keys)
        carry_state(key);
    return cached.tree;
}

void Window::carry_state(std::string const& key)
{
    if (m_next_states.count(key))
        return;
    auto it = m_states.find(key);
    if (it != m_states.end()) {
        m_next_states.emplace(key, std::move(it->second));
        m_states.erase(it);
    }
}

void Window::draw()
{
    if (!m_root || m_drawing)
        return;
    auto next_frame = std::move(m_next_frame);
    m_next_frame.clear();
    for (auto& fn : next_frame)
        fn(*this, m_app);

    auto* outer_framing = t_framing;
    t_framing = this;
    auto* previous_window = m_app.current_window();
    m_app.set_current_window(this);
    bool drawn_before = m_frame_count > 0;
    Size drawn_viewport = m_composed_viewport;
    float drawn_scale = m_composed_scale;
    compose();
    // Views that size themselves from what they measured at paint (the dashboard's page, a
    // header's room) render again once the frame's effects tell them. In the first frame and
    // after a new size that is most of the window: settled here, the frame already shows them
    // in place, and the window is drawn once rather than again a paced frame later. A header
    // whose key hint gives way to the new room takes three rounds; a view that never settles
    // is left to the paced frames.
    bool settle = !drawn_before || drawn_viewport != m_composed_viewport || drawn_scale != m_composed_scale;
    for (int pass = 0; settle && pass < 4; ++pass) {
        m_app.end_update();
        check_focus_change();
        run_deferred();
        if (!m_refreshed) {
            m_app.begin_update();
            break;
        }
        compose();
    }

    m_platform_window->draw(m_scene, m_options.clear_color);
    m_app.text_system().end_frame();
    m_previous_wraps = std::move(m_wraps);
    m_wraps.clear();
    m_app.end_update();
    check_focus_change();
    run_deferred();
    m_app.set_current_window(previous_window);
    t_framing = outer_framing;
    if (!m_animating_views.empty())
        m_platform_window->request_frame();
    release_held_keys();
}

void Window::compose()
{
    m_drawing = true;
    m_dirty = false;
    m_refreshed = false;
    // Requests made from here on are paced until something outside a frame asks.
    m_platform_window->set_min_frame_interval(m_options.min_frame_interval);
    m_viewport = m_platform_window->content_size();
    m_scale = m_platform_window->scale_factor();
    m_composed_viewport = m_viewport;
    m_composed_scale = m_scale;
    m_app.begin_update();

    m_next.clear();
    m_layout.clear();
    m_scene.clear();
    m_next_texts.clear();
    m_next_fills.clear();
    m_drawn_order = 0;
    m_snapshot.clear();
    m_snapshot_parents.clear();
    m_next_rendered_views.clear();
    m_deferred.clear();
    m_anonymous = 0;
    m_path.clear();
    m_path_lengths.clear();
    m_offsets.clear();
    m_masks.clear();
    m_opacities.clear();
    m_text_styles.resize(1);
    m_node_stack.clear();
    m_next_hitbox = 1;
    // Views that asked for an animation frame render again this frame; requests made now are for the next.
    m_force_render = std::move(m_animating_views);
    m_animating_views.clear();

    AnyElement root = view_element(m_root, m_root_render);
    root.request_layout(*this, m_app);
    std::optional<AnyElement> prompt;
    if (!m_prompts.empty())
        prompt = render_prompt();
    if (prompt)
        prompt->request_layout(*this, m_app);
    m_layout.compute_layout(root.layout_id(), m_viewport);
    if (prompt)
        m_layout.compute_layout(prompt->layout_id(), m_viewport);

    root.prepaint(*this, m_app);
    std::stable_sort(m_deferred.begin(), m_deferred.end(), [](auto const& a, auto const& b) { return a.priority < b.priority; });
    // Overlays run with the id path, text style and view they were placed under.
    auto enter = [&](Deferred const& d) {
        m_path = d.path;
        m_path_lengths.clear();
        m_offsets.push_back(d.offset);
        m_text_styles.push_back(d.text);
        if (d.view)
            m_view_stack.push_back(d.view);
    };
    auto leave = [&](Deferred const& d) {
        if (d.view)
            m_view_stack.pop_back();
        m_text_styles.pop_back();
        m_offsets.pop_back();
        m_path.clear();
    };
    for (size_t i = 0; i < m_deferred.size(); ++i) {
        auto d = m_deferred[i];
        enter(d);
        d.element->prepaint(*this, m_app);
        leave(d);
    }
    if (prompt)
        prompt->prepaint(*this, m_app);
    auto tooltip = m_tooltips->prepaint(m_app);

    // Hover for paint is decided against this frame's hitboxes.
    m_hovered = hit_test_at(m_mouse);

    m_next.nodes.push_back(DispatchNode {});
    m_node_stack.push_back(0);
    root.paint(*this, m_app);
    // Indexed: an overlay may defer another while it paints.
    for (size_t i = 0; i < m_deferred.size(); ++i) {
        auto d = m_deferred[i];
        enter(d);
        m_node_stack.push_back(d.node);
        d.element->paint(*this, m_app);
        m_node_stack.pop_back();
        leave(d);
    }
    if (prompt)
        prompt->paint(*this, m_app);
    if (tooltip)
        tooltip->paint(*this, m_app);
    m_node_stack.clear();
    if (m_keep_drawn) {
        m_drawn_texts = std::move(m_next_texts);
        m_drawn_fills = std::move(m_next_fills);
    }

    m_frame = std::move(m_next);
    m_next = Frame {};
    m_tooltips->end_frame();
    m_states = std::move(m_next_states);
    m_next_states.clear();
    m_rendered_views = std::move(m_next_rendered_views);
    m_next_rendered_views.clear();
    m_force_render.clear();
    for (auto it = m_view_cache.begin(); it != m_view_cache.end();) {
        if (!m_rendered_views.count(it->first))
            it = m_view_cache.erase(it);
        else
            ++it;
    }
    m_drawing = false;
    ++m_frame_count;
    m_deferred.clear();
    // Cached trees hold the deferred elements; the root wrapper goes now.

    hit_test();
    m_prev_hovered = m_hovered;
    update_cursor();
    // Layout may have moved an element under the pointer, or away from it, without a move.
    dispatch_hover_changes();
    m_tooltips->update(false);
    // A folder prompt edits its path from typed text, so it needs text input too.
    bool prompt_takes_text = !m_prompts.empty() && m_prompts.front().path;
    // A new focus may be painted a frame or two late (a view that measures first); until then
    // it may still take text, and the window system makes text only while input is on.
    if (m_focus_settling > 0 && (!m_focus || m_frame.focus_nodes.count(*m_focus) || --m_focus_settling == 0))
        m_focus_settling = 0;
    auto handler = focused_input_handler();
    set_text_input(handler || prompt_takes_text || m_focus_settling > 0);
    if (handler)
        if (auto sel = handler->selected_text_range(false, *this, m_app))
            if (auto rect = handler->bounds_for_range(*sel, *this, m_app))
                m_platform_window->set_ime_rect(*rect);
}

void Window::set_text_input(bool on)
{
    if (on == m_text_input_on)
        return;
    if (on)
        m_platform_window->start_text_input();
    else
        m_platform_window->stop_text_input();
    m_text_input_on = on;
}

void Window::release_held_keys()
{
    if (m_held_keys.empty())
        return;
    if (m_focus_settling > 0) {
        m_platform_window->request_frame();
        return;
    }
    // Replayed in order; one that moves focus again holds the rest once more.
    auto held = std::move(m_held_keys);
    m_held_keys.clear();
    for (auto const& input : held)
        dispatch_input(input);
}

std::shared_ptr<WrappedLine const> Window::cached_wrap(std::string const& key)
{
    if (auto it = m_wraps.find(key); it != m_wraps.end())
        return it->second;
    if (auto it = m_previous_wraps.find(key); it != m_previous_wraps.end()) {
        auto w = it->second;
        m_wraps.emplace(key, w);
        return w;
    }
    return nullptr;
}

void Window::store_wrap(std::string key, std::shared_ptr<WrappedLine const> wrapped) { m_wraps[std::move(key)] = std::move(wrapped); }

void Window::run_deferred()
{
    while (!m_after_frame.empty()) {
        auto fns = std::move(m_after_frame);
        m_after_frame.clear();
        m_app.begin_update();
        for (auto& fn : fns)
            fn(*this, m_app);
        m_app.end_update();
    }
}

Hitbox Window::insert_hitbox(Bounds bounds, bool opaque)
{
    Hitbox h { m_next_hitbox++, bounds.intersect(content_mask().bounds), opaque };
    m_next.hitboxes.push_back(h);
    return h;
}

std::vector<HitboxId> Window::hit_test_at(Point p) const
{
    std::vector<HitboxId> out;
    auto const& boxes = m_drawing ? m_next.hitboxes : m_frame.hitboxes;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        if (it->bounds.contains(p)) {
            out.push_back(it->id);
            if (it->opaque)
                break;
        }
    }
    return out;
}

void Window::hit_test() { m_hovered = hit_test_at(m_mouse); }

bool Window::is_hovered(HitboxId id) const { return std::find(m_hovered.begin(), m_hovered.end(), id) != m_hovered.end(); }
bool Window::was_hovered(HitboxId id) const { return std::find(m_prev_hovered.begin(), m_prev_hovered.end(), id) != m_prev_hovered.end(); }

void Window::on_hover_change(Hitbox hitbox, std::string key, std::function<void(bool, Window&, App&)> fn)
{
    m_next.hovers.push_back({ hitbox, std::move(key), std::move(fn) });
}

void Window::dispatch_hover_changes()
{
    std::set<std::string> now_keys;
    for (auto const& h : m_frame.hovers)
        if (!h.key.empty() && is_hovered(h.hitbox.id))
            now_keys.insert(h.key);
    auto seen = std::exchange(m_hovered_keys, std::move(now_keys));
    // Collected first: a listener may end the frame's state.
    std::vector<std::pair<std::function<void(bool, Window&, App&)>, bool>> changed;
    for (auto const& h : m_frame.hovers) {
        bool now = is_hovered(h.hitbox.id);
        // Without a key an element is only followed within one frame.
        bool before = h.key.empty() ? was_hovered(h.hitbox.id) : seen.count(h.key) > 0;
        if (now != before)
            changed.emplace_back(h.fn, now);
    }
    for (auto const& [fn, now] : changed)
        fn(now, *this, m_app);
}

void Window::set_cursor_style(CursorStyle style, Hitbox const& hitbox) { m_next.cursors.push_back({ hitbox.id, style }); }

void Window::update_cursor()
{
    CursorStyle style = CursorStyle::Arrow;
    // The cursor of the topmost hovered element that names one.
    for (auto it = m_frame.cursors.rbegin(); it != m_frame.cursors.rend(); ++it) {
        if (is_hovered(it->first)) {
            style = it->second;
            break;
        }
    }
    m_platform_window->set_cursor_style(style);
}

// ---- paint operations ----

void Window::paint_quad(Quad quad)
{
    float o = opacity();
    quad.mask = content_mask();
    if (o < 1) {
        quad.background = quad.background.opacity(o);
        quad.border_color = quad.border_color.opacity(o);
    }
    bool has_border = quad.border_color.a > 0 && (quad.border_widths.top > 0 || quad.border_widths.right > 0 || quad.border_widths.bottom > 0 || quad.border_widths.left > 0);
    if (quad.background.is_transparent() && !has_border)
        return;
    if (quad.bounds.intersect(quad.mask.bounds).is_empty())
        return;
    if (m_keep_drawn && quad.background.kind == Background::Kind::Solid && quad.background.solid.a >= 0.95f)
        m_next_fills.push_back({ quad.bounds.intersect(quad.mask.bounds), m_drawn_order++ });
    m_scene.push(std::move(quad));
}

namespace {

// A letter or digit of a script that puts spaces between its words: a line
// may not end between two of them.
bool inside_word(std::string_view text, size_t at)
{
    if (at == 0 || at >= text.size())
        return false;
    size_t b = at;
    while (b > 0 && (static_cast<unsigned char>(text[b - 1]) & 0xC0) == 0x80)
        --b;
    if (b == 0)
        return false;
    size_t before = b - 1;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80)
        --before;
    auto spaced_letter = [&](size_t i) {
        size_t k = i;
        char32_t c = base::utf8_next(text, k);
        if (!u_isalnum(UChar32(c)))
            return false;
        UErrorCode status = U_ZERO_ERROR;
        auto script = uscript_getScript(UChar32(c), &status);
        return script != USCRIPT_HAN && script != USCRIPT_HIRAGANA && script != USCRIPT_KATAKANA && script != USCRIPT_HANGUL;
    };
    return spaced_letter(before) && spaced_letter(b);
}

}

void Window::note_text(LineLayout const& line, Point origin, float line_height, size_t start, size_t end, float x_shift, bool ellipsized)
{
    if (!m_keep_drawn)
        return;
    end = std::min(end, line.text.size());
    if (start >= end)
        return;
    float baseline = origin.y + (line_height - (line.ascent + line.descent)) / 2 + line.ascent;
    float x0 = origin.x + line.x_for_index(start) - x_shift, x1 = origin.x + line.x_for_index(end) - x_shift;
    // Trailing blanks draw nothing.
    size_t shown = end;
    while (shown > start && (line.text[shown - 1] == ' ' || line.text[shown - 1] == '\t'))
        --shown;
    if (shown == start)
        return;
    x1 = origin.x + line.x_for_index(shown) - x_shift;
    DrawnText t;
    t.text = line.text.substr(start, shown - start);
    t.box = { { x0, baseline - line.ascent * 0.7f }, { x1 - x0, line.ascent * 0.7f } };
    t.clip = content_mask().bounds;
    t.broken = inside_word(line.text, end);
    t.ellipsized = ellipsized;
    t.order = m_drawn_order++;
    m_next_texts.push_back(std::move(t));
}

void Window::paint_shadows(Bounds bounds, Corners<float> corner_radii, std::vector<BoxShadow> const& shadows)
{
    float o = opacity();
    for (auto const& s : shadows) {
        Shadow p;
        p.mask = content_mask();
        p.corner_radii = corner_radii;
        p.color = s.color.opacity(o);
        p.blur_radius = s.blur_radius;
        p.inset = s.inset;
        p.clip_bounds = bounds;
        Bounds b = bounds.translated(s.offset);
        float d = s.inset ? -s.spread_radius : s.spread_radius;
        p.bounds = { { b.origin.x - d, b.origin.y - d }, { std::max(0.f, b.size.width + 2 * d), std::max(0.f, b.size.height + 2 * d) } };
        if (p.color.a <= 0)
            continue;
        m_scene.push(std::move(p));
    }
}

void Window::paint_path(PathPrimitive path)
{
    path.mask = content_mask();
    float o = opacity();
    if (o < 1)
        path.fill = path.fill.opacity(o);
    m_scene.push(std::move(path));
}

void Window::paint_mesh(std::shared_ptr<MeshData const> mesh, Transform transform, float opacity)
{
    if (!mesh)
        return;
    m_scene.push(MeshPrimitive { content_mask(), std::move(mesh), transform, opacity * this->opacity() });
}

void Window::paint_glyph(Point origin, FontId font, std::uint32_t glyph, float font_size, Hsla color, bool is_color)
{
    Point raster_origin;
    auto raster = text_system().rasterize_glyph(font, glyph, font_size, m_scale, raster_origin);
    if (!raster || raster->width <= 0 || raster->height <= 0)
        return;
    Bounds b { { std::round(origin.x * m_scale + raster_origin.x) / m_scale, std::round(origin.y * m_scale + raster_origin.y) / m_scale },
        { static_cast<float>(raster->width) / m_scale, static_cast<float>(raster->height) / m_scale } };
    if (b.intersect(content_mask().bounds).is_empty())
        return;
    if (is_color || raster->format == RasterImage::Format::Rgba8Premultiplied) {
        PolychromeSprite s;
        s.bounds = b;
        s.mask = content_mask();
        s.opacity = opacity();
        s.raster = std::move(raster);
        m_scene.push(std::move(s));
    } else {
        m_scene.push(MonochromeSprite { b, content_mask(), color.opacity(opacity()), std::move(raster) });
    }
}

void Window::paint_line(LineLayout const& line, Point origin, float line_height, std::span<TextRun const> runs, size_t start, size_t end, float x_shift)
{
    float baseline = origin.y + (line_height - (line.ascent + line.descent)) / 2 + line.ascent;
    // Run decorations first, then glyphs.
    size_t run_start = 0;
    for (auto const& run : runs) {
        size_t a = std::max(run_start, start), b = std::min(run_start + run.len, end);
        if (a < b && (run.background || run.underline || run.strikethrough)) {
            float x0 = origin.x + line.x_for_index(a) - x_shift;
            float x1 = origin.x + line.x_for_index(b) - x_shift;
            if (run.background)
                paint_quad({ { { x0, origin.y }, { x1 - x0, line_height } }, {}, *run.background, {}, {}, {}, 0 });
            if (run.underline) {
                float y = baseline + std::max(1.f, line.descent * 0.5f);
                paint_quad({ { { x0, y }, { x1 - x0, run.underline->thickness } }, {}, run.underline->color, {}, {}, {}, 0 });
            }
            if (run.strikethrough)
                paint_quad({ { { x0, baseline - line.ascent * 0.3f }, { x1 - x0, 1 } }, {}, *run.strikethrough, {}, {}, {}, 0 });
        }
        run_start += run.len;
    }
    size_t ri = 0;
    run_start = 0;
    for (auto const& g : line.glyphs) {
        if (g.index < start || g.index >= end)
            continue;
        while (ri + 1 < runs.size() && g.index >= run_start + runs[ri].len) {
            run_start += runs[ri].len;
            ++ri;
        }
        Hsla color = runs.empty() ? text_style().color : runs[ri].color;
        paint_glyph({ origin.x + g.position.x - x_shift, baseline + g.position.y }, g.font, g.glyph, line.font_size, color, g.is_color);
    }
}

void Window::paint_text_run(Point baseline_origin, LineLayout const& line, Hsla color)
{
    for (auto const& g : line.glyphs)
        paint_glyph({ baseline_origin.x + g.position.x, baseline_origin.y + g.position.y }, g.font, g.glyph, line.font_size, color, g.is_color);
}

void Window::paint_text_run(Point origin, std::shared_ptr<LineLayout const> const& line)
{
    if (!line)
        return;
    float lh = line_height();
    Point baseline { origin.x, origin.y + (lh - (line->ascent + line->descent)) / 2 + line->ascent };
    paint_text_run(baseline, *line, text_style().color);
}

void Window::paint_svg(Bounds bounds, std::shared_ptr<RasterImage const> raster, Hsla color, Transform const& transform)
{
    if (!raster)
        return;
    if (raster->format == RasterImage::Format::Alpha8) {
        m_scene.push(MonochromeSprite { bounds, content_mask(), color.opacity(opacity()), std::move(raster), transform });
    } else {
        PolychromeSprite s;
        s.bounds = bounds;
        s.mask = content_mask();
        s.opacity = opacity();
        s.raster = std::move(raster);
        s.transform = transform;
        m_scene.push(std::move(s));
    }
}

void Window::paint_image(Bounds bounds, Corners<float> corner_radii, std::shared_ptr<RasterImage const> raster, bool grayscale)
{
    if (!raster)
        return;
    PolychromeSprite s;
    s.bounds = bounds;
    s.mask = content_mask();
    s.corner_radii = corner_radii;
    s.opacity = opacity();
    s.grayscale = grayscale;
    s.raster = std::move(raster);
    m_scene.push(std::move(s));
}

void Window::paint_backdrop_blur(Bounds bounds, Corners<float> corner_radii, float radius, float mask_full, float mask_clear, float opacity)
{
    float o = std::clamp(opacity, 0.0f, 1.0f) * this->opacity();
    if (o <= 0)
        return;
    m_scene.push(BackdropBlur { bounds, content_mask(), corner_radii, radius, mask_full, mask_clear, o });
}

// ---- listeners and dispatch tree ----

void Window::on_key_event(std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)> down)
{
    if (!m_node_stack.empty())
        m_next.nodes[m_node_stack.back()].key_down.push_back(std::move(down));
}

void Window::on_key_up_event(std::function<void(KeyUpEvent const&, DispatchPhase, Window&, App&)> up)
{
    if (!m_node_stack.empty())
        m_next.nodes[m_node_stack.back()].key_up.push_back(std::move(up));
}

void Window::on_action(std::type_index type, std::function<void(Action const&, DispatchPhase, Window&, App&)> fn)
{
    if (!m_node_stack.empty())
        m_next.nodes[m_node_stack.back()].actions.push_back({ type, std::move(fn) });
}

void Window::on_modifiers_changed(std::function<void(ModifiersChangedEvent const&, Window&, App&)> fn) { m_next.modifiers.push_back(std::move(fn)); }

void Window::push_dispatch_node(std::optional<KeyContext> context, FocusId focus)
{
    DispatchNode n;
    n.parent = m_node_stack.empty() ? -1 : m_node_stack.back();
    n.context = std::move(context);
    n.focus = focus;
    m_next.nodes.push_back(std::move(n));
    int index = static_cast<int>(m_next.nodes.size() - 1);
    if (focus) {
        m_next.focus_nodes[focus] = index;
        m_next.tab_order.push_back(focus);
    }
    m_node_stack.push_back(index);
}

void Window::pop_dispatch_node() { m_node_stack.pop_back(); }

void Window::handle_input(FocusHandle const& focus, std::shared_ptr<InputHandler> handler)
{
    if (focus)
        m_next.inputs[focus.id()] = std::move(handler);
}

std::shared_ptr<InputHandler> Window::focused_input_handler() const
{
    if (!m_focus)
        return nullptr;
    auto it = m_frame.inputs.find(*m_focus);
    return it == m_frame.inputs.end() ? nullptr : it->second;
}

void Window::register_tooltip(Hitbox const& hitbox, std::string key, TooltipBuilder const& builder) { m_tooltips->add(hitbox, std::move(key), builder); }

void Window::defer_draw(AnyElement* element, Point offset, int priority)
{
    m_deferred.push_back({ element, offset, priority, m_deferred.size(), m_path, text_style(), m_view_stack.empty() ? AnyEntity {} : m_view_stack.back() });
}

void Window::place_deferred(AnyElement const* element)
{
    if (m_node_stack.empty())
        return;
    for (auto& d : m_deferred)
        if (d.element == element)
            d.node = m_node_stack.back();
}

// ---- focus ----

void Window::focus(FocusHandle const& handle)
{
    if (!handle)
        return;
    focus_id(handle.id());
}

void Window::focus_id(FocusId id)
{
    if (m_focus == id)
        return;
    m_focus = id;
    m_focus_visible = false;
    m_pending_keys.clear();
    m_focus_settling = FOCUS_SETTLE_FRAMES;
    set_text_input(true);
    refresh_all();
    if (!m_drawing)
        m_app.defer([alive = std::weak_ptr<bool>(m_alive), this](App&) {
            if (!alive.expired())
                check_focus_change();
        });
}

void Window::blur()
{
    if (!m_focus)
        return;
    m_focus.reset();
    refresh_all();
    if (!m_drawing)
        m_app.defer([alive = std::weak_ptr<bool>(m_alive), this](App&) {
            if (!alive.expired())
                check_focus_change();
        });
}

std::vector<FocusId> Window::focus_path() const
{
    std::vector<FocusId> out;
    if (!m_focus)
        return out;
    auto it = m_frame.focus_nodes.find(*m_focus);
    if (it == m_frame.focus_nodes.end()) {
        out.push_back(*m_focus);
        return out;
    }
    for (int n = it->second; n >= 0; n = m_frame.nodes[n].parent)
        if (m_frame.nodes[n].focus)
            out.push_back(m_frame.nodes[n].focus);
    return out;
}

bool Window::focus_in_path(FocusId id) const
{
    auto path = focus_path();
    return std::find(path.begin(), path.end(), id) != path.end();
}

bool Window::focus_contains(FocusId parent, FocusId child) const
{
    if (parent == child)
        return true;
    auto it = m_frame.focus_nodes.find(child);
    if (it == m_frame.focus_nodes.end())
        return false;
    for (int n = it->second; n >= 0; n = m_frame.nodes[n].parent)
        if (m_frame.nodes[n].focus == parent)
            return true;
    return false;
}

void Window::focus_next()
{
    auto const order = tab_stops();
    if (order.empty())
        return;
    auto it = m_focus ? std::find(order.begin(), order.end(), *m_focus) : order.end();
    focus_id(it == order.end() || it + 1 == order.end() ? order.front() : *(it + 1));
    m_focus_visible = true;
}

void Window::focus_prev()
{
    auto const order = tab_stops();
    if (order.empty())
        return;
    auto it = m_focus ? std::find(order.begin(), order.end(), *m_focus) : order.end();
    focus_id(it == order.end() || it == order.begin() ? order.back() : *(it - 1));
    m_focus_visible = true;
}

Subscription Window::on_focus_change(FocusHandle const& handle, std::function<void(bool, Window&, App&)> fn)
{
    auto key = m_next_listener++;
    m_focus_listeners.emplace_back(key, handle.id(), std::move(fn));
    std::weak_ptr<bool> alive = m_alive;
    return Subscription([this, alive, key] {
        if (!alive.expired())
            std::erase_if(m_focus_listeners, [&](auto const& t) { return std::get<0>(t) == key; });
    });
}

Subscription Window::observe_focus(std::function<void(FocusEvent const&, Window&, App&)> fn)
{
    auto key = m_next_listener++;
    m_focus_observers.emplace_back(key, std::move(fn));
    std::weak_ptr<bool> alive = m_alive;
    return Subscription([this, alive, key] {
        if (!alive.expired())
            std::erase_if(m_focus_observers, [&](auto const& p) { return p.first == key; });
    });
}

void Window::check_focus_change()
{
    auto path = focus_path();
    if (path == m_last_focus_path)
        return;
    auto old = std::move(m_last_focus_path);
    m_last_focus_path = path;
    auto listeners = m_focus_listeners;
    auto observers = m_focus_observers;
    m_app.begin_update();
    FocusEvent event { old, path };
    for (auto& [key, fn] : observers)
        fn(event, *this, m_app);
    for (auto& [key, id, fn] : listeners) {
        bool was = std::find(old.begin(), old.end(), id) != old.end();
        bool is = std::find(path.begin(), path.end(), id) != path.end();
        if (was != is)
            fn(is, *this, m_app);
    }
    m_app.end_update();
}

// ---- input ----

void Window::dispatch_input(PlatformInput const& input)
{
    // Keys typed before the new focus is painted would miss its handlers (or reach the old ones).
    bool keyboard = std::holds_alternative<KeyDownEvent>(input) || std::holds_alternative<KeyUpEvent>(input)
        || std::holds_alternative<ModifiersChangedEvent>(input) || std::holds_alternative<TextInputEvent>(input)
        || std::holds_alternative<TextEditingEvent>(input);
    if (keyboard && m_prompts.empty() && (m_focus_settling > 0 || !m_held_keys.empty())) {
        m_held_keys.push_back(input);
        refresh();
        return;
    }
    auto* previous_window = m_app.current_window();
    m_app.set_current_window(this);
    m_app.begin_update();
    std::visit(
        [&](auto const& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, MouseMoveEvent>) {
                m_mouse = e.position;
                m_modifiers = e.modifiers;
                auto before = m_hovered;
                hit_test();
                m_prev_hovered = before;
                dispatch_hover_changes();
                dispatch_mouse(typeid(E), &e);
                m_prev_hovered = m_hovered;
                if (before != m_hovered) {
                    refresh();
                    update_cursor();
                }
                // A held button (a drag) does not bring back a hidden tooltip.
                m_tooltips->update(!e.pressed_button);
                if (m_drag)
                    refresh();
            } else if constexpr (std::is_same_v<E, MouseDownEvent> || std::is_same_v<E, MouseUpEvent> || std::is_same_v<E, ScrollWheelEvent>) {
                // A press puts the keyboard's focus ring away, wherever the focus ends.
                if constexpr (std::is_same_v<E, MouseDownEvent>) {
                    if (m_focus_visible) {
                        m_focus_visible = false;
                        refresh();
                    }
                }
                m_mouse = e.position;
                m_modifiers = e.modifiers;
                hit_test();
                if constexpr (!std::is_same_v<E, MouseUpEvent>)
                    m_tooltips->suppress();
                dispatch_mouse(typeid(E), &e);
                if constexpr (std::is_same_v<E, MouseUpEvent>) {
                    if (m_drag) {
                        m_drag.reset();
                        refresh();
                    }
                }
            } else if constexpr (std::is_same_v<E, FileDropEvent>) {
                m_mouse = e.position;
                hit_test();
                dispatch_mouse(typeid(E), &e);
            } else if constexpr (std::is_same_v<E, MouseExitedEvent>) {
                m_tooltips->clear();
                m_mouse = { -1e6f, -1e6f };
                auto before = m_hovered;
                hit_test();
                m_prev_hovered = before;
                dispatch_hover_changes();
                MouseMoveEvent move { m_mouse, std::nullopt, e.modifiers };
                dispatch_mouse(typeid(MouseMoveEvent), &move);
                m_prev_hovered = m_hovered;
                if (before != m_hovered)
                    refresh();
            } else if constexpr (std::is_same_v<E, KeyDownEvent>) {
                dispatch_key_down(e);
            } else if constexpr (std::is_same_v<E, KeyUpEvent>) {
                dispatch_key_up(e);
            } else if constexpr (std::is_same_v<E, ModifiersChangedEvent>) {
                m_modifiers = e.modifiers;
                for (auto& fn : m_frame.modifiers)
                    fn(e, *this, m_app);
                refresh();
            } else if constexpr (std::is_same_v<E, TextInputEvent>) {
                deliver_text(e);
            } else if constexpr (std::is_same_v<E, TextEditingEvent>) {
                deliver_editing(e);
            } else if constexpr (std::is_same_v<E, ResizedEvent>) {
                m_viewport = e.size;
                m_scale = e.scale;
                refresh();
            } else if constexpr (std::is_same_v<E, FocusChangedEvent>) {
                m_tooltips->clear();
                refresh_all();
            } else if constexpr (std::is_same_v<E, AppearanceChangedEvent>) {
                m_app.window_appearance_changed(e.appearance);
            } else if constexpr (std::is_same_v<E, CloseRequestedEvent>) {
                // Copied: the answer may replace the hook or close the window itself.
                auto answer = m_close_request;
                if (!answer || answer(*this, m_app))
                    remove_window();
            }
        },
        input);
    m_app.end_update();
    check_focus_change();
    run_deferred();
    m_app.set_current_window(previous_window);
}

void Window::dispatch_mouse(std::type_index type, void const* event)
{
    // Listeners of the frame on screen; copied since a listener may end the window's frame state.
    auto listeners = m_frame.mouse;
    m_app.set_propagating(true);
    for (auto& l : listeners) {
        if (l.type != type)
            continue;
        l.fn(event, DispatchPhase::Capture, *this, m_app);
        if (!m_app.propagating())
            break;
    }
    if (m_app.propagating()) {
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
            if (it->type != type)
                continue;
            it->fn(event, DispatchPhase::Bubble, *this, m_app);
            if (!m_app.propagating())
                break;
        }
    }
    m_app.set_propagating(true);
}

std::vector<int> Window::dispatch_path() const
{
    std::vector<int> path;
    if (m_frame.nodes.empty())
        return path;
    // Without focus, events go to the outermost element that takes them (the root view's, usually).
    int start = m_frame.nodes.size() > 1 && m_frame.nodes[1].parent == 0 ? 1 : 0;
    if (m_focus) {
        auto it = m_frame.focus_nodes.find(*m_focus);
        if (it != m_frame.focus_nodes.end())
            start = it->second;
    }
    for (int n = start; n >= 0; n = m_frame.nodes[n].parent)
        path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<KeyContext> Window::context_stack() const
{
    std::vector<KeyContext> out;
    for (int n : dispatch_path())
        if (m_frame.nodes[n].context)
            out.push_back(*m_frame.nodes[n].context);
    return out;
}

bool Window::dispatch_action_on_path(Action const& action, std::vector<int> const& path)
{
    // Copy the handlers: a handler may change focus or close things.
    std::vector<std::vector<std::function<void(Action const&, DispatchPhase, Window&, App&)>>> handlers;
    for (int n : path) {
        handlers.emplace_back();
        for (auto const& [type, fn] : m_frame.nodes[n].actions)
            if (type == action.type())
                handlers.back().push_back(fn);
    }
    m_app.begin_update();
    bool handled = false;
    for (auto& node : handlers) {
        for (auto& fn : node) {
            m_app.set_propagating(true);
            fn(action, DispatchPhase::Capture, *this, m_app);
            if (!m_app.propagating()) {
                handled = true;
                break;
            }
        }
        if (handled)
            break;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it) {
        for (auto& fn : *it) {
            m_app.set_propagating(false);
            fn(action, DispatchPhase::Bubble, *this, m_app);
            if (!m_app.propagating()) {
                handled = true;
                break;
            }
        }
    }
    m_app.set_propagating(true);
    if (!handled)
        handled = m_app.dispatch_global_action(action);
    m_app.end_update();
    return handled;
}

bool Window::dispatch_action(Action const& action)
{
    m_app.begin_update();
    bool handled = dispatch_action_on_path(action, dispatch_path());
    m_app.end_update();
    check_focus_change();
    run_deferred();
    return handled;
}

namespace {

// Capture from the root to the focused element, then bubble back; true when a listener stopped it.
template<typename E>
bool run_key_listeners(std::vector<std::vector<std::function<void(E const&, DispatchPhase, Window&, App&)>>> const& listeners, E const& e, Window& w, App& app)
{
    app.set_propagating(true);
    bool stopped = false;
    for (auto const& node : listeners) {
        for (auto const& fn : node) {
            fn(e, DispatchPhase::Capture, w, app);
            if ((stopped = !app.propagating()))
                break;
        }
        if (stopped)
            break;
    }
    for (auto it = listeners.rbegin(); it != listeners.rend() && !stopped; ++it) {
        for (auto const& fn : *it) {
            fn(e, DispatchPhase::Bubble, w, app);
            if ((stopped = !app.propagating()))
                break;
        }
    }
    app.set_propagating(true);
    return stopped;
}

}

void Window::dispatch_key_down(KeyDownEvent const& e)
{
    m_suppress_text = false;
    // An open prompt is modal: Enter picks the first button, Escape the last.
    if (!m_prompts.empty()) {
        auto& p = m_prompts.front();
        m_suppress_text = !p.path;
        if (e.keystroke.key == "escape")
            close_prompt(p.buttons.size() - 1);
        else if (e.keystroke.key == "enter" || (e.keystroke.key == "space" && p.focused)) {
            m_suppress_text = true;
            close_prompt(p.focused.value_or(0));
        } else if (moves_focus(e.keystroke)) {
            // Tab walks the buttons; the ring shows where Enter will land.
            size_t n = p.buttons.size();
            size_t at = p.focused.value_or(e.keystroke.modifiers.shift ? 0 : n - 1);
            p.focused = e.keystroke.modifiers.shift ? (at + n - 1) % n : (at + 1) % n;
            m_suppress_text = true;
            refresh();
        } else if (p.path) {
            auto const& mods = e.keystroke.modifiers;
            if (p.path->on_key(e.keystroke.key, mods.control || mods.platform, [this] { return m_app.read_clipboard(); })) {
                m_suppress_text = true;
                refresh();
            }
        }
        return;
    }
    m_modifiers = e.keystroke.modifiers;
    auto path = dispatch_path();
    // Key contexts count only along the path of a focused element.
    std::vector<KeyContext> contexts;
    if (m_focus && m_frame.focus_nodes.count(*m_focus))
        for (int n : path)
            if (m_frame.nodes[n].context)
                contexts.push_back(*m_frame.nodes[n].context);
    // A sequence waits at most a second for its next key.
    if (!m_pending_keys.empty() && now() - m_pending_since > std::chrono::seconds(1))
        m_pending_keys.clear();
    if (m_pending_keys.empty())
        m_pending_since = now();
    m_pending_keys.push_back(e.keystroke);
    auto match = m_app.keymap().match(m_pending_keys, contexts);
    if (match.bindings.empty() && !match.pending && m_pending_keys.size() > 1) {
        m_pending_keys = { e.keystroke };
        match = m_app.keymap().match(m_pending_keys, contexts);
    }
    if (match.bindings.empty() && match.pending) {
        m_suppress_text = true;
        return;
    }
    m_pending_keys.clear();
    // Bindings copied: dispatch may change the keymap.
    std::vector<std::unique_ptr<Action>> actions;
    for (auto const* b : match.bindings)
        actions.push_back(b->action().clone());
    for (auto const& a : actions) {
        if (dispatch_action_on_path(*a, path)) {
            m_suppress_text = true;
            return;
        }
    }
    std::vector<std::vector<std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)>>> listeners;
    for (int n : path)
        listeners.push_back(m_frame.nodes[n].key_down);
    bool stopped = run_key_listeners(listeners, e, *this, m_app);
    if (stopped)
        m_suppress_text = true;
    else if (moves_focus(e.keystroke)) {
        // What no binding or listener took: Tab walks the focus.
        m_suppress_text = true;
        if (e.keystroke.modifiers.shift)
            focus_prev();
        else
            focus_next();
    }
}

void Window::dispatch_key_up(KeyUpEvent const& e)
{
    auto path = dispatch_path();
    std::vector<std::vector<std::function<void(KeyUpEvent const&, DispatchPhase, Window&, App&)>>> listeners;
    for (int n : path)
        listeners.push_back(m_frame.nodes[n].key_up);
    run_key_listeners(listeners, e, *this, m_app);
}

void Window::deliver_text(TextInputEvent const& e)
{
    if (!m_prompts.empty()) {
        if (m_prompts.front().path && !(e.follows_key_down && m_suppress_text)) {
            m_prompts.front().path->replace_text_in_range(e.text);
            refresh();
        }
        m_suppress_text = false;
        return;
    }
    // Text that a consumed key down typed is dropped; input-method commits always go through.
    if (e.follows_key_down && m_suppress_text) {
        m_suppress_text = false;
        return;
    }
    auto handler = focused_input_handler();
    if (!handler || !handler->accepts_text_input(*this, m_app))
        return;
    auto marked = handler->marked_text_range(*this, m_app);
    handler->replace_text_in_range(marked, e.text, *this, m_app);
}

void Window::deliver_editing(TextEditingEvent const& e)
{
    if (!m_prompts.empty()) {
        if (m_prompts.front().path) {
            m_prompts.front().path->replace_and_mark_text_in_range(e.text);
            refresh();
        }
        return;
    }
    auto handler = focused_input_handler();
    if (!handler)
        return;
    auto marked = handler->marked_text_range(*this, m_app);
    std::optional<Utf16Range> selected;
    if (!e.text.empty()) {
        size_t a = base::byte_to_utf16(e.text, std::min(e.cursor_begin, e.text.size()));
        size_t b = base::byte_to_utf16(e.text, std::min(e.cursor_end, e.text.size()));
        selected = Utf16Range { a, b };
    }
    handler->replace_and_mark_text_in_range(marked, e.text, selected, *this, m_app);
}

void Window::start_drag(std::type_index type, std::shared_ptr<void> payload, Point origin)
{
    m_drag = Drag { type, std::move(payload), origin };
    refresh();
}

// ---- prompts ----

void Window::prompt(std::string message, std::optional<std::string> detail, std::vector<std::string> buttons, std::function<void(size_t, Window&, App&)> fn)
{
    if (buttons.empty())
        buttons.push_back("OK");
    m_prompts.push_back({ std::move(message), std::move(detail), std::move(buttons), std::move(fn), {}, {}, {} });
    refresh();
}

void Window::prompt_for_folder(std::string message, std::filesystem::path start, std::function<void(std::optional<std::filesystem::path>, Window&, App&)> fn)
{
    Prompt p;
    p.message = std::move(message);
    PromptWords words;
    if (auto const* source = m_app.try_global<PromptLookSource>(); source && source->words)
        words = source->words();
    p.buttons = { words.open, words.cancel };
    p.not_a_folder = words.not_a_folder;
    // The caret starts after the start folder, so typing goes on from it.
    p.path.emplace(start.string(), false);
    p.on_path = std::move(fn);
    m_prompts.push_back(std::move(p));
    refresh();
}

void Window::close_prompt(size_t button)
{
    if (m_prompts.empty())
        return;
    if (m_prompts.front().path) {
        auto& p = m_prompts.front();
        std::optional<std::filesystem::path> chosen;
        if (button == 0) {
            std::error_code ec;
            std::filesystem::path path(p.path->text());
            if (!std::filesystem::is_directory(path, ec)) {
                // Stay open and say why: nothing is chosen until the path is a folder.
                p.detail = p.not_a_folder;
                if (auto at = p.detail->find("{}"); at != std::string::npos)
                    p.detail->replace(at, 2, p.path->text());
                refresh();
                return;
            }
            chosen = path;
        }
        auto done = std::move(p.on_path);
        m_prompts.erase(m_prompts.begin());
        refresh();
        if (done)
            done(chosen, *this, m_app);
        return;
    }
    auto p = std::move(m_prompts.front());
    m_prompts.erase(m_prompts.begin());
    refresh();
    if (p.fn)
        p.fn(button, *this, m_app);
}

AnyElement Window::render_prompt()
{
    auto const& p = m_prompts.front();
    PromptLook look;
    if (auto const* source = m_app.try_global<PromptLookSource>(); source && source->look)
        look = source->look();
    auto buttons = div().flex().flex_row().justify_end().gap(8).mt(16);
    bool dark = appearance() == WindowAppearance::Dark || appearance() == WindowAppearance::VibrantDark;
    for (size_t i = 0; i < p.buttons.size(); ++i) {
        auto button = div();
        if (p.focused == i)
            button.border(2).border_color(dark ? rgb(0xFFCB70) : rgb(0xC48D0E));
        buttons.child(std::move(button)
                          .id(ElementId("prompt-button", i))
                          .px(12)
                          .py(6)
                          .rounded(6)
                          .bg(look.button)
                          .hover([hover = look.button_hover](Style& s) { s.background = hover; })
                          .cursor(CursorStyle::PointingHand)
                          .on_click([this, i](ClickEvent const&, Window&, App&) { close_prompt(i); })
                          .child(p.buttons[i]));
    }
    auto panel = div().id("prompt-panel").flex().flex_col().gap(6).p(20).min_w(280).max_w(480).rounded(12).bg(look.panel).border(1).border_color(look.border).text_color(look.text).text_size(14);
    panel.child(div().font_weight(600).child(p.message));
    if (p.path) {
        auto field = div().id("prompt-path").flex().flex_row().px(8).py(4).rounded(6).bg(look.field).border(1).border_color(look.field_border).whitespace_nowrap().overflow_hidden();
        if (p.path->is_select_all())
            field.child(div().id("prompt-selection").bg(look.selection).child(p.path->text()));
        else if (auto const& marked = p.path->marked())
            field.child(div().flex().flex_row().child(p.path->displayed_before()).child(div().underline(Underline { look.text, 1, false }).child(*marked)).child("▏" + p.path->displayed_after()));
        else
            field.child(p.path->displayed_before() + "▏" + p.path->displayed_after());
        panel.child(std::move(field));
    }
    if (p.detail)
        panel.child(div().text_color(look.detail).child(*p.detail));
    panel.child(std::move(buttons));
    return div()
        .id("prompt")
        .absolute()
        .inset(0)
        .flex()
        .items_center()
        .justify_center()
        .bg(look.scrim)
        .occlude()
        .child(std::move(panel));
}

}
