// The stand-in `quorbs` tool that ships next to the program. Only `hook` is
// served here: it turns an agent tool's hook payload into one trace line in
// the terminal's hive and answers the tool. An agent must never be held up by
// it, so every failure still ends in a normal answer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/trace.h"

namespace {

// One write(2) under an exclusive lock, so concurrent hooks leave whole lines.
void append_line(std::string const& file, std::string const& line)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    ssize_t written;
    do
        written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

int run_hook(int argc, char** argv)
{
    std::string_view cli;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (arg.starts_with("--cli="))
            cli = arg.substr(6);
    }
    auto const* adapter = hive::cli::adapter_by_id(cli);
    std::string payload((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    char const* hive_dir = std::getenv("QUORBS_HIVE");
    if (adapter && hive_dir && *hive_dir) {
        if (auto value = base::json::parse(payload); value.is_ok()) {
            if (auto trace = adapter->parse_hook(*value)) {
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

}

int main(int argc, char** argv)
{
    std::string_view sub = argc > 1 ? argv[1] : "";
    if (sub == "hook")
        return run_hook(argc, argv);
    if (sub.empty())
        std::fprintf(stderr, "quorbs: this stand-in only serves `quorbs hook --cli <id>`\n");
    else
        std::fprintf(stderr, "quorbs: `%.*s` belongs to the full quorbs tool\n", static_cast<int>(sub.size()), sub.data());
    return 2;
}
