#include "gui/scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gui {

namespace {

std::atomic<std::uint64_t> g_next_mesh_id { 0 };
std::atomic<std::uint64_t> g_next_raster_id { 1 };

[[noreturn]] void fail_equal(char const* message, size_t left, size_t right)
{
    std::fprintf(stderr, "assertion `left == right` failed: %s\n  left: %zu\n right: %zu\n", message, left, right);
    std::abort();
}

[[noreturn]] void fail(char const* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}

std::uint64_t RasterImage::next_id() { return g_next_raster_id.fetch_add(1, std::memory_order_relaxed); }

MeshData::MeshData(std::vector<Point> vertices, std::vector<Hsla> colors, std::vector<std::uint32_t> indices)
{
    if (vertices.size() != colors.size())
        fail_equal("MeshData: 每个顶点一份颜色", vertices.size(), colors.size());
    if (indices.size() % 3 != 0)
        fail_equal("MeshData: 索引数须是 3 的倍数", indices.size() % 3, 0);
    for (auto i : indices) {
        if (i >= vertices.size())
            fail("MeshData: 索引越界");
    }
    if (!vertices.empty()) {
        float min_x = vertices[0].x, max_x = vertices[0].x, min_y = vertices[0].y, max_y = vertices[0].y;
        // fmin/fmax keep the held value when the other is NaN.
        for (auto const& p : vertices) {
            min_x = std::fmin(min_x, p.x);
            max_x = std::fmax(max_x, p.x);
            min_y = std::fmin(min_y, p.y);
            max_y = std::fmax(max_y, p.y);
        }
        m_bounds = { { min_x, min_y }, { max_x - min_x, max_y - min_y } };
    }
    m_id = g_next_mesh_id.fetch_add(1, std::memory_order_relaxed);
    m_vertices = std::move(vertices);
    m_colors = std::move(colors);
    m_indices = std::move(indices);
}

std::shared_ptr<MeshData const> MeshData::create(std::vector<Point> vertices, std::vector<Hsla> colors, std::vector<std::uint32_t> indices)
{
    return std::make_shared<MeshData const>(std::move(vertices), std::move(colors), std::move(indices));
}

}
