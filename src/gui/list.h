#pragma once
// Virtualised lists: uniform_list renders only the rows in view (all rows one
// height, measured from the first), list keeps measured heights of rows of any
// height and supports splicing and re-measuring.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/div.h"
#include "gui/element.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace gui {

struct ItemRange {
    size_t start { 0 };
    size_t end { 0 };
    friend bool operator==(ItemRange const&, ItemRange const&) = default;
};

// Rows [start, end) that intersect a viewport of `viewport_height` scrolled by `scroll_top` (>= 0).
ItemRange visible_range(size_t count, float item_height, float scroll_top, float viewport_height);

enum class ScrollStrategy : std::uint8_t { Top, Center, Nearest };

class UniformListScrollHandle {
public:
    struct State {
        float scroll_top { 0 };
        float item_height { 0 };
        float viewport_height { 0 };
        size_t count { 0 };
        std::optional<std::pair<size_t, ScrollStrategy>> pending;
    };
    UniformListScrollHandle()
        : m_state(std::make_shared<State>())
    {
    }
    void scroll_to_item(size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest) { m_state->pending = { index, strategy }; }
    float scroll_top() const { return m_state->scroll_top; }
    void set_scroll_top(float y) { m_state->scroll_top = y; }
    std::shared_ptr<State> const& state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

class UniformList : public Element, public Styled<UniformList> {
public:
    using RenderRange = std::function<std::vector<AnyElement>(ItemRange, Window&, App&)>;
    UniformList(ElementId id, size_t count, RenderRange render);
    UniformList(UniformList&&) noexcept = default;

    UniformList& track_scroll(UniformListScrollHandle const& handle) &
    {
        m_handle = handle;
        return *this;
    }
    UniformList&& track_scroll(UniformListScrollHandle const& handle) && { return std::move(track_scroll(handle)); }

    std::optional<ElementId> element_id() const override { return m_id; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    Style* style_mut() override { return &m_style; }

private:
    ElementId m_id;
    size_t m_count;
    RenderRange m_render;
    std::optional<UniformListScrollHandle> m_handle;
    std::shared_ptr<UniformListScrollHandle::State> m_state;
    std::vector<AnyElement> m_items;
    Hitbox m_hitbox;
};

UniformList uniform_list(ElementId id, size_t count, UniformList::RenderRange render);
// The range renderer re-enters the view: fn(V&, ItemRange, Window&, Context<V>&).
template<typename V, typename F>
UniformList uniform_list(Entity<V> const& view, ElementId id, size_t count, F&& fn)
{
    return uniform_list(std::move(id), count, [weak = view.downgrade(), fn = std::forward<F>(fn)](ItemRange r, Window& w, App& app) {
        std::vector<AnyElement> out;
        weak.update(app, [&](V& v, Context<V>& cx) { out = fn(v, r, w, cx); });
        return out;
    });
}

// Where the top of the viewport is: an item and the distance into it.
struct ListOffset {
    size_t item { 0 };
    float offset { 0 };
    friend bool operator==(ListOffset const&, ListOffset const&) = default;
};

// Shared by a view and its list element; rows are rendered on demand and their heights kept.
// How far the rows drawn lie from the list's two ends, each counted only up to a limit.
struct ListRoom {
    float above { 0 };
    float below { 0 };
    friend bool operator==(ListRoom const&, ListRoom const&) = default;
};

class ListState {
public:
    using Render = std::function<AnyElement(size_t, Window&, App&)>;
    ListState(size_t count, float overdraw, Render render);

    size_t item_count() const { return m_heights.size(); }
    void reset(size_t count);
    // Replaces rows [old.start, old.end) by `count` new rows; their heights are measured when drawn.
    void splice(ItemRange old, size_t count);
    // Forgets every measured height (after a width or font change).
    void remeasure();
    void remeasure_items(ItemRange range);
    void scroll_to(ListOffset offset);
    void scroll_to_reveal_item(size_t index);
    void scroll_by(float pixels) { m_pending_scroll += pixels; }
    ListOffset logical_scroll_top() const { return m_top; }
    std::optional<float> item_height(size_t index) const { return index < m_heights.size() ? m_heights[index] : std::nullopt; }
    // The distance from the list's start to the top of the viewport and from the viewport's
    // bottom to the list's end, each up to `most`; rows not measured yet count `estimate`.
    // Only the rows within `most` of the viewport are read, however long the list.
    ListRoom room(float viewport_height, float estimate, float most) const;
    // Rows drawn in the last frame.
    ItemRange visible() const { return m_visible; }
    void set_render(Render render) { m_render = std::move(render); }

private:
    friend class List;
    std::vector<std::optional<float>> m_heights;
    ListOffset m_top;
    float m_pending_scroll { 0 };
    std::optional<size_t> m_reveal;
    float m_overdraw;
    float m_width { -1 };
    Render m_render;
    ItemRange m_visible;
};

class List : public Element, public Styled<List> {
public:
    explicit List(std::shared_ptr<ListState> state);
    List(List&&) noexcept = default;

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    Style* style_mut() override { return &m_style; }

private:
    float measure(size_t index, float width, Window& window, App& app);
    std::shared_ptr<ListState> m_state;
    std::vector<std::pair<size_t, AnyElement>> m_items;
    Hitbox m_hitbox;
};

inline List list(std::shared_ptr<ListState> state) { return List(std::move(state)); }

}
