#pragma once
// The text system: font matching, shaping, line layout and glyph rasters. The
// renderer's side implements it with fontconfig, HarfBuzz, FreeType and ICU;
// layout and elements only use this interface.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/scene.h"

namespace gui {

enum class FontStyle : std::uint8_t { Normal, Italic };

struct FontFeature {
    char tag[4];
    std::uint32_t value;
    friend bool operator==(FontFeature const&, FontFeature const&) = default;
};

struct Font {
    std::string family;
    int weight { 400 }; // 100..900
    FontStyle style { FontStyle::Normal };
    std::vector<FontFeature> features;
    std::vector<std::string> fallbacks; // tried in order before the system's own fallback
    friend bool operator==(Font const&, Font const&) = default;
};

using FontId = std::uint32_t;

struct FontMetrics {
    float ascent { 0 };   // positive, pixels at the requested size
    float descent { 0 };  // positive
    float line_gap { 0 };
    float em_advance { 0 }; // advance of "m", the cell width of a monospace font
    float underline_position { 0 };
    float underline_thickness { 1 };
};

struct Underline {
    Hsla color;
    float thickness { 1 };
    bool wavy { false };
};

// A styled span of `len` bytes of the text.
struct TextRun {
    size_t len { 0 };
    Font font;
    Hsla color;
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Hsla> strikethrough;
};

struct ShapedGlyph {
    FontId font { 0 };
    std::uint32_t glyph { 0 };
    Point position;      // from the line's origin on the baseline, x grows right
    size_t index { 0 };  // byte index in the text of the cluster that made it
    bool is_color { false };
};

// One shaped line, without wrapping. Hit testing works on byte indices.
struct LineLayout {
    std::string text;
    float font_size { 0 };
    float width { 0 };
    float ascent { 0 };
    float descent { 0 };
    std::vector<ShapedGlyph> glyphs;

    // Byte index of the cluster boundary closest to x (0 .. text length).
    size_t closest_index_for_x(float x) const;
    // Byte index of the glyph under x, or nullopt past the end.
    std::optional<size_t> index_for_x(float x) const;
    float x_for_index(size_t index) const;
};

// A line broken into visual lines at `wrap_width`.
struct WrappedLine {
    std::shared_ptr<LineLayout const> layout;
    std::vector<size_t> wrap_indices; // byte indices where visual lines start (after the first)
    std::vector<float> wrap_x;        // x of each break in the unwrapped layout
};

class TextSystem {
public:
    virtual ~TextSystem() = default;

    virtual FontId resolve(Font const& font) = 0;
    virtual FontMetrics metrics(FontId font, float font_size) = 0;

    // Shapes one line (no line feeds) with its runs. Results are cached: an
    // unchanged line is not shaped again while it is drawn every frame.
    virtual std::shared_ptr<LineLayout const> layout_line(std::string_view text, float font_size, std::span<TextRun const> runs) = 0;
    // Breaks a line at ICU line-break opportunities to fit `wrap_width`.
    virtual WrappedLine wrap_line(std::string_view text, float font_size, std::span<TextRun const> runs, float wrap_width) = 0;
    // Lays out a truncated line: cut at a cluster boundary and ended with `ellipsis` when wider than `max_width`.
    virtual std::shared_ptr<LineLayout const> truncate_line(std::string_view text, float font_size, std::span<TextRun const> runs, float max_width, std::string_view ellipsis) = 0;
    // A line whose glyphs each advance exactly `advance` (terminal cells): glyph n starts at n × advance.
    virtual std::shared_ptr<LineLayout const> layout_line_forced(std::string_view text, float font_size, std::span<TextRun const> runs, float advance);

    // The glyph's raster at a device scale; `origin` receives the offset of the
    // raster's top-left from the pen position in device pixels.
    virtual std::shared_ptr<RasterImage const> rasterize_glyph(FontId font, std::uint32_t glyph, float font_size, float scale, Point& origin) = 0;

    // Called once per frame so caches can drop what the previous frame did not use.
    virtual void end_frame() = 0;
};

// The process's text system (fontconfig + HarfBuzz + FreeType).
TextSystem& text_system();

// Adds font files to the fonts that family names resolve to (WOFF2, WOFF, TTF, OTF);
// call before the first text is laid out. A directory adds every font file in it.
base::Status register_font_file(std::filesystem::path const& path);
base::Status register_font_dir(std::filesystem::path const& dir);
// Runs `registrations` (calls of the two above) on a thread of its own, so a program's
// start need not wait for its fonts: the text system's first match waits for them instead.
void register_fonts_in_background(std::function<void()> registrations);
// Returns once those registrations are done.
void wait_for_font_registrations();

}
