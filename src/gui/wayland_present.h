#pragma once
// Showing a frame on a Wayland surface with only what changed: the swap tells the compositor
// the damaged rectangle, and the window's buffer gets only the pixels it lacks. Through EGL's
// swap with damage (and buffer age) where the driver has them; otherwise through
// shared-memory buffers the program fills itself, as Mesa's software path has neither.

#include <cstdint>
#include <memory>
#include <span>

#include "gui/renderer/gl_renderer.h"

struct SDL_Window;

namespace gui::wayland {

// The damage of the last frames shown, to bring a buffer that holds an older frame up to date.
class DamageHistory {
public:
    // The frame shown next; 0 is no frame.
    std::uint64_t next() const { return m_shown + 1; }
    void record(render::PixelArea changed);
    // Everything that changed after `frame`, up to and including the last one shown; `whole`
    // when `frame` is 0 or too old to know.
    render::PixelArea since(std::uint64_t frame, render::PixelArea whole) const;
    void forget() { m_shown_whole = m_shown; }

private:
    static constexpr int kKept = 8;
    std::uint64_t m_shown { 0 };
    // The last frame shown whole: no buffer before it holds anything of use.
    std::uint64_t m_shown_whole { 0 };
    render::PixelArea m_changes[kKept] {};
};

class Presenter {
public:
    // Null when `window` is not a Wayland one. Its GL context must be current.
    static std::unique_ptr<Presenter> create(SDL_Window* window);
    virtual ~Presenter() = default;
    // Shows `target`, whose top row is the window's top row. `changed` is what differs from the
    // frame shown before (GL coordinates of the target); `whole` when the screen holds none of it.
    virtual void present(render::RenderTarget const& target, int drawable_width, int drawable_height,
        std::span<render::PixelArea const> changed, bool whole) = 0;
};

// The smallest rectangle holding both.
render::PixelArea united(render::PixelArea a, render::PixelArea b);

}
