#pragma once
// What SDL 2 does not tell or do on X11: whether a window is wholly covered by others,
// and showing part of a frame (GLX_MESA_copy_sub_buffer) rather than swapping it whole.
// Kept apart so that Xlib's macros stay out of the rest of the platform.

#include <optional>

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

// Whether the X server holds the left button down now (not as the queued events say);
// nothing when the window is not an X11 one.
std::optional<bool> left_button_held(SDL_Window* window);

// The X connection's socket, for waiting on it together with other files; -1 when the
// window is not an X11 one.
int connection_fd(SDL_Window* window);
// Whether events wait on the connection already read (flushing what is to be sent): then
// a wait on its socket would not end.
bool events_pending(SDL_Window* window);

// Whether the window's current GLX context can copy part of its back buffer to the screen.
bool can_present_part(SDL_Window* window);
// Copies that rectangle (GL window coordinates: origin bottom-left) of the back buffer to
// the screen; an implicit glFlush.
void present_part(SDL_Window* window, int x, int y, int width, int height);

}
