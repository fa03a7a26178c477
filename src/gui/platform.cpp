#include "gui/platform.h"

#include <cstdlib>
#include <thread>

#include <stb_image_write.h>

#include "base/log.h"
#include "base/spawn.h"
#include "gui/gio.h"

namespace gui {

void TaskQueue::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
}

void TaskQueue::post_at(base::Instant deadline, std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_timers.emplace(deadline, std::move(task));
}

std::function<void()> TaskQueue::take_ready()
{
    std::lock_guard lock(m_mutex);
    std::function<void()> task;
    if (!m_posted.empty()) {
        task = std::move(m_posted.front());
        m_posted.pop_front();
    } else if (!m_timers.empty() && m_timers.begin()->first <= base::clock().now()) {
        task = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
    }
    return task;
}

bool TaskQueue::has_ready() const
{
    std::lock_guard lock(m_mutex);
    return !m_posted.empty() || (!m_timers.empty() && m_timers.begin()->first <= base::clock().now());
}

size_t TaskQueue::ready_count() const
{
    std::lock_guard lock(m_mutex);
    auto now = base::clock().now();
    size_t n = m_posted.size();
    for (auto it = m_timers.begin(); it != m_timers.end() && it->first <= now; ++it)
        ++n;
    return n;
}

bool TaskQueue::has_posted() const
{
    std::lock_guard lock(m_mutex);
    return !m_posted.empty();
}

std::optional<base::Instant> TaskQueue::next_deadline() const
{
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return std::nullopt;
    return m_timers.begin()->first;
}

std::array<std::uint8_t, 4> CapturedImage::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return { 0, 0, 0, 0 };
    auto i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] };
}

base::Status write_png(CapturedImage const& image, std::filesystem::path const& path)
{
    if (image.width <= 0 || image.height <= 0)
        return base::err("cannot write {}: the image is empty", path.string());
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4))
        return base::err("cannot write {}", path.string());
    return {};
}

base::Status PlatformWindow::capture_png(std::filesystem::path const& path)
{
    auto image = TRY(capture_rgba());
    return write_png(image, path);
}

std::optional<WindowAppearance> desktop_color_scheme(std::chrono::milliseconds limit)
{
    auto program = base::find_program("gsettings");
    if (!program)
        return std::nullopt;
    base::SpawnOptions options;
    options.argv = { program->string(), "get", "org.gnome.desktop.interface", "color-scheme" };
    options.timeout = limit;
    auto out = base::run(options);
    if (!out || !out->success())
        return std::nullopt;
    if (out->out.find("prefer-dark") != std::string::npos)
        return WindowAppearance::Dark;
    if (out->out.find("prefer-light") != std::string::npos || out->out.find("default") != std::string::npos)
        return WindowAppearance::Light;
    return std::nullopt;
}

WindowAppearance preferred_appearance(std::chrono::milliseconds limit)
{
    if (char const* env = std::getenv("QUORBS_APPEARANCE")) {
        std::string_view v(env);
        if (v == "dark")
            return WindowAppearance::Dark;
        if (v == "light")
            return WindowAppearance::Light;
    }
    return desktop_color_scheme(limit).value_or(WindowAppearance::Dark);
}

WindowAppearance Platform::appearance() { return preferred_appearance(std::chrono::milliseconds(500)); }

namespace {

// Runs an opener without waiting on the UI thread; the opener's own failure is only logged.
base::Status start_detached(std::vector<std::string> argv)
{
    auto program = base::find_program(argv[0]);
    if (!program)
        return base::err("cannot open: {} is not installed", argv[0]);
    argv[0] = program->string();
    std::thread([argv = std::move(argv)] {
        base::SpawnOptions options;
        options.argv = argv;
        options.timeout = std::chrono::seconds(60);
        auto out = base::run(options);
        if (!out)
            base::log("open", out.error());
        else if (!out->success())
            base::log("open", fmt::format("{} exited with {}", argv[0], out->exit_code));
    }).detach();
    return {};
}

}

base::Status Platform::open_url(std::string const& url)
{
    if (url.empty())
        return base::err("cannot open an empty address");
    // A leading dash would reach the opener as an option, not an address.
    if (url.front() == '-')
        return base::err("cannot open {}: not an address", url);
    return start_detached({ "xdg-open", url });
}

base::Status Platform::reveal_path(std::filesystem::path const& path)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec || !std::filesystem::exists(absolute, ec))
        return base::err("cannot reveal {}: no such file", path.string());
    // The file manager's D-Bus interface selects the item itself; without it open the folder.
    // Both can take a while, so they run off the UI thread.
    std::thread([absolute] {
        bool shown = false;
        GError* error = nullptr;
        Gio const* io = gio();
        if (GDBusConnection* bus = io ? io->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr) {
            if (gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr)) {
                char const* uris[] = { uri, nullptr };
                GVariant* reply = io->call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
                g_free(uri);
                if (reply) {
                    g_variant_unref(reply);
                    shown = true;
                }
            }
            io->object_unref(bus);
        }
        if (error)
            g_error_free(error);
        if (shown)
            return;
        std::error_code ec;
        auto folder = std::filesystem::is_directory(absolute, ec) ? absolute : absolute.parent_path();
        if (auto status = start_detached({ "xdg-open", folder.string() }); status.is_error())
            base::log("reveal", status.error());
    }).detach();
    return {};
}

}
