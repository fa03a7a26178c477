#pragma once
// Rectangles gathered into one crisp mesh. The theatre is pixel art of a few thousand
// rectangles a frame: as one mesh it is one draw of flat colour, where as quads each
// pixel of each one ran the rounded-box shader.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/scene.h"

namespace ranks {

class RectMesh {
public:
    void add(gui::Bounds bounds, gui::Hsla colour)
    {
        if (!(colour.a > 0) || !(bounds.size.width > 0) || !(bounds.size.height > 0))
            return;
        auto first = static_cast<std::uint32_t>(m_points.size());
        float l = bounds.left(), t = bounds.top(), r = bounds.right(), b = bounds.bottom();
        m_points.insert(m_points.end(), { { l, t }, { r, t }, { r, b }, { l, b } });
        m_colours.insert(m_colours.end(), 4, colour);
        m_indices.insert(m_indices.end(), { first, first + 1, first + 2, first, first + 2, first + 3 });
    }
    bool empty() const { return m_indices.empty(); }
    // Null when nothing was added.
    std::shared_ptr<gui::MeshData const> finish() &&
    {
        if (m_indices.empty())
            return nullptr;
        return gui::MeshData::create(std::move(m_points), std::move(m_colours), std::move(m_indices), gui::MeshEdges::Crisp);
    }
    // `kept` again when it draws the same: the renderer then sees no change and redraws nothing there.
    std::shared_ptr<gui::MeshData const> finish(std::shared_ptr<gui::MeshData const>& kept) &&
    {
        if (!(kept && kept->vertices() == m_points && kept->colors() == m_colours))
            kept = std::move(*this).finish();
        return kept;
    }

private:
    std::vector<gui::Point> m_points;
    std::vector<gui::Hsla> m_colours;
    std::vector<std::uint32_t> m_indices;
};

}
