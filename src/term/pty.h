#pragma once
// The pseudo terminal: opens it, starts the child with a controlling
// terminal, sets its window size and answers which process group is in the
// foreground.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/result.h"
#include "term/term.h"

namespace term {

struct SpawnOptions {
    // Program to start; none starts $SHELL, else the user's login shell.
    std::optional<std::string> shell;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_directory;
    // Applied over the inherited environment, after TERM, WINDOWID, USER and HOME.
    std::map<std::string, std::string> env;
    // After the child exits, output still pending in the PTY is read before
    // the exit is reported.
    bool drain_on_exit { true };
    uint64_t window_id { 0 };
};

class Pty {
public:
    // Fails with "cannot open a pseudo terminal: " and the system error.
    static base::Result<std::unique_ptr<Pty>> spawn(SpawnOptions const& options, WindowSize size);

    Pty(Pty const&) = delete;
    Pty& operator=(Pty const&) = delete;
    // Hangs up on the child if it still runs.
    ~Pty();

    int fd() const { return m_fd; }
    pid_t child_pid() const { return m_pid; }
    base::Status resize(WindowSize size);
    // The PTY's foreground process group, or -1.
    pid_t foreground_process_group() const;

    // Reaps the child if it exited; its status as exit code or 128 + signal.
    std::optional<int> try_wait();
    std::optional<int> exit_status() const { return m_status; }

private:
    Pty(int fd, pid_t pid)
        : m_fd(fd)
        , m_pid(pid)
    {
    }
    int m_fd { -1 };
    pid_t m_pid { -1 };
    std::optional<int> m_status;
};

}
