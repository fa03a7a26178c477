#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/feed/feed.h"
#include "app/game/view.h"
#include "base/fs.h"
#include "base/json.h"
#include "gui/gui.h"
#include "hive/cli/agent_cli.h"
#include "hive/trace.h"
#include "meadow_support.h"

namespace fs = std::filesystem;

namespace {

struct HiveDir {
    fs::path root = fs::temp_directory_path() / ("tarvel-feed-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path hive = root / "hive";
    fs::path project = root / "project";

    HiveDir()
    {
        fs::remove_all(root);
        fs::create_directories(hive);
        fs::create_directories(project);
    }
    ~HiveDir() { fs::remove_all(root); }

    void write_meta(std::string const& name, std::string const& json, int mtime_step)
    {
        fs::create_directories(hive / name);
        auto path = hive / name / "meta.json";
        ASSERT_TRUE(base::write_file_atomic(path, json).is_ok());
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(mtime_step));
    }
    void append(fs::path const& path, std::string const& line) { std::ofstream(path, std::ios::app) << line << "\n"; }
};

struct Recorded {
    std::vector<std::string> launched;
    std::vector<std::uint8_t> cues;
    feed::FeedEffects effects()
    {
        return { [this](feed::QuorbLaunched const& e) { launched.push_back(e.name); }, [this](std::uint8_t cue) { cues.push_back(cue); } };
    }
};

}

TEST(Feed, FirstPassRecordsWithoutCuesThenLaunchAndHome)
{
    HiveDir d;
    d.write_meta("q1", R"({"name":"q1","started_at":1700000000})", 1);
    d.write_meta("q2", R"({"name":"q2","started_at":1700000000,"finished_at":1700000100})", 1);
    feed::Feed f(d.hive, d.project);
    Recorded r;
    f.cues = true;
    f.update(true, 1700000120, r.effects());
    EXPECT_TRUE(r.launched.empty());
    EXPECT_TRUE(r.cues.empty());
    EXPECT_EQ(f.states.size(), 2u);
    EXPECT_TRUE(f.is_live(1700000120));

    d.write_meta("q3", R"({"name":"q3","started_at":1700000110})", 2);
    f.update(true, 1700000120, r.effects());
    EXPECT_EQ(r.launched, std::vector<std::string> { "q3" });
    EXPECT_EQ(r.cues, std::vector<std::uint8_t> { feed::CUE_TOOK_OFF });
    f.update(true, 1700000121, r.effects());
    EXPECT_EQ(r.launched.size(), 1u);

    d.append(d.hive / "q1" / "log.jsonl", R"({"type":"result","subtype":"success","num_turns":3})");
    d.write_meta("q1", R"({"name":"q1","started_at":1700000000,"finished_at":1700000200})", 3);
    f.update(true, 1700000200, r.effects());
    ASSERT_EQ(f.states["q1"], hive::QuorbState::Home);
    EXPECT_EQ(r.cues.back(), feed::CUE_CAME_HOME);
    // Home eases towards 1 and snaps when close.
    for (int i = 0; i < 80; ++i)
        f.update(false, 1700000200, r.effects());
    EXPECT_EQ(f.progress["q1"], 1.0f);
}

TEST(Feed, ProgressTarget)
{
    hive::QuorbCard card;
    card.meta.started_at = 1000;
    card.tool_uses = 6;
    EXPECT_NEAR(feed::progress_target(card, 1120), 0.376f, 1e-6);
    card.meta.started_at = 5000; // a clock behind the start floors at 0
    card.tool_uses = 0;
    EXPECT_EQ(feed::progress_target(card, 1120), 0.0f);
    card.state = hive::QuorbState::Home;
    EXPECT_EQ(feed::progress_target(card, 1120), 1.0f);
}

TEST(Feed, HookTracesAreAppliedOnceAndNameTheAgentTool)
{
    HiveDir d;
    auto trace_file = d.hive / "trace.jsonl";
    d.append(trace_file, R"({"at":1000,"cli":"claude","tool":"Read","path":")" + (d.project / "a.rs").string() + R"(","id":"t1"})");
    feed::Feed f(d.hive, d.project);
    EXPECT_EQ(f.minds->tool_uses, 1u);
    EXPECT_EQ(f.first_trace_at, std::optional<std::uint64_t>(1000));
    d.append(trace_file, R"({"at":900,"cli":"gemini","tool":"Read","path":"x","id":"t1"})");
    f.update(true, 0, {});
    EXPECT_EQ(f.minds->tool_uses, 1u);
    EXPECT_EQ(f.agent->id(), "gemini");
    EXPECT_EQ(f.first_trace_at, std::optional<std::uint64_t>(900));
}

TEST(Feed, SubagentsWaitForTheFirstMainTranscript)
{
    HiveDir d;
    auto main_a = d.root / "a.jsonl", main_b = d.root / "b.jsonl", sub = d.root / "sub.jsonl";
    for (auto const& p : { main_a, main_b, sub })
        std::ofstream(p) << "";
    auto trace_file = d.hive / "trace.jsonl";
    d.append(trace_file, R"({"at":1,"tool":"Read","transcript":")" + sub.string() + R"(","agent":"s1"})");
    feed::Feed f(d.hive, d.project);
    auto const& source = *f.source;
    EXPECT_FALSE(f.session);
    ASSERT_EQ(source.waiting_subagents.size(), 1u);
    d.append(trace_file, R"({"at":2,"tool":"Read","transcript":")" + main_a.string() + R"("})");
    f.update(true, 0, {});
    ASSERT_TRUE(f.session && source.session);
    EXPECT_TRUE(source.waiting_subagents.empty());
    ASSERT_EQ(source.session->subagents().size(), 1u);
    // A batch naming main A, then a subagent, then main B: the session is B's and the subagent is dropped.
    d.append(trace_file, R"({"at":3,"tool":"Read","transcript":")" + main_a.string() + R"(","agent":"s2"})");
    d.append(trace_file, R"({"at":4,"tool":"Read","transcript":")" + main_b.string() + R"("})");
    f.update(true, 0, {});
    EXPECT_EQ(source.session->path(), main_b);
    EXPECT_TRUE(source.session->subagents().empty());
}

// Hook calls the agent tools really made, written as the hook writes them: the
// feed counts one call per call of the model and one agent per real agent.
TEST(Feed, RecordedHookCallsCountOnceEach)
{
    fs::path const recorded = fs::path(TARVEL_FIXTURES) / "agents";
    struct Case {
        char const* cli;
        std::vector<char const*> payloads;
        std::uint64_t calls;
        std::vector<std::string> agents; // "" for the main agent
    };
    Case const cases[] = {
        { "codex", { "pre-tool-use-1.json", "pre-tool-use-2.json", "pre-tool-use-3.json" }, 2, { "" } },
        { "codex",
            { "subagent-pre-tool-use-1.json", "subagent-pre-tool-use-2.json", "subagent-pre-tool-use-3.json",
                "subagent-pre-tool-use-4.json", "subagent-pre-tool-use-5.json" },
            4, { "", "01a279b5-6376-7bb3-84d4-b78be2a5c74b" } },
        { "opencode", { "hook-1.json", "hook-2.json" }, 2, { "" } },
    };
    for (auto const& c : cases) {
        HiveDir d;
        // The OpenCode plugin's session log lies in the hive, where the payloads name it.
        auto log = d.hive / "opencode/ses_d864947f8ffeDPC30bVcyy76bW.jsonl";
        fs::create_directories(log.parent_path());
        fs::copy_file(recorded / "opencode/plugin-log.jsonl", log);
        std::uint64_t at = 1797338347000;
        for (auto const* file : c.payloads) {
            auto payload = base::json::parse(base::read_file(recorded / c.cli / file).value()).value();
            if (payload.contains("transcript"))
                payload["transcript"] = log.string();
            auto trace = hive::cli::adapter_by_id(c.cli)->parse_hook(payload);
            ASSERT_TRUE(trace) << file;
            trace->cli = c.cli;
            trace->at = at += 100;
            d.append(d.hive / "trace.jsonl", base::json::compact(hive::trace_to_json(*trace)));
        }
        feed::Feed f(d.hive, d.project);
        EXPECT_EQ(f.minds->seq, c.calls) << c.cli << " " << c.payloads.front();
        std::vector<std::string> agents;
        for (auto const& mind : f.minds->agents)
            agents.push_back(mind.agent.value_or(""));
        EXPECT_EQ(agents, c.agents) << c.cli << " " << c.payloads.front();
    }
}

namespace {

struct GameStage {
    gui::Entity<game::GameView> view;
    gui::AnyElement render(gui::Window&, gui::Context<GameStage>&) { return gui::div().size_full().child(view); }
};

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}

// Two Gemini CLI runs in one hive as the CLI recorded them: a main run (ls,
// read, write), then one that hands ls and read to a subagent. Whenever the
// chats are read, each call keeps the agent that made it, and the subagent
// goes by the name the main chat records for it, in the game view's stream too.
TEST(Feed, GeminiSubagentCallsPairWithTheirOwnHooks)
{
    fs::path const recorded = fs::path(TARVEL_FIXTURES) / "agents/gemini-pairing";
    std::vector<std::string> hook_lines;
    {
        std::ifstream in(recorded / "trace.jsonl");
        for (std::string line; std::getline(in, line);)
            hook_lines.push_back(line);
    }
    ASSERT_EQ(hook_lines.size(), 7u);

    // The hook's lines, from the payloads as the hook parses them today, at the times recorded.
    std::vector<fs::path> payloads;
    for (auto const& entry : fs::directory_iterator(recorded))
        if (entry.path().extension() == ".json")
            payloads.push_back(entry.path());
    std::sort(payloads.begin(), payloads.end());
    ASSERT_EQ(payloads.size(), hook_lines.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        auto trace = hive::cli::adapter_by_id("gemini")->parse_hook(base::json::parse(base::read_file(payloads[i]).value()).value());
        ASSERT_TRUE(trace) << payloads[i];
        auto line = hive::trace_from_json(base::json::parse(hook_lines[i]).value()).value();
        EXPECT_EQ(trace->tool, line.tool) << payloads[i];
        EXPECT_EQ(trace->path, line.path) << payloads[i];
        trace->cli = "gemini";
        trace->at = line.at;
        hook_lines[i] = hive::trace_line(*trace);
        hook_lines[i].pop_back();
    }

    enum class Order { AllAtOnce, RunByRun, HooksBeforeChats };
    for (auto order : { Order::AllAtOnce, Order::RunByRun, Order::HooksBeforeChats }) {
        HiveDir d;
        auto chats = d.root / "chats";
        fs::create_directories(chats / "874b98d7-4bab-43ac-84c4-2a20a717eb0e");
        auto place = [&](char const* from, fs::path const& to) { fs::copy_file(recorded / from, to, fs::copy_options::overwrite_existing); };
        auto main_1 = [&] { place("main-chat-1.jsonl", chats / "session-2026-12-16T00-56-67d88ee1.jsonl"); };
        auto run_2_chats = [&] {
            place("subagent-chat.jsonl", chats / "874b98d7-4bab-43ac-84c4-2a20a717eb0e/subagent-chat.jsonl");
            place("main-chat-2.jsonl", chats / "session-2026-12-16T00-56-874b98d7.jsonl");
        };
        auto hooks = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                d.append(d.hive / "trace.jsonl", replace_all(hook_lines[i], "/home/user/t/run/gemini/home/.gemini/tmp/work/chats", chats.string()));
        };
        // A game view follows the feed from its first read, as a terminal's does.
        gui::TestApp app;
        std::shared_ptr<feed::Feed> f;
        gui::Entity<meadow_support::FeedHolder> holder;
        gui::Entity<game::GameView> view;
        std::optional<gui::TestWindow> window;
        auto read = [&] {
            if (!f) {
                f = std::make_shared<feed::Feed>(d.hive, d.project);
                holder = app.new_entity<meadow_support::FeedHolder>([&] { return meadow_support::FeedHolder { f }; });
                view = game::GameView::create(holder, app.app());
                window = app.open_window<GameStage>({ 1000, 700 }, [&](gui::Context<GameStage>&) { return GameStage { view }; });
            } else {
                f->update(true, 0, {});
            }
            holder.update(app, [](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.notify(); });
            app.run_until_idle();
        };
        switch (order) {
        case Order::AllAtOnce:
            main_1(), run_2_chats(), hooks(0, 7), read();
            break;
        case Order::RunByRun:
            main_1(), hooks(0, 3), read();
            run_2_chats(), hooks(3, 7), read();
            break;
        case Order::HooksBeforeChats:
            hooks(0, 3), read(), main_1(), read();
            hooks(3, 7), read(), run_2_chats(), read(), read();
            break;
        }
        ASSERT_TRUE(f);
        std::vector<std::string> seen;
        for (auto const& event : f->minds->events)
            seen.push_back(event.tool + " " + world::mind::identity_for(*f->minds, event.agent).name);
        std::vector<std::string> const expected { "LS main", "Read main", "Write main", "Task main", "LS generalist", "Read generalist",
            "complete_task generalist" };
        EXPECT_EQ(seen, expected) << static_cast<int>(order);
        // The calls after the view's first pull, on stage and waiting, by the agent each ended up with.
        auto const& show = view.read(app).show();
        std::vector<std::string> shown;
        auto name = [&](game::GameEvent const& event) {
            if (!event.is_tokens())
                shown.push_back(std::string(event.tool()) + " " + event.creature);
        };
        if (show.current())
            name(show.current()->event);
        std::for_each(show.queue().begin(), show.queue().end(), name);
        std::vector<std::string> second_run { "Task main", "LS generalist", "Read generalist", "complete_task generalist" };
        EXPECT_EQ(shown, order == Order::AllAtOnce ? std::vector<std::string> {} : second_run) << static_cast<int>(order);
    }
}
