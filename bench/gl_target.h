#pragma once
// A hidden SDL window with the GL renderer, for benchmarks that time what the
// rasterizer does with the frames they build (needs a display).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "gui/platform.h"
#include "gui/renderer/gl_renderer.h"
#include "gui/scene.h"

struct GlTarget {
    std::unique_ptr<gui::Platform> platform;
    std::unique_ptr<gui::PlatformWindow> window;
    std::unique_ptr<gui::render::GlRenderer> renderer;
    gui::render::RenderTarget target;
};

// None, with the benchmark skipped and why, when there is no display or no renderer.
inline std::unique_ptr<GlTarget> open_gl_target(benchmark::State& state, gui::Size size)
{
    auto platform = gui::Platform::sdl();
    if (!platform) {
        state.SkipWithError("no display");
        return nullptr;
    }
    gui::WindowOptions options;
    options.visible = false;
    options.size = size;
    auto window = (*platform)->open_window(options);
    // The platform's context may be warming up on a thread of its own: a first frame drawn
    // through the window takes it back and leaves it current here for the bench's renderer.
    if (window)
        (*window)->draw(gui::Scene {}, {});
    auto renderer = window ? gui::render::GlRenderer::create() : base::Result<std::unique_ptr<gui::render::GlRenderer>>(base::err("no window"));
    if (!renderer) {
        state.SkipWithError("no renderer");
        return nullptr;
    }
    auto gl = std::make_unique<GlTarget>();
    gl->platform = std::move(*platform);
    gl->window = std::move(*window);
    gl->renderer = std::move(*renderer);
    return gl;
}
