#include "gui/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/XShm.h>
#include <epoxy/glx.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>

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

// The X event an SDL_SYSWMEVENT carries when it is of `type`.
XEvent const* x_event(SDL_Event const& event, int type)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return nullptr;
    XEvent const& x = event.syswm.msg->msg.x11.event;
    return x.type == type ? &x : nullptr;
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

std::optional<std::pair<int, int>> queued_size(SDL_Window* window)
{
    auto h = handles(window);
    if (!h.display || XEventsQueued(h.display, QueuedAfterReading) == 0)
        return std::nullopt;
    struct Seen {
        Window window;
        std::optional<std::pair<int, int>> size;
    } seen { h.window, std::nullopt };
    // A look at each queued event that takes none of them.
    auto look = [](Display*, XEvent* e, XPointer data) -> Bool {
        auto* s = reinterpret_cast<Seen*>(data);
        if (e->type == ConfigureNotify && e->xconfigure.window == s->window)
            s->size = std::pair { e->xconfigure.width, e->xconfigure.height };
        return False;
    };
    XEvent unused;
    XCheckIfEvent(h.display, &unused, look, reinterpret_cast<XPointer>(&seen));
    return seen.size;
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

bool keep_pixels_on_resize(SDL_Window* window)
{
    auto h = handles(window);
    if (!h.display)
        return false;
    // SDL leaves the default, ForgetGravity: every resize loses the whole window and has it
    // sent again whole. Without a background of its own the server paints nothing in between.
    XSetWindowAttributes attributes {};
    attributes.bit_gravity = NorthWestGravity;
    XChangeWindowAttributes(h.display, h.window, CWBitGravity, &attributes);
    XFlush(h.display);
    return true;
}

std::optional<Exposure> exposure(SDL_Event const& event)
{
    auto const* x = x_event(event, Expose);
    if (!x)
        return std::nullopt;
    return Exposure { x->xexpose.window, x->xexpose.x, x->xexpose.y, x->xexpose.width, x->xexpose.height };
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
    auto const* x = x_event(event, VisibilityNotify);
    if (!x)
        return std::nullopt;
    return VisibilityChange { x->xvisibility.window, x->xvisibility.state == VisibilityFullyObscured };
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

struct ShmPresenter::Image {
    Display* display { nullptr };
    Window window { 0 };
    Visual* visual { nullptr };
    int depth { 0 };
    GC gc { nullptr };
    XShmSegmentInfo segment {};
    XImage* image { nullptr };
    // Sent and maybe not yet read by the server: the memory waits for it before it is written.
    bool sent { false };

    ~Image()
    {
        drop();
        if (gc)
            XFreeGC(display, gc);
    }

    void drop()
    {
        if (!image)
            return;
        XShmDetach(display, &segment);
        XSync(display, False);
        shmdt(segment.shmaddr);
        XDestroyImage(image);
        image = nullptr;
        sent = false;
    }

    // Room for the frame: as much as its texture has, so a grow the texture holds needs no
    // new segment either (made afresh, the segment is detached and attached with a round
    // trip each, and every page of it is faulted in as the frame is first written).
    bool ensure(int width, int height, int room_width, int room_height)
    {
        if (image && image->width >= width && image->height >= height)
            return true;
        int w = std::max(room_width, width), h = std::max(room_height, height);
        drop();
        // The image keeps a pointer to its segment's record: it lives here, not on the stack.
        segment = {};
        XImage* made = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment, unsigned(w), unsigned(h));
        if (!made)
            return false;
        if (made->bits_per_pixel != 32 || made->bytes_per_line != w * 4) {
            XDestroyImage(made);
            return false;
        }
        segment.shmid = shmget(IPC_PRIVATE, size_t(made->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(made);
            return false;
        }
        segment.shmaddr = made->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            made->data = nullptr;
            XDestroyImage(made);
            return false;
        }
        segment.readOnly = False;
        // A server on another machine cannot attach it: that comes back as an error.
        static bool failed;
        failed = false;
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            failed = true;
            return 0;
        });
        XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(previous);
        // Freed once both sides let go of it, whatever happens to us.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (failed) {
            shmdt(segment.shmaddr);
            made->data = nullptr;
            XDestroyImage(made);
            return false;
        }
        image = made;
        return true;
    }
};

std::unique_ptr<ShmPresenter> ShmPresenter::create(SDL_Window* window)
{
    auto h = handles(window);
    if (!h.display || !XShmQueryExtension(h.display) || ImageByteOrder(h.display) != LSBFirst)
        return nullptr;
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(h.display, h.window, &attributes) || !attributes.visual)
        return nullptr;
    // The frame's rows are read as BGRA bytes: the server must take them as they are.
    Visual const& v = *attributes.visual;
    if (v.red_mask != 0xff0000 || v.green_mask != 0xff00 || v.blue_mask != 0xff || (attributes.depth != 24 && attributes.depth != 32))
        return nullptr;
    auto image = std::make_unique<Image>();
    image->display = h.display;
    image->window = h.window;
    image->visual = attributes.visual;
    image->depth = attributes.depth;
    // The image is made at the first present, with the frame's room; a server that cannot
    // attach it fails that present, and frames go to the window another way.
    image->gc = XCreateGC(h.display, h.window, 0, nullptr);
    if (!image->gc)
        return nullptr;
    return std::unique_ptr<ShmPresenter>(new ShmPresenter(std::move(image)));
}

ShmPresenter::ShmPresenter(std::unique_ptr<Image> image)
    : m_image(std::move(image))
{
}

ShmPresenter::~ShmPresenter() = default;

void ShmPresenter::prepare(int width, int height)
{
    auto& m = *m_image;
    if (!m.ensure(width, height, width, height))
        return;
    // A write to each page has the kernel give it now, not while the first frame is copied in.
    long page = sysconf(_SC_PAGESIZE);
    size_t step = page > 0 ? size_t(page) : 4096;
    size_t size = size_t(m.image->bytes_per_line) * size_t(m.image->height);
    auto* bytes = reinterpret_cast<volatile char*>(m.image->data);
    for (size_t at = 0; at < size; at += step)
        bytes[at] = 0;
}

bool ShmPresenter::present(render::RenderTarget const& target, std::span<render::PixelArea const> areas)
{
    auto& m = *m_image;
    bool written = false;
    for (auto const& area : areas) {
        int x0 = std::max(area.x, 0), x1 = std::min(area.x + area.width, target.width());
        int y0 = std::max(area.y, 0), y1 = std::min(area.y + area.height, target.height());
        if (x0 >= x1 || y0 >= y1)
            continue;
        // A frame that changed nothing waits for nothing: the server may still be reading
        // the last one, a whole window's worth after a resize.
        if (!written) {
            if (!m.ensure(target.width(), target.height(), target.room_width(), target.room_height()))
                return false;
            if (m.sent)
                XSync(m.display, False);
            written = true;
        }
        size_t stride = size_t(m.image->bytes_per_line);
        auto* pixels = reinterpret_cast<std::uint8_t*>(m.image->data);
        int top = target.height() - y1;
        target.read_bgra({ x0, y0, x1 - x0, y1 - y0 }, pixels + size_t(top) * stride + size_t(x0) * 4, stride);
        XShmPutImage(m.display, m.window, m.gc, m.image, x0, top, x0, top, unsigned(x1 - x0), unsigned(y1 - y0), False);
        m.sent = true;
    }
    if (written)
        XFlush(m.display);
    return true;
}

}
