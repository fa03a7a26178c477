// The stand-in `quorbs` tool that ships next to the program. Only `hook` is
// served here: it turns an agent tool's hook payload into one trace line in
// the terminal's hive and answers the tool. An agent must never be held up by
// it, so every failure still ends in a normal answer.
// Linked as `codex` first on our terminals' PATH, it starts the real Codex so
// that its TUI runs its tools, and so the hook, in the terminal's own process.
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli/codex.h"
#include "hive/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// An agent waits on the hook, so every wait here has an end.
constexpr auto STDIN_DEADLINE = std::chrono::seconds(3);
constexpr auto LOCK_DEADLINE = std::chrono::seconds(2);
constexpr size_t MAX_PAYLOAD = 16u << 20;
constexpr size_t MAX_PATH_BYTES = 8192;

int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Standard input up to its end; nothing when it stays open past the deadline
// or brings more than a payload can be.
std::optional<std::string> read_payload()
{
    auto deadline = Clock::now() + STDIN_DEADLINE;
    std::string payload;
    char buf[1 << 16];
    for (;;) {
        pollfd pfd { STDIN_FILENO, POLLIN, 0 };
        int ready = ::poll(&pfd, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return payload;
        if (payload.size() + static_cast<size_t>(n) > MAX_PAYLOAD)
            return std::nullopt;
        payload.append(buf, static_cast<size_t>(n));
    }
}

bool lock_before(int fd, Clock::time_point deadline)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One write(2) under an exclusive lock, so concurrent hooks leave whole lines;
// a short write (a full disk) is cut back off so no half line stays behind.
void append_line(std::string const& file, std::string const& line)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lock_before(fd, Clock::now() + LOCK_DEADLINE)) {
        ::close(fd);
        return;
    }
    if (::fstat(fd, &st) == 0) {
        ssize_t written;
        do
            written = ::write(fd, line.data(), line.size());
        while (written < 0 && errno == EINTR);
        if (written != static_cast<ssize_t>(line.size()))
            (void)::ftruncate(fd, st.st_size);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

// A path no file system would take is left out rather than cut to another one.
void drop_long_path(std::optional<hive::fs::path>& path)
{
    if (path && path->native().size() > MAX_PATH_BYTES)
        path.reset();
}

int run_hook(int argc, char** argv)
{
    // A file size limit shows as a short write, not as a killed hook.
    std::signal(SIGXFSZ, SIG_IGN);
    // An agent that closed its end before the reply is no failure of the hook.
    std::signal(SIGPIPE, SIG_IGN);
    std::string_view cli;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (arg.starts_with("--cli="))
            cli = arg.substr(6);
    }
    auto const* adapter = hive::cli::adapter_by_id(cli);
    auto payload = read_payload();

    char const* hive_dir = std::getenv("QUORBS_HIVE");
    // Codex's shared server runs every TUI's hooks with the environment of the
    // terminal that started it, so its hive says nothing of this call: it is
    // left out rather than counted in another terminal.
    if (cli == "codex" && hive::cli::codex::run_by_shared_server(::getppid()))
        hive_dir = nullptr;
    if (adapter && hive_dir && *hive_dir && payload) {
        if (auto value = base::json::parse(*payload); value.is_ok()) {
            if (auto trace = adapter->parse_hook(*value)) {
                drop_long_path(trace->path);
                drop_long_path(trace->cwd);
                drop_long_path(trace->transcript);
                trace->cli = std::string(adapter->id());
                trace->at = static_cast<std::uint64_t>(base::unix_millis());
                append_line(std::string(hive_dir) + "/trace.jsonl", hive::trace_line(*trace));
            }
        }
    }
    if (adapter)
        if (auto reply = adapter->hook_reply())
            std::cout << *reply << '\n' << std::flush;
    return 0;
}

int run_codex(int argc, char** argv)
{
    char const* path = std::getenv("PATH");
    auto real = hive::cli::codex::real_codex(path ? path : "");
    if (!real) {
        std::fprintf(stderr, "codex: command not found\n");
        return 127;
    }
    auto args = hive::cli::codex::in_process_arguments(std::vector<std::string>(argv + 1, argv + argc));
    std::string program = real->string();
    std::vector<char*> exec_argv { program.data() };
    for (auto& arg : args)
        exec_argv.push_back(arg.data());
    exec_argv.push_back(nullptr);
    ::execv(program.c_str(), exec_argv.data());
    std::fprintf(stderr, "codex: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 126;
}

}

int main(int argc, char** argv)
{
    std::string_view self = argc > 0 ? argv[0] : "";
    if (self.substr(self.rfind('/') + 1) == "codex")
        return run_codex(argc, argv);
    std::string_view sub = argc > 1 ? argv[1] : "";
    if (sub == "hook")
        return run_hook(argc, argv);
    if (sub.empty())
        std::fprintf(stderr, "quorbs: this stand-in only serves `quorbs hook --cli <id>`\n");
    else
        std::fprintf(stderr, "quorbs: `%.*s` belongs to the full quorbs tool\n", static_cast<int>(sub.size()), sub.data());
    return 2;
}
