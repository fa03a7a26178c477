#pragma once
// X servers and window managers a window test starts for itself: openbox on the
// test's display, and a screen of its own, of a chosen size, for a second program.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/spawn.h"

namespace displays {

using namespace std::chrono_literals;

// openbox on the display the test runs on, ended with the test.
struct WindowManager {
    std::optional<base::Child> child;
    // Returns once openbox has finished starting, not merely once it names itself on the root.
    // In between it may take a window's map request into a queue of its own that its loop
    // then leaves unread until another event comes, and the program, waiting for the window
    // to be mapped, sends none: a window opened in that gap is never shown.
    bool start()
    {
        static int started = 0;
        auto up = std::filesystem::temp_directory_path() / ("tarvel-openbox-" + std::to_string(::getpid()) + "-" + std::to_string(++started) + ".up");
        std::filesystem::remove(up);
        base::SpawnOptions options;
        options.argv = { "openbox", "--sm-disable", "--startup", "touch " + up.string() };
        options.capture_stdout = false;
        options.capture_stderr = false;
        options.detached = true;
        auto c = base::spawn(options);
        if (!c)
            return false;
        child = std::move(*c);
        for (int i = 0; i < 400; ++i) {
            if (std::filesystem::exists(up) && running()) {
                std::filesystem::remove(up);
                return true;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    // The root names a check window that is there: one a window manager that ran before
    // left named is gone.
    static bool running()
    {
        auto out = xprop({ "-root", "_NET_SUPPORTING_WM_CHECK" });
        auto at = out.find("window id # ");
        if (at == std::string::npos)
            return false;
        auto id = out.substr(at + 12, out.find_first_of(", \n", at + 12) - at - 12);
        return xprop({ "-id", id, "_NET_WM_NAME" }).find("Openbox") != std::string::npos;
    }
    static std::string xprop(std::vector<std::string> args)
    {
        base::SpawnOptions check;
        check.argv = { "xprop" };
        check.argv.insert(check.argv.end(), args.begin(), args.end());
        check.timeout = 5s;
        auto r = base::run(check);
        return r && r->success() ? r->out : std::string();
    }
    // Waits for it to be gone: the next test's window manager would find it still holding the screen.
    ~WindowManager()
    {
        if (child) {
            child->kill(SIGTERM);
            child->wait();
        }
    }
};

// An Xvfb screen of `width` × `height`; `name()` is its DISPLAY, empty when it did not start.
class Screen {
public:
    Screen(int width, int height)
    {
        base::SpawnOptions options;
        options.argv = { "Xvfb", "-displayfd", "1", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp" };
        options.capture_stderr = false;
        options.detached = true;
        auto c = base::spawn(options);
        if (!c)
            return;
        m_child = std::move(*c);
        // The server writes its display number once it takes clients.
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p { m_child->stdout_fd(), POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[32];
            auto n = ::read(m_child->stdout_fd(), buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, size_t(n));
        }
        if (auto end = number.find('\n'); end != std::string::npos)
            m_name = ":" + number.substr(0, end);
    }
    ~Screen()
    {
        if (m_child) {
            m_child->kill(SIGTERM);
            m_child->wait();
        }
    }
    Screen(Screen const&) = delete;
    Screen& operator=(Screen const&) = delete;
    std::string const& name() const { return m_name; }

private:
    std::optional<base::Child> m_child;
    std::string m_name;
};

}
