/*
 * Checks how a hive directory, with a meta.json, log.jsonl and brief.md for a quorb, becomes cards
 * that follow running workers. The HiveTest cases change files in a copied fixture and call
 * refresh_hive, whose return value says whether anything changed and whose cursors remember how
 * far each log was read. The later tests call the steps on their own: read_meta for the record,
 * apply_log_line for one log event, check_alive for the process and title for the brief.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sys/wait.h>

#include "base/spawn.h"
#include "hive/quorb.h"
#include "hive/support/hive_env.h"

using hive::QuorbCard;
using hive::QuorbState;
namespace fs = std::filesystem;
namespace quorb = hive::quorb;

namespace {

// Gives each test its own copy of the fixture hive, so records and logs can be rewritten freely.
// The copy is made in SetUp, after the Hive member has received its path; the cards appear only
// once a test calls refresh_hive.
class HiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(fs::path(TARVEL_FIXTURES) / "hive/hive-a", dir.path() / "hive", fs::copy_options::recursive);
    }

    // Looks a card up by the name in its record, not by its directory, and returns null if there
    // is none. The pointer leads into hive.cards, so it must be fetched again after each refresh
    // that may add, replace or reorder cards.
    QuorbCard const* card(std::string_view name) const
    {
        for (auto const& c : hive.cards) {
            if (c.meta.name == name)
                return &c;
        }
        return nullptr;
    }

    // The name given here is the directory, which may differ from the name inside the JSON. The
    // modification time is set by hand, so whether a record counts as changed does not depend on
    // how fast the test runs.
    void write_meta(std::string_view quorb_name, std::string_view json, long mtime)
    {
        auto path = hive.dir / std::string(quorb_name) / "meta.json";
        hive_test::write_file(path, json);
        hive_test::set_mtime(path, mtime);
    }

    // This must stay declared before the hive, whose initializer already uses the path; members
    // are initialized in the order of their declaration.
    hive_test::TempDir dir;
    hive::Hive hive { dir.path() / "hive" };
};

}

TEST_F(HiveTest, FixtureHiveBecomesSortedCards)
{
    EXPECT_TRUE(hive::refresh_hive(hive));
    ASSERT_EQ(hive.cards.size(), 2u);
    EXPECT_EQ(hive.cards[0].meta.name, "beta");
    EXPECT_EQ(hive.cards[1].meta.name, "alpha");
    // The fixture also holds a directory "broken" whose record cannot be read; it gets neither a
    // card nor a cursor.
    EXPECT_EQ(hive.cursors.size(), 2u);

    auto const& beta = hive.cards[0];
    EXPECT_EQ(beta.state, QuorbState::Lost);
    EXPECT_EQ(beta.status, "taking off");
    EXPECT_EQ(beta.title(), "Beta slice");

    auto const& alpha = hive.cards[1];
    EXPECT_EQ(alpha.meta.branch, "quorb/alpha");
    EXPECT_EQ(alpha.meta.worktree, fs::path("/work/repo/.claude/worktrees/quorb-alpha"));
    EXPECT_EQ(alpha.meta.exit_code, 0);
    EXPECT_FALSE(alpha.meta.pid);
    EXPECT_EQ(alpha.title(), "Port the parser");
    EXPECT_EQ(alpha.state, QuorbState::Home);
    // The text, the two tool uses and the final result each add one entry, and the newest entry is
    // also the status.
    EXPECT_EQ(alpha.activity,
        (std::vector<std::string> { "Looking at the parser first.", "Read parse/lexer.rs", "Bash cargo test -p parse", "returned to the hive" }));
    EXPECT_EQ(alpha.status, "returned to the hive");
    EXPECT_EQ(alpha.tool_uses, 2u);
    EXPECT_EQ(alpha.turns, 12u);
    EXPECT_EQ(alpha.duration_secs, 61u);
    EXPECT_EQ(alpha.tokens_in, 1500u);
    EXPECT_EQ(alpha.tokens_out, 250u);
    EXPECT_EQ(alpha.result_text, "Ported.");
    EXPECT_EQ(alpha.result, true);

    // Nothing new: no change, nothing re-read.
    EXPECT_FALSE(hive::refresh_hive(hive));
}

TEST_F(HiveTest, ARecordThatBecomesValidMakesItsCardLater)
{
    hive::refresh_hive(hive);
    EXPECT_EQ(card("broken"), nullptr);
    // With no cursor stored for an unreadable record, nothing marks it as handled, and a later
    // refresh tries it again.
    EXPECT_EQ(hive.cursors.count("broken"), 0u);
    write_meta("broken", R"({"name":"broken","started_at":1700000000})", 1700000000);
    EXPECT_TRUE(hive::refresh_hive(hive));
    ASSERT_NE(card("broken"), nullptr);
    EXPECT_EQ(card("broken")->state, QuorbState::Flying);
    EXPECT_EQ(hive.cards.front().meta.name, "broken");
}

TEST_F(HiveTest, LogLinesWaitForTheirLineFeed)
{
    write_meta("gamma", R"({"name":"gamma","started_at":1700000200})", 1700000200);
    auto log = hive.dir / "gamma/log.jsonl";
    // The last line breaks inside a multi-byte character.
    hive_test::write_file(log, "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"d\xc3");
    // The new card alone makes this a change. Its log has no complete line yet, so there is no
    // activity.
    EXPECT_TRUE(hive::refresh_hive(hive));
    EXPECT_TRUE(card("gamma")->activity.empty());
    // The bytes have been read although no line was applied, so the unfinished part must be kept
    // until the rest arrives. The break falls between 0xc3 and 0xa9, the two bytes of "é";
    // decoding each piece by itself would spoil the character.
    EXPECT_GT(hive.cursors["gamma"].offset, 0u);
    EXPECT_FALSE(hive::refresh_hive(hive));

    hive_test::append_file(log, "\xa9j\xc3\xa0 vu\"}]}}\n");
    EXPECT_TRUE(hive::refresh_hive(hive));
    EXPECT_EQ(card("gamma")->status, "déjà vu");
}

TEST_F(HiveTest, SameRunKeepsItsProgressANewRunStartsOver)
{
    hive::refresh_hive(hive);
    auto const offset = hive.cursors["alpha"].offset;

    // The start time is that of the run already shown, so the record is replaced while activity,
    // state and log offset stay.
    write_meta("alpha", R"({"name":"alpha","started_at":1700000100,"branch":"renamed"})", 1700000500);
    EXPECT_TRUE(hive::refresh_hive(hive));
    EXPECT_EQ(card("alpha")->meta.branch, "renamed");
    EXPECT_EQ(card("alpha")->activity.size(), 4u);
    EXPECT_EQ(card("alpha")->state, QuorbState::Home);
    EXPECT_EQ(hive.cursors["alpha"].offset, offset);

    // Only the nanoseconds differ: still a change of the record.
    hive_test::write_file(hive.dir / "alpha/brief.md", "Second run\n");
    // A different start time means a new run: the brief is read again and the counters start from
    // zero.
    write_meta("alpha", R"({"name":"alpha","started_at":1700000900})", 1700000500);
    hive_test::set_mtime(hive.dir / "alpha/meta.json", 1700000500, 7);
    EXPECT_TRUE(hive::refresh_hive(hive));
    auto const* alpha = card("alpha");
    EXPECT_EQ(alpha->title(), "Second run");
    // Adding the log to the old count would give 4. The offset ends where it was because the log
    // file itself has not changed.
    EXPECT_EQ(alpha->tool_uses, 2u) << "the log is read again from the start";
    EXPECT_EQ(alpha->activity.size(), 4u);
    EXPECT_EQ(hive.cursors["alpha"].offset, offset);
    EXPECT_EQ(hive.cards.back().meta.name, "alpha");

    // An unreadable rewrite changes nothing and is tried again.
    write_meta("alpha", "{", 1700000600);
    EXPECT_FALSE(hive::refresh_hive(hive));
    // The card still shows the last record that could be read.
    EXPECT_EQ(card("alpha")->meta.started_at, 1700000900u);
}

TEST_F(HiveTest, ARecordNamedUnlikeItsDirectoryMakesOneCard)
{
    // The cursor is stored under the directory's name while the card carries the name from the
    // record. Repeated refreshes show that this difference neither adds a second card nor reports
    // a change each time; the three cards are the two from the fixture and this one.
    write_meta("delta", R"({"name":"not-delta","started_at":1})", 1);
    EXPECT_TRUE(hive::refresh_hive(hive));
    EXPECT_FALSE(hive::refresh_hive(hive));
    EXPECT_FALSE(hive::refresh_hive(hive));
    EXPECT_EQ(hive.cards.size(), 3u);
    EXPECT_EQ(hive.cursors.count("delta"), 1u);
}

TEST_F(HiveTest, MissingHiveDirectoryChangesNothing)
{
    // A hive that does not exist yet is treated as an empty one, not as an error.
    hive::Hive missing { dir.path() / "nowhere" };
    EXPECT_FALSE(hive::refresh_hive(missing));
    EXPECT_TRUE(missing.cards.empty());
}

TEST(ReadMeta, StrictAboutTypesAndDuplicates)
{
    hive_test::TempDir dir;
    auto path = dir / "meta.json";
    struct Case {
        std::string_view json;
        bool readable;
    };
    // Fields may be missing, but a field that is present must have the right type. Null is
    // accepted for pid and finished_at, not for name. The two large numbers are one past the
    // ranges of a 32-bit unsigned and a 32-bit signed integer. A start time of 1.0 is refused
    // although its value is whole, and so are a repeated key and text after the object.
    Case const cases[] = {
        { R"({})", true },
        { R"({"pid":null,"finished_at":null,"exit_code":-3})", true },
        { R"( {"name":"a"} )", true },
        { R"({"name":"a"} x)", false },
        { R"({"name":null})", false },
        { R"({"name":"a","name":"b"})", false },
        { R"({"max_turns":4294967296})", false },
        { R"({"exit_code":2147483648})", false },
        { R"({"started_at":-1})", false },
        { R"({"started_at":1.0})", false },
        { R"({"pid":"12"})", false },
        { R"([])", false },
    };
    for (auto const& c : cases) {
        hive_test::write_file(path, c.json);
        EXPECT_EQ(quorb::read_meta(path).has_value(), c.readable) << c.json;
    }
    EXPECT_FALSE(quorb::read_meta(dir / "missing.json"));
}

TEST(ApplyLogLine, ResultEvents)
{
    struct Case {
        std::string_view line;
        std::optional<bool> result;
        std::uint32_t turns;
        std::optional<std::uint64_t> duration;
        std::string_view status;
    };
    // Milliseconds are cut to whole seconds, so 2500 gives 2, and a negative or fractional
    // duration gives none. A turn count beyond 32 bits keeps its low bits: 4294967297 is 2^32 + 1
    // and becomes 1. Only a real boolean true in is_error turns a success into a loss; the text
    // "yes" is ignored.
    Case const cases[] = {
        { R"({"type":"result","subtype":"success","num_turns":3,"duration_ms":2500})", true, 3, 2, "returned to the hive" },
        { R"({"type":"result","subtype":"success","is_error":true})", false, 0, std::nullopt, "lost: run ended with an error" },
        { R"({"type":"result","subtype":"success","is_error":"yes"})", true, 0, std::nullopt, "returned to the hive" },
        { R"({"type":"result","subtype":"error_max_turns","num_turns":4294967297})", false, 1, std::nullopt, "lost: run ended with an error" },
        { R"({"type":"result","subtype":"success","duration_ms":-5})", true, 0, std::nullopt, "returned to the hive" },
        { R"({"type":"result","subtype":"success","duration_ms":5.5})", true, 0, std::nullopt, "returned to the hive" },
    };
    for (auto const& c : cases) {
        QuorbCard card;
        quorb::apply_log_line(card, c.line);
        EXPECT_EQ(card.result, c.result) << c.line;
        EXPECT_EQ(card.turns, c.turns) << c.line;
        EXPECT_EQ(card.duration_secs, c.duration) << c.line;
        EXPECT_EQ(card.status, c.status) << c.line;
        // Reading the optional is allowed here because every row sets a result.
        EXPECT_EQ(card.state, *c.result ? QuorbState::Home : QuorbState::Lost) << c.line;
    }

    // A later result replaces the outcome.
    QuorbCard card;
    // A negative token count reads as 0. The second event then replaces both state and input
    // tokens, so the 5 is not added to the 7.
    quorb::apply_log_line(card, R"({"type":"result","subtype":"error","usage":{"input_tokens":5,"output_tokens":-1}})");
    quorb::apply_log_line(card, R"({"type":"result","subtype":"success","usage":{"input_tokens":7}})");
    EXPECT_EQ(card.state, QuorbState::Home);
    EXPECT_EQ(card.tokens_in, 7u);
    EXPECT_EQ(card.tokens_out, 0u);
}

TEST(ApplyLogLine, AssistantContentBecomesActivity)
{
    // Puts the given input into one tool_use event, applies it to a fresh card and returns the
    // status it produces.
    auto tool = [](std::string_view input) {
        QuorbCard card;
        quorb::apply_log_line(card,
            std::string(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Edit","input":)") + std::string(input) + "}]}}");
        EXPECT_EQ(card.tool_uses, 1u);
        return card.status;
    };
    // Paths and addresses are cut to their last two parts, while a command stays whole. A value
    // that is not a string, like the pattern 7, is passed over for the next usable field. An empty
    // string still counts as found, which leaves the blank after "Edit"; with no field at all
    // there is no blank.
    EXPECT_EQ(tool(R"({"file_path":"/a/b/c.rs"})"), "Edit b/c.rs");
    EXPECT_EQ(tool(R"({"file_path":"/c.rs"})"), "Edit /c.rs");
    EXPECT_EQ(tool(R"({"path":"a/b"})"), "Edit a/b");
    EXPECT_EQ(tool(R"({"command":"cat /a/b/c"})"), "Edit cat /a/b/c");
    EXPECT_EQ(tool(R"({"description":""})"), "Edit ");
    EXPECT_EQ(tool(R"({"pattern":7,"url":"https://x.org/a/b"})"), "Edit a/b");
    EXPECT_EQ(tool(R"({})"), "Edit");
    // The argument is limited to 72 characters, 71 of them kept plus the ellipsis; the tool name
    // is not counted.
    EXPECT_EQ(tool("{\"prompt\":\"" + std::string(100, 'x') + "\"}"), "Edit " + std::string(71, 'x') + "…");

    QuorbCard card;
    // Each pass adds three entries: "one", the first line of the second text, and the tool use.
    // Blank text and thinking add nothing. Two passes make six entries, of which the newest five
    // are kept, so the first "one" is gone.
    for (int i = 0; i < 2; ++i) {
        quorb::apply_log_line(card, R"({"type":"assistant","message":{"content":[
            {"type":"text","text":"one"},{"type":"text","text":"  \n \r\n"},{"type":"thinking","text":"x"},
            {"type":"text","text":"two\r\nmore"},{"tool":"Grep","type":"tool_use","input":{"pattern":"fn main"}}]}})");
    }
    EXPECT_EQ(card.activity, (std::vector<std::string> { "two", "Grep fn main", "one", "two", "Grep fn main" }));
    EXPECT_EQ(card.status, "Grep fn main");
    EXPECT_EQ(card.state, QuorbState::Flying);

    // Lines that are not JSON or of other types change nothing.
    auto before = card.activity;
    quorb::apply_log_line(card, "{oops");
    quorb::apply_log_line(card, R"({"type":"user","message":{"content":[{"type":"text","text":"hi"}]}})");
    EXPECT_EQ(card.activity, before);
}

TEST(CheckAlive, ProbesTheWorkerProcess)
{
    // A real process is started because the check asks the system about the pid. It sleeps far
    // longer than the test needs, so it is surely running at the first check.
    base::SpawnOptions options;
    options.argv = { "/bin/sleep", "30" };
    options.capture_stdout = options.capture_stderr = false;
    auto child = base::spawn(options);
    ASSERT_TRUE(child.is_ok()) << child.error();

    QuorbCard card;
    card.meta.pid = static_cast<std::uint32_t>(child->pid());
    EXPECT_FALSE(quorb::check_alive(card));
    EXPECT_EQ(card.state, QuorbState::Flying);

    child->kill(SIGKILL);
    // A killed child keeps its entry in the process table until its parent has waited for it, and
    // could still look alive to a probe by pid.
    child->wait();
    EXPECT_TRUE(quorb::check_alive(card));
    EXPECT_EQ(card.state, QuorbState::Lost);
    EXPECT_EQ(card.status, "lost: worker process vanished");
    ASSERT_TRUE(card.meta.finished_at);
    // The bound only shows that the time comes from a real clock and is counted in seconds.
    EXPECT_GT(*card.meta.finished_at, 1700000000u);
    EXPECT_FALSE(quorb::check_alive(card)) << "a lost quorb is not probed again";

    // Values that address process groups rather than a process.
    for (std::uint32_t pid : { 0u, static_cast<std::uint32_t>(INT_MAX) + 1, UINT32_MAX }) {
        QuorbCard odd;
        odd.meta.pid = pid;
        // As a signed pid, UINT32_MAX becomes -1 and INT_MAX + 1 the lowest negative number; a
        // signal probe of these or of 0 would get an answer for other processes. Such a card is
        // therefore reported as vanished.
        EXPECT_TRUE(quorb::check_alive(odd)) << pid;
    }
    // Only flying quorbs are probed, so even a pid of 0 leaves this one at home. Without a pid
    // there is nothing to ask about, and the card stays as it is.
    QuorbCard home;
    home.state = QuorbState::Home;
    home.meta.pid = 0;
    EXPECT_FALSE(quorb::check_alive(home));
    QuorbCard no_pid;
    EXPECT_FALSE(quorb::check_alive(no_pid));
}

TEST(QuorbTitle, FirstNonEmptyLineWithoutNumberSigns)
{
    QuorbCard card;
    // A line of nothing but number signs is empty once they are removed, so the search goes on to
    // the next line. Signs and blanks are removed only in front of the title; the "##" behind it
    // stays.
    card.brief = "\n  \n###\n  ## Port the parser ##\nrest";
    EXPECT_EQ(card.title(), "Port the parser ##");
    card.brief = "\n \n\t\n";
    EXPECT_EQ(card.title(), "");
}
