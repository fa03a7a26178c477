// The game view's show: stage times, tool voices, cue words, queue merging,
// pacing on the test clock, and the pull from a real feed fed with trace lines.

#include <gtest/gtest.h>

#include <fstream>

#include "app/feed/feed.h"
#include "app/game/show.h"
#include "base/clock.h"
#include "base/fs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Builds a tool-call event from defaults, so two calls that name the same tool and key are equal
// and can merge. The key is passed apart from the name because the repeat rules go by it; another
// `variant` makes a call count as another agent's.
game::GameEvent call(std::string tool, std::uint64_t key, std::string detail = "a.rs", std::uint64_t variant = 4)
{
    game::GameEvent e;
    e.kind = game::ToolCall { std::move(tool) };
    e.tool_key = key;
    e.detail = std::move(detail);
    e.creature = "main";
    e.variant = variant;
    return e;
}

game::GameEvent tokens(std::uint64_t thinking, std::uint64_t output) { return game::GameEvent { .kind = game::TokenDelta { thinking, output } }; }

}

// The expected time is a base divided by 1 + 0.22 per queued event, then held above a floor. Two
// queued give 0.9 / 1.44 = 0.625 s. The base is 0.9 for a change of tool, 0.55 for a repeat of the
// staged one and 0.3 for tokens.
TEST(GameShow, StageTimeRule)
{
    struct Row {
        game::GameEvent event;
        // Key of the tool last on stage. With none yet, a call gets the 0.9 base, as a change of
        // tool does.
        std::optional<std::uint64_t> staged;
        size_t queued;
        float seconds;
    } rows[] = {
        { call("Read", 1), std::nullopt, 2, 0.625f },    // 0.9 / 1.44
        { call("Read", 1), std::nullopt, 11, 0.2630f },  // 0.9 / 3.42
        { call("Read", 1), std::nullopt, 8, 0.3261f },   // 0.9 / 2.76
        { call("Read", 1), std::nullopt, 30, 0.182f },   // floor from nine queued
        { call("Read", 1), 1, 0, 0.55f },                // same tool as staged
        { call("Read", 1), 1, 40, 0.14f },
        { call("Read", 1), 2, 0, 0.9f },
        { tokens(1, 1), 1, 0, 0.3f },
        { tokens(1, 1), 1, 20, 0.14f },
    };
    for (auto const& row : rows)
        EXPECT_NEAR(game::stage_seconds(row.event, row.staged, row.queued), row.seconds, 0.0005f) << row.queued;
}

// A known name wins over the group: Grep in group 3 gets voice 4, while Find in the same group
// falls back to 13. Matching is case-sensitive, so "read" with group 255 ends at the last
// fallback, 16. The `mcp__` prefix needs both underscores; plain "mcp" goes by its group.
TEST(GameShow, ToolVoices)
{
    struct Row {
        char const* tool;
        std::uint8_t group;
        std::uint8_t voice;
    } rows[] = {
        { "Read", 255, 0 }, { "Edit", 255, 1 }, { "MultiEdit", 255, 1 }, { "NotebookEdit", 255, 1 }, { "Write", 255, 2 }, { "Bash", 6, 3 },
        { "Grep", 3, 4 }, { "LS", 3, 5 }, { "Glob", 3, 5 }, { "Task", 4, 6 }, { "Agent", 4, 6 }, { "WebFetch", 5, 7 }, { "WebSearch", 5, 8 },
        { "TodoWrite", 255, 9 }, { "mcp__x", 255, 15 }, { "mcp__", 255, 15 }, { "mcp", 2, 12 }, { "read", 255, 16 }, { "Build", 0, 10 },
        { "Test", 1, 11 }, { "Git", 2, 12 }, { "Find", 3, 13 }, { "Spawn", 4, 6 }, { "Curl", 5, 7 }, { "Run", 6, 14 },
    };
    for (auto const& row : rows)
        EXPECT_EQ(game::tool_voice(row.tool, row.group), row.voice) << row.tool;
}

// A cue packs an event into one integer: the low byte tells a call (0) from tokens (1), the third
// byte holds the tool's voice and the bits from 32 up hold the repeats. Token counts leave no
// trace in it, so tokens(5, 5) gives exactly 1.
TEST(GameShow, CueWords)
{
    EXPECT_EQ(game::event_cue(tokens(5, 5)), 1u);
    auto e = call("Grep", 0, "x", 300);
    e.repeats = 2;
    auto cue = game::event_cue(e);
    EXPECT_EQ(cue & 0xff, 0u);
    // Cutting 300 down to its low byte would leave 44 here.
    EXPECT_EQ((cue >> 8) & 0xff, 255u);
    EXPECT_EQ((cue >> 16) & 0xff, 4u);
    EXPECT_EQ(cue >> 32, 2u);
}

TEST(GameShow, QueueMerging)
{
    std::deque<game::GameEvent> q;
    game::push_game_event(q, call("Read", 0));
    game::push_game_event(q, call("Read", 0));
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].repeats, 2u);
    game::push_game_event(q, call("Read", 0, "a.rs", 5)); // another agent
    game::push_game_event(q, tokens(1, 2));
    game::push_game_event(q, tokens(3, 4));
    ASSERT_EQ(q.size(), 3u);
    // Neighbouring token events add up field by field: 1 + 3 thinking and 2 + 4 output.
    auto const& t = std::get<game::TokenDelta>(q[2].kind);
    EXPECT_EQ(t.thinking, 4u);
    EXPECT_EQ(t.output, 6u);

    // From 17 queued a call folds into the latest of its tool within the last eight.
    std::deque<game::GameEvent> long_queue;
    // Distinct keys keep these from merging, so T0 to T16 land at indices 0 to 16.
    for (std::uint64_t i = 0; i < 17; ++i)
        game::push_game_event(long_queue, call("T" + std::to_string(i), i));
    // With 17 queued, the last eight are indices 9 to 16, so T12 at index 12 is within reach. The
    // fold keeps its place in the queue but takes over the newer detail and flags.
    auto edit = call("T12", 12, "b.rs");
    edit.flags = 1;
    game::push_game_event(long_queue, edit);
    ASSERT_EQ(long_queue.size(), 17u);
    EXPECT_EQ(long_queue[12].repeats, 2u);
    EXPECT_EQ(long_queue[12].distinct_details, 1u);
    EXPECT_EQ(long_queue[12].detail, "b.rs");
    EXPECT_EQ(long_queue[12].flags, 1);
    game::push_game_event(long_queue, call("T2", 2, "c.rs")); // nine back: appended
    EXPECT_EQ(long_queue.size(), 18u);
    // From 65 queued the whole queue is searched.
    for (std::uint64_t i = 20; long_queue.size() < 65; ++i)
        game::push_game_event(long_queue, call("U" + std::to_string(i), i));
    // T0 is 64 places before the end, far outside the window of eight, so this fold can come only
    // from the search of the whole queue.
    game::push_game_event(long_queue, call("T0", 0, "z"));
    EXPECT_EQ(long_queue.size(), 65u);
    EXPECT_EQ(long_queue[0].repeats, 2u);
}

TEST(GameShow, PacingOnTheTestClock)
{
    base::TestClock clock;
    game::Show show;
    world::mind::Minds minds;
    // The first pull sets the baseline; the events after it are pushed by hand, so the test
    // controls the queue exactly.
    ASSERT_TRUE(show.pull(minds, 0, 0));
    show.push(call("Read", 0, "a"));
    show.push(call("Grep", 1, "b"));
    show.push(tokens(10, 0));
    // The clock is never advanced. Later moments are passed in as offsets from t0, so pacing
    // doesn't depend on how fast the test runs.
    auto t0 = clock.now();
    show.stage(t0);
    ASSERT_TRUE(show.current());
    // Read has already left the queue when its time is worked out, so two events count as waiting,
    // not three.
    EXPECT_NEAR(show.current()->seconds, 0.9f / 1.44f, 1e-5f);
    auto first = show.take_cue();
    ASSERT_TRUE(first);
    EXPECT_FALSE(show.take_cue()); // one cue per staged event
    EXPECT_NEAR(show.heat(), 0.18f, 1e-6f);

    // Read holds the stage for 625 ms, so 600 ms is just short of the change and 626 ms just past
    // it.
    show.stage(t0 + 600ms); // not yet
    EXPECT_EQ(show.current()->serial, 1u);
    show.stage(t0 + 626ms);
    EXPECT_EQ(show.current()->serial, 2u);
    EXPECT_EQ(show.staged_tool_key(), std::optional<std::uint64_t>(1));
    // Clears Grep's cue, so the take after the next stage call reads the one for the tokens.
    show.take_cue();
    show.stage(t0 + 2s);
    EXPECT_TRUE(show.current()->event.is_tokens());
    EXPECT_EQ(*show.take_cue(), 1u);
    EXPECT_EQ(show.staged_tool_key(), std::optional<std::uint64_t>(1)); // tokens leave the key alone
    EXPECT_NEAR(show.current()->seconds, 0.3f, 1e-6f);

    // The last event stays on stage with progress 1 and plays no second cue.
    show.stage(t0 + 5s);
    EXPECT_EQ(show.current()->serial, 3u);
    EXPECT_FALSE(show.take_cue());
    auto cx = show.context(t0 + 5s);
    EXPECT_EQ(cx.event_progress, 1.0f);
    EXPECT_EQ(cx.queued, 0u);
    EXPECT_FALSE(cx.current_agent);
    // Heat is 0.18 after one staged event and 0.54 after three. Cooling by 0.05 takes off 0.02,
    // and the call returns 1.2 times the rest, 0.624.
    EXPECT_NEAR(show.cool(0.05f), (0.54f - 0.02f) * 1.2f, 1e-5f);
    for (int i = 0; i < 40; ++i)
        show.cool(0.05f);
    // Forty more steps could take off 0.8, more than the 0.52 left, so an exact zero shows that
    // heat stops there instead of going negative.
    EXPECT_EQ(show.heat(), 0.0f);
    EXPECT_FALSE(show.animating(t0 + 5s));
}

namespace {

struct TraceDir {
    fs::path root = fs::temp_directory_path() / ("tarvel-game-show-" + std::to_string(::getpid()));
    fs::path hive = root / "hive";
    fs::path project = root / "project";
    TraceDir()
    {
        // Process ids get reused, so a directory left by an earlier run could otherwise feed its
        // old calls into this one.
        fs::remove_all(root);
        fs::create_directories(hive);
        fs::create_directories(project);
    }
    ~TraceDir() { fs::remove_all(root); }
    void call(std::string const& tool, std::string const& file, int id)
    {
        // The stream is a temporary that closes at the end of the statement, so the line is on
        // disk before a feed reads it.
        std::ofstream(hive / "trace.jsonl", std::ios::app)
            << R"({"at":)" << base::unix_millis() << R"(,"cli":"claude","tool":")" << tool << R"(","path":")" << (project / file).string()
            << R"(","id":"t)" << id << "\"}\n";
    }
};

}

TEST(GameShow, PullFromARealFeedReplaysNothingOld)
{
    TraceDir d;
    for (int i = 0; i < 500; ++i)
        d.call("Read", "old" + std::to_string(i) + ".rs", i);
    feed::Feed f(d.hive, d.project);
    // The feed reads the existing trace while it is being constructed, so these calls are in its
    // counts before the show first pulls.
    ASSERT_EQ(f.minds->tool_uses, 500u);

    game::Show show;
    EXPECT_TRUE(show.pull(*f.minds, 0, 0));
    EXPECT_TRUE(show.queue().empty()); // 500 calls before the view: nothing replayed
    // The first pull takes over the key of the last tool used without staging anything, so a
    // following call of that tool would count as a repeat.
    EXPECT_EQ(show.staged_tool_key(), std::optional<std::uint64_t>(0));
    EXPECT_FALSE(show.pull(*f.minds, 0, 0));

    d.call("Edit", "a.rs", 1000);
    d.call("Edit", "a.rs", 1001);
    d.call("Grep", "src", 1002);
    f.update(true, base::unix_seconds(), {});
    // Output comes first here and thinking second, the reverse of `tokens()` above.
    EXPECT_TRUE(show.pull(*f.minds, 120, 30));
    ASSERT_EQ(show.queue().size(), 3u); // the two identical edits are one event
    EXPECT_EQ(show.queue()[0].tool(), "Edit");
    EXPECT_EQ(show.queue()[0].repeats, 2u);
    EXPECT_EQ(show.queue()[0].tool_key, 1u);
    EXPECT_EQ(show.queue()[1].tool(), "Grep");
    ASSERT_TRUE(show.queue()[2].is_tokens());
    EXPECT_EQ(std::get<game::TokenDelta>(show.queue()[2].kind).output, 120u);
    EXPECT_EQ(std::get<game::TokenDelta>(show.queue()[2].kind).thinking, 30u);
}

TEST(GameShow, LostRingEventsRepeatTheOldestLeft)
{
    world::mind::Minds minds;
    game::Show show;
    // Sets the baseline at zero uses. Without it the 402 uses below would count as old and nothing
    // would be queued.
    show.pull(minds, 0, 0);
    // 402 new uses while the ring holds 400: the oldest left is pushed twice more.
    for (int i = 0; i < 402; ++i) {
        hive::Trace t;
        t.at = 1000;
        t.tool = i % 2 ? "Read" : "Grep";
        t.command = std::to_string(i);
        world::mind::update_minds(minds, t, "/p");
    }
    ASSERT_EQ(minds.events.size(), 400u);
    show.pull(minds, 0, 0);
    // Calls may fold together in a queue this long, so the repeats are summed instead of counting
    // entries: 400 from the ring plus 2 lost make 402.
    std::uint64_t calls = 0;
    for (auto const& e : show.queue())
        calls += e.repeats;
    EXPECT_EQ(calls, 402u);
}
