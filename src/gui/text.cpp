/*
 * Maps between x positions and byte indices in a shaped line, and derives fixed-advance lines from
 * normally shaped ones. Both hit tests walk the cluster list from boundaries() in pairs, while
 * x_for_index searches the glyphs directly.
 */
#include "gui/text.h"

#include <cmath>

namespace gui {

namespace {

// Cluster starts in order, with the x where each begins; glyphs of one cluster share an index.
struct Boundary {
    size_t index;
    float x;
};

std::vector<Boundary> boundaries(LineLayout const& line)
{
    std::vector<Boundary> out;
    out.reserve(line.glyphs.size() + 1);
    for (auto const& g : line.glyphs) {
        if (out.empty() || g.index > out.back().index)
            out.push_back({ g.index, g.position.x });
    }
    // Closes the list with the end of the text, so even an empty line has one entry and back() is
    // valid.
    if (out.empty() || out.back().index < line.text.size())
        out.push_back({ line.text.size(), line.width });
    else
        out.back().x = std::min(out.back().x, line.width);
    return out;
}

}

size_t LineLayout::closest_index_for_x(float x) const
{
    auto b = boundaries(*this);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        // The midpoint decides: between boundaries at 0 and 6, x 2 picks the first and x 3 the
        // second.
        if (x < (b[i].x + b[i + 1].x) / 2)
            return b[i].index;
    }
    return b.back().index;
}

std::optional<size_t> LineLayout::index_for_x(float x) const
{
    if (x >= width)
        return std::nullopt;
    auto b = boundaries(*this);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (x < b[i + 1].x)
            return b[i].index;
    }
    return std::nullopt;
}

float LineLayout::x_for_index(size_t index) const
{
    for (auto const& g : glyphs) {
        if (g.index >= index)
            return g.position.x;
    }
    return width;
}

std::shared_ptr<LineLayout const> TextSystem::layout_line_forced(std::string_view text, float font_size, std::span<TextRun const> runs, float advance)
{
    auto shaped = layout_line(text, font_size, runs);
    // Copied because layout_line may hand out a shared, cached layout that must not change.
    auto line = std::make_shared<LineLayout>(*shaped);
    size_t n = 0;
    for (auto& g : line->glyphs)
        g.position.x = float(n++) * advance;
    line->width = float(n) * advance;
    return line;
}

}
