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

// xdotool's arguments that bring the pointer to a point of the window and wait until it is
// there, `then` run after. It goes a pixel beside the point first: a synced move to where the
// pointer already is waits about 15 s for a move that never comes (a click repeated on one
// spot, or a program started again whose window lies where the last one's did).
inline std::vector<std::string> move_then(std::string const& xid, int x, int y, std::vector<std::string> then = {})
{
    std::vector<std::string> args { "mousemove", "--window", xid, std::to_string(x + 1), std::to_string(y), "mousemove", "--window", xid, "--sync",
        std::to_string(x), std::to_string(y) };
    args.insert(args.end(), then.begin(), then.end());
    return args;
}

inline void click(std::string const& xid, gui::Point at)
{
    run(move_then(xid, int(std::lround(at.x)), int(std::lround(at.y)), { "click", "1" }));
}

// A click after the pointer comes to rest beside the point, as a hand's does: a view that
// acts on the element under a pointer it has seen arrive takes it.
inline void hover_click(std::string const& xid, gui::Point at)
{
    run({ "mousemove", "--window", xid, "--sync", coord(at.x + 4), coord(at.y + 4) });
    click(xid, at);
}

}
