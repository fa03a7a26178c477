#pragma once
// A window: renders its root view into an element tree each frame, lays it
// out, prepaints and paints it into the scene, and dispatches input to the
// listeners, hitboxes, focus path and key contexts the frame registered.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/field_core.h"
#include "gui/layout.h"
#include "gui/platform.h"
#include "gui/scene.h"
#include "gui/style.h"
#include "gui/text.h"
#include "gui/tooltip.h"

namespace gui {

using HitboxId = std::uint64_t;

struct Hitbox {
    HitboxId id { 0 };
    Bounds bounds; // already clipped by the content mask
    bool opaque { false };
    bool is_hovered(Window const& window) const;
};

struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
    Point position() const { return up.position; }
    Modifiers modifiers() const { return up.modifiers; }
    int click_count() const { return down.click_count; }
};

template<typename T>
struct DragMoveEvent {
    MouseMoveEvent event;
    Bounds bounds; // of the element that listens
    T const* drag { nullptr };
};

// The focused element's text-input side: typed text and IME composition arrive here.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    virtual std::optional<Utf16Range> selected_text_range(bool /*ignore_disabled*/, Window&, App&) { return std::nullopt; }
    virtual std::optional<Utf16Range> marked_text_range(Window&, App&) { return std::nullopt; }
    virtual std::optional<std::string> text_for_range(Utf16Range, Window&, App&) { return std::nullopt; }
    virtual void replace_text_in_range(std::optional<Utf16Range>, std::string_view text, Window&, App&) = 0;
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view text, std::optional<Utf16Range> new_selected, Window&, App&) = 0;
    virtual void unmark_text(Window&, App&) { }
    virtual std::optional<Bounds> bounds_for_range(Utf16Range, Window&, App&) { return std::nullopt; }
    virtual std::optional<size_t> character_index_for_point(Point, Window&, App&) { return std::nullopt; }
    virtual bool accepts_text_input(Window&, App&) { return true; }
};

// Element ids with their bounds, as the last frame laid them out.
class LayoutSnapshot {
public:
    struct Node {
        ElementId id;
        std::string path;
        Bounds bounds;
        int parent { -1 };
    };
    std::vector<Node> const& nodes() const { return m_nodes; }
    Node const* find(ElementId const& id) const;
    std::optional<Bounds> bounds_of(ElementId const& id) const;
    // The nearest descendants with ids of the first element with this id.
    std::vector<Node const*> children_of(ElementId const& id) const;
    bool contains(ElementId const& id) const { return find(id) != nullptr; }

    // Frame side.
    void clear() { m_nodes.clear(); }
    int add(Node n)
    {
        m_nodes.push_back(std::move(n));
        return static_cast<int>(m_nodes.size() - 1);
    }

private:
    std::vector<Node> m_nodes;
};

// A filled box and a bordered box, for canvases: window.paint_quad(gui::fill(bounds, color)).
inline Quad fill(Bounds bounds, Background background, float corner_radius = 0)
{
    Quad q;
    q.bounds = bounds;
    q.background = background;
    q.corner_radii = Corners<float>::all(corner_radius);
    return q;
}
inline Quad outline(Bounds bounds, Hsla color, float width = 1, float corner_radius = 0)
{
    Quad q;
    q.bounds = bounds;
    q.border_color = color;
    q.border_widths = Edges<float>::all(width);
    q.corner_radii = Corners<float>::all(corner_radius);
    return q;
}

// Text lines and fills as a frame drew them, kept only when asked: tests read
// them to find labels that are cut, broken inside a word or drawn under another.
struct DrawnText {
    std::string text;     // what the line shows
    Bounds box;           // the glyphs' core: from the baseline most of the way up
    Bounds clip;          // the content mask it was drawn under
    bool broken = false;  // the line ends inside a word of a script that spaces its words
    bool ellipsized = false; // shortened to its room, an ellipsis at its end
    size_t order = 0;     // paint order among the texts and fills, overlays after the root
};
// An opaque solid fill: what it covers does not show.
struct DrawnFill {
    Bounds box;           // already within its content mask
    size_t order = 0;
};

class Window {
public:
    Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform_window, OpenWindowOptions const& options);
    ~Window();
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    WindowId id() const { return m_id; }
    App& app() { return m_app; }
    PlatformWindow& platform_window() { return *m_platform_window; }
    AnyEntity const& root_view() const { return m_root; }
    void set_root(AnyEntity root, AnyElement (*render)(AnyEntity const&, Window&, App&));
    Size viewport_size() const { return m_viewport; }
    Bounds bounds() const { return { {}, m_viewport }; }
    float scale_factor() const { return m_scale; }
    base::Instant now() const { return base::clock().now(); }
    WindowAppearance appearance() const { return m_platform_window->appearance(); }
    bool is_window_active() const { return m_platform_window->is_active(); }
    void set_window_title(std::string_view title) { m_platform_window->set_title(title); }
    void activate_window() { m_platform_window->activate(); }
    void minimize_window() { m_platform_window->minimize(); }
    // Closes the window after the current event.
    void remove_window();
    // What the desktop's close of the window does (its title bar's button, a close key
    // the desktop owns): it closes when `answer` says true, or always without one.
    // False means the program takes it from there.
    void set_close_request(std::function<bool(Window&, App&)> answer) { m_close_request = std::move(answer); }
    TextSystem& text_system();

    // Frames.
    // Draws again on the next frame; views render again only when notified.
    void refresh();
    // Draws again with every view rendered again.
    void refresh_all();
    void request_animation_frame();
    void draw();
    bool is_dirty() const { return m_dirty; }
    std::uint64_t frame_count() const { return m_frame_count; }
    Scene const& scene() const { return m_scene; }
    // fn(Window&, App&) after the current frame (or event) is finished.
    void defer(std::function<void(Window&, App&)> fn);
    void on_next_frame(std::function<void(Window&, App&)> fn);
    bool rendered_view(EntityId id) const { return m_rendered_views.count(id) != 0; }

    // Layout, for elements.
    LayoutId request_layout(Style const& style, std::span<LayoutId const> children) { return m_layout.request_layout(style, children); }
    LayoutId request_measured_layout(Style const& style, MeasureFn measure) { return m_layout.request_measured_layout(style, std::move(measure)); }
    Bounds layout_bounds(LayoutId id) const;
    Size layout_content_size(LayoutId id) const { return m_layout.content_size(id); }
    LayoutEngine& layout_engine() { return m_layout; }

    // Element id path and keyed state.
    void push_element_id(ElementId const& id);
    void pop_element_id();
    std::string const& current_path() const { return m_path; }
    // The global id of `id` under the elements being drawn.
    std::string global_id(ElementId const& id) const;
    // Key for state of an element without an id, stable while the tree is.
    std::string anonymous_key();
    template<typename S, typename F>
    decltype(auto) with_element_state(ElementId const& id, F&& fn) { return with_global_element_state<S>(global_id(id), std::forward<F>(fn)); }
    // fn(S&); the state lives while the element with that global id is drawn each frame.
    template<typename S, typename F>
    decltype(auto) with_global_element_state(std::string const& key, F&& fn);
    template<typename S>
    std::shared_ptr<S> element_state_ptr(std::string const& key);

    // Offsets (scrolling), content masks, opacity and text style for descendants.
    Point element_offset() const { return m_offsets.empty() ? Point {} : m_offsets.back(); }
    void push_element_offset(Point delta) { m_offsets.push_back(element_offset() + delta); }
    void pop_element_offset() { m_offsets.pop_back(); }
    ContentMask content_mask() const { return m_masks.empty() ? ContentMask {} : m_masks.back(); }
    template<typename F>
    void with_content_mask(std::optional<ContentMask> mask, F&& fn)
    {
        if (!mask)
            return fn();
        ContentMask m { mask->bounds.intersect(content_mask().bounds) };
        m_masks.push_back(m);
        fn();
        m_masks.pop_back();
    }
    float opacity() const { return m_opacities.empty() ? 1.f : m_opacities.back(); }
    template<typename F>
    void with_opacity(float opacity, F&& fn)
    {
        m_opacities.push_back(this->opacity() * opacity);
        fn();
        m_opacities.pop_back();
    }
    TextStyle const& text_style() const { return m_text_styles.back(); }
    void push_text_style(TextStyleRefinement const& r);
    void pop_text_style() { m_text_styles.pop_back(); }
    float line_height() const { return text_style().line_height.resolve(text_style().font_size); }
    std::vector<AnyEntity> const& view_stack() const { return m_view_stack; }
    void push_view(AnyEntity const& v) { m_view_stack.push_back(v); }
    void pop_view() { m_view_stack.pop_back(); }

    // Hitboxes (prepaint) and hover.
    Hitbox insert_hitbox(Bounds bounds, bool opaque = false);
    bool is_hovered(HitboxId id) const;
    bool was_hovered(HitboxId id) const;
    // fn(hovered) when the pointer comes onto or leaves the hitbox, also when a frame
    // moves the hitbox under a still pointer or away from it; a non-empty `key` (a
    // stable element path) follows the element from frame to frame.
    void on_hover_change(Hitbox hitbox, std::string key, std::function<void(bool, Window&, App&)> fn);
    void set_cursor_style(CursorStyle style, Hitbox const& hitbox);
    Point mouse_position() const { return m_mouse; }
    Modifiers modifiers() const { return m_modifiers; }

    // Paint operations.
    void paint_quad(Quad quad);
    // Keeps the last frame's drawn texts and fills (off unless a test asks).
    void keep_drawn(bool on) { m_keep_drawn = on; }
    bool keeps_drawn() const { return m_keep_drawn; }
    void note_text(LineLayout const& line, Point origin, float line_height, size_t start, size_t end, float x_shift, bool ellipsized);
    std::vector<DrawnText> const& drawn_texts() const { return m_drawn_texts; }
    std::vector<DrawnFill> const& drawn_fills() const { return m_drawn_fills; }
    void paint_shadows(Bounds bounds, Corners<float> corner_radii, std::vector<BoxShadow> const& shadows);
    void paint_path(PathPrimitive path);
    void paint_mesh(std::shared_ptr<MeshData const> mesh, Transform transform, float opacity);
    void paint_glyph(Point origin, FontId font, std::uint32_t glyph, float font_size, Hsla color, bool is_color);
    // One shaped line with its origin at the top-left of its line box.
    void paint_line(LineLayout const& line, Point origin, float line_height, std::span<TextRun const> runs, size_t start = 0, size_t end = SIZE_MAX, float x_shift = 0);
    void paint_text_run(Point baseline_origin, LineLayout const& line, Hsla color);
    // In the text style's colour, the line's top-left at `origin` with the style's line height.
    void paint_text_run(Point origin, std::shared_ptr<LineLayout const> const& line);
    // `transform` maps the icon's box into the window: a turn or skew about a point (Transform::about).
    void paint_svg(Bounds bounds, std::shared_ptr<RasterImage const> raster, Hsla color, Transform const& transform = {});
    void paint_image(Bounds bounds, Corners<float> corner_radii, std::shared_ptr<RasterImage const> raster, bool grayscale = false);
    // `mask_full` and `mask_clear` fade the blur along the height (see BackdropBlur).
    void paint_backdrop_blur(Bounds bounds, Corners<float> corner_radii, float radius, float mask_full = 0, float mask_clear = 0, float opacity = 1);

    // Listeners (paint), for this frame only.
    template<typename E>
    void on_mouse_event(std::function<void(E const&, DispatchPhase, Window&, App&)> fn);
    void on_key_event(std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)> down);
    void on_key_up_event(std::function<void(KeyUpEvent const&, DispatchPhase, Window&, App&)> up);
    void on_action(std::type_index type, std::function<void(Action const&, DispatchPhase, Window&, App&)> fn);
    void on_modifiers_changed(std::function<void(ModifiersChangedEvent const&, Window&, App&)> fn);
    // Dispatch nodes: key contexts and focus tracked by elements (paint).
    void push_dispatch_node(std::optional<KeyContext> context, FocusId focus);
    void pop_dispatch_node();
    std::shared_ptr<InputHandler> focused_input_handler() const;
    void handle_input(FocusHandle const& focus, std::shared_ptr<InputHandler> handler);
    // Overlays drawn above the tree, in priority order.
    void defer_draw(AnyElement* element, Point offset, int priority);
    // Called where the deferring element paints: the overlay's listeners and actions
    // hang under that place in the dispatch tree, so they reach its opener's handlers.
    void place_deferred(AnyElement const* element);
    // Paint: a press on this hitbox, when nothing lies above it, moves the window;
    // a double click there maximises or restores it.
    void insert_drag_area(Hitbox const& hitbox);
    // A drag area when the topmost hitbox at `p` in the frame on screen is one.
    WindowArea area_at(Point p) const;
    // An element's tooltip, shown once the pointer rests on its hitbox (paint).
    void register_tooltip(Hitbox const& hitbox, std::string key, TooltipBuilder const& builder);
    TooltipLayer const& tooltips() const { return *m_tooltips; }

    // Focus.
    void focus(FocusHandle const& handle);
    void focus_id(FocusId id);
    void blur();
    std::optional<FocusId> focused() const { return m_focus; }
    // Whether the platform's text input is on: a text field has focus.
    bool is_taking_text() const { return m_text_input_on; }
    // From the focused element up to the root.
    std::vector<FocusId> focus_path() const;
    bool focus_in_path(FocusId id) const;
    bool focus_contains(FocusId parent, FocusId child) const;
    // Tab and Shift+Tab: the next or previous of tab_stops(), wrapping.
    void focus_next();
    void focus_prev();
    // Whether the keyboard (Tab) moved the focus where it is, rather than a press or the code.
    bool focus_visible() const { return m_focus_visible; }
    // The focus handles Tab visits, in layout order; only those inside the topmost
    // focus trap while one is drawn (the one holding the focus, if any does).
    std::vector<FocusId> tab_stops() const;
    // Paint: the dispatch node being painted keeps Tab inside it (a modal).
    void set_focus_trap();
    // Paint: this handle takes the focus but Tab passes it by.
    void skip_tab_stop(FocusId id);
    // Every change of the focus path; paths run from the focused element up to the root.
    struct FocusEvent {
        std::vector<FocusId> previous;
        std::vector<FocusId> current;
    };
    Subscription observe_focus(std::function<void(FocusEvent const&, Window&, App&)> fn);
    // fn(bool focused_in, Window&, App&) whenever the handle enters or leaves the focus path.
    Subscription on_focus_change(FocusHandle const& handle, std::function<void(bool, Window&, App&)> fn);

    // Input.
    void dispatch_input(PlatformInput const& input);
    // Dispatches along the focus path, then to the app; true when handled.
    bool dispatch_action(Action const& action);
    std::vector<KeyContext> context_stack() const;

    // Drags.
    template<typename T>
    T const* active_drag() const;
    bool has_active_drag() const { return m_drag.has_value(); }
    void start_drag(std::type_index type, std::shared_ptr<void> payload, Point origin);
    void end_drag() { m_drag.reset(); }

    // Testing hooks.
    LayoutSnapshot const& layout_snapshot() const { return m_snapshot; }
    LayoutSnapshot& snapshot_mut() { return m_snapshot; }
    int snapshot_parent() const { return m_snapshot_parents.empty() ? -1 : m_snapshot_parents.back(); }
    void push_snapshot_parent(int i) { m_snapshot_parents.push_back(i); }
    void pop_snapshot_parent() { m_snapshot_parents.pop_back(); }
    base::Status capture_png(std::filesystem::path const& path) { return m_platform_window->capture_png(path); }

    // Prompts drawn in the window: a message with buttons; fn gets the chosen index.
    void prompt(std::string message, std::optional<std::string> detail, std::vector<std::string> buttons, std::function<void(size_t, Window&, App&)> fn);
    // A folder chosen in the window: the user types or edits a path; fn gets it, or nullopt when cancelled.
    void prompt_for_folder(std::string message, std::filesystem::path start, std::function<void(std::optional<std::filesystem::path>, Window&, App&)> fn);
    bool has_prompt() const { return !m_prompts.empty(); }

    // Wrapped lines by (text, style, width), kept while used in one of the last two frames.
    std::shared_ptr<WrappedLine const> cached_wrap(std::string const& key);
    void store_wrap(std::string key, std::shared_ptr<WrappedLine const> wrapped);

    // Cached trees of views, for the view element.
    struct CachedView {
        std::uint64_t generation { 0 };
        std::uint64_t refresh { 0 };
        std::shared_ptr<AnyElement> tree;
        // Element state the render used: kept alive while the tree is reused.
        std::vector<std::string> state_keys;
    };
    std::shared_ptr<AnyElement> view_tree(AnyEntity const& view, AnyElement (*render)(AnyEntity const&, Window&, App&), bool force = false);

private:
    friend struct Hitbox;
    struct MouseListener {
        std::type_index type;
        std::function<void(void const*, DispatchPhase, Window&, App&)> fn;
    };
    struct DispatchNode {
        int parent { -1 };
        std::optional<KeyContext> context;
        FocusId focus { 0 };
        bool trap { false };
        std::vector<std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)>> key_down;
        std::vector<std::function<void(KeyUpEvent const&, DispatchPhase, Window&, App&)>> key_up;
        std::vector<std::pair<std::type_index, std::function<void(Action const&, DispatchPhase, Window&, App&)>>> actions;
    };
    struct Frame {
        std::vector<Hitbox> hitboxes;
        std::vector<MouseListener> mouse;
        std::vector<DispatchNode> nodes;
        std::unordered_map<FocusId, int> focus_nodes;
        std::vector<FocusId> tab_order;
        std::vector<HitboxId> drag_areas;
        std::vector<std::pair<HitboxId, CursorStyle>> cursors;
        std::vector<std::function<void(ModifiersChangedEvent const&, Window&, App&)>> modifiers;
        struct HoverListener {
            Hitbox hitbox;
            std::string key;
            std::function<void(bool, Window&, App&)> fn;
        };
        std::vector<HoverListener> hovers;
        // By focus handle: text typed right after a focus change, before the next frame, finds its handler.
        std::unordered_map<FocusId, std::shared_ptr<InputHandler>> inputs;
        void clear();
    };
    struct StateEntry {
        std::type_index type { typeid(void) };
        std::shared_ptr<void> value;
        bool in_use { false };
    };
    struct Deferred {
        AnyElement* element;
        Point offset;
        int priority;
        size_t order;
        std::string path;
        TextStyle text;
        AnyEntity view;
        int node { 0 };
    };
    struct Drag {
        std::type_index type;
        std::shared_ptr<void> payload;
        Point origin;
    };
    struct Prompt {
        std::string message;
        std::optional<std::string> detail;
        std::vector<std::string> buttons;
        std::function<void(size_t, Window&, App&)> fn;
        // A folder prompt edits a path.
        std::optional<FieldCore> path;
        std::function<void(std::optional<std::filesystem::path>, Window&, App&)> on_path;
        // The button Tab moved to: Enter and Space press it, and it shows the focus ring.
        std::optional<size_t> focused;
        // The folder prompt's message for a path that is no folder, "{}" for the path.
        std::string not_a_folder;
    };

    void hit_test();
    // Runs the hover listeners whose hitbox's hover differs from what they last saw.
    void dispatch_hover_changes();
    std::vector<HitboxId> hit_test_at(Point p) const;
    void update_cursor();
    void dispatch_mouse(std::type_index type, void const* event);
    void dispatch_key_down(KeyDownEvent const& e);
    void dispatch_key_up(KeyUpEvent const& e);
    std::vector<int> dispatch_path() const;
    bool dispatch_action_on_path(Action const& action, std::vector<int> const& path);
    void deliver_text(TextInputEvent const& e);
    void deliver_editing(TextEditingEvent const& e);
    void check_focus_change();
    void run_deferred();
    // Renders, lays out and paints the frame into the scene; `draw` shows it.
    void compose();
    void release_held_keys();
    void set_text_input(bool on);
    void close_prompt(size_t button);
    AnyElement render_prompt();

    App& m_app;
    WindowId m_id;
    std::unique_ptr<PlatformWindow> m_platform_window;
    OpenWindowOptions m_options;
    AnyEntity m_root;
    AnyElement (*m_root_render)(AnyEntity const&, Window&, App&) { nullptr };
    Size m_viewport;
    float m_scale { 1 };
    // What the last frame was laid out for.
    Size m_composed_viewport;
    float m_composed_scale { 1 };
    bool m_dirty { true };
    // Something outside the frame asked for the window to be drawn again since it was composed.
    bool m_refreshed { false };
    bool m_drawing { false };
    std::uint64_t m_frame_count { 0 };
    std::uint64_t m_refresh_generation { 1 };
    Scene m_scene;
    LayoutEngine m_layout;

    std::string m_path;
    std::vector<size_t> m_path_lengths;
    size_t m_anonymous { 0 };
    std::unordered_map<std::string, StateEntry> m_states;
    std::unordered_map<std::string, StateEntry> m_next_states;

    std::vector<Point> m_offsets;
    std::vector<ContentMask> m_masks;
    std::vector<float> m_opacities;
    std::vector<TextStyle> m_text_styles;
    std::vector<AnyEntity> m_view_stack;
    std::vector<int> m_node_stack;
    std::vector<Deferred> m_deferred;

    Frame m_frame;      // the last complete frame; input goes to it
    Frame m_next;       // the frame being built
    HitboxId m_next_hitbox { 1 };
    std::vector<HitboxId> m_hovered;
    std::vector<HitboxId> m_prev_hovered;
    Point m_mouse { -1e6f, -1e6f };
    Modifiers m_modifiers;
    std::optional<Drag> m_drag;

    std::optional<FocusId> m_focus;
    std::vector<FocusId> m_last_focus_path;
    std::vector<std::tuple<std::uint64_t, FocusId, std::function<void(bool, Window&, App&)>>> m_focus_listeners;
    std::vector<std::pair<std::uint64_t, std::function<void(FocusEvent const&, Window&, App&)>>> m_focus_observers;
    std::uint64_t m_next_listener { 1 };
    std::vector<Keystroke> m_pending_keys;
    base::Instant m_pending_since;
    bool m_suppress_text { false };
    bool m_text_input_on { false };
    // Frames left for a new focus to be painted with its handlers; keys typed meanwhile wait for it.
    int m_focus_settling { 0 };
    std::vector<PlatformInput> m_held_keys;
    bool m_focus_visible { false };

    std::vector<std::function<void(Window&, App&)>> m_after_frame;
    std::vector<std::function<void(Window&, App&)>> m_next_frame;
    std::set<EntityId> m_rendered_views;
    std::set<EntityId> m_next_rendered_views;
    std::set<EntityId> m_animating_views; // asked for the next frame
    std::set<EntityId> m_force_render;    // render again in this frame
    std::unordered_map<EntityId, CachedView> m_view_cache;
    CachedView* m_rendering { nullptr };
    void carry_state(std::string const& key);
    LayoutSnapshot m_snapshot;
    bool m_keep_drawn = false;
    size_t m_drawn_order = 0;
    std::vector<DrawnText> m_next_texts, m_drawn_texts;
    std::vector<DrawnFill> m_next_fills, m_drawn_fills;
    std::vector<int> m_snapshot_parents;
    std::vector<Prompt> m_prompts;
    std::function<bool(Window&, App&)> m_close_request;
    // Keys of the hover listeners' hitboxes that were under the pointer when last told.
    std::set<std::string> m_hovered_keys;
    std::unordered_map<std::string, std::shared_ptr<WrappedLine const>> m_wraps;
    std::unordered_map<std::string, std::shared_ptr<WrappedLine const>> m_previous_wraps;
    std::unique_ptr<TooltipLayer> m_tooltips;
    std::shared_ptr<bool> m_alive;
};

// ---- templates ----

template<typename S, typename F>
decltype(auto) Window::with_global_element_state(std::string const& element_key, F&& fn)
{
    auto ptr = element_state_ptr<S>(element_key);
    std::string key = element_key + '\x1f' + typeid(S).name();
    auto& entry = m_drawing ? m_next_states[key] : m_states[key];
    if (entry.in_use)
        fatal("element state of \"" + key + "\" is used while already in use");
    entry.in_use = true;
    struct Release {
        Window& w;
        std::string key;
        ~Release()
        {
            auto& map = w.m_drawing ? w.m_next_states : w.m_states;
            auto it = map.find(key);
            if (it != map.end())
                it->second.in_use = false;
        }
    } release { *this, std::move(key) };
    return std::forward<F>(fn)(*ptr);
}

template<typename S>
std::shared_ptr<S> Window::element_state_ptr(std::string const& element_key)
{
    // One element may keep states of several types.
    std::string key = element_key + '\x1f' + typeid(S).name();
    // During a frame, state used is carried into the next frame's map; the rest is dropped at its end.
    if (m_drawing) {
        if (m_rendering)
            m_rendering->state_keys.push_back(key);
        auto it = m_next_states.find(key);
        if (it == m_next_states.end()) {
            auto old = m_states.find(key);
            if (old != m_states.end() && old->second.type == typeid(S)) {
                it = m_next_states.emplace(key, std::move(old->second)).first;
                m_states.erase(old);
            } else {
                it = m_next_states.emplace(key, StateEntry { typeid(S), std::make_shared<S>(), false }).first;
            }
        } else if (it->second.type != typeid(S)) {
            it->second = StateEntry { typeid(S), std::make_shared<S>(), false };
        }
        return std::static_pointer_cast<S>(it->second.value);
    }
    auto it = m_states.find(key);
    if (it == m_states.end() || it->second.type != typeid(S))
        it = m_states.insert_or_assign(key, StateEntry { typeid(S), std::make_shared<S>(), false }).first;
    return std::static_pointer_cast<S>(it->second.value);
}

template<typename E>
void Window::on_mouse_event(std::function<void(E const&, DispatchPhase, Window&, App&)> fn)
{
    m_next.mouse.push_back({ typeid(E), [fn = std::move(fn)](void const* e, DispatchPhase phase, Window& w, App& a) { fn(*static_cast<E const*>(e), phase, w, a); } });
}

template<typename T>
T const* Window::active_drag() const
{
    if (m_drag && m_drag->type == typeid(T))
        return static_cast<T const*>(m_drag->payload.get());
    return nullptr;
}

template<typename V>
AnyElement render_view_thunk(AnyEntity const& entity, Window& window, App& app)
{
    Entity<V> e(entity.slot());
    return e.update(app, [&](V& v, Context<V>& cx) -> AnyElement { return AnyElement(v.render(window, cx)); });
}

template<typename V>
AnyElement::AnyElement(Entity<V> const& view)
    : AnyElement(view_element(view, &render_view_thunk<V>))
{
}

// A view that renders whenever its parent renders, notified or not.
template<typename V>
AnyElement uncached(Entity<V> const& view)
{
    return view_element(view, &render_view_thunk<V>, false);
}

template<typename V, typename F>
Window& App::open_window(OpenWindowOptions options, F&& build)
{
    auto w = try_open_window<V>(std::move(options), std::forward<F>(build));
    if (w.is_error())
        fatal("cannot open the window: " + w.error());
    return *w.value();
}

template<typename V, typename F>
base::Result<Window*> App::try_open_window(OpenWindowOptions options, F&& build)
{
    auto pw = m_platform->open_window(options.platform);
    if (pw.is_error())
        return pw.error_record();
    auto id = m_next_window++;
    auto& window = add_window(std::make_unique<Window>(*this, id, std::move(pw).value(), options));
    auto* previous = m_current_window;
    m_current_window = &window;
    auto view = new_entity<V>([&](Context<V>& cx) -> V {
        if constexpr (std::is_invocable_v<F, Window&, Context<V>&>)
            return build(window, cx);
        else
            return build(cx);
    });
    m_current_window = previous;
    window.set_root(view, &render_view_thunk<V>);
    return &window;
}

template<typename T>
template<typename F>
Subscription Context<T>::on_focus_in(FocusHandle const& handle, Window& window, F&& fn)
{
    return window.on_focus_change(handle, [self = weak_entity(), fn = std::forward<F>(fn)](bool in, Window& w, App& app) {
        if (in)
            self.update(app, [&](T& t, Context<T>& cx) { fn(t, w, cx); });
    });
}

template<typename T>
template<typename F>
Subscription Context<T>::observe_focus(Window& window, F&& fn)
{
    return window.observe_focus([self = weak_entity(), fn = std::forward<F>(fn)](Window::FocusEvent const& e, Window& w, App& app) {
        self.update(app, [&](T& t, Context<T>& cx) { fn(t, e, w, cx); });
    });
}

template<typename T>
template<typename F>
Subscription Context<T>::on_focus_out(FocusHandle const& handle, Window& window, F&& fn)
{
    return window.on_focus_change(handle, [self = weak_entity(), fn = std::forward<F>(fn)](bool in, Window& w, App& app) {
        if (!in)
            self.update(app, [&](T& t, Context<T>& cx) { fn(t, w, cx); });
    });
}

}
