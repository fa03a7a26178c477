#pragma once
// The text system on fontconfig (matching and fallback), HarfBuzz (shaping),
// FreeType (rasters) and ICU (line breaks). UI thread only.

#include <list>
#include <map>
#include <tuple>
#include <unordered_map>

#include "gui/text.h"

namespace gui {

class FontTextSystem final : public TextSystem {
public:
    FontTextSystem();
    ~FontTextSystem() override;

    FontId resolve(Font const& font) override;
    FontMetrics metrics(FontId font, float font_size) override;
    std::shared_ptr<LineLayout const> layout_line(std::string_view text, float font_size, std::span<TextRun const> runs) override;
    WrappedLine wrap_line(std::string_view text, float font_size, std::span<TextRun const> runs, float wrap_width) override;
    std::shared_ptr<LineLayout const> truncate_line(std::string_view text, float font_size, std::span<TextRun const> runs, float max_width, std::string_view ellipsis) override;
    std::shared_ptr<RasterImage const> rasterize_glyph(FontId font, std::uint32_t glyph, float font_size, float scale, Point& origin) override;
    void end_frame() override;

    // Introspection for tests and benchmarks.
    size_t lines_shaped() const { return m_lines_shaped; }
    // The family name of the face behind a glyph's font id.
    std::string family_of(FontId font) const;
    bool is_color_font(FontId font) const;
    // New fonts were registered: match families again (font ids stay valid).
    void forget_matches();

private:
    struct Face;
    struct Chain;
    Face* face(FontId id) const;
    // `synthesis`: what the face lacks and is made up when drawn (bit 1 a slant, bit 2 weight).
    FontId face_for_path(std::string const& path, int index, int synthesis = 0);
    Chain& chain(Font const& font);
    FontId face_for_char(Chain& chain, char32_t c);
    std::shared_ptr<LineLayout> shape(std::string_view text, float font_size, std::span<TextRun const> runs);

    std::vector<std::unique_ptr<Face>> m_faces;
    std::map<std::tuple<std::string, int, int>, FontId> m_face_ids;
    std::unordered_map<std::string, std::unique_ptr<Chain>> m_chains;
    // Lines used this frame and the previous one.
    std::unordered_map<std::string, std::shared_ptr<LineLayout const>> m_frame_lines, m_previous_lines;
    struct RasterKey {
        FontId font;
        std::uint32_t glyph;
        int size64;
        friend bool operator==(RasterKey const&, RasterKey const&) = default;
    };
    struct RasterKeyHash {
        size_t operator()(RasterKey const& k) const { return (size_t(k.font) * 1000003u) ^ (size_t(k.glyph) * 7919u) ^ size_t(k.size64); }
    };
    struct RasterValue {
        std::shared_ptr<RasterImage const> raster;
        Point origin;
    };
    std::unordered_map<RasterKey, RasterValue, RasterKeyHash> m_rasters;
    size_t m_lines_shaped { 0 };
    void* m_library { nullptr }; // FT_Library
};

}
