#include "gui/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

namespace gui::x11 {

namespace {

struct Handles {
    Display* display { nullptr };
    Window window { 0 };
};

Handles handles(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return { info.info.x11.display, info.info.x11.window };
}

}

unsigned long window_id(SDL_Window* window) { return handles(window).window; }

int connection_fd(SDL_Window* window)
{
    auto h = handles(window);
    return h.display ? ConnectionNumber(h.display) : -1;
}

bool events_pending(SDL_Window* window)
{
    auto h = handles(window);
    return h.display && XPending(h.display) > 0;
}

bool watch_visibility(SDL_Window* window)
{
    auto h = handles(window);
    if (!h.display)
        return false;
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(h.display, h.window, &attributes))
        return false;
    // Added to what SDL selected, which it never selects again.
    XSelectInput(h.display, h.window, attributes.your_event_mask | VisibilityChangeMask);
    XFlush(h.display);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

std::optional<bool> left_button_held(SDL_Window* window)
{
    auto h = handles(window);
    if (!h.display)
        return std::nullopt;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(h.display, h.window, &root, &child, &root_x, &root_y, &x, &y, &mask))
        return std::nullopt;
    return (mask & Button1Mask) != 0;
}

std::optional<VisibilityChange> visibility_change(SDL_Event const& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    XEvent const& x = event.syswm.msg->msg.x11.event;
    if (x.type != VisibilityNotify)
        return std::nullopt;
    return VisibilityChange { x.xvisibility.window, x.xvisibility.state == VisibilityFullyObscured };
}

bool can_present_part(SDL_Window* window)
{
    auto h = handles(window);
    if (!h.display || !glXGetCurrentContext())
        return false;
    return epoxy_has_glx_extension(h.display, DefaultScreen(h.display), "GLX_MESA_copy_sub_buffer");
}

void present_part(SDL_Window* window, int x, int y, int width, int height)
{
    auto h = handles(window);
    if (h.display)
        glXCopySubBufferMESA(h.display, h.window, x, y, width, height);
}

}
