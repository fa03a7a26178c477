#pragma once
// svg(path) and img(source): sprites from the app's asset source, files or
// remote addresses (read or fetched off the UI thread, the latter through the
// installed HTTP client).

#include <cstdint>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace gui {

// An SVG icon from the asset source, tinted with the text colour (or its own colours with `.colored()`).
class Svg : public Element, public Styled<Svg> {
public:
    explicit Svg(std::string path)
        : m_path(std::move(path))
    {
    }
    Svg(Svg&&) noexcept = default;
    Svg& colored(bool c = true) &
    {
        m_colored = c;
        return *this;
    }
    Svg&& colored(bool c = true) && { return std::move(colored(c)); }

    LayoutId request_layout(Window& window, App&) override { return window.request_layout(m_style, {}); }
    void prepaint(Bounds, Window&, App&) override { }
    void paint(Bounds bounds, Window& window, App& app) override;
    Style* style_mut() override { return &m_style; }

private:
    std::string m_path;
    bool m_colored { false };
};

inline Svg svg(std::string path) { return Svg(std::move(path)); }

// How a picture fills its box: stretched to it, whole inside it (centred), or
// covering it whole with what sticks out cut off equally on both sides.
enum class ObjectFit : std::uint8_t { Fill, Contain, Cover };

class Img : public Element, public Styled<Img> {
public:
    // "https://…" or "http://…" is fetched; an absolute path is read from disk; anything else comes from the asset source.
    explicit Img(std::string source)
        : m_source(std::move(source))
    {
    }
    Img(Img&&) noexcept = default;
    Img& grayscale(bool g = true) &
    {
        m_grayscale = g;
        return *this;
    }
    Img&& grayscale(bool g = true) && { return std::move(grayscale(g)); }
    Img& object_fit(ObjectFit fit) &
    {
        m_fit = fit;
        return *this;
    }
    Img&& object_fit(ObjectFit fit) && { return std::move(object_fit(fit)); }

    LayoutId request_layout(Window& window, App&) override { return window.request_layout(m_style, {}); }
    void prepaint(Bounds, Window&, App&) override { }
    void paint(Bounds bounds, Window& window, App& app) override;
    Style* style_mut() override { return &m_style; }

private:
    std::string m_source;
    bool m_grayscale { false };
    ObjectFit m_fit { ObjectFit::Fill };
};

inline Img img(std::string source) { return Img(std::move(source)); }

enum class ImageStatus : std::uint8_t { Loading, Ready, Failed };
// Why a source failed.
enum class ImageFailure : std::uint8_t {
    NotAFile, // a folder, device, pipe or socket
    TooLarge, // over MAX_IMAGE_BYTES
    TooManyPixels, // over MAX_DECODED_PIXELS once decoded
    Unreadable, // missing, or refused by the system
    NotAPicture, // no format the decoder knows
    Download, // the address did not answer with a picture
};

// Files and downloads are read off the UI thread, files only when regular and at
// most this long.
inline constexpr std::size_t MAX_IMAGE_BYTES = 32 * 1024 * 1024;

// Where a source stands; starts loading it when it is new. A load that no `img`
// element draws any more (its preview closed) is cancelled and forgotten.
ImageStatus image_status(std::string const& source, App& app);
// The decoded size in pixels once the source is ready; starts loading it when it is new.
std::optional<Size> image_size(std::string const& source, App& app);
// Why the source failed, once it has.
std::optional<ImageFailure> image_failure(std::string const& source);
// Cancels every load still running (the application is ending).
void cancel_image_loads();

}
