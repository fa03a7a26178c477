#include "gui/support/render_scene.h"

namespace gui::test {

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
