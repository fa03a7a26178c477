/*
 * Builds scene primitives from a few plain values and turns a finished scene into pixels. The free
 * functions make boxes, shadows, outlines and glyph sprites, which a test pushes into a Scene.
 * Offscreen opens a hidden window once, then draws such a scene into it and reads the image back.
 * A failed setup is kept as an error text, so the caller has to check ok() before it renders.
 */
#include "gui/support/render_scene.h"

#include <cmath>

namespace gui::test {

Quad quad(Bounds bounds, Background background, float radius)
{
    Quad q;
    q.bounds = bounds;
    q.background = background;
    q.corner_radii = Corners<float>::all(radius);
    return q;
}

Shadow box_shadow(Bounds box, Point offset, float blur, Hsla color, float radius, bool inset)
{
    Shadow s;
    s.inset = inset;
    // The clip stays at the unmoved box while the shadow's own bounds take the offset, so the two
    // differ whenever the offset is not zero.
    s.clip_bounds = box;
    s.bounds = box.translated(offset);
    s.blur_radius = blur;
    s.color = color;
    s.corner_radii = Corners<float>::all(radius);
    return s;
}

PathPrimitive box_outline(Bounds box, float width, Background color)
{
    PathBuilder outline;
    outline.move_to(box.origin);
    outline.line_to({ box.right(), box.top() });
    outline.line_to({ box.right(), box.bottom() });
    outline.line_to({ box.left(), box.bottom() });
    // Three lines are drawn; closing adds the left edge and joins the last corner to the first.
    outline.close();
    return outline.stroke(width, color);
}

void paint_text(Scene& scene, LineLayout const& line, Point baseline, Hsla color, float scale)
{
    for (auto const& g : line.glyphs) {
        Point origin;
        auto raster = text_system().rasterize_glyph(g.font, g.glyph, line.font_size, scale, origin);
        // Glyphs without pixels, such as a space, have no raster and are skipped.
        if (!raster)
            continue;
        // Rounded in device pixels, then scaled back. With scale 2, baseline 10.3, glyph position
        // 5 and raster offset 1, the sum is 31.6, which rounds to 32 and gives x = 16.
        float x = std::round((baseline.x + g.position.x) * scale + origin.x) / scale;
        float y = std::round((baseline.y + g.position.y) * scale + origin.y) / scale;
        // A mask carries coverage only and needs the text colour; a colour glyph brings its own.
        if (raster->format == RasterImage::Format::Alpha8) {
            MonochromeSprite s;
            s.bounds = { { x, y }, { float(raster->width) / scale, float(raster->height) / scale } };
            s.color = color;
            s.raster = raster;
            scene.push(s);
        } else {
            PolychromeSprite s;
            s.bounds = { { x, y }, { float(raster->width) / scale, float(raster->height) / scale } };
            s.raster = raster;
            scene.push(s);
        }
    }
}

Offscreen::Offscreen(Size size)
{
    auto platform = Platform::sdl();
    if (!platform) {
        m_error = platform.error();
        return;
    }
    m_platform = std::move(*platform);
    WindowOptions options;
    options.title = "render test";
    options.size = size;
    options.visible = false;
    auto window = m_platform->open_window(options);
    if (!window) {
        m_error = window.error();
        return;
    }
    m_window = std::move(*window);
}

// Needs ok(), as the window is used unchecked. A failed capture gives an empty image; a failed PNG
// write is ignored.
CapturedImage Offscreen::render(Scene const& scene, std::string const& name, Hsla clear)
{
    m_window->draw(scene, clear);
    auto image = m_window->capture_rgba();
    if (!image)
        return {};
    (void)write_png(*image, "/tmp/tarvel-render-" + name + ".png");
    return std::move(*image);
}

}
