/*
 * Computes flexbox-style layout over a flat array of nodes. Requests append nodes, children before
 * their parent, and a compute call then sizes the tree from the root: compute settles one box,
 * compute_flex arranges its children and calls compute for them, and place_absolute handles those
 * outside the flow. Boxes may be measured several times, with results cached per node, before a
 * performing pass writes sizes and positions. resolve_absolute finally turns positions relative to
 * the parent into the ones layout_bounds returns. Nodes point at the callers' styles, which must
 * stay alive and unchanged until layout is done.
 */
#include "gui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {

namespace {

float const kInf = std::numeric_limits<float>::infinity();

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

// The lower bound is applied last and so wins a conflict: 50 with a minimum of 80 and a maximum of
// 60 gives 80.
float clampf(float v, std::optional<float> lo, std::optional<float> hi)
{
    if (hi && v > *hi)
        v = *hi;
    if (lo && v < *lo)
        v = *lo;
    return v;
}

// An unknown size stays unknown, and a known one never drops below zero, even when padding is
// larger than the box.
std::optional<float> minus(std::optional<float> v, float d)
{
    if (!v)
        return std::nullopt;
    return std::max(0.f, *v - d);
}

// Only a definite space loses the padding; requests for minimum or maximum content have no number
// to take it from.
AvailableSpace shrink(AvailableSpace a, float d)
{
    if (a.is_definite())
        return AvailableSpace::definite(std::max(0.f, a.value - d));
    return a;
}

// The fallback covers lengths that have no value here, such as auto.
float resolve_or(Length l, std::optional<float> ref, float fallback = 0)
{
    auto v = l.resolve(ref);
    return v ? *v : fallback;
}

// Where the first of n boxes starts and what goes between them, for `free` space left over.
void spread(JustifyContent mode, float free, size_t n, float& start, float& between)
{
    switch (mode) {
    case JustifyContent::Start:
        break;
    case JustifyContent::End:
        start = free;
        break;
    case JustifyContent::Center:
        start = free / 2;
        break;
    // For 100 left over among three boxes, SpaceBetween adds 50 between neighbours and leaves the
    // start at 0. A single box has no neighbour, so it stays at the start and the division by zero
    // is avoided.
    case JustifyContent::SpaceBetween:
        if (n > 1)
            between += free / static_cast<float>(n - 1);
        break;
    case JustifyContent::SpaceAround:
        start = free / static_cast<float>(n) / 2;
        between += free / static_cast<float>(n);
        break;
    // Counts the two ends as full spaces: 100 over three boxes gives 25 before the first and 25
    // more between neighbours. The amount is added to between, which already holds the gap.
    case JustifyContent::SpaceEvenly:
        start = free / static_cast<float>(n + 1);
        between += free / static_cast<float>(n + 1);
        break;
    }
}

struct Spacing {
    float left { 0 }, right { 0 }, top { 0 }, bottom { 0 };
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// Percentages resolve against the width on all four sides, top and bottom included, as in CSS.
Spacing padding_border(Style const& s, std::optional<float> ref_width)
{
    Spacing sp;
    sp.left = resolve_or(s.padding.left, ref_width) + s.border_widths.left;
    sp.right = resolve_or(s.padding.right, ref_width) + s.border_widths.right;
    sp.top = resolve_or(s.padding.top, ref_width) + s.border_widths.top;
    sp.bottom = resolve_or(s.padding.bottom, ref_width) + s.border_widths.bottom;
    return sp;
}

}

namespace {

// A run of items, from begin up to but not including end, with its cross size and its distance
// from the container's cross start.
struct Line {
    size_t begin { 0 }, end { 0 };
    float cross { 0 };
    float offset { 0 };
};

}

// Node ids are indexes into these arrays, so ids handed out earlier are meaningless from here on.
void LayoutEngine::clear()
{
    m_nodes.clear();
    m_children.clear();
}

namespace {

bool is_percent(Length l) { return l.kind == Length::Kind::Percent; }

}

// Notes which sides of the parent the style depends on, so that compute can leave the others out
// of its cache key. Margins and insets are not considered because the parent's side of the layout
// resolves them. A new percentage that compute reads must be added here, or the cache would return
// sizes for the wrong parent.
void LayoutEngine::describe(Node& n, Style const& style)
{
    n.style = &style;
    auto const& p = style.padding;
    n.uses_parent_width = is_percent(style.size.width) || is_percent(style.min_size.width) || is_percent(style.max_size.width) || is_percent(p.left)
        || is_percent(p.right) || is_percent(p.top) || is_percent(p.bottom);
    n.uses_parent_height = is_percent(style.size.height) || is_percent(style.min_size.height) || is_percent(style.max_size.height);
    // Maximum sizes are left out because an intrinsic measurement still honours them; it ignores
    // only the sizes and minimums tested here.
    n.has_own_size = !style.size.width.is_auto() || !style.size.height.is_auto() || !style.min_size.width.is_auto() || !style.min_size.height.is_auto();
}

LayoutId LayoutEngine::request_layout(Style const& style, std::span<LayoutId const> children)
{
    Node n;
    describe(n, style);
    // The children's ids are copied as one run of the shared array: with 5 ids stored already,
    // three children take places 5 to 7.
    n.first_child = static_cast<std::uint32_t>(m_children.size());
    n.child_count = static_cast<std::uint32_t>(children.size());
    m_children.insert(m_children.end(), children.begin(), children.end());
    m_nodes.push_back(std::move(n));
    return static_cast<LayoutId>(m_nodes.size() - 1);
}

// Makes a leaf whose size comes from a callback. The callback runs while compute holds a reference
// to the node, so it must not request further layouts.
LayoutId LayoutEngine::request_measured_layout(Style const& style, MeasureFn measure)
{
    Node n;
    describe(n, style);
    n.first_child = static_cast<std::uint32_t>(m_children.size());
    n.measure = std::move(measure);
    m_nodes.push_back(std::move(n));
    return static_cast<LayoutId>(m_nodes.size() - 1);
}

void LayoutEngine::compute_layout(LayoutId root, Size available)
{
    if (root >= m_nodes.size())
        return;
    // Kept for absolute boxes marked sized_by_window, which may need more room than their parent
    // has.
    m_window = available;
    // An absolutely positioned root is placed against the window by its insets.
    if (m_nodes[root].style->position == Position::Absolute) {
        place_absolute_child(root, available.width, available.height, 0, 0, 0, 0);
        resolve_absolute(root, {});
        return;
    }
    KnownSize parent { available.width, available.height };
    auto& s = *m_nodes[root].style;
    // The root fills the window unless its style says otherwise.
    KnownSize known;
    if (s.size.width.is_auto())
        known.width = available.width;
    if (s.size.height.is_auto())
        known.height = available.height;
    // Both window sides are passed as the parent size too, so percentages on the root resolve
    // against the window.
    auto size = compute(root, known, parent, AvailableSpace::definite(available.width), AvailableSpace::definite(available.height), true);
    m_nodes[root].size = size;
    m_nodes[root].position = {};
    resolve_absolute(root, {});
}

Size LayoutEngine::compute_layout_for_width(LayoutId root, float width)
{
    if (root >= m_nodes.size())
        return {};
    KnownSize parent { width, std::nullopt };
    KnownSize known;
    if (m_nodes[root].style->size.width.is_auto())
        known.width = width;
    // The first pass finds the height the content takes at this width; the second lays the tree
    // out at the size found. The parent height is unknown throughout, so a percentage height on
    // the root has nothing to resolve against.
    auto size = compute(root, known, parent, AvailableSpace::definite(width), AvailableSpace::max_content(), false);
    size = compute(root, { size.width, size.height }, parent, AvailableSpace::definite(size.width), AvailableSpace::definite(size.height), true);
    m_nodes[root].size = size;
    m_nodes[root].position = {};
    resolve_absolute(root, {});
    return size;
}

void LayoutEngine::resolve_absolute(LayoutId id, Point origin)
{
    auto& n = m_nodes[id];
    n.absolute = origin + n.position;
    // The parent's absolute position must be set before its children are visited, since each child
    // adds its own offset to it.
    for (std::uint32_t i = 0; i < n.child_count; ++i)
        resolve_absolute(m_children[n.first_child + i], m_nodes[id].absolute);
}

Bounds LayoutEngine::layout_bounds(LayoutId id) const
{
    if (id >= m_nodes.size())
        return {};
    return { m_nodes[id].absolute, m_nodes[id].size };
}

Size LayoutEngine::content_size(LayoutId id) const
{
    if (id >= m_nodes.size())
        return {};
    return m_nodes[id].content;
}

// Returns the border-box size of one node. Sizes in known are the caller's decision and are taken
// as they are, while the style's own sizes are clamped to its limits. With perform false the box
// is only measured; with true its descendants are placed as well. The intrinsic flag asks how
// small or large the content itself is, ignoring the style's size and minimum.
Size LayoutEngine::compute(LayoutId id, KnownSize known, KnownSize parent, AvailableSpace aw, AvailableSpace ah, bool perform, bool intrinsic)
{
    Node& node = m_nodes[id];
    Style const& s = *node.style;
    if (s.display == Display::None) {
        node.size = {};
        node.content = {};
        return {};
    }
    auto min_w = s.min_size.width.resolve(parent.width);
    auto max_w = s.max_size.width.resolve(parent.width);
    auto min_h = s.min_size.height.resolve(parent.height);
    auto max_h = s.max_size.height.resolve(parent.height);
    std::optional<float> width = known.width ? known.width : (intrinsic ? std::nullopt : s.size.width.resolve(parent.width));
    std::optional<float> height = known.height ? known.height : (intrinsic ? std::nullopt : s.size.height.resolve(parent.height));
    if (intrinsic)
        min_w = min_h = std::nullopt;
    if (width && !known.width)
        width = clampf(*width, min_w, max_w);
    if (height && !known.height)
        height = clampf(*height, min_h, max_h);
    // The ratio is width over height and fills in only a missing side: width 200 at ratio 2 gives
    // height 100, which then obeys the height limits.
    if (s.aspect_ratio && *s.aspect_ratio > 0) {
        if (width && !height)
            height = clampf(*width / *s.aspect_ratio, min_h, max_h);
        else if (height && !width)
            width = clampf(*height * *s.aspect_ratio, min_w, max_w);
    }

    // What the result can depend on: a parent the style never looks at, the space
    // along a side whose size is settled, or an intrinsic flag without own sizes to
    // ignore changes nothing, so measurements that differ only there are one.
    CacheEntry key { known, { node.uses_parent_width ? parent.width : std::nullopt, node.uses_parent_height ? parent.height : std::nullopt },
        width ? AvailableSpace {} : aw, height ? AvailableSpace {} : ah, intrinsic && node.has_own_size, {} };
    // A performing call cannot be answered from the cache, because its purpose is to write the
    // positions and sizes of the descendants.
    if (!perform) {
        for (std::uint8_t i = 0; i < node.cache_size; ++i) {
            auto const& e = node.cache[i];
            if (e.known == key.known && e.parent == key.parent && e.aw == key.aw && e.ah == key.ah && e.intrinsic == key.intrinsic)
                return e.result;
        }
    }

    Spacing pb = padding_border(s, parent.width);
    Size result;
    if (width && height && !node.measure) {
        // Both sides settled: the content is not needed for the size, only laid out when performing.
        result = { *width, *height };
        if (perform) {
            // The children get what is left inside padding and border: a box 100 wide with 10 on
            // either side offers them 80.
            KnownSize final_inner { std::max(0.f, result.width - pb.horizontal()), std::max(0.f, result.height - pb.vertical()) };
            compute_flex(node, final_inner, parent, AvailableSpace::definite(*final_inner.width), AvailableSpace::definite(*final_inner.height), true);
            place_absolute(m_nodes[id], result, true);
        }
    } else if (node.measure) {
        KnownSize inner { minus(width, pb.horizontal()), minus(height, pb.vertical()) };
        auto iw = inner.width ? AvailableSpace::definite(*inner.width) : shrink(aw, pb.horizontal());
        auto ih = inner.height ? AvailableSpace::definite(*inner.height) : shrink(ah, pb.vertical());
        // Measured even when both sides are settled, so that the content extent below reflects the
        // final size.
        Size content = node.measure(inner, iw, ih);
        result.width = width ? *width : clampf(content.width + pb.horizontal(), min_w, max_w);
        result.height = height ? *height : clampf(content.height + pb.vertical(), min_h, max_h);
        // Keeps the unclamped extent, which may be larger than the box.
        node.content = { content.width + pb.horizontal(), content.height + pb.vertical() };
    } else {
        KnownSize inner { minus(width, pb.horizontal()), minus(height, pb.vertical()) };
        auto iaw = inner.width ? AvailableSpace::definite(*inner.width) : shrink(aw, pb.horizontal());
        auto iah = inner.height ? AvailableSpace::definite(*inner.height) : shrink(ah, pb.vertical());
        // With one side unknown, the available space bounds it: max-width, say, caps the box.
        if (!inner.width && max_w && iaw.is_definite())
            iaw.value = std::min(iaw.value, std::max(0.f, *max_w - pb.horizontal()));
        else if (!inner.width && max_w && !iaw.is_definite() && iaw.kind == AvailableSpace::Kind::MaxContent)
            iaw = AvailableSpace::definite(std::max(0.f, *max_w - pb.horizontal()));
        // Only measures: the children cannot be placed until the box's final size is known.
        Size content = compute_flex(node, inner, parent, iaw, iah, false);
        result.width = width ? *width : clampf(content.width + pb.horizontal(), min_w, max_w);
        result.height = height ? *height : clampf(content.height + pb.vertical(), min_h, max_h);
        // With neither side given, the content decides the width and the ratio then replaces the
        // measured height.
        if (s.aspect_ratio && *s.aspect_ratio > 0 && !width && !height)
            result.height = clampf(result.width / *s.aspect_ratio, min_h, max_h);
        if (perform) {
            // Runs again with definite sides, since limits may have changed the size: content 80
            // wide under a minimum of 120 must be aligned and grown within 120.
            KnownSize final_inner { std::max(0.f, result.width - pb.horizontal()), std::max(0.f, result.height - pb.vertical()) };
            Node& again = m_nodes[id];
            compute_flex(again, final_inner, parent, AvailableSpace::definite(*final_inner.width), AvailableSpace::definite(*final_inner.height), true);
            // Follows the flow layout because right and bottom insets need the final box.
            place_absolute(again, result, true);
        }
    }
    Node& n = m_nodes[id];
    n.size = result;
    if (!perform) {
        key.result = result;
        // The cache is a ring that overwrites its oldest entry. When cache_next returns to 0 every
        // slot has been filled, and from then on max keeps cache_size at the full length. Entries
        // last as long as the node, so a style changed after measuring would still give the old
        // sizes.
        n.cache[n.cache_next] = key;
        n.cache_next = static_cast<std::uint8_t>((n.cache_next + 1) % n.cache.size());
        n.cache_size = std::max<std::uint8_t>(n.cache_size, n.cache_next == 0 ? static_cast<std::uint8_t>(n.cache.size()) : n.cache_next);
    }
    return result;
}

// Arranges the in-flow children and returns their combined size without the container's padding
// and border. It works in main and cross terms: for a row main is the width, for a column the
// height. The steps build on one another: collect items, find their basis, break lines, flex main
// sizes, find cross sizes. A measuring call returns at that point, and a performing one goes on to
// place the children.
Size LayoutEngine::compute_flex(Node& node_ref, KnownSize inner, KnownSize parent, AvailableSpace aw, AvailableSpace ah, bool perform)
{
    // Recovers the id from the address, so the reference must be to an element of m_nodes and not
    // to a copy.
    size_t node_index = static_cast<size_t>(&node_ref - m_nodes.data());
    Style const& s = *m_nodes[node_index].style;
    // A block is treated as a column without gaps, wrapping, growing or shrinking, packed at the
    // start.
    bool block = s.display == Display::Block;
    FlexDirection dir = block ? FlexDirection::Column : s.flex_direction;
    bool row = is_row(dir);
    bool wrap = !block && s.flex_wrap != FlexWrap::NoWrap;

    std::optional<float> inner_main = row ? inner.width : inner.height;
    std::optional<float> inner_cross = row ? inner.height : inner.width;
    AvailableSpace avail_main = row ? aw : ah;
    AvailableSpace avail_cross = row ? ah : aw;
    KnownSize child_parent { inner.width, inner.height };
    float gap_main = block ? 0 : resolve_or(row ? s.gap.width : s.gap.height, inner_main);
    float gap_cross = block ? 0 : resolve_or(row ? s.gap.height : s.gap.width, inner_cross);
    AlignItems align_items = s.align_items.value_or(AlignItems::Stretch);

        // Each nesting level reuses its own item list, which saves allocations. Outer levels hold
        // references to their lists while inner calls enlarge the pool, so its container must keep
        // element references valid as it grows.
        if (m_item_pool.size() <= m_depth)
        m_item_pool.resize(m_depth + 1);
    std::vector<FlexItem>& items = m_item_pool[m_depth];
    items.clear();
    ++m_depth;
    // Restores the depth on every way out, including the early return of a measuring call;
    // otherwise later calls would use the wrong list.
    struct DepthGuard {
        size_t& d;
        ~DepthGuard() { --d; }
    } depth_guard { m_depth };
    auto const first = m_nodes[node_index].first_child;
    auto const count = m_nodes[node_index].child_count;
    for (std::uint32_t i = 0; i < count; ++i) {
        LayoutId cid = m_children[first + i];
        Style const& cs = *m_nodes[cid].style;
        if (cs.display == Display::None) {
            // Cleared so that a hidden child reports an empty box at its parent's origin.
            m_nodes[cid].size = {};
            m_nodes[cid].position = {};
            continue;
        }
        if (cs.position == Position::Absolute)
            continue;
        FlexItem it;
        it.id = cid;
        it.style = &cs;
        // An auto margin counts as 0 while sizes are worked out and is only flagged here; it
        // receives free space during placement. Percentages use the width on all sides.
        auto margin = [&](Length l, bool& is_auto) {
            is_auto = l.is_auto();
            return resolve_or(l, inner.width);
        };
        if (row) {
            it.m_main_start = margin(cs.margin.left, it.auto_main_start);
            it.m_main_end = margin(cs.margin.right, it.auto_main_end);
            it.m_cross_start = margin(cs.margin.top, it.auto_cross_start);
            it.m_cross_end = margin(cs.margin.bottom, it.auto_cross_end);
        } else {
            it.m_main_start = margin(cs.margin.top, it.auto_main_start);
            it.m_main_end = margin(cs.margin.bottom, it.auto_main_end);
            it.m_cross_start = margin(cs.margin.left, it.auto_cross_start);
            it.m_cross_end = margin(cs.margin.right, it.auto_cross_end);
        }
        Length sm = row ? cs.size.width : cs.size.height;
        Length sc = row ? cs.size.height : cs.size.width;
        it.size_main = sm.resolve(inner_main);
        it.size_cross = sc.resolve(inner_cross);
        it.min_main = (row ? cs.min_size.width : cs.min_size.height).resolve(inner_main);
        it.max_main = (row ? cs.max_size.width : cs.max_size.height).resolve(inner_main);
        it.min_cross = (row ? cs.min_size.height : cs.min_size.width).resolve(inner_cross);
        it.max_cross = (row ? cs.max_size.height : cs.max_size.width).resolve(inner_cross);
        if (cs.aspect_ratio && *cs.aspect_ratio > 0) {
            // Turned into main over cross: at ratio 2, a row item 50 high becomes 100 wide, and a
            // column item 100 wide becomes 50 high.
            float r = row ? *cs.aspect_ratio : 1.f / *cs.aspect_ratio; // main / cross
            if (it.size_cross && !it.size_main)
                it.size_main = *it.size_cross * r;
            else if (it.size_main && !it.size_cross)
                it.size_cross = *it.size_main / r;
        }
        items.push_back(it);
    }

    auto known_for = [&](std::optional<float> main, std::optional<float> cross) {
        return row ? KnownSize { main, cross } : KnownSize { cross, main };
    };
    auto avail_for = [&](AvailableSpace main, AvailableSpace cross, bool want_row) {
        return want_row ? std::pair { main, cross } : std::pair { cross, main };
    };
    // Takes and returns main and cross values, swapping them to width and height around compute.
    // It never performs, so repeated questions can be answered from the child's cache.
    auto measure_child = [&](FlexItem const& it, std::optional<float> main, std::optional<float> cross, AvailableSpace am, AvailableSpace ac, bool intrinsic = false) {
        auto [w, h] = avail_for(am, ac, row);
        Size sz = compute(it.id, known_for(main, cross), child_parent, w, h, false, intrinsic);
        return row ? std::pair { sz.width, sz.height } : std::pair { sz.height, sz.width };
    };
    auto stretched_cross = [&](FlexItem const& it) -> std::optional<float> {
        AlignItems a = it.style->align_self.value_or(align_items);
        // Stretching in advance works only for a single line of known cross size; wrapped lines
        // are sized later and their items stretched then. With 100 available and margins of 10 and
        // 5 the item gets 85. A result of none means that the content has to decide.
        if (a == AlignItems::Stretch && !it.size_cross && !it.auto_cross_start && !it.auto_cross_end && inner_cross && !wrap)
            return clampf(std::max(0.f, *inner_cross - it.m_cross_start - it.m_cross_end), it.min_cross, it.max_cross);
        return it.size_cross;
    };
    AvailableSpace child_avail_cross = inner_cross ? AvailableSpace::definite(*inner_cross) : avail_cross;

    // Items that yield leave a line too short for every item's content, laid out empty.
    if (!block && !wrap && (inner_main || avail_main.is_definite())
        && std::any_of(items.begin(), items.end(), [](FlexItem const& it) { return it.style->yields; })) {
        // The sum uses each item's own size or its unwrapped content. With room for 300 and three
        // items of 120, the need is 360, so the yielding items go and the others share the line.
        // The small tolerance keeps rounding errors from hiding them.
        float room = inner_main ? *inner_main : avail_main.value;
        float need = gap_main * static_cast<float>(items.size() - 1);
        for (auto const& it : items) {
            auto cross = stretched_cross(it);
            float main = it.size_main ? *it.size_main : measure_child(it, std::nullopt, cross, AvailableSpace::max_content(), cross ? AvailableSpace::definite(*cross) : child_avail_cross).first;
            need += clampf(main, it.min_main, it.max_main) + it.m_main_start + it.m_main_end;
        }
        if (need > room + 0.01f) {
            for (auto const& it : items) {
                if (!it.style->yields)
                    continue;
                // Laid out at zero size first so that the descendants do not keep stale boxes; the
                // item is then emptied and dropped, along with its gap.
                compute(it.id, KnownSize { 0.f, 0.f }, child_parent, AvailableSpace::definite(0), AvailableSpace::definite(0), perform);
                m_nodes[it.id].size = {};
                m_nodes[it.id].position = {};
            }
            items.erase(std::remove_if(items.begin(), items.end(), [](FlexItem const& it) { return it.style->yields; }), items.end());
        }
    }

    // Flex basis and hypothetical main size.
    for (auto& it : items) {
        Style const& cs = *it.style;
        // An explicit basis comes first, then the item's own main size, then its content.
        // content_basis stays false only for the explicit one, which matters when automatic
        // minimums are decided below.
        auto basis = cs.flex_basis.resolve(inner_main);
        if (basis) {
            it.basis = *basis;
        } else if (it.size_main) {
            it.basis = *it.size_main;
            it.content_basis = true;
        } else {
            auto cross = stretched_cross(it);
            // A container asked for its minimum content passes that question on; otherwise items
            // start from their unwrapped size and shrink later if they must.
            AvailableSpace am = avail_main.kind == AvailableSpace::Kind::MinContent ? avail_main : AvailableSpace::max_content();
            it.basis = measure_child(it, std::nullopt, cross, am, cross ? AvailableSpace::definite(*cross) : child_avail_cross).first;
            it.content_basis = true;
        }
        it.hypothetical = clampf(it.basis, it.min_main, it.max_main);
        // Containers that do not flex skip the loop that adjusts targets, so this value is then
        // final.
        it.target = it.hypothetical;
    }

    // Lines.
    thread_local std::deque<std::vector<Line>> line_pool;
    // Indexed like the item lists, one entry per nesting level. A deque keeps references to
    // existing elements valid when it grows at the end, which the outer levels rely on.
    if (line_pool.size() < m_depth)
        line_pool.resize(m_depth);
    std::vector<Line>& lines = line_pool[m_depth - 1];
    lines.clear();
    {
        Line line;
        float used = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypothetical + items[i].m_main_start + items[i].m_main_end;
            float limit = inner_main ? *inner_main : (avail_main.is_definite() ? avail_main.value : kInf);
            // An item starts a new line only if the current one already has an item, so an item
            // wider than the limit still gets a line. With a limit of 100, gaps of 10 and items of
            // 40, two take 90 and the third would reach 140, so it wraps.
            if (wrap && i > line.begin && used + gap_main + outer > limit + 0.001f) {
                line.end = i;
                lines.push_back(line);
                line = Line { i, i, 0, 0 };
                used = 0;
            }
            used += (i > line.begin ? gap_main : 0) + outer;
        }
        line.end = items.size();
        // Also runs without any items, so there is at least one line, possibly empty.
        lines.push_back(line);
    }

    // Main size used to resolve flexible lengths: the known size, else the available one when it binds.
    std::optional<float> flex_space = inner_main;
    // With an unknown main size, the available space matters only when a line overflows it. Given
    // 300, content of 240 keeps its size and nothing grows, while content of 400 is shrunk to fit
    // 300.
    if (!flex_space && avail_main.is_definite() && !block) {
        float widest = 0;
        for (auto const& l : lines) {
            float sum = 0;
            for (size_t i = l.begin; i < l.end; ++i)
                sum += items[i].hypothetical + items[i].m_main_start + items[i].m_main_end + (i > l.begin ? gap_main : 0);
            widest = std::max(widest, sum);
        }
        if (widest > avail_main.value)
            flex_space = avail_main.value;
    }

    for (auto& l : lines) {
        if (!flex_space || block)
            break;
        // The test avoids unsigned wrap-around for an empty line.
        float gaps = gap_main * static_cast<float>(l.end - l.begin > 0 ? l.end - l.begin - 1 : 0);
        float used = gaps;
        for (size_t i = l.begin; i < l.end; ++i)
            used += items[i].hypothetical + items[i].m_main_start + items[i].m_main_end;
        // Chosen once per line from the clamped sizes; a line then only grows or only shrinks, and
        // the rounds below do not revisit the choice.
        bool growing = used < *flex_space;
        // A line that fits to a rounding error shrinks nothing: a container laid out at the
        // size its content asked for must not measure every item's minimum again.
        bool shrinking = used > *flex_space + 0.01f;
        // Automatic minimum: an item does not shrink below its content unless it clips or says so.
        for (size_t i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            Style const& cs = *it.style;
            it.frozen = false;
            bool overflow_visible = (row ? cs.overflow_x : cs.overflow_y) == Overflow::Visible;
            Length min_len = row ? cs.min_size.width : cs.min_size.height;
            if (!growing && (shrinking || !it.content_basis) && min_len.is_auto() && overflow_visible && cs.flex_shrink > 0) {
                auto cross = stretched_cross(it);
                // Asked as intrinsic so that the item's own size does not hide how narrow its
                // content can get. The own size and maximum still cap the answer: content needing
                // 80 in an item set to 60 gives a minimum of 60.
                float min_content = measure_child(it, std::nullopt, cross, AvailableSpace::min_content(), cross ? AvailableSpace::definite(*cross) : child_avail_cross, true).first;
                if (it.size_main)
                    min_content = std::min(min_content, *it.size_main);
                if (it.max_main)
                    min_content = std::min(min_content, *it.max_main);
                it.min_main = min_content;
            }
            float factor = growing ? cs.flex_grow : cs.flex_shrink;
            // Frozen items keep their clamped size. Besides those with no factor, these are items
            // whose limit already pulls against the direction: in a growing line, a basis of 200
            // capped at 150 cannot grow.
            if (factor <= 0 || (growing && it.basis > it.hypothetical) || (!growing && it.basis < it.hypothetical)) {
                it.frozen = true;
                it.target = it.hypothetical;
            }
        }
        // Each round shares out the space, clamps the results and freezes items that hit a limit,
        // whose unused or excess share goes to the rest in the next round. If 16 rounds do not
        // settle it, the last targets stand.
        for (int round = 0; round < 16; ++round) {
            float remaining = *flex_space - gaps;
            float factor_sum = 0;
            bool any = false;
            for (size_t i = l.begin; i < l.end; ++i) {
                auto& it = items[i];
                remaining -= it.m_main_start + it.m_main_end + (it.frozen ? it.target : it.basis);
                if (!it.frozen) {
                    any = true;
                    // Shrinking is weighted by basis, so that large items give up more than small
                    // ones with the same factor.
                    factor_sum += growing ? it.style->flex_grow : it.style->flex_shrink * it.basis;
                }
            }
            if (!any)
                break;
            if (growing && factor_sum < 1 && factor_sum > 0) {
                // Grow factors adding up to less than 1 claim only that part of the space: one
                // item with 0.5 and 100 free grows by 50.
                float initial = *flex_space - used;
                if (std::abs(initial * factor_sum) < std::abs(remaining))
                    remaining = initial * factor_sum;
            }
            float violation = 0;
            for (size_t i = l.begin; i < l.end; ++i) {
                auto& it = items[i];
                if (it.frozen)
                    continue;
                float t = it.basis;
                // When growing, 90 left over with factors 1 and 2 gives 30 and 60. When shrinking,
                // bases of 200 and 100 in 240 must lose 60; with equal factors they lose 40 and
                // 20, ending at 160 and 80.
                if (factor_sum > 0) {
                    if (growing)
                        t = it.basis + remaining * it.style->flex_grow / factor_sum;
                    else
                        t = it.basis + remaining * (it.style->flex_shrink * it.basis) / factor_sum;
                }
                float clamped = clampf(t, it.min_main, it.max_main);
                clamped = std::max(0.f, clamped);
                // The sign tells which limit weighs more. If the item at 160 has a minimum of 190,
                // the violation is +30: it freezes at 190, and the next round shrinks the other
                // from 100 to 50.
                violation += clamped - t;
                it.target = clamped;
            }
            bool done = true;
            for (size_t i = l.begin; i < l.end; ++i) {
                auto& it = items[i];
                if (it.frozen)
                    continue;
                float t_unclamped_min = it.min_main ? *it.min_main : 0;
                // Only items at the limit that prevails freeze; those at the opposite one stay
                // free, since the next round may move them off it. A total of zero means the
                // shares fit, so everything freezes.
                bool at_min = it.target <= t_unclamped_min + 1e-4f && violation > 0;
                bool at_max = it.max_main && it.target >= *it.max_main - 1e-4f && violation < 0;
                if (std::abs(violation) < 1e-4f || at_min || at_max)
                    it.frozen = true;
                else
                    done = false;
            }
            if (done)
                break;
        }
    }

    // Cross sizes.
    for (auto& l : lines) {
        float line_cross = 0;
        for (size_t i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            auto cross = stretched_cross(it);
            if (cross) {
                it.cross = *cross;
            } else {
                AvailableSpace ac = child_avail_cross;
                if (ac.is_definite())
                    ac.value = std::max(0.f, ac.value - it.m_cross_start - it.m_cross_end);
                // Measured at the final main size, so content that wraps gets the height its
                // flexed width calls for. This is why cross sizes come after flexing.
                it.cross = clampf(measure_child(it, it.target, std::nullopt, AvailableSpace::definite(it.target), ac).second, it.min_cross, it.max_cross);
            }
            line_cross = std::max(line_cross, it.outer_cross());
        }
        l.cross = line_cross;
    }
    if (lines.size() == 1 && inner_cross)
        lines[0].cross = *inner_cross;

    // Content size of the container.
    float content_main = 0;
    // The longest line sets the main size, while the cross sizes of the lines add up below.
    for (auto const& l : lines) {
        float sum = 0;
        for (size_t i = l.begin; i < l.end; ++i)
            sum += items[i].outer_main() + (i > l.begin ? gap_main : 0);
        content_main = std::max(content_main, sum);
    }
    float content_cross = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        content_cross += lines[i].cross + (i > 0 ? gap_cross : 0);

    Size content = row ? Size { content_main, content_cross } : Size { content_cross, content_main };
    // Measuring needs nothing more; what follows writes to the nodes and runs only when
    // performing.
    if (!perform)
        return content;

    float container_main = inner_main ? *inner_main : content_main;
    float container_cross = inner_cross ? *inner_cross : content_cross;

    // Multi-line: distribute free cross space between lines.
    if (lines.size() > 1 || wrap) {
        float free = container_cross - content_cross;
        AlignContent ac = s.align_content.value_or(AlignContent::Stretch);
        float start = 0, between = gap_cross;
        size_t n = lines.size();
        if (free > 0) {
            if (ac == AlignContent::Stretch) {
                // The free space is split equally, not in proportion: lines of 40 and 60 with 50
                // free become 65 and 85.
                for (auto& l : lines)
                    l.cross += free / static_cast<float>(n);
            } else {
                // Indexed by the numeric value of AlignContent, so the entries must stay in the
                // order of that enum. The fourth stands for Stretch, which the branch above has
                // already handled.
                static constexpr JustifyContent as_justify[] = { JustifyContent::Start, JustifyContent::End, JustifyContent::Center, JustifyContent::Start,
                    JustifyContent::SpaceBetween, JustifyContent::SpaceAround, JustifyContent::SpaceEvenly };
                spread(as_justify[static_cast<int>(ac)], free, n, start, between);
            }
        }
        float pos = start;
        for (auto& l : lines) {
            l.offset = pos;
            pos += l.cross + between;
        }
    }

    // Stretch items in multi-line containers to their line now that lines are sized.
    for (auto& l : lines) {
        for (size_t i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            AlignItems a = it.style->align_self.value_or(align_items);
            // Uses the line's cross size in place of the container's. For a single unwrapped line
            // of known cross size the two agree, so the earlier result stands.
            if (a == AlignItems::Stretch && !it.size_cross && !it.auto_cross_start && !it.auto_cross_end)
                it.cross = clampf(std::max(0.f, l.cross - it.m_cross_start - it.m_cross_end), it.min_cross, it.max_cross);
        }
    }

    // Main-axis placement.
    JustifyContent justify = block ? JustifyContent::Start : s.justify_content.value_or(JustifyContent::Start);
    for (auto& l : lines) {
        size_t n = l.end - l.begin;
        float used = 0;
        int auto_margins = 0;
        for (size_t i = l.begin; i < l.end; ++i) {
            used += items[i].outer_main() + (i > l.begin ? gap_main : 0);
            auto_margins += items[i].auto_main_start + items[i].auto_main_end;
        }
        float free = container_main - used;
        float start = 0, between = gap_main;
        if (auto_margins > 0 && free > 0) {
            // Auto margins take all the free space before justify_content can. With 100 free, a
            // lone auto start margin pushes its item to the end, and a pair of them centres it.
            float share = free / static_cast<float>(auto_margins);
            for (size_t i = l.begin; i < l.end; ++i) {
                if (items[i].auto_main_start)
                    items[i].m_main_start = share;
                if (items[i].auto_main_end)
                    items[i].m_main_end = share;
            }
        } else if (free > 0 || justify == JustifyContent::Center || justify == JustifyContent::End) {
            // Center and End apply even when the items overflow: with free at -40, Center starts
            // at -20 and lets both ends stick out equally. The other modes keep the items packed
            // from the start in that case.
            spread(justify, free, n, start, between);
        }
        float pos = start;
        for (size_t i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            pos += it.m_main_start;
            // Reversed directions mirror the offset: in a container of 300, an item of 100 at
            // position 0 lands at 200.
            it.offset_main = is_reverse(dir) ? container_main - pos - it.target : pos;
            pos += it.target + it.m_main_end + between;
        }
        // Cross placement within the line.
        for (size_t i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            // This can be negative. Auto margins then add nothing, whereas End and Center move the
            // item out past the line's start.
            float free_cross = l.cross - it.outer_cross();
            float off = it.m_cross_start;
            if (it.auto_cross_start && it.auto_cross_end)
                off += std::max(0.f, free_cross) / 2;
            else if (it.auto_cross_start)
                off += std::max(0.f, free_cross);
            else if (!it.auto_cross_end) {
                // Reached only without auto cross margins; a lone auto end margin leaves the item
                // at the start whatever its alignment.
                switch (it.style->align_self.value_or(align_items)) {
                case AlignItems::End:
                    off += free_cross;
                    break;
                case AlignItems::Center:
                    off += free_cross / 2;
                    break;
                default:
                    break;
                }
            }
            float line_off = l.offset;
            // Lines are mirrored as a whole: in a cross size of 100, a line of 40 at offset 0
            // moves to 60, while items keep their alignment within it.
            if (s.flex_wrap == FlexWrap::WrapReverse)
                line_off = container_cross - l.offset - l.cross;
            it.offset_cross = line_off + off;
        }
    }

    // Positions relative to the border box, then lay out each child at its final size.
    Spacing pb = padding_border(s, parent.width);
    float max_right = 0, max_bottom = 0;
    for (auto& it : items) {
        float main_size = it.target, cross_size = it.cross;
        KnownSize k = known_for(main_size, cross_size);
        // The earlier measurements placed nothing, so each child is now performed at the size
        // agreed on, which also settles its own descendants.
        compute(it.id, k, child_parent, AvailableSpace::definite(*k.width), AvailableSpace::definite(*k.height), true);
        Node& c = m_nodes[it.id];
        c.size = { *k.width, *k.height };
        Point p = row ? Point { it.offset_main, it.offset_cross } : Point { it.offset_cross, it.offset_main };
        p = p + Point { pb.left, pb.top };
        Style const& cs = *it.style;
        // Relative offsets move the box without moving its neighbours.
        if (auto l = cs.inset.left.resolve(inner.width))
            p.x += *l;
        else if (auto r = cs.inset.right.resolve(inner.width))
            p.x -= *r;
        if (auto t = cs.inset.top.resolve(inner.height))
            p.y += *t;
        else if (auto b = cs.inset.bottom.resolve(inner.height))
            p.y -= *b;
        c.position = p;
        float mr = row ? it.m_main_end : it.m_cross_end;
        float mb = row ? it.m_cross_end : it.m_main_end;
        // Tracks the far edges after relative offsets and including margins, so a shifted child
        // can extend the content.
        max_right = std::max(max_right, p.x + c.size.width + mr);
        max_bottom = std::max(max_bottom, p.y + c.size.height + mb);
    }
    // Absolutely positioned children are not part of this extent.
    m_nodes[node_index].content = { max_right + pb.right, max_bottom + pb.bottom };
    return content;
}

// Places the children that compute_flex left out. The containing box is the direct parent,
// whatever its own position setting.
void LayoutEngine::place_absolute(Node& node_ref, Size size, bool)
{
    size_t node_index = static_cast<size_t>(&node_ref - m_nodes.data());
    Style const& s = *m_nodes[node_index].style;
    // Absolute children are placed against the padding box.
    float bl = s.border_widths.left, bt = s.border_widths.top;
    float pw = std::max(0.f, size.width - s.border_widths.left - s.border_widths.right);
    float ph = std::max(0.f, size.height - s.border_widths.top - s.border_widths.bottom);
    // Includes the border, unlike the padding box above; it is where a child without insets goes.
    Spacing pad = padding_border(s, size.width);
    auto const first = m_nodes[node_index].first_child;
    auto const count = m_nodes[node_index].child_count;
    for (std::uint32_t i = 0; i < count; ++i) {
        LayoutId cid = m_children[first + i];
        Style const& cs = *m_nodes[cid].style;
        if (cs.position != Position::Absolute || cs.display == Display::None)
            continue;
        place_absolute_child(cid, pw, ph, bl, bt, pad.left, pad.top);
    }
}



void LayoutEngine::place_absolute_child(LayoutId cid, float pw, float ph, float bl, float bt, float pad_left, float pad_top)
{
    Style const& cs = *m_nodes[cid].style;
    KnownSize parent { pw, ph };
        auto l = cs.inset.left.resolve(pw), r = cs.inset.right.resolve(pw);
        auto t = cs.inset.top.resolve(ph), b = cs.inset.bottom.resolve(ph);
        float ml = resolve_or(cs.margin.left, pw), mr = resolve_or(cs.margin.right, pw);
        // Vertical margins resolve against the width too, matching the rule for padding.
        float mt = resolve_or(cs.margin.top, pw), mb = resolve_or(cs.margin.bottom, pw);
        KnownSize k;
        k.width = cs.size.width.resolve(pw);
        k.height = cs.size.height.resolve(ph);
        // Opposite insets stretch a box that has no width: in 400, insets of 10 and 20 leave 370.
        // An explicit width takes precedence.
        if (!k.width && l && r)
            k.width = std::max(0.f, pw - *l - *r - ml - mr);
        if (!k.height && t && b)
            k.height = std::max(0.f, ph - *t - *b - mt - mb);
        auto min_w = cs.min_size.width.resolve(pw), max_w = cs.max_size.width.resolve(pw);
        auto min_h = cs.min_size.height.resolve(ph), max_h = cs.max_size.height.resolve(ph);
        if (k.width)
            k.width = clampf(*k.width, min_w, max_w);
        if (k.height)
            k.height = clampf(*k.height, min_h, max_h);
        if (cs.aspect_ratio && *cs.aspect_ratio > 0) {
            if (k.width && !k.height)
                k.height = *k.width / *cs.aspect_ratio;
            else if (k.height && !k.width)
                k.width = *k.height * *cs.aspect_ratio;
        }
        // Lets such a box grow past a narrow parent: under a parent of 40 in a window of 800, its
        // content may use up to 800, less insets and margins.
        float room = cs.sized_by_window ? std::max(pw, m_window.width) : pw;
        AvailableSpace aw = k.width ? AvailableSpace::definite(*k.width) : AvailableSpace::definite(std::max(0.f, room - l.value_or(0) - r.value_or(0) - ml - mr));
        // An unsettled height is not bounded by the parent, so tall content may reach beyond it.
        AvailableSpace ah = k.height ? AvailableSpace::definite(*k.height) : AvailableSpace::max_content();
        // Measured first because right and bottom placement need the size, then performed at
        // exactly that size.
        Size sz = compute(cid, k, parent, aw, ah, false);
        KnownSize fin { sz.width, sz.height };
        compute(cid, fin, parent, AvailableSpace::definite(sz.width), AvailableSpace::definite(sz.height), true);
        Node& c = m_nodes[cid];
        c.size = sz;
        // The left inset wins over the right one. With a padding box of 200 behind a border of 1,
        // a right inset of 10 and a width of 50, x is 1 + 200 - 10 - 50 = 141. Without either
        // inset the box sits at the start of the content area, not after its siblings.
        float x, y;
        if (l)
            x = bl + *l + ml;
        else if (r)
            x = bl + pw - *r - mr - sz.width;
        else
            x = pad_left + ml;
        if (t)
            y = bt + *t + mt;
        else if (b)
            y = bt + ph - *b - mb - sz.height;
        else
            y = pad_top + mt;
        // Relative to the parent's border box, as for children in the flow, so resolve_absolute
        // can treat both alike.
        c.position = { x, y };
}

}
