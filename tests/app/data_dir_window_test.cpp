// The data directory as the real program leaves it, and what a second start on
// it does: the program under the test display, driven with xdotool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "app/shell/state.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "hive/trace.h"
#include "state_env.h"
#include "app/support/window_program.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace data_dir_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace window_program;

namespace {

constexpr std::pair<int, int> TERMINAL_CARD { 950, 500 };

unsigned mode_of(fs::path const& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 0u;
}

std::vector<std::string> panes()
{
    auto now = state::load();
    return now.projects.empty() ? std::vector<std::string> {} : now.projects[0].panes;
}

// A state with one project (a plain folder) and no terminals: the program opens one.
fs::path save_project(test_env::TempHome& home)
{
    auto project = home.root() / "project";
    fs::create_directories(project);
    state::State saved;
    saved.projects.push_back({ project, {}, 0, {}, std::nullopt });
    saved.tab = state::Tab::Files;
    EXPECT_TRUE(state::save(saved).is_ok());
    return project;
}

struct UmaskScope {
    mode_t old;
    explicit UmaskScope(mode_t mask)
        : old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(old); }
};

}

// Under an open umask and the usual one, with a data directory an older run
// left open: after a start, a save and a hook call, nobody else can read or
// change anything in it.
TEST(DataDirWindow, EverythingInItIsTheUsersAloneWhateverTheUmask)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;
    for (mode_t mask : { 0000, 0022 }) {
        SCOPED_TRACE(mask);
        test_env::TempHome home;
        auto data = home.data();
        save_project(home);
        auto old_hive = data / "hives" / "old-1";
        home.write(old_hive / "trace.jsonl", "{}\n");
        home.write(data / "bin" / "tool", "#!/bin/sh\n");
        auto outside = home.root() / "outside.txt";
        home.write(outside, "mine\n");
        fs::create_symlink(outside, data / "outside-link");
        for (auto const& [path, mode] : std::vector<std::pair<fs::path, unsigned>> {
                 { data, 0777 }, { data / "hives", 0755 }, { old_hive, 0777 }, { data / "bin", 0777 }, { data / "bin" / "tool", 0755 },
                 { old_hive / "trace.jsonl", 0644 }, { state::path(), 0644 }, { outside, 0644 } })
            ::chmod(path.c_str(), mode);

        UmaskScope umask(mask);
        std::string pane;
        {
            Program program(home);
            ASSERT_FALSE(program.window.empty());
            // A save: a second terminal, with its hive.
            program.keys("ctrl+shift+t");
            ASSERT_TRUE(wait_until([&] { return panes().size() == 2; }, 30s)) << home.read(state::path());
            pane = panes().back();
            // A hook call from the new terminal's shell, as an agent tool makes it.
            program.click(TERMINAL_CARD);
            program.type("printf '%s' '{\"hook_event_name\":\"PreToolUse\",\"session_id\":\"s\",\"tool_use_id\":\"t1\",\"tool_name\":\"Bash\","
                         "\"tool_input\":{\"command\":\"export API_TOKEN=x\"},\"cwd\":\"/\"}' | \"$QUORBS_HOME/bin/quorbs\" hook --cli claude");
            program.keys("Return");
            auto trace = data / "hives" / pane / "trace.jsonl";
            ASSERT_TRUE(wait_until([&] {
                auto text = base::read_file(trace);
                return text.is_ok() && hive::trace::parse_traces(*text).size() == 1;
            }, 30s)) << home.read(trace);
            auto code = program.quit();
            ASSERT_EQ(code, std::optional<int>(0));
        }

        std::vector<std::string> loose;
        size_t files = 0;
        for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
            auto const& path = it->path();
            auto status = it->symlink_status();
            unsigned mode = mode_of(path);
            bool ok = fs::is_symlink(status) || (fs::is_directory(status) && mode == 0700)
                || (fs::is_regular_file(status) && (mode == 0600 || (path == data / "bin" / "tool" && mode == 0700)))
                || (fs::is_socket(status) && mode == 0600);
            files += fs::is_regular_file(status);
            if (!ok) {
                std::ostringstream line;
                line << std::oct << mode << " " << path.string();
                loose.push_back(line.str());
            }
        }
        EXPECT_EQ(mode_of(data), 0700u);
        EXPECT_TRUE(loose.empty()) << ::testing::PrintToString(loose);
        // What was looked at: the state, the lock, the old and the new trace, the tool.
        EXPECT_GE(files, 5u);
        EXPECT_TRUE(fs::exists(data / "hives" / pane / "trace.jsonl"));
        // A link's target outside is the user's own business.
        EXPECT_EQ(mode_of(outside), 0644u);
    }
}

// A second start while the program runs brings its window over the one that
// hid it and goes, saying so, leaving every file of the first as it was; after
// the first is killed, a start is a normal one.
TEST(DataDirWindow, ASecondStartRaisesTheFirstAndAStartAfterAKillRuns)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;
    test_env::TempHome home;
    save_project(home);

    Program first(home);
    ASSERT_FALSE(first.window.empty());
    first.keys("ctrl+shift+t");
    ASSERT_TRUE(wait_until([&] { return panes().size() == 2; }, 30s)) << home.read(state::path());
    auto before = home.read(state::path());
    struct stat saved { };
    ASSERT_EQ(::stat(state::path().c_str(), &saved), 0);
    auto hives = [&] {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(home.data() / "hives"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto hives_before = hives();

    // Another window over the program's.
    base::SpawnOptions cover;
    cover.argv = { "xterm", "-T", "cover-" + std::to_string(::getpid()), "-geometry", "300x100+0+0" };
    cover.capture_stdout = false;
    cover.capture_stderr = false;
    auto xterm = base::spawn(cover);
    ASSERT_TRUE(xterm.is_ok()) << xterm.error();
    auto cover_window = find_window(xterm->pid());
    ASSERT_FALSE(cover_window.empty());
    // Whether a's top-level window (its frame under a window manager) is stacked
    // over b's; the root lists its children top first.
    auto above = [&](std::string const& a, std::string const& b) {
        auto top_level = [](std::string const& id) {
            std::ostringstream s;
            s << "0x" << std::hex << std::stoul(id);
            auto window = s.str();
            for (int depth = 0; depth < 8; ++depth) {
                auto tree = tool({ "xwininfo", "-tree", "-id", window });
                auto field = [&](std::string const& name) {
                    auto at = tree.find(name);
                    return at == std::string::npos ? std::string() : tree.substr(at + name.size(), tree.find_first_of(" \n", at + name.size()) - at - name.size());
                };
                auto root = field("Root window id: "), parent = field("Parent window id: ");
                if (parent.empty() || parent == root)
                    break;
                window = parent;
            }
            return window + " ";
        };
        auto list = tool({ "xwininfo", "-root", "-children" });
        auto at_a = list.find(top_level(a)), at_b = list.find(top_level(b));
        return at_a != std::string::npos && at_b != std::string::npos && at_a < at_b;
    };
    ASSERT_TRUE(wait_until([&] { return above(cover_window, first.window); }, 20s));

    base::SpawnOptions second;
    second.argv = { PROGRAM.string(), "--help" };
    second.env = { { "HOME", home.home().string() }, { "QUORBS_HOME", home.data().string() }, { "SHELL", "/bin/sh" }, { "LANGUAGE", "en" } };
    second.timeout = 30s;
    auto ran = base::run(second);
    ASSERT_TRUE(ran.is_ok()) << ran.error();
    EXPECT_EQ(ran->exit_code, 0);
    EXPECT_NE(ran->err.find("already running; its window was brought to the front"), std::string::npos) << ran->err;
    EXPECT_TRUE(wait_until([&] { return above(first.window, cover_window); }, 20s)) << "the running window was not raised";
    xterm->kill(SIGKILL);

    // The first runs on, its files as it left them.
    EXPECT_FALSE(first.child.try_wait());
    EXPECT_EQ(home.read(state::path()), before);
    struct stat after { };
    ASSERT_EQ(::stat(state::path().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, saved.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, saved.st_mtim.tv_nsec);
    EXPECT_EQ(hives(), hives_before);
    // It still answers: another terminal is saved.
    first.keys("ctrl+shift+t");
    ASSERT_TRUE(wait_until([&] { return panes().size() == 3; }, 30s)) << home.read(state::path());

    first.child.kill(SIGKILL);
    first.wait_exit(10s);
    Program again(home, { PROGRAM, true });
    ASSERT_FALSE(again.window.empty()) << again.stderr_text();
    EXPECT_EQ(again.stderr_text().find("already running"), std::string::npos);
    EXPECT_EQ(panes().size(), 3u);
    EXPECT_EQ(again.quit(), std::optional<int>(0));
}

}
