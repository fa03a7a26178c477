#include "term/pty.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace term {

namespace {

struct winsize to_winsize(WindowSize s)
{
    struct winsize ws {};
    ws.ws_row = s.lines;
    ws.ws_col = s.columns;
    ws.ws_xpixel = uint16_t(std::min<uint32_t>(uint32_t(s.columns) * s.cell_width, 65535));
    ws.ws_ypixel = uint16_t(std::min<uint32_t>(uint32_t(s.lines) * s.cell_height, 65535));
    return ws;
}

std::optional<std::string> env_value(char const* name)
{
    char const* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string(v);
}

int decode_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}

base::Result<std::unique_ptr<Pty>> Pty::spawn(SpawnOptions const& options, WindowSize size)
{
    auto fail = [](int error) { return base::err("cannot open a pseudo terminal: {}", std::strerror(error)); };

    // The user's entry, read with the reentrant call: other threads may look
    // up users too.
    struct passwd entry {};
    struct passwd* pw = nullptr;
    std::vector<char> pw_buffer(16384);
    if (getpwuid_r(getuid(), &entry, pw_buffer.data(), pw_buffer.size(), &pw) != 0)
        pw = nullptr;
    std::string program;
    if (options.shell && !options.shell->empty())
        program = *options.shell;
    else if (auto shell = env_value("SHELL"); shell && !shell->empty())
        program = *shell;
    else if (pw && pw->pw_shell && *pw->pw_shell)
        program = pw->pw_shell;
    else
        program = "/bin/sh";

    // Everything the child needs is built before the spawn.
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos)
            continue;
        env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    env["TERM"] = "xterm-256color";
    env["WINDOWID"] = std::to_string(options.window_id);
    env["TARVEL_WINDOW_ID"] = std::to_string(options.window_id);
    if (!env.contains("USER") && pw && pw->pw_name)
        env["USER"] = pw->pw_name;
    if ((!env.contains("HOME") || env["HOME"].empty()) && pw && pw->pw_dir)
        env["HOME"] = pw->pw_dir;
    for (auto const& [k, v] : options.env)
        env[k] = v;
    env.erase("XDG_ACTIVATION_TOKEN");
    env.erase("DESKTOP_STARTUP_ID");

    std::vector<std::string> env_strings;
    env_strings.reserve(env.size());
    for (auto const& [k, v] : env)
        env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings { program };
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string cwd = options.working_directory ? options.working_directory->string() : std::string();

    int master = -1;
    int slave = -1;
    struct winsize ws = to_winsize(size);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return fail(errno);
    struct termios tio {};
    if (tcgetattr(master, &tio) == 0) {
        tio.c_iflag |= IUTF8;
        tcsetattr(master, TCSANOW, &tio);
    }

    char slave_path[128];
    if (ptsname_r(master, slave_path, sizeof slave_path) != 0) {
        int error = errno;
        close(master);
        close(slave);
        return fail(error);
    }

    // posix_spawn rather than fork: a vfork-style child does not copy this large
    // process's page tables, which cost a new terminal (and the first frame) tens of ms.
    // The child starts a session, then opens the slave by name, which makes it the
    // controlling terminal; every other descriptor is closed, every signal set back to
    // its default and unblocked.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attrs;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attrs);
    posix_spawn_file_actions_addopen(&actions, 0, slave_path, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setsigdefault(&attrs, &all);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, &attrs, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    close(slave);
    if (error != 0) {
        close(master);
        return fail(error);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Pty>(new Pty(master, pid));
}

Pty::~Pty()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGHUP);
        for (int i = 0; i < 20 && !try_wait(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!m_status) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
}

base::Status Pty::resize(WindowSize size)
{
    struct winsize ws = to_winsize(size);
    if (ioctl(m_fd, TIOCSWINSZ, &ws) != 0)
        return base::err("cannot resize the pseudo terminal: {}", std::strerror(errno));
    return base::ok();
}

pid_t Pty::foreground_process_group() const
{
    if (m_fd < 0)
        return -1;
    pid_t group = tcgetpgrp(m_fd);
    return group > 0 ? group : -1;
}

std::optional<int> Pty::try_wait()
{
    if (m_status)
        return m_status;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid)
        m_status = decode_status(status);
    return m_status;
}

}
