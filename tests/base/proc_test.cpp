// The /proc readers on a real process: a shell started through a link whose
// name holds spaces and parentheses, with an empty and a non-UTF-8 argument,
// in a directory of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "base/proc.h"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(Proc, ArgumentsParentAndDirectoryOfARealProcess)
{
    auto dir = fs::temp_directory_path() / ("tarvel-proc-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The kernel names the process after the link: "(a) 1 (b)" in its stat.
    auto program = dir / "a) 1 (b";
    fs::create_symlink("/bin/sh", program);
    char const* argv[] = { "a) 1 (b", "-c", "sleep 30; :", "", "x\xff", nullptr };

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own, so the end kills the shell's sleep too: left alive, it would
        // hold the test's output open for its 30 s.
        ::setpgid(0, 0);
        if (::chdir(dir.c_str()) == 0)
            ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Args kept;
    while (std::chrono::steady_clock::now() < deadline) {
        kept = base::process_arguments(child, base::EmptyArguments::Keep);
        if (!kept.empty() && kept[0] == argv[0])
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(kept, (Args { "a) 1 (b", "-c", "sleep 30; :", "", "x\uFFFD" }));
    EXPECT_EQ(base::process_arguments(child, base::EmptyArguments::Drop), (Args { "a) 1 (b", "-c", "sleep 30; :", "x\uFFFD" }));
    EXPECT_EQ(base::process_parent(child), ::getpid());
    EXPECT_EQ(base::process_cwd(child), fs::canonical(dir));

    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Gone: nothing is known of it.
    EXPECT_EQ(base::process_arguments(child, base::EmptyArguments::Keep), Args {});
    EXPECT_EQ(base::process_parent(child), std::nullopt);
    EXPECT_EQ(base::process_cwd(child), std::nullopt);
    fs::remove_all(dir);
}
