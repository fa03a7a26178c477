// The HUD counters, the activity cards' bins and rankings, the call-rate
// statistics and the hook connection with agent configs in a temporary HOME.

#include <gtest/gtest.h>

#include "app/game/connect.h"
#include "app/game/detail.h"
#include "app/game/floor.h"
#include "app/game/view.h"
#include "app/kit/edge.h"
#include "app/game/hud.h"
#include "app/game/side_panel.h"
#include "app/game/text.h"
#include "app/kit/toast.h"
#include "base/fs.h"
#include "base/json.h"
#include "gui/gui.h"
#include "hive/cli/agent_cli.h"
#include "hive/paths.h"
#include "texts/i18n.h"
#include "meadow_support.h"

namespace fs = std::filesystem;

namespace {

world::mind::Event event_at(std::string tool, std::uint64_t at)
{
    world::mind::Event e;
    e.tool = std::move(tool);
    e.at = at;
    return e;
}

}

TEST(GameHud, CountersFromTheActivityState)
{
    world::mind::Minds minds;
    std::uint64_t now = 1'000'000;
    // An agent counts as present up to and including an age of 60 s. This one and the future one
    // make 2; the one a millisecond older is left out.
    minds.agents.push_back({ .last_at = now - 60'000 });
    minds.agents.push_back({ .last_at = now - 60'001 });
    minds.agents.push_back({ .last_at = now + 5'000 }); // in the future: age 0
    minds.tools.push_back({ .name = "Read", .count = 3 });
    minds.tools.push_back({ .name = "Edit", .count = 1 });
    minds.seq = 4;
    // Directories are not files here, so two of the three entries count. Edits come from the
    // writes, which only b.rs has.
    minds.files.push_back({ .path = "src", .is_dir = true });
    minds.files.push_back({ .path = "src/a.rs", .reads = 2 });
    minds.files.push_back({ .path = "src/b.rs", .writes = 1 });

    // There is no session, so the thinking and output counts stay 0.
    auto counts = game::hud_counts(minds, nullptr, now);
    EXPECT_EQ(counts.agents, 2u);
    EXPECT_EQ(counts.tools, 2u);
    EXPECT_EQ(counts.calls, 4u);
    EXPECT_EQ(counts.files, 2u);
    EXPECT_EQ(counts.edits, 1u);
    EXPECT_EQ(counts.thinking, 0u);
    EXPECT_EQ(counts.output, 0u);
    EXPECT_EQ(game::compact_count(1'234'567), "1.2M");
}

TEST(GameHud, TheAgentLineWaitsOnlyWhileNoAgentIsAtWork)
{
    hive::session::Summary titled;
    titled.title = "Fix the parser";
    hive::session::Summary untitled;
    struct Case {
        hive::session::Summary const* session;
        std::uint64_t active;
        std::string line;
    };
    // A title wins whatever the number of active agents. Without one, a missing session and an
    // untitled session behave alike: the waiting text at 0 active agents, an empty line above
    // that.
    for (auto const& c : { Case { nullptr, 0, "waiting for an agent" }, Case { &untitled, 0, "waiting for an agent" }, Case { nullptr, 3, "" },
             Case { &untitled, 1, "" }, Case { &titled, 0, "Fix the parser" }, Case { &titled, 2, "Fix the parser" } })
        EXPECT_EQ(game::agent_line(c.session, c.active), c.line) << c.active;
}

TEST(GameSidePanel, BinsByFifteenSeconds)
{
    std::uint64_t now = 10'000'000;
    game::RateBins bins {};
    // There are 24 slots of 15 s, the newest last. An age of 359,999 ms is 23 whole slots back and
    // lands in slot 0; one millisecond more falls out of the six minutes.
    game::add_to_bins(bins, now - 359'999, now);
    game::add_to_bins(bins, now - 360'000, now); // too old
    game::add_to_bins(bins, now + 10, now);      // future: newest slot
    // Exactly 15,000 ms is one whole slot back, slot 22. The next call, a millisecond younger,
    // stays in slot 23 beside the future event, which makes 2 there.
    game::add_to_bins(bins, now - 15'000, now);
    game::add_to_bins(bins, now - 14'999, now);
    EXPECT_EQ(bins[0], 1u);
    EXPECT_EQ(bins[23], 2u);
    EXPECT_EQ(bins[22], 1u);
    EXPECT_EQ(game::bins_scale(bins), 2u);
    // The scale is the fullest slot but at least 1, so dividing by it works for empty bins too.
    EXPECT_EQ(game::bins_scale(game::RateBins {}), 1u);
}

TEST(GameSidePanel, RankingsAreStable)
{
    world::mind::Minds minds;
    minds.files.push_back({ .path = "read3", .reads = 3 });
    // Has the most reads by far, but directories are left out of the ranking.
    minds.files.push_back({ .path = "dir", .reads = 50, .is_dir = true });
    minds.files.push_back({ .path = "edit2", .writes = 2 });
    minds.files.push_back({ .path = "edit2b", .writes = 2 });
    auto hot = game::hot_files(minds);
    ASSERT_EQ(hot.size(), 3u);
    // Writes rank before reads: two writes come ahead of three reads. The two files with equal
    // writes keep the order in which they were added.
    EXPECT_EQ(hot[0]->path, "edit2");
    EXPECT_EQ(hot[1]->path, "edit2b");
    EXPECT_EQ(hot[2]->path, "read3");

    minds.tools.push_back({ .name = "A", .count = 1 });
    minds.tools.push_back({ .name = "B", .count = 5 });
    minds.tools.push_back({ .name = "C", .count = 1 });
    auto tools = game::busiest_tools(minds);
    EXPECT_EQ(tools[0]->name, "B");
    // A and C both have one call, so again the order of adding decides.
    EXPECT_EQ(tools[1]->name, "A");
    EXPECT_EQ(tools[2]->name, "C");

    // Tallies outlive the ring: an old tool gets empty bins; names match exactly.
    minds.events.push_back(event_at("B", 1000));
    // Recent enough to be counted, but the lower-case name must not match "B". The real "B" event
    // is far older than six minutes.
    minds.events.push_back(event_at("b", 5'000'000));
    auto bins = game::tool_bins(minds, "B", 5'000'000);
    EXPECT_EQ(game::bins_scale(bins), 1u);
    EXPECT_EQ(bins[23], 0u);
}

TEST(GameDetail, RateStatistics)
{
    world::mind::Minds minds;
    // The session total comes from seq, not from the events, so it is 40 while the ring is still
    // empty.
    minds.seq = 40;
    auto none = game::rate_stats(minds, 1'000'000);
    EXPECT_EQ(none.peak, 0u);
    EXPECT_EQ(game::per_slot(fmt::format("{:.1f}", none.average)), "0.0 / 15s");
    EXPECT_EQ(none.session, 40u);
    for (int i = 0; i < 3; ++i)
        minds.events.push_back(event_at("Read", 1'000'000 - 1000));
    auto three = game::rate_stats(minds, 1'000'000);
    EXPECT_EQ(three.peak, 3u);
    EXPECT_EQ(three.six_minutes, 3u);
    // The average is over all 24 slots, empty ones included: 3 / 24 = 0.125, shown as 0.1.
    EXPECT_EQ(fmt::format("{:.1f}", three.average), "0.1");
    // The language is global, so it is put back to English right after the check.
    i18n::ui_language = 1;
    EXPECT_EQ(game::per_slot("3"), "3 / 15 秒");
    i18n::ui_language = 0;
}

namespace {

// config.toml as Codex 0.177's own writer leaves it once a hook is trusted
// (the /hooks view's record), for the hook at entry 0, handler 0 of hooks.json.
void codex_trusts_our_hook(fs::path const& home)
{
    auto text = *base::read_file(fs::path(TARVEL_FIXTURES) / "cli" / "codex" / "trusted-config.toml");
    std::string placeholder = "__HOOKS_JSON__";
    text.replace(text.find(placeholder), placeholder.size(), (home / ".codex" / "hooks.json").string());
    ASSERT_TRUE(base::write_file_atomic(home / ".codex" / "config.toml", text).is_ok());
}

// Points every home the adapters are given here at a temporary folder, so that wiring hooks does
// not touch the configuration of whoever runs the tests.
class HookConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an aborted run may have left, since a hook already wired would change the
        // outcome of a detection.
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("QUORBS_HOME", (home / ".tarvel-quorbs").c_str(), 1);
        // These two could lead Gemini CLI and Codex to a folder outside the temporary HOME, so
        // they must not be inherited.
        unsetenv("GEMINI_CLI_HOME");
        unsetenv("CODEX_HOME");
    }
    void TearDown() override { fs::remove_all(home); }

    // The toast list is a global of the app, created on first use, and the game code under test
    // writes to the same one.
    std::vector<toast::Toast> const& toasts() { return app.app().default_global<toast::ToastList>().toasts(); }

    // The process id keeps test processes that run side by side out of each other's folder.
    fs::path home = fs::temp_directory_path() / ("tarvel-game-connect-" + std::to_string(::getpid()));
    gui::TestApp app;
};

}

TEST_F(HookConnection, WiredToolIsToastedOncePerDetection)
{
    auto const* claude = hive::cli::adapter_by_id("claude");
    ASSERT_TRUE(claude);
    fs::create_directories(home / ".claude");
    // The command is turned into a quoted JSON string here, so it can be joined into the settings
    // text as it stands. It has to be the very command the adapter expects, or the tool would not
    // count as wired.
    auto command = base::json::compact(base::json::Value(hive::cli::hook_command(hive::data_dir() / "bin" / "quorbs", "claude")));
    std::string settings = R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command","command":)" + command + "}]}]}}";
    ASSERT_TRUE(base::write_file_atomic(home / ".claude" / "settings.json", settings).is_ok());
    ASSERT_TRUE(claude->hooks_wired());

    std::optional<std::string> remembered;
    std::vector<game::connect::CliStatus> statuses;
    // The return value says whether the detected tool changed. The first call remembers it and
    // shows the toast; the second finds the same tool and does neither.
    EXPECT_TRUE(game::connect::agent_detected(remembered, statuses, claude, 7, app.app(), true));
    EXPECT_FALSE(game::connect::agent_detected(remembered, statuses, claude, 7, app.app(), true));
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(*toasts()[0].text, "Claude Code detected");
    EXPECT_EQ(**toasts()[0].detail_text, "Game View is tracking this terminal");
    // The key joins the tool and the terminal number, so two terminals with the same tool do not
    // replace each other's toast.
    EXPECT_EQ(**toasts()[0].key, "cli-claude-7");
    EXPECT_EQ(toasts()[0].icon, std::optional<ui::Icon>(ui::Icon::BrandClaude));
    EXPECT_EQ(*base::read_file(home / ".claude" / "settings.json"), settings); // nothing written
    // A status is recorded by connecting, and an already wired tool is not connected again.
    EXPECT_TRUE(statuses.empty());

    // The tool quits: forgotten, so a new start is handled again.
    EXPECT_TRUE(game::connect::agent_detected(remembered, statuses, nullptr, 7, app.app(), true));
    EXPECT_FALSE(remembered);
    EXPECT_FALSE(game::connect::agent_detected(remembered, statuses, nullptr, 7, app.app(), true));
}

TEST_F(HookConnection, CodexIsWiredAndNeedsTrust)
{
    auto const* codex = hive::cli::adapter_by_id("codex");
    ASSERT_TRUE(codex);
    std::optional<std::string> remembered;
    std::vector<game::connect::CliStatus> statuses;
    // The home is empty, so this detection wires the hook itself. The last argument, false, means
    // the tool was already running, which is why the toast asks for a restart.
    game::connect::agent_detected(remembered, statuses, codex, 3, app.app(), false);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].needs_trust);
    EXPECT_FALSE(statuses[0].error);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(*toasts()[0].text, std::string(codex->display_name()) + " connected");
    EXPECT_EQ(**toasts()[0].detail_text, "Restart Codex in this terminal, then run /hooks once to trust TarvelCode");
    // Wired and trusted are separate: the hook is in place while needs_trust is still set.
    EXPECT_TRUE(codex->hooks_wired());
    game::connect::connect_agent(statuses, *codex, 3, app.app(), false);
    EXPECT_EQ(statuses.size(), 1u); // one record per adapter
    EXPECT_EQ(toasts().size(), 1u); // the same key replaces
}

// What each tool really does with a hook wired at that moment: caught as it
// starts, before it reads its configuration, every one runs it (Codex once
// trusted in /hooks); wired while it runs, Claude Code calls it at once, while
// Codex, Gemini CLI and OpenCode (which loads its plugins at start) need a
// restart. Once Codex's trust is recorded, it is not asked for again.
TEST_F(HookConnection, EachConnectToastSaysWhatHappensForThatToolAndMoment)
{
    struct Case {
        char const* id;
        bool at_start;
        char const* en;
        char const* ja;
    } const cases[] = {
        { "claude", true, "Game View is now tracking this terminal", "ゲームビューがこのターミナルを追跡しています" },
        { "claude", false, "Game View is now tracking this terminal", "ゲームビューがこのターミナルを追跡しています" },
        { "codex", true, "Run /hooks in Codex once to trust TarvelCode", "Codexで/hooksを一度実行し、TarvelCodeのフックを信頼してください" },
        { "codex", false, "Restart Codex in this terminal, then run /hooks once to trust TarvelCode",
            "このターミナルでCodexを再起動し、/hooksを一度実行してTarvelCodeを信頼してください" },
        { "gemini", true, "Game View is now tracking this terminal", "ゲームビューがこのターミナルを追跡しています" },
        { "gemini", false, "Restart Gemini in this terminal to start tracking", "このターミナルでGeminiを再起動すると追跡が始まります" },
        { "opencode", true, "Game View is now tracking this terminal", "ゲームビューがこのターミナルを追跡しています" },
        { "opencode", false, "Restart OpenCode in this terminal to start tracking", "このターミナルでOpenCodeを再起動すると追跡が始まります" },
    };
    for (auto const& c : cases) {
        auto const* adapter = hive::cli::adapter_by_id(c.id);
        ASSERT_TRUE(adapter);
        // Fresh for each case, while the home and the toast list are shared. The second case of a
        // tool therefore starts with its hook already wired and its old toast still listed.
        std::vector<game::connect::CliStatus> statuses;
        auto detail = [&] {
            // Toasts of the tools before this one may still be in the list, so the right one is
            // found by its key.
            for (auto const& t : toasts())
                if (t.key && **t.key == game::connect::toast_key(c.id, 4))
                    return **t.detail_text;
            return std::string("(no toast)");
        };
        game::connect::connect_agent(statuses, *adapter, 4, app.app(), c.at_start);
        EXPECT_EQ(detail(), c.en) << c.id << " at start " << c.at_start;
        i18n::ui_language = 2;
        // The detail text is made when the tool is connected, so a change of language shows only
        // after connecting again. The new toast replaces the English one under the same key.
        game::connect::connect_agent(statuses, *adapter, 4, app.app(), c.at_start);
        i18n::ui_language = 0;
        EXPECT_EQ(detail(), c.ja) << c.id << " at start " << c.at_start;
        EXPECT_TRUE(adapter->hooks_wired()) << c.id;
    }
    // Codex with the hook trusted, as its /hooks view records it.
    auto const* codex = hive::cli::adapter_by_id("codex");
    // Relies on the loop above having wired Codex: the trust record refers to the hooks.json in
    // this home.
    codex_trusts_our_hook(home);
    ASSERT_TRUE(codex->hooks_trusted());
    // With the trust on record the /hooks step is gone from both texts; the restart remains for a
    // Codex that was already running.
    EXPECT_EQ(game::connect::wired_detail(*codex, true), "Game View is now tracking this terminal");
    EXPECT_EQ(game::connect::wired_detail(*codex, false), "Restart Codex in this terminal to start tracking");
}

// A hook left at an old `quorbs` path is not wired: detection wires it again.
TEST_F(HookConnection, AStaleHookPathIsWiredAgainOnDetection)
{
    auto const* gemini = hive::cli::adapter_by_id("gemini");
    fs::create_directories(home / ".gemini");
    // Wires through the adapter itself, so the entry differs from a current one only in its path.
    // hooks_wired then says no, because the path is part of what it compares.
    ASSERT_TRUE(gemini->wire_hooks("/old/place/quorbs").is_ok());
    EXPECT_FALSE(gemini->hooks_wired());
    std::optional<std::string> remembered;
    std::vector<game::connect::CliStatus> statuses;
    game::connect::agent_detected(remembered, statuses, gemini, 5, app.app(), true);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(*toasts()[0].text, "Gemini CLI connected");
    EXPECT_TRUE(gemini->hooks_wired());
    auto text = *base::read_file(home / ".gemini" / "settings.json");
    // The old entry is replaced, not kept beside the new one, which would leave Gemini CLI calling
    // both.
    EXPECT_EQ(text.find("/old/place/quorbs"), std::string::npos);
}

TEST_F(HookConnection, BrokenSettingsKeepTheError)
{
    auto const* gemini = hive::cli::adapter_by_id("gemini");
    ASSERT_TRUE(gemini);
    fs::create_directories(home / ".gemini");
    // The file exists but does not parse. Connecting has to report that as an error, with no
    // exception and no missing status.
    ASSERT_TRUE(base::write_file_atomic(home / ".gemini" / "settings.json", "{ not json").is_ok());
    std::vector<game::connect::CliStatus> statuses;
    game::connect::connect_agent(statuses, *gemini, 9, app.app(), true);
    ASSERT_EQ(statuses.size(), 1u);
    ASSERT_TRUE(statuses[0].error);
    EXPECT_FALSE(statuses[0].error->empty());
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].kind, toast::Kind::Error);
    EXPECT_EQ(*toasts()[0].text, "Couldn't connect " + std::string(gemini->display_name()));
    // The user sees the same message that the status keeps.
    EXPECT_EQ(**toasts()[0].detail_text, *statuses[0].error);
    // A failure shows the general icon instead of the tool's own.
    EXPECT_EQ(toasts()[0].icon, std::optional<ui::Icon>(ui::Icon::Bot));
}

TEST(GameViewEdges, BottomStripsBlurMoreTowardTheEdgeThroughTheirMaskRamps)
{
    gui::TestApp app;
    auto dir = fs::temp_directory_path() / ("tarvel-game-edges-" + std::to_string(::getpid()));
    fs::create_directories(dir / "hive");
    // The feed gets an empty folder, so the view is laid out without any activity.
    auto model = std::make_shared<feed::Feed>(dir / "hive", dir);
    auto feed = app.new_entity<meadow_support::FeedHolder>([&] { return meadow_support::FeedHolder { model }; });
    auto view = game::GameView::create(feed, app.app());
    struct Stage {
        gui::Entity<game::GameView> view;
        gui::AnyElement render(gui::Window&, gui::Context<Stage>&) { return gui::div().size_full().child(view); }
    };
    auto w = app.open_window<Stage>({ 1000, 700 }, [&](gui::Context<Stage>&) { return Stage { view }; });
    // Layout and painting have to finish first; the snapshot and the scene below are read from the
    // result.
    app.run_until_idle();
    auto bottom = w.layout_snapshot().bounds_of("game-bottom");
    ASSERT_TRUE(bottom);
    std::vector<gui::BackdropBlur> top_blurs, bottom_blurs;
    for (auto const& p : w.scene().primitives())
        if (auto const* b = std::get_if<gui::BackdropBlur>(&p))
            (b->mask_clear == 1 ? top_blurs : bottom_blurs).push_back(*b);
    // The backdrop reaches 12 px above the bottom overlay; each strip is its outer share of it, on the bottom edge.
    ASSERT_EQ(bottom_blurs.size(), game::BLUR_STRIPS.size());
    float backdrop = bottom->size.height + 12;
    for (size_t i = 0; i < bottom_blurs.size(); ++i) {
        auto const& strip = game::BLUR_STRIPS[i];
        auto const& b = bottom_blurs[i];
        // Each strip is a share of the same backdrop and all of them end on the bottom edge, so
        // they overlap there and the blur gathers toward it.
        EXPECT_NEAR(b.bounds.size.height, strip.share * backdrop, 0.01f) << i;
        EXPECT_NEAR(b.bounds.bottom(), bottom->bottom(), 0.01f) << i;
        EXPECT_FLOAT_EQ(b.radius, strip.strength) << i;
        // The ramp is complete where the next, shorter strip begins. Measured from this strip's
        // upper edge, that is the part of its height the next one does not cover.
        EXPECT_NEAR(b.mask_full, 1 - strip.next_share / strip.share, 1e-6f) << i;
        EXPECT_EQ(b.mask_clear, 0.0f) << i;
        EXPECT_EQ(b.opacity, 1.0f) << i;
    }
    // The top fade's bands ramp the other way: whole nearer the top edge, gone at their inner end.
    ASSERT_EQ(top_blurs.size(), 6u);
    for (size_t i = 0; i < top_blurs.size(); ++i) {
        EXPECT_EQ(top_blurs[i].bounds.top(), 0.0f) << i;
        // Here the strips hang from the top edge, so the next band's share of this one is itself
        // the position where the full part ends.
        EXPECT_NEAR(top_blurs[i].mask_full, edge::BANDS[i].next_share / edge::BANDS[i].share, 1e-6f) << i;
    }
    fs::remove_all(dir);
}
