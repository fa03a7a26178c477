#pragma once
// What SDL 2 does not tell or do on X11: whether a window is wholly covered by others,
// which parts of it the server lost, keeping its pixels through a resize, and showing part
// of a frame (GLX_MESA_copy_sub_buffer, or shared memory of our own) rather than swapping it whole.
// Kept apart so that Xlib's macros stay out of the rest of the platform.

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "gui/renderer/gl_renderer.h"

struct SDL_Window;
union SDL_Event;

namespace gui::x11 {

// The window's X id; 0 when it is not an X11 window.
unsigned long window_id(SDL_Window* window);

// Asks the X server to report when the window becomes covered or uncovered; those
// reports come as SDL_SYSWMEVENT events. False when the window is not an X11 one.
bool watch_visibility(SDL_Window* window);

struct VisibilityChange {
    unsigned long window { 0 };
    bool fully_obscured { false };
};
// The visibility report an SDL_SYSWMEVENT carries, if it is one.
std::optional<VisibilityChange> visibility_change(SDL_Event const& event);

// Has the X server keep the window's pixels at their place when it is resized, so that
// only what the new size exposes is lost (and reported as exposed). False when the window
// is not an X11 one.
bool keep_pixels_on_resize(SDL_Window* window);

// A rectangle of a window whose pixels the server lost (window coordinates, top left origin).
struct Exposure {
    unsigned long window { 0 };
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};
// The exposure an SDL_SYSWMEVENT carries, if it is one.
std::optional<Exposure> exposure(SDL_Event const& event);

// Whether the X server holds the left button down now (not as the queued events say);
// nothing when the window is not an X11 one.
std::optional<bool> left_button_held(SDL_Window* window);

// The X connection's socket, for waiting on it together with other files; -1 when the
// window is not an X11 one.
int connection_fd(SDL_Window* window);
// Whether events wait on the connection already read (flushing what is to be sent): then
// a wait on its socket would not end.
bool events_pending(SDL_Window* window);
// The size the latest resize of the window queued on the connection gives it, reading what
// the server has sent and leaving every event queued for SDL; nothing when none is queued.
std::optional<std::pair<int, int>> queued_size(SDL_Window* window);

// Whether the window's current GLX context can copy part of its back buffer to the screen.
bool can_present_part(SDL_Window* window);
// Copies that rectangle (GL window coordinates: origin bottom-left) of the back buffer to
// the screen; an implicit glFlush.
void present_part(SDL_Window* window, int x, int y, int width, int height);

// Frames go to the window through a shared-memory image of the program's own, only the
// areas asked for. On a software rasterizer the GL window's back buffer is memory the driver
// makes afresh at every new size, and its first writes cost more than drawing the frame;
// this image is made again only when the window outgrows it.
class ShmPresenter {
public:
    // Null when the window is not an X11 one, or the server shares no memory with us or
    // takes no 32-bit BGRX pixels.
    static std::unique_ptr<ShmPresenter> create(SDL_Window* window);
    ~ShmPresenter();
    ShmPresenter(ShmPresenter const&) = delete;
    ShmPresenter& operator=(ShmPresenter const&) = delete;
    // Shows those areas of `target` (its GL coordinates), whose top row is the window's top
    // row. False when no image could be made for its size: nothing was shown.
    bool present(render::RenderTarget const& target, std::span<render::PixelArea const> areas);
    // Makes the image for frames up to that size (device pixels) and has its memory ready
    // now, so that the first present waits for neither.
    void prepare(int width, int height);

private:
    struct Image;
    explicit ShmPresenter(std::unique_ptr<Image> image);
    std::unique_ptr<Image> m_image;
};

}
