#pragma once
// Characters the grid draws as cell geometry instead of font glyphs: box
// drawing (U+2500–U+257F), blocks and shades (U+2580–U+259F) and the Powerline
// separators (U+E0B0–U+E0B3). Fonts draw them at their own height and weight,
// so lines break between rows that are taller than the glyphs; drawn to the
// cell's own pixels they join across cells and rows at any line height.

#include <cstdint>
#include <memory>
#include <vector>

namespace gui {
struct RasterImage;
}

namespace terminal {

bool is_cell_glyph(char32_t c);

// The coverage (0..255, row by row) of `c` in a cell of `width` × `height`
// device pixels, light lines `stroke` pixels thick; empty for other characters.
std::vector<std::uint8_t> draw_cell_glyph(char32_t c, int width, int height, int stroke);

// The same as an alpha sprite, kept for the next frames.
std::shared_ptr<gui::RasterImage const> cell_glyph_raster(char32_t c, int width, int height, int stroke);

}
