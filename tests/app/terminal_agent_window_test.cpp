// A real agent TUI in a terminal card, typed into with real X input: Codex
// (installed by scripts/setup) talks to a mock model on the loopback, and what
// its composer submits is read from the request the mock receives.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/http_server.h"
#include "app/shell/state.h"
#include "base/json.h"

#include "app/support/window_program.h"
#include "app/support/xdo.h"
#include "hive/cli_support.h"
#include "state_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path const CODEX = fs::path(TARVEL_SOURCE_DIR) / "deps" / "agents" / "node_modules" / ".bin" / "codex";

// A finished turn in the Responses API's event stream.
std::string finished_turn(std::string const&)
{
    std::string events;
    for (auto const* e : { R"({"type":"response.created","response":{"id":"resp_1"}})",
             R"({"type":"response.output_item.done","item":{"type":"message","role":"assistant","id":"msg_1","content":[{"type":"output_text","text":"done"}]}})",
             R"({"type":"response.completed","response":{"id":"resp_1"}})" })
        events += std::string("data: ") + e + "\n\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " + std::to_string(events.size())
        + "\r\nConnection: close\r\n\r\n" + events;
}

// The last user text of each turn the mock was asked for, in order.
std::vector<std::string> prompts(test_http::LoopbackServer& model)
{
    std::vector<std::string> out;
    for (auto const& request : model.requests()) {
        auto body = base::json::parse(test_http::request_body(request));
        if (!body || test_http::request_target(request) != "/v1/responses")
            continue;
        std::string last;
        auto const& input = *body;
        if (input.contains("input") && input["input"].is_array())
            for (auto const& item : input["input"])
                if (item.is_object() && item.value("role", "") == "user" && item.contains("content") && item["content"].is_array())
                    for (auto const& part : item["content"])
                        if (part.is_object() && part.contains("text") && part["text"].is_string())
                            last = part["text"].get<std::string>();
        out.push_back(last);
    }
    return out;
}

// Disabled until mended: its checks pass, but the test process then hangs until the
// suite's time-out on some runs.
TEST(TerminalAgentWindow, DISABLED_ShiftEnterIsANewlineInCodexsComposer)
{
    if (!std::getenv("DISPLAY") || !xdo::available())
        GTEST_SKIP() << "needs a display and xdotool";
    if (!fs::exists(CODEX))
        GTEST_SKIP() << "Codex is not installed (scripts/setup installs it)";
    using window_program::wait_until;
    test_env::TempHome home;
    test_http::LoopbackServer model(finished_turn);
    auto project = home.root() / "codex";
    auto codex_home = home.root() / "codex-home";
    cli_test::write(codex_home / "config.toml",
        "model = \"mock-model\"\nmodel_provider = \"mock\"\ncheck_for_update_on_startup = false\n"
        "[model_providers.mock]\nname = \"mock\"\nbase_url = \""
            + model.url("/v1") + "\"\nwire_api = \"responses\"\nenv_key = \"MOCK_API_KEY\"\n"
            "[tui]\nscreen_reader_detection_done = true\n"
            "[projects.\"" + project.string() + "\"]\ntrust_level = \"trusted\"\n");
    // A short command to type; no shared app-server, so nothing outlives the card.
    cli_test::write(project / "codex.sh",
        "CODEX_HOME='" + codex_home.string() + "' MOCK_API_KEY=x exec '" + CODEX.string() + "' --no-daemon\n");
    {
        state::State s;
        state::ProjectState p;
        p.root = project;
        p.panes.push_back("agent-1-0");
        p.next = 1;
        s.projects.push_back(p);
        s.tab = state::Tab::Files;
        ASSERT_TRUE(state::save(s).is_ok());
    }

    window_program::Program program(home);
    ASSERT_FALSE(program.window.empty());
    program.keys("ctrl+shift+t");
    ASSERT_TRUE(wait_until([] { auto s = state::load(); return !s.projects.empty() && s.projects[0].panes.size() == 2; }, 10s));
    program.type("sh codex.sh");
    program.keys("Return");
    // Codex has set up its screen and keyboard once it holds its first thread.
    auto started = [&] {
        std::error_code ec;
        return fs::exists(codex_home / "tui-thread-reference-capabilities", ec)
            && !fs::is_empty(codex_home / "tui-thread-reference-capabilities", ec);
    };
    ASSERT_TRUE(wait_until(started, 60s)) << "Codex did not start";

    // At a person's pace: Codex takes keys that come faster for a paste,
    // in which Enter is a newline too.
    auto type = [](std::string const& text) { window_program::tool({ "xdotool", "type", "--delay", "150", text }); };
    type("abc");
    program.keys("shift+Return");
    type("def");
    program.keys("Return");
    ASSERT_TRUE(wait_until([&] { return !prompts(model).empty(); }, 30s)) << "nothing was submitted";
    // One prompt of two lines: Shift+Enter did not submit "abc" on its own.
    EXPECT_EQ(prompts(model).front(), "abc\ndef");
    program.child.kill(SIGKILL);
}

}
