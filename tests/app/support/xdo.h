#pragma once
// Real pointer input for window tests: xdotool aimed at this process's window.

#include <chrono>
#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/spawn.h"
#include "gui/geometry.h"

namespace xdo {

inline std::string run(std::vector<std::string> args)
{
    using namespace std::chrono_literals;
    args.insert(args.begin(), "xdotool");
    base::SpawnOptions options;
    options.argv = std::move(args);
    options.timeout = 30s;
    auto r = base::run(options);
    return r.is_ok() ? r->out : std::string();
}

inline bool available() { return !run({ "version" }).empty(); }

// The X id of this process's visible window, focused; empty when none is found.
inline std::string own_window()
{
    auto found = run({ "search", "--sync", "--onlyvisible", "--pid", std::to_string(::getpid()) });
    std::string xid = found.substr(0, found.find('\n'));
    if (!xid.empty())
        run({ "windowfocus", "--sync", xid });
    return xid;
}

// A window coordinate as xdotool takes it: whole pixels.
inline std::string coord(float v) { return std::to_string(int(std::lround(v))); }

inline void click(std::string const& xid, gui::Point at)
{
    run({ "mousemove", "--window", xid, "--sync", coord(at.x), coord(at.y), "click", "1" });
}

// A click after the pointer comes to rest beside the point, as a hand's does: a view that
// acts on the element under a pointer it has seen arrive takes it.
inline void hover_click(std::string const& xid, gui::Point at)
{
    run({ "mousemove", "--window", xid, "--sync", coord(at.x + 4), coord(at.y + 4) });
    click(xid, at);
}

}
