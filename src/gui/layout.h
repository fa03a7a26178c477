#pragma once
// Our own flexbox: nodes are requested each frame with their style and
// children (or a measure function for leaves such as text), then the tree is
// computed once for the window size. Block display stacks children in a column.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gui/geometry.h"
#include "gui/style.h"

namespace gui {

using LayoutId = std::uint32_t;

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
    struct CacheEntry {
        KnownSize known;
        KnownSize parent;
        AvailableSpace aw, ah;
        bool intrinsic;
        Size result;
    };
    struct Node {
        Style const* style { nullptr };
        std::uint32_t first_child { 0 };
        std::uint32_t child_count { 0 };
        MeasureFn measure;
        Point position; // relative to the parent's border box
        Size size;
        Size content;
        Point absolute;
        std::vector<CacheEntry> cache;
    };

    // `intrinsic` ignores the node's own size fields: the content-based minimum of a flex item.
    Size compute(LayoutId id, KnownSize known, KnownSize parent, AvailableSpace aw, AvailableSpace ah, bool perform, bool intrinsic = false);
    Size compute_flex(Node& node, KnownSize inner, KnownSize parent, AvailableSpace aw, AvailableSpace ah, bool perform);
    void place_absolute(Node& node, Size size, bool perform);
    void resolve_absolute(LayoutId id, Point origin);

    std::vector<Node> m_nodes;
    std::vector<LayoutId> m_children;
};

}
