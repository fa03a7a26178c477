#pragma once
// Draws scenes in a hidden SDL window and reads the pixels back, for window tests.

#include <memory>
#include <string>

#include "gui/platform.h"
#include "gui/text.h"

namespace gui::test {

// A filled rounded box.
Quad quad(Bounds bounds, Background background, float radius = 0);

// The shadow a box casts, moved by `offset`: outside it, or inside it when `inset`.
Shadow box_shadow(Bounds box, Point offset, float blur, Hsla color, float radius, bool inset = false);

// A box's outline, stroked as a path.
PathPrimitive box_outline(Bounds box, float width, Background color);

// Glyph sprites of a shaped line with its baseline at `baseline`, snapped to device pixels.
void paint_text(Scene& scene, LineLayout const& line, Point baseline, Hsla color, float scale = 1);

class Offscreen {
public:
    // Skips the calling test (GTEST_SKIP is the caller's) when no display is there: check ok().
    explicit Offscreen(Size size = { 200, 200 });
    bool ok() const { return m_window != nullptr; }
    std::string const& error() const { return m_error; }
    // Draws and captures; also writes /tmp/tarvel-render-<name>.png for a person to look at.
    CapturedImage render(Scene const& scene, std::string const& name, Hsla clear = white());
    Platform& platform() { return *m_platform; }
    PlatformWindow& window() { return *m_window; }

private:
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<PlatformWindow> m_window;
    std::string m_error;
};

}
