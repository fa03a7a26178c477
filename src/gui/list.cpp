#include "gui/list.h"

#include <algorithm>
#include <cmath>

namespace gui {

ItemRange visible_range(size_t count, float item_height, float scroll_top, float viewport_height)
{
    if (count == 0 || item_height <= 0 || viewport_height <= 0)
        return { 0, 0 };
    scroll_top = std::max(0.f, scroll_top);
    auto start = static_cast<size_t>(std::floor(scroll_top / item_height));
    auto end = static_cast<size_t>(std::ceil((scroll_top + viewport_height) / item_height));
    start = std::min(start, count);
    end = std::min(std::max(end, start), count);
    return { start, end };
}

UniformList::UniformList(ElementId id, size_t count, RenderRange render)
    : m_id(std::move(id))
    , m_count(count)
    , m_render(std::move(render))
{
}

UniformList uniform_list(ElementId id, size_t count, UniformList::RenderRange render) { return UniformList(std::move(id), count, std::move(render)); }

LayoutId UniformList::request_layout(Window& window, App&) { return window.request_layout(m_style, {}); }

void UniformList::prepaint(Bounds bounds, Window& window, App& app)
{
    m_state = m_handle ? m_handle->state() : window.element_state_ptr<UniformListScrollHandle::State>(window.current_path());
    auto& st = *m_state;
    m_items.clear();
    m_hitbox = window.insert_hitbox(bounds);
    st.count = m_count;
    st.viewport_height = bounds.size.height;
    if (m_count == 0 || !m_render)
        return;
    auto probe = m_render({ 0, 1 }, window, app);
    if (probe.empty())
        return;
    float h = probe.front().measure_as_root(bounds.size.width, window, app).height;
    st.item_height = h;
    float content = h * static_cast<float>(m_count);
    float max_top = std::max(0.f, content - bounds.size.height);
    if (st.pending) {
        auto [index, strategy] = *st.pending;
        st.pending.reset();
        float top = h * static_cast<float>(std::min(index, m_count - 1));
        switch (strategy) {
        case ScrollStrategy::Top:
            st.scroll_top = top;
            break;
        case ScrollStrategy::Center:
            st.scroll_top = top - (bounds.size.height - h) / 2;
            break;
        case ScrollStrategy::Nearest:
            if (top < st.scroll_top)
                st.scroll_top = top;
            else if (top + h > st.scroll_top + bounds.size.height)
                st.scroll_top = top + h - bounds.size.height;
            break;
        }
    }
    st.scroll_top = std::clamp(st.scroll_top, 0.f, max_top);
    auto range = visible_range(m_count, h, st.scroll_top, bounds.size.height);
    if (range.start == range.end)
        return;
    m_items = m_render(range, window, app);
    Point base = bounds.origin - window.element_offset();
    window.with_content_mask(ContentMask { bounds }, [&] {
        for (size_t i = 0; i < m_items.size(); ++i) {
            float y = h * static_cast<float>(range.start + i) - st.scroll_top;
            m_items[i].layout_as_root({ bounds.size.width, h }, base + Point { 0, y }, window, app);
        }
    });
}

void UniformList::paint(Bounds bounds, Window& window, App& app)
{
    // Listened to before the items are painted: the bubble phase runs the items' own
    // listeners first, so a scroller inside a row takes the wheel before the list does.
    auto state = m_state;
    Hitbox hitbox = m_hitbox;
    window.on_mouse_event<ScrollWheelEvent>([state, hitbox](ScrollWheelEvent const& e, DispatchPhase phase, Window& w, App& app) {
        if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w) || !state)
            return;
        float max_top = std::max(0.f, state->item_height * static_cast<float>(state->count) - state->viewport_height);
        float before = state->scroll_top;
        state->scroll_top = std::clamp(state->scroll_top + e.delta.pixel_delta(state->item_height).y, 0.f, max_top);
        if (state->scroll_top != before) {
            w.refresh();
            app.stop_propagation();
        }
    });
    window.with_content_mask(ContentMask { bounds }, [&] {
        for (auto& item : m_items)
            item.paint(window, app);
    });
}

ListState::ListState(size_t count, float overdraw, Render render)
    : m_heights(count)
    , m_overdraw(overdraw)
    , m_render(std::move(render))
{
}

void ListState::reset(size_t count)
{
    m_heights.assign(count, std::nullopt);
    m_top = {};
    m_pending_scroll = 0;
}

void ListState::splice(ItemRange old, size_t count)
{
    old.end = std::min(old.end, m_heights.size());
    old.start = std::min(old.start, old.end);
    m_heights.erase(m_heights.begin() + static_cast<std::ptrdiff_t>(old.start), m_heights.begin() + static_cast<std::ptrdiff_t>(old.end));
    m_heights.insert(m_heights.begin() + static_cast<std::ptrdiff_t>(old.start), count, std::nullopt);
    // Keep the top row where it was when the splice happened below or above it.
    if (m_top.item >= old.end)
        m_top.item = m_top.item - (old.end - old.start) + count;
    else if (m_top.item >= old.start) {
        m_top.item = old.start;
        m_top.offset = 0;
    }
    if (m_top.item >= m_heights.size())
        m_top = { m_heights.empty() ? 0 : m_heights.size() - 1, 0 };
}

void ListState::remeasure() { std::fill(m_heights.begin(), m_heights.end(), std::nullopt); }

void ListState::remeasure_items(ItemRange range)
{
    for (size_t i = range.start; i < std::min(range.end, m_heights.size()); ++i)
        m_heights[i].reset();
}

void ListState::scroll_to(ListOffset offset)
{
    m_top = offset;
    m_pending_scroll = 0;
}

void ListState::scroll_to_reveal_item(size_t index) { m_reveal = index; }

ListRoom ListState::room(float viewport_height, float estimate, float most) const
{
    auto height = [&](size_t i) { return m_heights[i].value_or(estimate); };
    size_t top = std::min(m_top.item, m_heights.size());
    float above = m_top.offset;
    for (size_t i = top; i > 0 && above < most;)
        above += height(--i);
    float below = -m_top.offset - viewport_height;
    for (size_t i = top; i < m_heights.size() && below < most; ++i)
        below += height(i);
    return { std::clamp(above, 0.f, most), std::clamp(below, 0.f, most) };
}

List::List(std::shared_ptr<ListState> state)
    : m_state(std::move(state))
{
}

LayoutId List::request_layout(Window& window, App&) { return window.request_layout(m_style, {}); }

float List::measure(size_t index, float width, Window& window, App& app)
{
    auto& st = *m_state;
    if (st.m_heights[index])
        return *st.m_heights[index];
    AnyElement e = st.m_render(index, window, app);
    float h = e.measure_as_root(width, window, app).height;
    st.m_heights[index] = h;
    return h;
}

void List::prepaint(Bounds bounds, Window& window, App& app)
{
    auto& st = *m_state;
    m_items.clear();
    m_hitbox = window.insert_hitbox(bounds);
    size_t count = st.m_heights.size();
    float width = bounds.size.width, vh = bounds.size.height;
    if (width != st.m_width) {
        st.remeasure();
        st.m_width = width;
    }
    if (count == 0 || !st.m_render) {
        st.m_visible = { 0, 0 };
        return;
    }
    auto& top = st.m_top;
    top.item = std::min(top.item, count - 1);
    top.offset += st.m_pending_scroll;
    st.m_pending_scroll = 0;
    while (top.offset < 0 && top.item > 0) {
        --top.item;
        top.offset += measure(top.item, width, window, app);
    }
    top.offset = std::max(0.f, top.offset);
    while (top.item + 1 < count && top.offset >= measure(top.item, width, window, app)) {
        top.offset -= measure(top.item, width, window, app);
        ++top.item;
    }
    if (st.m_reveal) {
        size_t ix = std::min(*st.m_reveal, count - 1);
        st.m_reveal.reset();
        if (ix < top.item || (ix == top.item && top.offset > 0)) {
            top = { ix, 0 };
        } else {
            float bottom = -top.offset;
            for (size_t i = top.item; i <= ix; ++i)
                bottom += measure(i, width, window, app);
            if (bottom > vh) {
                // Walk back from the item until it sits at the bottom edge.
                float room = vh;
                size_t i = ix;
                float h = measure(i, width, window, app);
                while (i > 0 && room - h > 0) {
                    room -= h;
                    --i;
                    h = measure(i, width, window, app);
                }
                top = { i, std::max(0.f, h - room) };
            }
        }
    }
    // Do not leave empty room below the last row when there is content above.
    float below = -top.offset;
    for (size_t i = top.item; i < count && below < vh; ++i)
        below += measure(i, width, window, app);
    while (below < vh && (top.item > 0 || top.offset > 0)) {
        if (top.offset > 0) {
            float take = std::min(top.offset, vh - below);
            top.offset -= take;
            below += take;
            continue;
        }
        --top.item;
        float h = measure(top.item, width, window, app);
        top.offset = h;
    }

    Point base = bounds.origin - window.element_offset();
    float y = -top.offset;
    size_t i = top.item;
    window.with_content_mask(ContentMask { bounds }, [&] {
        for (; i < count && y < vh + st.m_overdraw; ++i) {
            AnyElement e = st.m_render(i, window, app);
            float h = e.measure_as_root(width, window, app).height;
            st.m_heights[i] = h;
            e.prepaint_at(base + Point { 0, y }, window, app);
            m_items.emplace_back(i, std::move(e));
            y += h;
        }
    });
    st.m_visible = { top.item, i };
}

void List::paint(Bounds bounds, Window& window, App& app)
{
    // Before the items, as in the uniform list: a scroller inside an item takes the wheel first.
    auto state = m_state;
    Hitbox hitbox = m_hitbox;
    window.on_mouse_event<ScrollWheelEvent>([state, hitbox](ScrollWheelEvent const& e, DispatchPhase phase, Window& w, App& app) {
        if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w))
            return;
        state->scroll_by(e.delta.pixel_delta(w.line_height()).y);
        w.refresh();
        app.stop_propagation();
    });
    window.with_content_mask(ContentMask { bounds }, [&] {
        for (auto& [i, e] : m_items)
            e.paint(window, app);
    });
}

}
