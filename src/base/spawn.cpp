/*
 * Starts child processes and, in run, feeds and drains them until they end. spawn builds the
 * environment, finds the program and makes the pipes, then uses posix_spawn, or a vfork by hand
 * when a death signal or lower priority is asked for. The resulting Child owns the pid and our
 * pipe ends; its m_reaped flag says the pid is no longer its to wait for or signal, so code that
 * reaps must set it. run polls all pipes together, so neither side gets stuck on a full one.
 */
#include "base/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <thread>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base {

namespace {

// Starts from our environment, or from nothing with clear_env, then applies the edits in order, so
// the last edit of a name wins.
std::vector<std::string> build_env(SpawnOptions const& options)
{
    std::map<std::string, std::string> env;
    if (!options.clear_env) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view kv(*e);
            auto eq = kv.find('=');
            if (eq == std::string_view::npos)
                continue;
            // The split is at the first '=': A=1=2 gives A the value 1=2. emplace keeps the first
            // entry of a repeated name.
            env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
        }
    }
    for (auto const& edit : options.env) {
        if (edit.value)
            env[edit.name] = *edit.value;
        else
            env.erase(edit.name);
    }
    std::vector<std::string> out;
    out.reserve(env.size());
    for (auto const& [k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int decode_status(int status, int* sig)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (sig && WIFSIGNALED(status))
        *sig = WTERMSIG(status);
    return -1;
}

// Where each standard stream of a child comes from: one of our descriptors (>= 0),
// /dev/null, or ours shared as it is.
constexpr int DEV_NULL = -1, SHARED = -2;

// The signals a child starts with their default action, whatever this process does with them.
sigset_t default_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : { SIGPIPE, SIGINT, SIGTERM, SIGCHLD })
        sigaddset(&set, s);
    return set;
}

// posix_spawn cannot ask for a death signal or a lower priority, so this child is started
// by hand the way posix_spawn starts one: vfork (no page tables copied), every signal
// blocked until the child has set its handlers back, only system calls before the exec.
// Returns 0 or the error that kept the program from starting.
[[gnu::noinline]] int spawn_by_hand(pid_t& pid, char const* program, char* const* argv, char* const* envp, int const* streams, char const* cwd, bool session, bool bound, int nicer)
{
    pid_t const parent = ::getpid();
    // The child shares our memory until it execs: it reports a failure here.
    volatile int failure = 0;
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    pid_t child = ::vfork();
    if (child == 0) {
        auto fail = [&] {
            // Nonzero even when getppid() showed the parent gone and no call set errno; 0 would
            // read as a successful start.
            failure = errno ? errno : ECHILD;
            ::_exit(127);
        };
        // Asked before the check: a parent gone in between is seen by getppid().
        if (bound && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
            fail();
        if (nicer > 0) {
            // getpriority() may return -1 as a real nice value, so only errno tells a failure. A
            // nice value of 5 with nicer at 10 asks for 15; if that is refused, the child goes on
            // as it is.
            errno = 0;
            int now = ::getpriority(PRIO_PROCESS, 0);
            if (errno == 0)
                (void)::setpriority(PRIO_PROCESS, 0, now + nicer);
        }
        for (int target = 0; target < 3; ++target) {
            int from = streams[target];
            if (from == DEV_NULL && (from = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC)) < 0)
                fail();
            // dup2 makes a copy without close-on-exec, but onto the same number it changes
            // nothing, so the flag is cleared by hand here.
            if (from == target)
                ::fcntl(from, F_SETFD, 0);
            else if (from >= 0 && ::dup2(from, target) < 0)
                fail();
        }
        // Only the streams reach the program (see spawn).
        (void)::close_range(3, ~0U, 0);
        // Comes before execve, so a relative program path is looked up from cwd.
        if ((cwd && ::chdir(cwd) != 0) || (session && ::setsid() < 0))
            fail();
        sigset_t defaults = default_signals();
        struct sigaction action {};
        for (int s = 1; s < NSIG; ++s) {
            if (::sigaction(s, nullptr, &action) != 0)
                continue;
            // Our handlers must be gone before signals are unblocked below, as one running here
            // would act on the parent's memory. An ignored signal stays ignored through the exec
            // unless default_signals() lists it.
            bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
            if (handled || sigismember(&defaults, s) == 1) {
                action = {};
                action.sa_handler = SIG_DFL;
                ::sigaction(s, &action, nullptr);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program, argv, envp);
        fail();
    }
    int error = child < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // vfork holds the calling thread until the child execs or exits, so failure is final by now. A
    // child that failed has exited and is reaped here, leaving the caller no pid.
    if (child > 0 && failure != 0) {
        error = failure;
        ::waitpid(child, nullptr, 0);
        child = -1;
    }
    pid = child;
    return error;
}

}

// Tries the directories in order and returns the first match. For /a::/b it tries /a, then /b: the
// empty piece is skipped, not taken as the current directory. A name with a slash is not checked
// for existence.
std::optional<std::filesystem::path> find_in_path(std::string const& name, std::string_view dirs)
{
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return std::filesystem::path(name);
    while (true) {
        auto colon = dirs.find(':');
        auto dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            auto candidate = std::filesystem::path(std::string(dir)) / name;
            std::error_code ec;
            // X_OK also holds for a directory that may be searched, hence the second test.
            if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec))
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string const& name)
{
    char const* path = std::getenv("PATH");
    return find_in_path(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

Result<Child> spawn(SpawnOptions const& options)
{
    if (options.argv.empty())
        return err("nothing to run");
    auto env_strings = build_env(options);
    // PATH lookup uses the child's PATH when the caller changed it.
    std::string program = options.argv[0];
    if (program.find('/') == std::string::npos) {
        std::optional<std::filesystem::path> found;
        for (auto const& edit : options.env) {
            if (edit.name == "PATH" && edit.value)
                found = find_in_path(program, *edit.value);
        }
        // A name not found on the PATH given in the edits is looked up on ours as well, and ours
        // is used even with clear_env.
        if (!found)
            found = find_program(program);
        if (!found)
            return err("{}: program not found", program);
        program = found->string();
    }

    int in_pipe[2] = { -1, -1 }, out_pipe[2] = { -1, -1 }, err_pipe[2] = { -1, -1 };
    auto cleanup = [&] {
        for (int* p : { in_pipe, out_pipe, err_pipe }) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    // Close-on-exec keeps these ends out of programs started by other threads meanwhile. The chain
    // stops at the first failure, and cleanup closes just the pipes made, since the others are
    // still -1.
    if ((options.stdin_data && ::pipe2(in_pipe, O_CLOEXEC) != 0) || (options.capture_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0)
        || (options.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
        cleanup();
        return err("cannot make a pipe: {}", std::strerror(errno));
    }

    int const streams[3] = { options.stdin_data ? in_pipe[0] : DEV_NULL,
        options.capture_stdout ? out_pipe[1] : (options.detached ? DEV_NULL : SHARED),
        options.capture_stderr ? err_pipe[1] : (options.detached ? DEV_NULL : SHARED) };

    // The pointers lead into options.argv and env_strings, which must stay unchanged until the
    // program has started.
    std::vector<char*> argv;
    for (auto const& a : options.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto const& e : env_strings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = 0;
    if (options.dies_with_parent || options.nicer > 0) {
        rc = spawn_by_hand(pid, program.c_str(), argv.data(), envp.data(), streams, options.cwd ? options.cwd->c_str() : nullptr, options.detached,
            options.dies_with_parent, options.nicer);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int target = 0; target < 3; ++target) {
            if (streams[target] >= 0)
                posix_spawn_file_actions_adddup2(&actions, streams[target], target);
            else if (streams[target] == DEV_NULL)
                posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        // Only its streams: a descriptor some library opened without close-on-exec (libdbus's
        // pipe to the helper it starts) would stay open while the child runs, and its reader
        // would wait for the child's end (the first window waited on a stalled git).
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (options.cwd)
            posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults = default_signals();
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // An empty mask, so signals blocked in the calling thread do not stay blocked in the
        // child.
        sigset_t empty;
        sigemptyset(&empty);
        posix_spawnattr_setsigmask(&attr, &empty);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (options.detached)
            flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr, flags);
        rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    if (rc != 0) {
        cleanup();
        return err("cannot run {}: {}", options.argv[0], std::strerror(rc));
    }
    Child child;
    child.m_pid = pid;
    // The child has its own copies of these ends. Were out_pipe[1] still open here, reading the
    // other end would never reach end of file.
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    child.m_stdin = std::exchange(in_pipe[1], -1);
    child.m_stdout = std::exchange(out_pipe[0], -1);
    child.m_stderr = std::exchange(err_pipe[0], -1);
    return child;
}

// The source is left with no pid, no descriptors and m_reaped set, so its destructor does nothing.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_stdin(std::exchange(other.m_stdin, -1))
    , m_stdout(std::exchange(other.m_stdout, -1))
    , m_stderr(std::exchange(other.m_stderr, -1))
    , m_reaped(std::exchange(other.m_reaped, true))
{
}

// The child held so far goes through the destructor first: its pipes close, and it is killed if
// still running.
Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        this->~Child();
        new (this) Child(std::move(other));
    }
    return *this;
}

// Kills a child that still runs and blocks until it is reaped; call wait() or release() first to
// let it finish.
Child::~Child()
{
    close_fd(m_stdin);
    close_fd(m_stdout);
    close_fd(m_stderr);
    if (m_pid > 0 && !m_reaped) {
        // A child nobody waits for must not stay a zombie.
        if (!try_wait()) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
}

void Child::close_stdin() { close_fd(m_stdin); }

// Sets m_reaped though nothing was reaped: that keeps the destructor and kill() off the process.
// The caller must reap the pid; the pipes still close with this Child.
pid_t Child::release()
{
    m_reaped = true;
    return m_pid;
}

Status start_detached(SpawnOptions options)
{
    options.detached = true;
    options.capture_stdout = false;
    options.capture_stderr = false;
    options.stdin_data.reset();
    auto child = spawn(options);
    if (child.is_error())
        return child.error_record();
    pid_t pid = child->release();
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

int Child::wait()
{
    if (m_pid <= 0 || m_reaped)
        return -1;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        // After another error, such as ECHILD, there is nothing left to wait for; m_reaped keeps
        // later calls off the pid.
        if (errno != EINTR) {
            m_reaped = true;
            return -1;
        }
    }
    m_reaped = true;
    return decode_status(status, nullptr);
}

// Gives the exit code once, in the call that reaps; after that it returns -1, the same as for a
// signal.
std::optional<int> Child::try_wait()
{
    if (m_pid <= 0 || m_reaped)
        return -1;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return std::nullopt;
    m_reaped = true;
    return r < 0 ? -1 : decode_status(status, nullptr);
}

// Once reaped, the pid may belong to another process, and a pid of -1 would signal every process
// we are allowed to.
void Child::kill(int signal)
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signal);
}

Result<Output> run(SpawnOptions const& options)
{
    auto child = TRY(spawn(options));
    Output output;
    std::string_view to_write = options.stdin_data ? std::string_view(*options.stdin_data) : std::string_view();
    // Copies that tell the loop which pipes are still in use, -1 meaning done. The Child keeps
    // ownership and closes the output ends when run returns.
    int in = child.m_stdin, out = child.m_stdout, errfd = child.m_stderr;
    // A blocking write could wait for a child that is itself waiting for us to read its output.
    if (in >= 0)
        ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    if (in >= 0 && to_write.empty())
        child.close_stdin(), in = -1;
    auto const start = std::chrono::steady_clock::now();
    char buf[65536];
    while (in >= 0 || out >= 0 || errfd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in >= 0)
            fds[n++] = { in, POLLOUT, 0 };
        if (out >= 0)
            fds[n++] = { out, POLLIN, 0 };
        if (errfd >= 0)
            fds[n++] = { errfd, POLLIN, 0 };
        int wait_ms = -1;
        if (options.timeout.count() > 0) {
            // The time left is counted from the start, not from the last poll: with 500 ms allowed
            // and 200 gone, poll waits at most 300.
            auto left = options.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (left.count() <= 0) {
                child.kill(SIGKILL);
                output.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        int r = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in) {
                ssize_t w = ::write(in, to_write.data(), to_write.size());
                if (w > 0)
                    to_write.remove_prefix(static_cast<size_t>(w));
                // Another error ends the writing: emptying to_write closes the pipe just below, as
                // after a full write.
                if (w < 0 && errno != EAGAIN && errno != EINTR)
                    to_write = {};
                if (to_write.empty()) {
                    child.close_stdin();
                    in = -1;
                }
                continue;
            }
            // Reached on a hang-up too: what is still in the pipe is read first, and only then
            // does read return 0.
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[i].fd == out ? output.out : output.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (fds[i].fd == out)
                    out = -1;
                else
                    errfd = -1;
            }
        }
    }
    int status = 0;
    while (::waitpid(child.m_pid, &status, 0) < 0 && errno == EINTR) { }
    // Set by hand because waitpid was called directly; otherwise the destructor would go on to
    // wait for a pid already gone.
    child.m_reaped = true;
    output.exit_code = decode_status(status, &output.term_signal);
    return output;
}

}
