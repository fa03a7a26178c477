#include "gui/image.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "gui/raster.h"

namespace gui {

namespace {

struct Claim;

struct Loaded {
    ImageStatus status { ImageStatus::Loading };
    std::optional<ImageFailure> failure;
    std::shared_ptr<RasterImage const> raster;
    // Centre cuts for covered boxes, by the box's shape in thousandths.
    std::unordered_map<long, std::shared_ptr<RasterImage const>> cuts;
    // While loading: raised to give the load up; and the claim of the elements drawing it.
    std::shared_ptr<std::atomic<bool>> cancel;
    std::weak_ptr<Claim> claim;
};

// Decoded images by source, shared by every window.
std::mutex g_mutex;
std::unordered_map<std::string, Loaded>& images()
{
    static std::unordered_map<std::string, Loaded> map;
    return map;
}

// Shared by the img elements that draw a source while it loads: when the last
// of them is no longer drawn (its preview closed), the load is given up and
// forgotten, so showing the source again starts it afresh.
struct Claim {
    std::string source;
    std::shared_ptr<std::atomic<bool>> cancel;
    // Made in place only: a temporary's destructor would take the lock its maker holds.
    Claim(std::string s, std::shared_ptr<std::atomic<bool>> c)
        : source(std::move(s))
        , cancel(std::move(c))
    {
    }
    Claim(Claim const&) = delete;
    Claim& operator=(Claim const&) = delete;
    ~Claim()
    {
        std::lock_guard lock(g_mutex);
        auto it = images().find(source);
        if (it != images().end() && it->second.status == ImageStatus::Loading && it->second.cancel == cancel) {
            cancel->store(true);
            images().erase(it);
        }
    }
};

struct ClaimState {
    std::shared_ptr<Claim> claim;
};

std::shared_ptr<Claim> claim(std::string const& source)
{
    std::lock_guard lock(g_mutex);
    auto it = images().find(source);
    if (it == images().end() || it->second.status != ImageStatus::Loading || !it->second.cancel)
        return nullptr;
    if (auto held = it->second.claim.lock())
        return held;
    auto fresh = std::make_shared<Claim>(source, it->second.cancel);
    it->second.claim = fresh;
    return fresh;
}

using Outcome = std::variant<std::shared_ptr<RasterImage const>, ImageFailure>;

Outcome decode(std::string const& bytes)
{
    auto span = std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    // The header first: a few bytes may announce a picture no memory could hold.
    if (auto size = image_dimensions(span); size.is_error())
        return size.error() == ImageRefusal::TooManyPixels ? ImageFailure::TooManyPixels : ImageFailure::NotAPicture;
    auto raster = decode_image(span);
    if (raster.is_error())
        return ImageFailure::NotAPicture;
    return std::move(raster).value();
}

// A picture file's bytes: only a regular file, opened without waiting (a pipe
// or a device would block or never end), and no longer than MAX_IMAGE_BYTES.
std::variant<std::string, ImageFailure> read_picture(std::string const& path, std::atomic<bool> const& cancel)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ImageFailure::Unreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ImageFailure::Unreadable;
    if (!S_ISREG(st.st_mode))
        return ImageFailure::NotAFile;
    if (st.st_size > static_cast<off_t>(MAX_IMAGE_BYTES))
        return ImageFailure::TooLarge;
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (!cancel.load()) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ImageFailure::Unreadable;
        if (n == 0)
            return out;
        // It may grow while read.
        if (out.size() + static_cast<size_t>(n) > MAX_IMAGE_BYTES)
            return ImageFailure::TooLarge;
        out.append(buf, static_cast<size_t>(n));
    }
    return ImageFailure::Unreadable;
}

// Stores what a load came to, unless it was given up meanwhile.
void finish(std::string const& source, std::shared_ptr<std::atomic<bool>> const& cancel, Outcome outcome)
{
    std::lock_guard lock(g_mutex);
    auto it = images().find(source);
    if (it == images().end() || it->second.cancel != cancel || cancel->load())
        return;
    auto& entry = it->second;
    if (auto* raster = std::get_if<std::shared_ptr<RasterImage const>>(&outcome)) {
        entry.status = ImageStatus::Ready;
        entry.raster = std::move(*raster);
    } else {
        entry.status = ImageStatus::Failed;
        entry.failure = std::get<ImageFailure>(outcome);
    }
    entry.cancel.reset();
}

// Downloads wait their turn: a few at a time, so stalled addresses never hold
// every thread of the pool.
constexpr int MAX_DOWNLOADS = 2;
struct Download {
    std::string source;
    std::shared_ptr<std::atomic<bool>> cancel;
};
std::deque<Download> g_waiting;
int g_downloading = 0;

// On the UI thread: the background work of a load, then a redraw on the UI thread.
void spawn_load(App& app, std::function<void()> work, bool download);

void start_downloads(App& app)
{
    for (;;) {
        Download next;
        {
            std::lock_guard lock(g_mutex);
            while (!g_waiting.empty() && g_waiting.front().cancel->load())
                g_waiting.pop_front();
            if (g_waiting.empty() || g_downloading >= MAX_DOWNLOADS)
                return;
            next = std::move(g_waiting.front());
            g_waiting.pop_front();
            ++g_downloading;
        }
        auto client = app.http_client();
        spawn_load(app, [client, next] {
            auto response = client->get(next.source, next.cancel.get());
            Outcome outcome = ImageFailure::Download;
            if (response.is_ok() && response->status >= 200 && response->status < 300)
                outcome = decode(response->body);
            finish(next.source, next.cancel, std::move(outcome));
        }, true);
    }
}

void spawn_load(App& app, std::function<void()> work, bool download)
{
    app.background().spawn([work = std::move(work), download, &app, alive = app.alive_token(), platform = &app.platform()] {
        work();
        if (download) {
            std::lock_guard lock(g_mutex);
            --g_downloading;
        }
        if (!alive.expired())
            platform->post([&app, alive, download] {
                if (alive.expired())
                    return;
                if (download)
                    start_downloads(app);
                app.refresh_windows();
            });
    });
}

// The middle of `raster` with the shape `aspect` (width / height), as its own image.
std::shared_ptr<RasterImage const> centre_cut(RasterImage const& raster, float aspect)
{
    int w = raster.width, h = raster.height;
    if (float(w) / float(h) > aspect)
        w = std::clamp(int(std::lround(float(h) * aspect)), 1, raster.width);
    else
        h = std::clamp(int(std::lround(float(w) / aspect)), 1, raster.height);
    int x0 = (raster.width - w) / 2, y0 = (raster.height - h) / 2;
    size_t bpp = raster.format == RasterImage::Format::Alpha8 ? 1 : 4;
    auto cut = std::make_shared<RasterImage>();
    cut->id = RasterImage::next_id();
    cut->width = w;
    cut->height = h;
    cut->format = raster.format;
    cut->pixels.resize(size_t(w) * size_t(h) * bpp);
    for (int y = 0; y < h; ++y) {
        auto from = raster.pixels.begin() + std::ptrdiff_t((size_t(y0 + y) * size_t(raster.width) + size_t(x0)) * bpp);
        std::copy(from, from + std::ptrdiff_t(size_t(w) * bpp), cut->pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(w) * bpp));
    }
    return cut;
}

// Where a picture of `image` pixels lands in `box`: whole and centred for Contain.
Bounds fitted_bounds(Bounds box, Size image, ObjectFit fit)
{
    if (fit == ObjectFit::Fill || image.width <= 0 || image.height <= 0 || box.is_empty())
        return box;
    float sx = box.size.width / image.width, sy = box.size.height / image.height;
    float s = fit == ObjectFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    Size size { image.width * s, image.height * s };
    return { { box.origin.x + (box.size.width - size.width) / 2, box.origin.y + (box.size.height - size.height) / 2 }, size };
}

bool is_remote(std::string const& s) { return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0; }

}

ImageStatus image_status(std::string const& source, App& app)
{
    std::shared_ptr<std::atomic<bool>> cancel;
    {
        std::lock_guard lock(g_mutex);
        auto it = images().find(source);
        if (it != images().end())
            return it->second.status;
        cancel = std::make_shared<std::atomic<bool>>(false);
        images()[source].cancel = cancel;
    }
    if (is_remote(source)) {
        if (!app.http_client()) {
            finish(source, cancel, ImageFailure::Download);
        } else {
            {
                std::lock_guard lock(g_mutex);
                g_waiting.push_back({ source, cancel });
            }
            start_downloads(app);
        }
    } else if (!source.empty() && source[0] == '/') {
        spawn_load(app, [source, cancel] {
            auto bytes = read_picture(source, *cancel);
            if (auto* failure = std::get_if<ImageFailure>(&bytes))
                finish(source, cancel, *failure);
            else
                finish(source, cancel, decode(std::get<std::string>(bytes)));
        }, false);
    } else if (auto* assets = app.asset_source()) {
        // The program's own pictures, already in memory.
        auto bytes = assets->load(source);
        finish(source, cancel, bytes ? decode(*bytes) : Outcome(ImageFailure::Unreadable));
    } else {
        finish(source, cancel, ImageFailure::Unreadable);
    }
    std::lock_guard lock(g_mutex);
    auto it = images().find(source);
    return it == images().end() ? ImageStatus::Loading : it->second.status;
}

std::optional<ImageFailure> image_failure(std::string const& source)
{
    std::lock_guard lock(g_mutex);
    auto it = images().find(source);
    if (it == images().end())
        return std::nullopt;
    return it->second.failure;
}

void cancel_image_loads()
{
    std::lock_guard lock(g_mutex);
    g_waiting.clear();
    for (auto it = images().begin(); it != images().end();) {
        if (it->second.status == ImageStatus::Loading) {
            if (it->second.cancel)
                it->second.cancel->store(true);
            it = images().erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<Size> image_size(std::string const& source, App& app)
{
    if (image_status(source, app) != ImageStatus::Ready)
        return std::nullopt;
    std::lock_guard lock(g_mutex);
    auto const& raster = images()[source].raster;
    if (!raster || raster->width <= 0 || raster->height <= 0)
        return std::nullopt;
    return Size { float(raster->width), float(raster->height) };
}

void Svg::paint(Bounds bounds, Window& window, App& app)
{
    auto* assets = app.asset_source();
    if (!assets || bounds.is_empty())
        return;
    int w = static_cast<int>(std::lround(bounds.size.width * window.scale_factor()));
    int h = static_cast<int>(std::lround(bounds.size.height * window.scale_factor()));
    auto raster = raster_cache().find_svg(m_path, w, h, !m_colored);
    if (!raster && !m_colored) {
        if (auto alpha = assets->coverage(m_path, w, h))
            raster = raster_cache().svg_coverage(m_path, *alpha, w, h);
    }
    if (!raster) {
        auto bytes = assets->load(m_path);
        if (!bytes)
            return;
        auto drawn = raster_cache().svg(m_path, std::span(reinterpret_cast<std::uint8_t const*>(bytes->data()), bytes->size()), w, h, !m_colored);
        if (drawn.is_error())
            return;
        raster = std::move(drawn).value();
    }
    Hsla color = m_style.text.color.value_or(window.text_style().color);
    window.paint_svg(bounds, std::move(raster), color);
}

void Img::paint(Bounds bounds, Window& window, App& app)
{
    auto status = image_status(m_source, app);
    if (status == ImageStatus::Loading) {
        // Drawn while it loads: the load lives as long as something draws it.
        window.with_global_element_state<ClaimState>(window.anonymous_key(), [&](ClaimState& state) {
            if (!state.claim || state.claim->source != m_source)
                state.claim = claim(m_source);
        });
        return;
    }
    if (status != ImageStatus::Ready)
        return;
    std::shared_ptr<RasterImage const> raster;
    {
        std::lock_guard lock(g_mutex);
        auto& loaded = images()[m_source];
        raster = loaded.raster;
        if (raster && m_fit == ObjectFit::Cover && !bounds.is_empty()) {
            // The box's corners round the picture, so it is cut to the box's shape rather than drawn past it.
            float aspect = bounds.size.width / bounds.size.height;
            auto& cut = loaded.cuts[std::lround(aspect * 1000)];
            if (!cut)
                cut = centre_cut(*raster, aspect);
            raster = cut;
        }
    }
    if (!raster)
        return;
    Bounds drawn = m_fit == ObjectFit::Contain ? fitted_bounds(bounds, { float(raster->width), float(raster->height) }, m_fit) : bounds;
    window.paint_image(drawn, m_style.corner_radii, std::move(raster), m_grayscale);
}

}
