#pragma once
// Runs programs by argument vector, never through a shell.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "base/result.h"

namespace base {

struct EnvEdit {
    std::string name;
    std::optional<std::string> value; // nullopt removes the variable
};

struct SpawnOptions {
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> cwd;
    std::vector<EnvEdit> env;
    bool clear_env { false };
    std::optional<std::string> stdin_data; // nullopt connects /dev/null
    bool capture_stdout { true };
    bool capture_stderr { true };
    // Kills the child (SIGKILL) when it runs longer; zero waits for ever.
    std::chrono::milliseconds timeout { 0 };
    // A session of its own, and streams that are not captured go to /dev/null
    // instead of being shared with this process.
    bool detached { false };
    // Killed when this process ends, however it ends (a crash or SIGKILL too), for
    // helpers that only serve it. Tied to the thread that starts it: start it from
    // one that lives as long as the process.
    bool dies_with_parent { false };
    // Added to the child's nice value: work the user does not wait on at once leaves the
    // processor to the interface when both want it.
    int nicer { 0 };
};

struct Output {
    int exit_code { -1 };   // -1 when ended by a signal
    int term_signal { 0 };
    bool timed_out { false };
    std::string out;
    std::string err;
    bool success() const { return exit_code == 0; }
};

// Starts the program, feeds stdin, collects both outputs and waits. An error
// means the program could not be started (not found, not executable).
Result<Output> run(SpawnOptions const& options);

// A child left running with pipes the caller reads and writes.
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child();

    pid_t pid() const { return m_pid; }
    int stdin_fd() const { return m_stdin; }
    int stdout_fd() const { return m_stdout; }
    int stderr_fd() const { return m_stderr; }
    void close_stdin();
    // Waits for the exit; returns the exit code, or -1 after a signal.
    int wait();
    // Non-blocking; nullopt while the child runs.
    std::optional<int> try_wait();
    void kill(int signal);
    // Gives the process up: it is no longer killed or waited for here.
    pid_t release();

private:
    friend Result<Child> spawn(SpawnOptions const& options);
    friend Result<Output> run(SpawnOptions const& options);
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    int m_stdout { -1 };
    int m_stderr { -1 };
    bool m_reaped { false };
};

// Starts the program with pipes for the captured streams (and stdin when
// `stdin_data` is set: the data is not written, the pipe is left open).
Result<Child> spawn(SpawnOptions const& options);

// Starts a detached program and does not wait for it; it may outlive this
// process. Its exit is reaped on a thread of its own.
Status start_detached(SpawnOptions options);

// Looks a program name up on PATH; a name with a slash is returned as it is.
std::optional<std::filesystem::path> find_program(std::string const& name);
// The same over a PATH-style list of directories.
std::optional<std::filesystem::path> find_in_path(std::string const& name, std::string_view dirs);

}
