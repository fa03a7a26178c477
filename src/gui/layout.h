#pragma once
// Our own flexbox: nodes are requested each frame with their style and
// children (or a measure function for leaves such as text), then the tree is
// computed once for the window size. Block display stacks children in a column.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gui/geometry.h"
#include "gui/style.h"

namespace gui {

using LayoutId = std::uint32_t;
struct Style;

// One flex item while its container is laid out (internal to the engine).
struct FlexItem {
    LayoutId id { 0 };
    Style const* style { nullptr };
    // Margins along main (start, end) and cross (start, end); auto ones count 0 while sizing.
    float m_main_start { 0 }, m_main_end { 0 }, m_cross_start { 0 }, m_cross_end { 0 };
    bool auto_main_start { false }, auto_main_end { false }, auto_cross_start { false }, auto_cross_end { false };
    std::optional<float> size_main, size_cross;
    std::optional<float> min_main, max_main, min_cross, max_cross;
    float basis { 0 };
    float hypothetical { 0 };
    float target { 0 };
    float cross { 0 };
    bool frozen { false };
    // The basis came from the item's content or its own main size, not from flex-basis:
    // its content-based minimum then cannot exceed it.
    bool content_basis { false };
    float offset_main { 0 };
    float offset_cross { 0 };
    float outer_main() const { return target + m_main_start + m_main_end; }
    float outer_cross() const { return cross + m_cross_start + m_cross_end; }
};



struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent } kind { Kind::MaxContent };
    float value { 0 };
    static AvailableSpace definite(float v) { return { Kind::Definite, v }; }
    static AvailableSpace min_content() { return { Kind::MinContent, 0 }; }
    static AvailableSpace max_content() { return { Kind::MaxContent, 0 }; }
    bool is_definite() const { return kind == Kind::Definite; }
    friend bool operator==(AvailableSpace const&, AvailableSpace const&) = default;
};

struct KnownSize {
    std::optional<float> width;
    std::optional<float> height;
    friend bool operator==(KnownSize const&, KnownSize const&) = default;
};

// Measures a leaf's content box: sizes already fixed by the parent come in `known`.
using MeasureFn = std::function<Size(KnownSize known, AvailableSpace width, AvailableSpace height)>;

class LayoutEngine {
public:
    void clear();
    // `style` must outlive compute(); elements keep theirs for the frame.
    LayoutId request_layout(Style const& style, std::span<LayoutId const> children);
    LayoutId request_measured_layout(Style const& style, MeasureFn measure);

    void compute_layout(LayoutId root, Size available);
    // Lays a root out at a known width with the height its content needs; returns its size.
    Size compute_layout_for_width(LayoutId root, float width);
    // Border box in window coordinates (without scroll offsets, which elements apply).
    Bounds layout_bounds(LayoutId id) const;
    // Extent of the children measured from the node's origin, padding included.
    Size content_size(LayoutId id) const;
    size_t node_count() const { return m_nodes.size(); }

private:
    Size m_window {};
    struct CacheEntry {
        KnownSize known;
        KnownSize parent;
        AvailableSpace aw, ah;
        bool intrinsic;
        Size result;
    };
    struct Node {
        Style const* style { nullptr };
        // Whether the style resolves anything against the parent's width or height:
        // when not, measurements under different parents are the same and share a cache entry.
        bool uses_parent_width { false };
        bool uses_parent_height { false };
        // Whether the node's own sizes or minimums are set, so an intrinsic measure differs.
        bool has_own_size { false };
        std::uint32_t first_child { 0 };
        std::uint32_t child_count { 0 };
        MeasureFn measure;
        Point position; // relative to the parent's border box
        Size size;
        Size content;
        Point absolute;
        // A few measurements per frame, without allocating.
        std::array<CacheEntry, 4> cache;
        std::uint8_t cache_size { 0 };
        std::uint8_t cache_next { 0 };
    };

    // `intrinsic` ignores the node's own size fields: the content-based minimum of a flex item.
    // Measurements (not `perform`) are cached per node under a key that leaves out what the
    // node cannot depend on, so each node is measured a few times a pass however deep it sits.
    Size compute(LayoutId id, KnownSize known, KnownSize parent, AvailableSpace aw, AvailableSpace ah, bool perform, bool intrinsic = false);
    Size compute_flex(Node& node, KnownSize inner, KnownSize parent, AvailableSpace aw, AvailableSpace ah, bool perform);
    void place_absolute(Node& node, Size size, bool perform);
    static void describe(Node& node, Style const& style);
    void place_absolute_child(LayoutId child, float pw, float ph, float bl, float bt, float pad_left, float pad_top);
    void resolve_absolute(LayoutId id, Point origin);

    std::vector<Node> m_nodes;
    std::vector<LayoutId> m_children;
    // Scratch item lists by recursion depth, kept between frames.
    std::deque<std::vector<FlexItem>> m_item_pool;
    size_t m_depth { 0 };
};

}
