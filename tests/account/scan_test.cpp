/*
 * Writes small JSONL logs beneath a temporary HOME, runs scan_usage_logs on them and compares the
 * ledger's day counts and file marks with worked values. In Logs the environment settings decide
 * which roots are searched, while the store carries marks and seen keys from one scan to the next.
 * The order of scans and file changes within a test therefore matters, and several tests delete
 * ledger.json in between so that its return shows a save. The last two tests call the timestamp
 * and path helpers directly.
 */
#include <gtest/gtest.h>

#include "account/dates.h"
#include "account/support/account_env.h"
#include "account/usage.h"

using namespace account;
using account_test::append_file;
using account_test::ScopedEnv;
using account_test::TempDir;
using account_test::write_file;
namespace fs = std::filesystem;

namespace {

// Builds one assistant record ending in a newline. A missing id or request leaves its key out
// altogether, and the cache counters are fixed at 2 and 3, so a default reply adds Day { 10, 1, 2,
// 3, 1 }.
std::string reply(std::string const& timestamp, std::optional<std::string> id = std::nullopt, std::optional<std::string> request = std::nullopt,
    unsigned input = 10, unsigned output = 1)
{
    std::string line = R"({"type":"assistant","timestamp":")" + timestamp + "\"";
    if (request)
        line += R"(,"requestId":")" + *request + "\"";
    line += R"(,"message":{)";
    if (id)
        line += R"("id":")" + *id + R"(",)";
    line += R"("role":"assistant","usage":{"input_tokens":)" + std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output)
        + R"(,"cache_creation_input_tokens":2,"cache_read_input_tokens":3}}})";
    return line + "\n";
}

void append(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    append_file(path, text);
}

// A temporary HOME with the agent's log folder and an account directory.
struct Logs {
    // home must stay the first member: home_env and projects read its path while they are
    // initialised, and being first it is also destroyed last.
    TempDir home;
    ScopedEnv home_env { "HOME", home.path().string() };
    ScopedEnv config_env { "CLAUDE_CONFIG_DIR", std::nullopt };
    fs::path projects { home.path() / ".claude" / "projects" };
    UsageStore store;

    Logs() { store.dir = home.path() / "data" / "account"; }
    // The result tells whether replies were counted, not whether the ledger was saved; a scan that
    // only updates or drops marks saves and still returns false.
    bool scan() { return scan_usage_logs(store); }
    Day day(std::string const& text) const
    {
        // A day without an entry reads as a zero Day, whereas mark uses at() and throws for a file
        // without a mark.
        auto it = store.ledger.days.find(text);
        return it == store.ledger.days.end() ? Day {} : it->second;
    }
    Mark mark(fs::path const& path) const { return store.ledger.files.at(path.string()); }
};

}

TEST(UsageScan, CountsRepliesIntoUtcDays)
{
    Logs logs;
    auto file = logs.projects / "proj-a" / "s1.jsonl";
    // The second and fourth lines both contain the words assistant and usage, yet neither is an
    // assistant record, so finding the words is not enough to count a line.
    append(file, reply("2025-03-01T10:00:00Z", "m1", "r1") + R"({"type":"user","message":{"content":"assistant said \"usage\""}})" "\n"
            + reply("2025-03-01T23:30:00-02:00", "m2", "r2", 5, 5) + "not json but \"usage\" and assistant\n");
    EXPECT_TRUE(logs.scan());
    EXPECT_EQ(logs.day("2025-03-01"), (Day { 10, 1, 2, 3, 1 }));
    // 23:30 at two hours behind UTC is 01:30 UTC on the next day.
    EXPECT_EQ(logs.day("2025-03-02"), (Day { 5, 5, 2, 3, 1 })) << "the day follows UTC";
    auto size = fs::file_size(file);
    EXPECT_EQ(logs.mark(file).offset, size);
    EXPECT_EQ(logs.mark(file).timed, size);
    EXPECT_TRUE(fs::exists(logs.store.dir / "ledger.json"));
    // Two keyed replies take 16 bytes, eight for each.
    EXPECT_EQ(fs::file_size(logs.store.dir / "seen.bin"), 16u);
    // Unchanged: nothing counted, nothing saved.
    fs::remove(logs.store.dir / "ledger.json");
    EXPECT_FALSE(logs.scan());
    EXPECT_FALSE(fs::exists(logs.store.dir / "ledger.json"));
}

TEST(UsageScan, IncompleteLineWaitsForItsNewline)
{
    Logs logs;
    auto file = logs.projects / "p" / "s.jsonl";
    auto line = reply("2025-03-01T10:00:00Z", "m1", "r1");
    append(file, line.substr(0, line.size() - 1));
    EXPECT_FALSE(logs.scan());
    // The mark stays at the start of the unfinished line, so the next scan reads the line whole
    // once the newline is there.
    EXPECT_EQ(logs.mark(file).offset, 0u);
    append(file, "\n");
    EXPECT_TRUE(logs.scan());
    EXPECT_EQ(logs.day("2025-03-01").messages, 1u);
}

TEST(UsageScan, RepliesCountedOnce)
{
    Logs logs;
    auto a = logs.projects / "p" / "a.jsonl";
    auto b = logs.projects / "q" / "b.jsonl";
    append(a, reply("2025-03-01T10:00:00Z", "m1", "r1") + reply("2025-03-01T10:00:01Z", "m1", "r1"));
    // The key is id and request id together, across files: three lines share m1 and r1 and count
    // once, while the fourth has no request id to match by.
    append(b, reply("2025-03-01T10:00:02Z", "m1", "r1") + reply("2025-03-01T10:00:03Z", "m1", std::nullopt));
    logs.scan();
    EXPECT_EQ(logs.day("2025-03-01").messages, 2u) << "one keyed reply and one without a request id";

    // Rewritten shorter: read again; keyed replies stay counted once, the others count again.
    fs::remove(b);
    append(b, reply("2025-03-01T10:00:03Z", "m1", std::nullopt));
    EXPECT_TRUE(logs.scan());
    // Two from before plus the unkeyed reply read again make 3; nothing is subtracted for the old
    // contents.
    EXPECT_EQ(logs.day("2025-03-01").messages, 3u);

    // A restart keeps the keys.
    auto reloaded = load_ledger(logs.store.dir);
    EXPECT_EQ(reloaded.seen, logs.store.seen);
    EXPECT_EQ(reloaded.ledger, logs.store.ledger);
}

TEST(UsageScan, ActiveTimeFromGaps)
{
    struct Case {
        std::vector<char const*> times;
        std::uint64_t active;
    };
    // Gaps of up to 15 minutes (900000 ms) count in full and longer ones not at all. Gaps run from
    // the latest time so far: the fourth case has 1.5 s, nothing for the step back, then 1 s from
    // 10:00:01.5, which gives 2500; measuring from the previous line would give 3000.
    Case const cases[] = {
        { { "2025-03-01T10:00:00Z", "2025-03-01T10:15:00Z" }, 900000 },
        { { "2025-03-01T10:00:00Z", "2025-03-01T10:15:00.001Z" }, 0 },
        { { "2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z", "2025-03-01T09:59:00Z" }, 0 },
        { { "2025-03-01T10:00:00Z", "2025-03-01T10:00:01.5Z", "2025-03-01T10:00:01Z", "2025-03-01T10:00:02.5Z" }, 2500 },
        { { "2025-03-01T10:00:00Z" }, 0 },
    };
    for (auto const& c : cases) {
        Logs logs;
        auto file = logs.projects / "p" / "s.jsonl";
        for (auto const* t : c.times)
            append(file, reply(t));
        logs.scan();
        EXPECT_EQ(logs.mark(file).active, c.active) << c.times.back();
        EXPECT_EQ(logs.store.ledger.longest, c.active);
    }
}

TEST(UsageScan, OnlyRegularJsonlFilesNoLinks)
{
    Logs logs;
    auto outside = logs.home.path() / "outside";
    // The linked reply and the wrongly named files are all dated 2025-03-01, so picking up any of
    // them would add a third day.
    append(outside / "secret.jsonl", reply("2025-03-01T10:00:00Z", "x", "x"));
    for (auto const* name : { "a.JSONL", "a.jsonl.bak", ".jsonl", "jsonl" })
        append(logs.projects / "p" / name, reply("2025-03-01T10:00:00Z"));
    append(logs.projects / "p" / "a.b.jsonl", reply("2025-03-02T10:00:00Z"));
    append(logs.projects / "p" / "deep" / "er" / "..jsonl", reply("2025-03-03T10:00:00Z"));
    fs::create_symlink(outside / "secret.jsonl", logs.projects / "p" / "link.jsonl");
    fs::create_directory_symlink(outside, logs.projects / "linked-dir");
    logs.scan();
    EXPECT_EQ(logs.store.ledger.days.size(), 2u);
    EXPECT_EQ(logs.day("2025-03-02").messages, 1u);
    EXPECT_EQ(logs.day("2025-03-03").messages, 1u);
    EXPECT_EQ(logs.store.ledger.files.size(), 2u);
}

TEST(UsageScan, Roots)
{
    Logs logs;
    EXPECT_EQ(usage_log_roots(), std::vector<fs::path> { logs.projects });
    {
        ScopedEnv dirs("CLAUDE_CONFIG_DIR", " /a , /b ,,");
        EXPECT_EQ(usage_log_roots(), (std::vector<fs::path> { logs.projects, "/a/projects", "/b/projects" }));
    }
    fs::create_directories(logs.projects);
    fs::create_directories(logs.home.path() / "x");
    ScopedEnv same("CLAUDE_CONFIG_DIR", (logs.home.path() / "x" / ".." / ".claude").string() + "," + (logs.home.path() / ".claude/").string());
    EXPECT_EQ(usage_log_roots(), std::vector<fs::path> { logs.projects });
    // The reply has no ids on purpose: a second reading of the same directory would count it
    // again, where a keyed reply would hide the mistake.
    append(logs.projects / "p" / "s.jsonl", reply("2025-03-01T10:00:00Z"));
    logs.scan();
    EXPECT_EQ(logs.day("2025-03-01").messages, 1u) << "one directory is read once";
}

TEST(UsageScan, MarksFollowTheFiles)
{
    Logs logs;
    auto a = logs.projects / "p" / "a.jsonl";
    auto b = logs.projects / "p" / "b.jsonl";
    append(a, reply("2025-03-01T10:00:00Z", "m1", "r1"));
    append(b, reply("2025-03-01T10:00:00Z", "m2", "r2"));
    logs.scan();
    auto before = logs.mark(a);

    // Touched without new content: only the time changes, and that is saved.
    fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
    fs::remove(logs.store.dir / "ledger.json");
    EXPECT_FALSE(logs.scan());
    EXPECT_NE(logs.mark(a).mtime, before.mtime);
    EXPECT_EQ(logs.mark(a).offset, before.offset);
    EXPECT_TRUE(fs::exists(logs.store.dir / "ledger.json"));

    // A deleted log drops its mark; its days stay.
    fs::remove(b);
    fs::remove(logs.store.dir / "ledger.json");
    EXPECT_FALSE(logs.scan());
    EXPECT_EQ(logs.store.ledger.files.count(b.string()), 0u);
    EXPECT_TRUE(fs::exists(logs.store.dir / "ledger.json"));
    EXPECT_EQ(logs.day("2025-03-01").messages, 2u);

    // No log folder at all: every mark goes.
    fs::remove_all(logs.home.path() / ".claude");
    logs.scan();
    EXPECT_TRUE(logs.store.ledger.files.empty());
    EXPECT_EQ(logs.day("2025-03-01").messages, 2u);
}

TEST(UsageScan, MarkBehindItsOffsetRebuildsOnlyTheTime)
{
    Logs logs;
    auto file = logs.projects / "p" / "s.jsonl";
    auto first = reply("2025-03-01T10:00:00Z");
    append(file, first + reply("2025-03-01T10:01:00Z"));
    // As stored by a ledger that had no "timed": counting resumes after the first line.
    logs.store.ledger.files[file.string()] = Mark { first.size(), 0, 0, 0, 0 };
    logs.scan();
    // Only the second line is counted, but the active time of 60000 ms spans both, so the first
    // line was read again for its time.
    EXPECT_EQ(logs.day("2025-03-01").messages, 1u);
    EXPECT_EQ(logs.mark(file).active, 60000u);
}

TEST(UsageScan, Timestamps)
{
    // Each case holds the text, the UTC day and the milliseconds since the epoch; nullopt means
    // the text must be refused. 10:00 at +01:30 is 08:30 UTC, and .123456 is cut to 123 ms.
    std::tuple<char const*, std::optional<std::string>, std::int64_t> const cases[] = {
        { "2025-03-01T23:30:00-02:00", "2025-03-02", 1740879000000 },
        { "2025-03-01t10:00:00.123456z", "2025-03-01", 1740823200123 },
        { "2025-03-01 10:00:00+01:30", "2025-03-01", 1740817800000 },
        { "1969-12-31T23:59:59.5Z", "1969-12-31", -500 },
        { "2024-02-29T00:00:00Z", "2024-02-29", 1709164800000 },
        { "2025-02-29T00:00:00Z", std::nullopt, 0 },
        { "2025-03-01T10:00:00", std::nullopt, 0 },
        { "2025-03-01T10:00Z", std::nullopt, 0 },
        { "2025-03-01T10:00:00.Z", std::nullopt, 0 },
        { "2025-03-01T10:00:00+24:00", std::nullopt, 0 },
        { "2025-03-01T10:00:00Z ", std::nullopt, 0 },
    };
    for (auto const& [text, day, millis] : cases) {
        auto parsed = parse_log_timestamp(text);
        ASSERT_EQ(parsed.has_value(), day.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(parsed->first, *day) << text;
            EXPECT_EQ(parsed->second, millis) << text;
        }
    }
}

TEST(CanonicalPaths, EachRealDirectoryOnce)
{
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    // The steps share one set, so their order matters: link and real/ are refused because real
    // went in first. A path that does not exist is accepted once too, whatever its trailing
    // slashes.
    std::pair<fs::path, bool> const steps[] = {
        { dir.path() / "real", true },
        { dir.path() / "link", false },
        { dir.path() / "real/", false },
        { dir.path() / "missing", true },
        { dir.path() / "missing//", false },
        { dir.path() / "other-missing", true },
    };
    CanonicalPathSet set;
    for (auto const& [path, fresh] : steps)
        EXPECT_EQ(insert_canonical(set, path), fresh) << path;
}
