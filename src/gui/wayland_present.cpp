#include "gui/wayland_present.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/egl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "base/log.h"

namespace gui::wayland {

using render::PixelArea;

PixelArea united(PixelArea a, PixelArea b)
{
    if (a.is_empty())
        return b;
    if (b.is_empty())
        return a;
    int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return { x, y, x1 - x, y1 - y };
}

void DamageHistory::record(PixelArea changed)
{
    ++m_shown;
    m_changes[m_shown % kKept] = changed;
}

PixelArea DamageHistory::since(std::uint64_t frame, PixelArea whole) const
{
    if (frame == 0 || frame > m_shown || m_shown - frame >= kKept)
        return whole;
    PixelArea out;
    for (auto f = frame + 1; f <= m_shown; ++f)
        out = united(out, m_changes[f % kKept]);
    return out;
}

namespace {

PixelArea whole_of(render::RenderTarget const& target) { return { 0, 0, target.width(), target.height() }; }

PixelArea bounding(std::span<PixelArea const> areas)
{
    PixelArea out;
    for (auto const& a : areas)
        out = united(out, a);
    return out;
}

// The swap names the damage; buffer age says how much of the frame the back buffer lacks.
class EglPresenter final : public Presenter {
public:
    EglPresenter(EGLDisplay display, EGLSurface surface, bool khr, bool age)
        : m_display(display)
        , m_surface(surface)
        , m_khr(khr)
        , m_age(age)
    {
    }

    void present(render::RenderTarget const& target, int, int drawable_height, std::span<PixelArea const> changed, bool whole) override
    {
        PixelArea full = whole_of(target);
        if (whole)
            changed = std::span(&full, 1);
        if (changed.empty())
            return;
        EGLint age = 0;
        if (m_age && !eglQuerySurface(m_display, m_surface, EGL_BUFFER_AGE_EXT, &age))
            age = 0;
        auto holds = age > 0 && std::uint64_t(age) < m_history.next() ? m_history.next() - std::uint64_t(age) : 0;
        m_history.record(bounding(changed));
        if (age == 1) {
            // It holds the frame before: this frame's areas are all it lacks.
            for (auto const& area : changed)
                target.present(drawable_height, area);
        } else {
            target.present(drawable_height, m_history.since(holds, full));
        }
        int shift = drawable_height - target.height();
        m_rects.clear();
        for (auto const& area : changed)
            m_rects.insert(m_rects.end(), { area.x, area.y + shift, area.width, area.height });
        if (m_khr)
            eglSwapBuffersWithDamageKHR(m_display, m_surface, m_rects.data(), EGLint(changed.size()));
        else
            eglSwapBuffersWithDamageEXT(m_display, m_surface, m_rects.data(), EGLint(changed.size()));
    }

private:
    EGLDisplay m_display;
    EGLSurface m_surface;
    bool m_khr;
    bool m_age;
    DamageHistory m_history;
    std::vector<EGLint> m_rects;
};

// Frames go to the surface in shared-memory buffers of the program's own: each is brought up
// to date with only what changed since it was last shown. No EGL swap happens on the surface.
class ShmPresenter final : public Presenter {
public:
    ShmPresenter(wl_display* display, wl_surface* surface)
        : m_display(display)
        , m_surface(surface)
    {
    }
    ~ShmPresenter() override
    {
        drop_buffers();
        if (m_shm)
            wl_shm_destroy(m_shm);
        if (m_queue)
            wl_event_queue_destroy(m_queue);
    }

    bool init()
    {
        m_queue = wl_display_create_queue(m_display);
        if (!m_queue)
            return false;
        // The registry and all that comes of it answer on a queue of our own, away from SDL's.
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
        if (!wrapper)
            return false;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
        wl_registry* registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        static wl_registry_listener const listener {
            .global = [](void* data, wl_registry* registry, uint32_t name, char const* interface, uint32_t) {
                auto* self = static_cast<ShmPresenter*>(data);
                if (std::string_view(interface) == "wl_shm" && !self->m_shm)
                    self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
            },
            .global_remove = [](void*, wl_registry*, uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip_queue(m_display, m_queue);
        wl_registry_destroy(registry);
        m_damage_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
        return m_shm != nullptr;
    }

    void present(render::RenderTarget const& target, int drawable_width, int drawable_height, std::span<PixelArea const> changed, bool whole) override
    {
        if (drawable_width != m_width || drawable_height != m_height) {
            drop_buffers();
            m_width = drawable_width;
            m_height = drawable_height;
            whole = true;
        }
        PixelArea full = whole_of(target);
        if (whole) {
            changed = std::span(&full, 1);
            m_unsent.clear();
        }
        bool recorded = !changed.empty();
        if (recorded)
            m_history.record(bounding(changed));
        m_unsent.insert(m_unsent.end(), changed.begin(), changed.end());
        if (m_unsent.empty())
            return;
        wl_display_dispatch_queue_pending(m_display, m_queue);
        Buffer* buffer = free_buffer();
        if (!buffer) {
            // The compositor holds them all; what changed goes with the next frame.
            wl_display_flush(m_display);
            return;
        }
        auto shown = m_history.next() - 1;
        if (recorded && buffer->holds != 0 && buffer->holds + 1 == shown) {
            // It holds the frame before: this frame's areas are all it lacks.
            for (auto const& area : changed)
                fill(*buffer, target, area);
        } else {
            fill(*buffer, target, m_history.since(buffer->holds, full));
        }
        buffer->holds = shown;
        buffer->busy = true;
        wl_surface_attach(m_surface, buffer->buffer, 0, 0);
        if (m_damage_buffer) {
            for (auto const& area : m_unsent) {
                PixelArea damage = on_window(area, target.height());
                wl_surface_damage_buffer(m_surface, damage.x, damage.y, damage.width, damage.height);
            }
        } else {
            wl_surface_damage(m_surface, 0, 0, INT32_MAX, INT32_MAX);
        }
        wl_surface_commit(m_surface);
        wl_display_flush(m_display);
        m_unsent.clear();
    }

private:
    struct Buffer {
        wl_buffer* buffer { nullptr };
        std::uint8_t* pixels { nullptr };
        size_t size { 0 };
        bool busy { false };
        // The frame its pixels show; 0 when they show nothing yet.
        std::uint64_t holds { 0 };
    };

    // Target rows (GL, bottom up) to the buffer's rows (top down), clipped to the buffer.
    PixelArea on_window(PixelArea area, int target_height) const
    {
        int top = target_height - (area.y + area.height);
        int x0 = std::clamp(area.x, 0, m_width), x1 = std::clamp(area.x + area.width, 0, m_width);
        int y0 = std::clamp(top, 0, m_height), y1 = std::clamp(top + area.height, 0, m_height);
        return { x0, y0, x1 - x0, y1 - y0 };
    }

    void fill(Buffer& buffer, render::RenderTarget const& target, PixelArea area)
    {
        auto at = on_window(area, target.height());
        if (at.is_empty())
            return;
        // Back to the target's rows, clipped as the buffer clipped them.
        PixelArea from { at.x, target.height() - (at.y + at.height), at.width, at.height };
        size_t stride = size_t(m_width) * 4;
        target.read_bgra(from, buffer.pixels + size_t(at.y) * stride + size_t(at.x) * 4, stride);
    }

    Buffer* free_buffer()
    {
        Buffer* best = nullptr;
        for (auto& b : m_buffers) {
            if (!b->busy && (!best || b->holds > best->holds))
                best = b.get();
        }
        if (best || m_buffers.size() >= 4)
            return best;
        return make_buffer();
    }

    Buffer* make_buffer()
    {
        size_t stride = size_t(m_width) * 4;
        size_t size = stride * size_t(m_height);
        if (size == 0 || size > size_t(INT32_MAX))
            return nullptr;
        int fd = memfd_create("tarvel-frame", MFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (ftruncate(fd, off_t(size)) != 0) {
            close(fd);
            return nullptr;
        }
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(size));
        close(fd);
        auto buffer = std::make_unique<Buffer>();
        buffer->pixels = static_cast<std::uint8_t*>(pixels);
        buffer->size = size;
        buffer->buffer = wl_shm_pool_create_buffer(pool, 0, m_width, m_height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        static wl_buffer_listener const listener {
            .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
        };
        wl_buffer_add_listener(buffer->buffer, &listener, buffer.get());
        m_buffers.push_back(std::move(buffer));
        return m_buffers.back().get();
    }

    void drop_buffers()
    {
        // The one the compositor shows stays shown until another replaces it.
        for (auto& b : m_buffers) {
            wl_buffer_destroy(b->buffer);
            munmap(b->pixels, b->size);
        }
        m_buffers.clear();
    }

    wl_display* m_display;
    wl_surface* m_surface;
    wl_event_queue* m_queue { nullptr };
    wl_shm* m_shm { nullptr };
    bool m_damage_buffer { false };
    int m_width { 0 };
    int m_height { 0 };
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    DamageHistory m_history;
    // Changed since the last commit, in the target's coordinates.
    std::vector<PixelArea> m_unsent;
};

}

std::unique_ptr<Presenter> Presenter::create(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return nullptr;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE) {
        bool khr = epoxy_has_egl_extension(display, "EGL_KHR_swap_buffers_with_damage");
        bool ext = epoxy_has_egl_extension(display, "EGL_EXT_swap_buffers_with_damage");
        if (khr || ext)
            return std::make_unique<EglPresenter>(display, surface, khr, epoxy_has_egl_extension(display, "EGL_EXT_buffer_age"));
    }
    auto shm = std::make_unique<ShmPresenter>(info.info.wl.display, info.info.wl.surface);
    if (!shm->init()) {
        base::log("display", "the compositor offers no shared memory buffers; frames are swapped whole");
        return nullptr;
    }
    return shm;
}

}
