#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hive/lines.h"
#include "hive/session.h"
#include "hive/support/hive_env.h"
#include "hive/trace.h"

using hive::Trace;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> tools(std::vector<Trace> const& traces)
{
    std::vector<std::string> out;
    for (auto const& t : traces)
        out.push_back(t.tool);
    return out;
}

}

TEST(ParseTraces, KeepsValidLinesAndDropsTheRest)
{
    auto text = std::string(R"({"at":1,"tool":"A","extra":[1,{"x":2}]})") + "\n"
        + R"({"at":2,"tool":"dup","tool":"again"})" + "\n"
        + R"({"tool":"no at"})" + "\n"
        + R"({"at":-1,"tool":"negative"})" + "\n"
        + R"({"at":"3","tool":"string at"})" + "\n"
        + R"({"at":1.5,"tool":"fraction"})" + "\n"
        + R"({"at":4,"tool":"tail"} x)" + "\n"
        + R"({"at":5,"tool":7})" + "\n"
        + R"({"at":6,"tool":"bad cli","cli":3})" + "\n"
        + R"({"at":7})" + "\n"
        + "\n"
        + "   \r\n"
        + R"("just a string")" + "\n"
        + R"({"at":8,"tool":"B","cli":null,"path":null})" + "\r\n"
        + R"(  [9,"codex","C","/p",null,"/cwd"]  )" + "\n"
        + R"([10,null,"D"])" + "\n"
        + R"([11,null])" + "\n"
        + R"([12,null,"E",null,null,null,null,null,null,null,"eleven"])" + "\n"
        + R"({"at":18446744073709551615,"tool":"max"})" + "\n"
        + R"({"at":18446744073709551616,"tool":"over"})";
    auto traces = hive::trace::parse_traces(text);
    EXPECT_EQ(tools(traces), (std::vector<std::string> { "A", "B", "C", "D", "max" }));
    ASSERT_EQ(traces.size(), 5u);
    EXPECT_FALSE(traces[1].cli);
    EXPECT_FALSE(traces[1].path);
    EXPECT_EQ(traces[2].cli, "codex");
    EXPECT_EQ(traces[2].path, fs::path("/p"));
    EXPECT_FALSE(traces[2].command);
    EXPECT_EQ(traces[2].cwd, fs::path("/cwd"));
    EXPECT_EQ(traces[4].at, UINT64_MAX);
}

TEST(TraceJson, ObjectFormRoundTripsInFieldOrder)
{
    Trace t;
    t.at = 1700000000123;
    t.cli = "gemini";
    t.tool = "Edit";
    t.path = "/w/a.rs";
    t.command = "x";
    t.cwd = "/w";
    t.transcript = "/t.jsonl";
    t.id = "call-1";
    t.agent = "sub";
    t.agent_kind = "Explore";
    auto line = hive::trace_line(t);
    EXPECT_EQ(line,
        R"({"at":1700000000123,"cli":"gemini","tool":"Edit","path":"/w/a.rs","command":"x","cwd":"/w","transcript":"/t.jsonl","id":"call-1","agent":"sub","agent_kind":"Explore"})"
        "\n");
    auto back = hive::trace::parse_traces(line);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], t);

    Trace minimal;
    minimal.tool = "Read";
    EXPECT_EQ(hive::trace_line(minimal), "{\"at\":0,\"tool\":\"Read\"}\n");
}

TEST(TraceJson, ArrayFormFollowsTheDeclarationOrder)
{
    auto parsed = base::json::parse(R"([5,"claude","Bash","/p","ls","/c","/t","id1","ag","kind"])");
    ASSERT_TRUE(parsed.is_ok());
    auto t = hive::trace_from_json(*parsed);
    ASSERT_TRUE(t.is_ok()) << t.error();
    EXPECT_EQ(t->at, 5u);
    EXPECT_EQ(t->tool, "Bash");
    EXPECT_EQ(t->command, "ls");
    EXPECT_EQ(t->transcript, fs::path("/t"));
    EXPECT_EQ(t->agent_kind, "kind");
}

class TraceTailTest : public ::testing::Test {
protected:
    hive_test::TempDir dir;
    fs::path file { dir / "trace.jsonl" };
    hive::trace::TraceTail tail { file };
};

TEST_F(TraceTailTest, MissingFileWaitsForTheHook)
{
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());
    EXPECT_EQ(tail.offset, 0u);
    hive_test::write_file(file, "{\"at\":1,\"tool\":\"Read\"}\n");
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "Read" }));
}

TEST_F(TraceTailTest, ARecordWrittenInTwoPiecesComesOnce)
{
    hive_test::write_file(file, "{\"at\":1,\"tool\":\"Read\"}\n{\"at\":2,\"to");
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "Read" }));
    EXPECT_EQ(tail.partial, "{\"at\":2,\"to");
    EXPECT_EQ(tail.offset - tail.partial.size(), 23u);
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());

    hive_test::append_file(file, "ol\":\"Edit\"}\n");
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "Edit" }));
    EXPECT_TRUE(tail.partial.empty());
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());
}

TEST_F(TraceTailTest, ATruncatedFileIsReadAgainFromTheStart)
{
    hive_test::write_file(file, "{\"at\":1,\"tool\":\"One\"}\n{\"at\":2,\"tool\":\"Two\"}\n{\"at\":3,");
    EXPECT_EQ(hive::trace::tail_traces(tail).size(), 2u);

    hive_test::write_file(file, "{\"at\":4,\"tool\":\"New\"}\n");
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "New" }));
    EXPECT_TRUE(tail.partial.empty());

    // A replacement at least as long as the offset is not noticed.
    auto offset = tail.offset;
    hive_test::write_file(file, std::string(offset, ' ') + "{\"at\":5,\"tool\":\"After\"}\n");
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "After" }));
}

TEST_F(TraceTailTest, CrlfAndInvalidUtf8)
{
    hive_test::write_file(file, "{\"at\":1,\"tool\":\"Crlf\"}\r\n{\"at\":2,\"tool\":\"Bad\xff\xfe\",\"command\":\"caf\xc3\"}\n");
    auto traces = hive::trace::tail_traces(tail);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].tool, "Crlf");
    EXPECT_EQ(traces[1].tool, "Bad\uFFFD\uFFFD");
    EXPECT_EQ(traces[1].command, "caf\uFFFD");
}

TEST_F(TraceTailTest, AMultiByteCharacterSplitAcrossWritesSurvives)
{
    hive_test::write_file(file, "{\"at\":1,\"tool\":\"\xe6\x97");
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());
    hive_test::append_file(file, "\xa5\"}\n");
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "日" }));
}

TEST_F(TraceTailTest, UnreadablePathsYieldNothing)
{
    hive::trace::TraceTail nul { fs::path(std::string("/tmp/x\0y", 8)) };
    EXPECT_TRUE(hive::trace::tail_traces(nul).empty());
    hive::trace::TraceTail directory { dir.path() };
    EXPECT_TRUE(hive::trace::tail_traces(directory).empty());
    EXPECT_EQ(directory.offset, 0u);
}

TEST_F(TraceTailTest, AnOverlongLineIsDroppedAndTheNextOneRead)
{
    std::string record = "{\"at\":1,\"tool\":\"Read\"}\n";
    std::string huge = "{\"at\":2,\"tool\":\"" + std::string(hive::MAX_LINE_BYTES, 'x');
    // Whole in one read, then growing across reads with no line feed yet.
    hive_test::write_file(file, huge + "\"}\n" + record);
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "Read" }));

    hive_test::append_file(file, huge);
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());
    EXPECT_LE(tail.partial.size(), 1u);
    hive_test::append_file(file, huge);
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());
    EXPECT_LE(tail.partial.size(), 1u);
    hive_test::append_file(file, "\"}\n" + record);
    EXPECT_EQ(tools(hive::trace::tail_traces(tail)), (std::vector<std::string> { "Read" }));
    EXPECT_TRUE(tail.partial.empty());
}

TEST_F(TraceTailTest, ALargeBacklogIsReadInBoundedSteps)
{
    std::string record = "{\"at\":1,\"tool\":\"Read\",\"command\":\"" + std::string(8000, 'x') + "\"}\n";
    // A tail already under way (a first look takes only the file's end).
    hive_test::write_file(file, record);
    EXPECT_EQ(hive::trace::tail_traces(tail).size(), 1u);
    std::string backlog;
    while (backlog.size() <= hive::MAX_READ_BYTES)
        backlog += record;
    hive_test::append_file(file, backlog);
    auto first = hive::trace::tail_traces(tail).size();
    EXPECT_LT(first * record.size(), backlog.size());
    auto second = hive::trace::tail_traces(tail).size();
    EXPECT_EQ((first + second) * record.size(), backlog.size());
    EXPECT_EQ(tail.offset, record.size() + backlog.size());
}

TEST_F(TraceTailTest, AFifoIsNotWaitedOn)
{
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(hive::trace::tail_traces(tail).empty());
}

TEST(IsoTime, ReadsFixedPositionsAsUtc)
{
    constexpr std::uint64_t pi_day = 1741944413; // 2025-03-14T09:26:53Z
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> seconds;
        std::optional<std::uint64_t> millis;
    };
    Case const cases[] = {
        { "2025-03-14T09:26:53Z", pi_day, pi_day * 1000 },
        { "2025-03-14T09:26:53.5Z", pi_day, pi_day * 1000 + 500 },
        { "2025-03-14T09:26:53.123456Z", pi_day, pi_day * 1000 + 123 },
        { "2025-03-14T09:26:53.05", pi_day, pi_day * 1000 + 50 },
        { "2025-03-14T09:26:53.", pi_day, pi_day * 1000 },
        { "2025-03-14T09:26:53+09:00", pi_day, pi_day * 1000 },
        { "2025/03/14 09:26:53", pi_day, pi_day * 1000 },
        { "2025-03-14T09:26:53", pi_day, pi_day * 1000 },
        { "1970-01-01T00:00:00Z", 0, 0 },
        { "2024-02-29T00:00:00Z", 1709164800, 1709164800000 },
        { "2000-03-01T00:00:00Z", 951868800, 951868800000 },
        { "2025-03-14T09:26:+5Z", pi_day - 48, (pi_day - 48) * 1000 },
        { "1969-12-31T23:59:59Z", std::nullopt, std::nullopt },
        { "2025-03-14T09:26:5", std::nullopt, std::nullopt },
        { "2025-3-14T09:26:53Z", std::nullopt, std::nullopt },
        { "2025-03-14T09:26:5xZ", std::nullopt, std::nullopt },
        { "20x5-03-14T09:26:53Z", std::nullopt, std::nullopt },
        { "2025-03-14T日:26:53Z", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(hive::session::parse_iso_seconds(c.text), c.seconds) << c.text;
        EXPECT_EQ(hive::session::parse_iso_millis(c.text), c.millis) << c.text;
    }
    // No range checks: month 13 is the January after.
    EXPECT_EQ(hive::session::parse_iso_seconds("2024-13-01T00:00:00"), hive::session::parse_iso_seconds("2025-01-01T00:00:00"));
}

// A long hook log or transcript seen for the first time is read from its tail only,
// starting at a whole line; later reads go on from there.
TEST(NewLines, AFirstReadOfALongFileTakesItsTail)
{
    hive_test::TempDir dir;
    auto file = dir / "long.jsonl";
    std::string text;
    size_t count = 0;
    while (text.size() < 3 * hive::FIRST_READ_LIMIT) {
        char line[32];
        std::snprintf(line, sizeof line, "{\"n\":%07zu}\n", count++);
        text += line;
    }
    hive_test::write_file(file, text);
    for (auto shrink : { hive::OnShrink::Wait, hive::OnShrink::Restart }) {
        std::uint64_t offset = 0;
        std::string partial;
        auto read = hive::read_new_lines(file, offset, partial, shrink);
        EXPECT_EQ(offset, text.size());
        EXPECT_LE(read.size(), hive::FIRST_READ_LIMIT);
        EXPECT_GT(read.size(), hive::FIRST_READ_LIMIT - 16);
        auto lines = hive::split_lines(read);
        ASSERT_FALSE(lines.empty());
        for (auto line : { lines.front(), lines.back() })
            EXPECT_TRUE(line.size() == 13 && line.starts_with("{\"n\":") && line.ends_with("}")) << line;
        char last[32];
        std::snprintf(last, sizeof last, "{\"n\":%07zu}", count - 1);
        EXPECT_EQ(lines.back(), last);

        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(::write(fd, "{\"n\":\"next\"}\n", 13), 0);
        ::close(fd);
        EXPECT_EQ(hive::read_new_lines(file, offset, partial, shrink), "{\"n\":\"next\"}\n");
        hive_test::write_file(file, text);
    }
}
