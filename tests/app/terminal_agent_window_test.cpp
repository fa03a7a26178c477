// Real agent TUIs in a terminal card, typed into with real X input: Codex and
// Claude Code (installed by scripts/setup) talk to mock models on the loopback,
// and what their composers submit is read from the requests the mocks receive.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/http_server.h"
#include "base/json.h"

#include "app/support/agent_tui.h"
#include "app/support/xdo.h"
#include "hive/cli_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_program::wait_until;

fs::path const CODEX = agent_tui::AGENTS / ".bin" / "codex";
fs::path const CLAUDE = agent_tui::AGENTS / "@anthropic-ai" / "claude-code-linux-x64" / "claude";

// Why the test cannot run here, or nothing when it can.
std::string missing(fs::path const& agent, std::string const& name)
{
    if (!std::getenv("DISPLAY") || !xdo::available())
        return "needs a display and xdotool";
    if (!fs::exists(agent))
        return name + " is not installed (scripts/setup installs it)";
    return {};
}

// The last text of the last user message among `messages`.
std::string last_user_text(base::json::Value const& messages)
{
    std::string last;
    if (!messages.is_array())
        return last;
    for (auto const& message : messages)
        if (message.is_object() && message.value("role", "") == "user" && message.contains("content")) {
            auto const& content = message["content"];
            if (content.is_string())
                last = content.get<std::string>();
            else if (content.is_array())
                for (auto const& part : content)
                    if (part.is_object() && part.contains("text") && part["text"].is_string())
                        last = part["text"].get<std::string>();
        }
    return last;
}

// The prompt of each turn the agent asked the mock for, in order: the requests to
// `path` that offer the model tools, their last user text in `messages`. Side
// requests made of the prompt (a title for the thread) offer none.
std::vector<std::string> turn_prompts(test_http::LoopbackServer& model, std::string const& path, std::string const& messages)
{
    std::vector<std::string> out;
    for (auto const& request : model.requests()) {
        if (!test_http::request_target(request).starts_with(path))
            continue;
        auto body = base::json::parse(test_http::request_body(request));
        if (body && body->is_object() && body->contains("tools") && (*body)["tools"].is_array() && !(*body)["tools"].empty() && body->contains(messages))
            out.push_back(last_user_text((*body)[messages]));
    }
    return out;
}

// Once the agent is `ready`, two lines typed with Shift+Enter between them reach
// the mock as one prompt, not "abc" on its own; then the program quits with the
// agent running.
void expect_one_prompt_of_two_lines(agent_tui::Session& session, test_http::LoopbackServer& model, std::function<bool()> const& ready,
    std::string const& name, std::string const& path, std::string const& messages)
{
    ASSERT_TRUE(wait_until(ready, 60s)) << name << " did not start: " << session.shot(name + "-start");
    session.type_two_lines();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(wait_until([&] { return !turn_prompts(model, path, messages).empty(); }, 30s))
        << "nothing was submitted: " << session.shot(name + "-submit");
    EXPECT_EQ(turn_prompts(model, path, messages).front(), "abc\ndef");
    session.quit_while_running();
}

// --- Codex, on the Responses API ------------------------------------------

std::string codex_turn(std::string const&)
{
    return agent_tui::event_stream({ { "", R"({"type":"response.created","response":{"id":"resp_1"}})" },
        { "", R"({"type":"response.output_item.done","item":{"type":"message","role":"assistant","id":"msg_1","content":[{"type":"output_text","text":"done"}]}})" },
        { "", R"({"type":"response.completed","response":{"id":"resp_1"}})" } });
}

TEST(TerminalAgentWindow, ShiftEnterIsANewlineInCodexsComposer)
{
    if (auto why = missing(CODEX, "Codex"); !why.empty())
        GTEST_SKIP() << why;
    agent_tui::Session session;
    test_http::LoopbackServer model(codex_turn);
    auto codex_home = session.home.root() / "codex-home";
    cli_test::write(codex_home / "config.toml",
        "model = \"mock-model\"\nmodel_provider = \"mock\"\ncheck_for_update_on_startup = false\n"
        "[model_providers.mock]\nname = \"mock\"\nbase_url = \""
            + model.url("/v1") + "\"\nwire_api = \"responses\"\nenv_key = \"MOCK_API_KEY\"\n"
            "[tui]\nscreen_reader_detection_done = true\n"
            "[projects.\"" + session.project.string() + "\"]\ntrust_level = \"trusted\"\n");
    // No shared app-server: nothing of Codex's is meant to outlive the card.
    session.start("env CODEX_HOME='" + codex_home.string() + "' MOCK_API_KEY=x '" + CODEX.string() + "' --no-daemon");
    if (HasFatalFailure())
        return;
    // Codex has set up its screen and keyboard once it holds its first thread.
    auto started = [&] {
        std::error_code ec;
        return fs::exists(codex_home / "tui-thread-reference-capabilities", ec) && !fs::is_empty(codex_home / "tui-thread-reference-capabilities", ec);
    };
    expect_one_prompt_of_two_lines(session, model, started, "codex", "/v1/responses", "input");
}

// --- Claude Code, on the Messages API -------------------------------------

std::string claude_answer(std::string const& request)
{
    auto target = test_http::request_target(request);
    if (request.starts_with("HEAD "))
        return test_http::response(200, "");
    if (target.starts_with("/v1/messages/count_tokens"))
        return test_http::response(200, R"({"input_tokens":1})");
    if (!target.starts_with("/v1/messages"))
        return test_http::response(404, R"({"type":"error","error":{"type":"not_found_error","message":"no such thing here"}})");
    auto body = base::json::parse(test_http::request_body(request));
    base::json::Value message = { { "id", "msg_1" }, { "type", "message" }, { "role", "assistant" },
        { "model", body && body->contains("model") ? (*body)["model"] : base::json::Value("mock") }, { "content", base::json::Value::array() },
        { "stop_reason", nullptr }, { "stop_sequence", nullptr }, { "usage", { { "input_tokens", 1 }, { "output_tokens", 1 } } } };
    if (!body || !body->is_object() || !body->value("stream", false)) {
        message["content"].push_back({ { "type", "text" }, { "text", "done" } });
        message["stop_reason"] = "end_turn";
        return test_http::response(200, base::json::compact(message));
    }
    return agent_tui::event_stream({ { "message_start", R"({"type":"message_start","message":)" + base::json::compact(message) + "}" },
        { "content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})" },
        { "content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"done"}})" },
        { "content_block_stop", R"({"type":"content_block_stop","index":0})" },
        { "message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":1}})" },
        { "message_stop", R"({"type":"message_stop"})" } });
}

TEST(TerminalAgentWindow, ShiftEnterIsANewlineInClaudeCodesPrompt)
{
    if (auto why = missing(CLAUDE, "Claude Code"); !why.empty())
        GTEST_SKIP() << why;
    agent_tui::Session session;
    test_http::LoopbackServer model(claude_answer);
    auto config = session.home.root() / "claude-config";
    // Onboarding done, the project trusted and the key from the environment
    // approved, as Claude Code records them once a person has answered.
    base::json::Value settings = { { "hasCompletedOnboarding", true }, { "customApiKeyResponses", { { "approved", { "test" } }, { "rejected", base::json::Value::array() } } },
        { "projects", { { session.project.string(), { { "hasTrustDialogAccepted", true } } } } } };
    cli_test::write(config / ".claude.json", base::json::compact(settings));
    session.start("env CLAUDE_CONFIG_DIR='" + config.string() + "' ANTHROPIC_API_KEY=test ANTHROPIC_BASE_URL='" + model.url("") + "' CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_AUTOUPDATER=1 '"
        + CLAUDE.string() + "'");
    if (HasFatalFailure())
        return;
    // Claude Code lists its session as idle once its prompt takes input.
    auto idle = [&] {
        std::error_code ec;
        for (auto const& entry : fs::directory_iterator(config / "sessions", ec))
            if (entry.path().extension() == ".json")
                if (auto session_file = base::json::parse(session.home.read(entry.path())); session_file && session_file->value("status", "") == "idle")
                    return true;
        return false;
    };
    expect_one_prompt_of_two_lines(session, model, idle, "claude", "/v1/messages", "messages");
}

}
