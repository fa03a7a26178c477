/*
 * Checks the date arithmetic, the streak, peak and summary figures, and the choice of days to
 * upload, on ledgers built in memory. Today fixes the clock, because streaks, weeks and upload
 * windows are reckoned from the current UTC day, so it must exist before those functions are
 * called. The upload tests follow a cycle: days_to_upload chooses, mark_days_sent records and
 * saves, and the next choice leaves out what has not changed.
 */
#include <gtest/gtest.h>

#include "account/dates.h"
#include "account/support/account_env.h"
#include "account/usage.h"
#include "base/clock.h"

using namespace account;
using account_test::read_file;
using account_test::TempDir;
using account_test::write_file;
namespace fs = std::filesystem;

namespace {

// Today is the given UTC day for one test.
class Today {
public:
    // Sets the clock to noon, 43200 s after the day's midnight, so 1970-01-02, day 1, gives
    // 129600. The text must be a valid date, since the parsed value is dereferenced directly.
    explicit Today(std::string const& day)
        : m_clock(base::WallTime(std::chrono::seconds(*parse_day_text(day) * 86400 + 43200)))
    {
        base::set_clock(&m_clock);
    }
    ~Today() { base::set_clock(nullptr); }

private:
    base::TestClock m_clock;
};

Day tokens(std::uint64_t n) { return Day { n, 0, 0, 0, 1 }; }

UsageStore store_with(std::map<std::string, Day> days)
{
    UsageStore store;
    store.ledger.days = std::move(days);
    return store;
}

}

TEST(UsageStats, DatesAndWeekdays)
{
    EXPECT_EQ(day_text(0), "1970-01-01");
    EXPECT_EQ(day_text(-1), "1969-12-31");
    EXPECT_EQ(parse_day_text("2025-01-09"), day_number(2025, 1, 9));
    EXPECT_EQ(parse_day_text("2025-1-09"), std::nullopt);
    EXPECT_EQ(parse_day_text("2025-13-01"), std::nullopt);
    EXPECT_EQ(weekday(*parse_day_text("2025-03-03")), 0u); // a Monday
    EXPECT_EQ(weekday(*parse_day_text("2025-03-09")), 6u);
    // Days before the epoch are negative and still have to map to 0 to 6.
    EXPECT_EQ(weekday(-1), 2u); // 1969-12-31 was a Wednesday
}

TEST(UsageStats, Streaks)
{
    Today today("2025-03-10");
    struct Case {
        char const* name;
        std::map<std::string, Day> days;
        std::uint32_t current;
        std::uint32_t longest;
    };
    // The current run ends today, or yesterday while today has no tokens yet. A day with messages
    // alone counts as empty: in "tokenless yesterday" the run of 6 to 8 March is over, so current
    // is 0 and longest 3.
    Case const cases[] = {
        { "empty", {}, 0, 0 },
        { "four days before today", { { "2025-03-06", tokens(1) }, { "2025-03-07", tokens(1) }, { "2025-03-08", tokens(1) }, { "2025-03-09", tokens(1) } }, 4, 4 },
        { "tokenless yesterday", { { "2025-03-06", tokens(1) }, { "2025-03-07", tokens(1) }, { "2025-03-08", tokens(1) }, { "2025-03-09", Day { 0, 0, 0, 0, 3 } } }, 0, 3 },
        { "through today", { { "2025-03-09", tokens(1) }, { "2025-03-10", tokens(1) } }, 2, 2 },
        { "tokenless today", { { "2025-03-09", tokens(1) }, { "2025-03-10", Day {} } }, 1, 1 },
        { "gap", { { "2025-01-01", tokens(1) }, { "2025-01-02", tokens(1) }, { "2025-01-03", tokens(1) }, { "2025-03-10", tokens(1) } }, 1, 3 },
        { "messages only breaks a run", { { "2025-01-01", tokens(1) }, { "2025-01-02", Day { 0, 0, 0, 0, 9 } }, { "2025-01-03", tokens(1) } }, 0, 1 },
    };
    for (auto const& c : cases) {
        auto history = usage_history(store_with(c.days));
        EXPECT_EQ(current_streak(history), c.current) << c.name;
        EXPECT_EQ(longest_streak(history), c.longest) << c.name;
    }
}

TEST(UsageStats, PeakDayAndHistory)
{
    Today today("2025-03-10");
    // 1 + 1 + 1 + 2 gives 5 for 3 March, the same as 1 March, so cache tokens are part of the
    // total; the 50 messages of 2 March are not.
    auto store = store_with({ { "2025-03-01", tokens(5) }, { "2025-03-02", Day { 0, 0, 0, 0, 50 } }, { "2025-03-03", Day { 1, 1, 1, 2 } }, { "bogus", tokens(100) } });
    store.ledger.longest = 65999;
    auto history = usage_history(store);
    EXPECT_EQ(history.today, *parse_day_text("2025-03-10"));
    EXPECT_EQ(history.days.size(), 3u) << "an invalid day text is left out";
    // 65999 ms is cut to whole seconds, not rounded.
    EXPECT_EQ(history.longest_secs, 65u);
    EXPECT_EQ(peak_day(history), (std::pair { *parse_day_text("2025-03-01"), std::uint64_t { 5 } })) << "the earlier of two equal totals";
    EXPECT_EQ(peak_day(usage_history(store_with({ { "2025-03-02", Day { 0, 0, 0, 0, 50 } } }))), std::nullopt);
    // The summary compares texts, so it still counts the bogus day in all.
    EXPECT_EQ(usage_summary(store).all.input, 106u);
}

TEST(UsageStats, SummaryWeeksStartOnMonday)
{
    // The inputs are powers of ten, so a sum shows which days are in it: 1110 is 3, 5 and 20
    // March, without Sunday 2 March.
    auto days = std::map<std::string, Day> { { "2025-03-02", tokens(1) }, { "2025-03-03", tokens(10) }, { "2025-03-05", tokens(100) }, { "2025-03-20", tokens(1000) } };
    {
        Today monday("2025-03-03");
        auto s = usage_summary(store_with(days));
        EXPECT_EQ(s.today.input, 10u);
        EXPECT_EQ(s.week.input, 1110u) << "today and every later day";
        EXPECT_EQ(s.all.input, 1111u);
        EXPECT_EQ(s.all.messages, 4u);
    }
    // The block above has to end first, because the destructor of a Today takes out whichever
    // clock is installed.
    Today sunday("2025-03-09");
    auto s = usage_summary(store_with(days));
    EXPECT_EQ(s.today.input, 0u);
    EXPECT_EQ(s.week.input, 1110u);
}

TEST(UsageUpload, FirstUploadWindow)
{
    Today today("2025-03-10");
    std::map<std::string, Day> days;
    auto t = *parse_day_text("2025-03-10");
    // Fills 63 days from t + 1 down to t - 61. The first upload takes t + 1 to t - 60, which is
    // 62, so the oldest is left out along with t + 2. The values run from 101 down to 39, so no
    // day is empty.
    for (std::int64_t d = t + 1; d > t + 1 - 63; --d)
        days[day_text(d)] = tokens(static_cast<std::uint64_t>(d - t + 100));
    days[day_text(t + 2)] = tokens(1); // beyond tomorrow
    auto items = days_to_upload(store_with(days), "u1");
    ASSERT_EQ(items.size(), 62u);
    EXPECT_EQ(items.front().first, day_text(t + 1));
    EXPECT_EQ(items.back().first, day_text(t - 60));
}

TEST(UsageUpload, SentDaysAndTheLongWindow)
{
    Today today("2025-03-10");
    TempDir dir;
    // Seen from 10 March 2025, 1 March 2024 is 374 days back, inside the long window of 399, and 1
    // January 2024 is 434, outside it.
    auto store = store_with({ { "2025-03-10", tokens(5) }, { "2025-03-09", tokens(4) }, { "2024-03-01", tokens(3) }, { "2024-01-01", tokens(2) } });
    store.dir = dir.path();
    auto first = days_to_upload(store, "u1");
    ASSERT_EQ(first.size(), 2u) << "61 days back for a first upload";
    mark_days_sent(store, "u1", first);
    EXPECT_EQ(read_ledger(read_file(dir.path() / "ledger.json"))->sent.at("u1").size(), 2u);

    // Once this user has uploaded, the window reaches 399 days back.
    auto next = days_to_upload(store, "u1");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].first, "2024-03-01");
    // A grown counter is selected again; another user starts afresh.
    store.ledger.days["2025-03-09"].cache_read += 1;
    auto grown = days_to_upload(store, "u1");
    // The day from 2024 is still there because it was chosen before but never marked as sent; the
    // newer day comes first.
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_EQ(grown[0].first, "2025-03-09");
    EXPECT_EQ(days_to_upload(store, "u2").size(), 2u);

    fs::remove(dir.path() / "ledger.json");
    mark_days_sent(store, "u1", {});
    EXPECT_TRUE(fs::exists(dir.path() / "ledger.json")) << "an empty list still saves";
}

TEST(UsageUpload, DeviceId)
{
    TempDir dir;
    UsageStore store;
    store.dir = dir.path() / "account";
    auto made = read_or_create_device_id(store);
    ASSERT_EQ(made.size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the version digit and index 19 carries the
    // variant bits, 8 to b.
    EXPECT_EQ(made[14], '4');
    EXPECT_NE(std::string("89ab").find(made[19]), std::string::npos) << made;
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef-"), std::string::npos) << made;
    EXPECT_EQ(read_file(store.dir / "device_id"), made);
    EXPECT_EQ(read_or_create_device_id(store), made);

    // An existing id need not look like a UUID; the newline is dropped on reading while the file
    // keeps it.
    write_file(store.dir / "device_id", "kept-id\n");
    EXPECT_EQ(read_or_create_device_id(store), "kept-id");
    EXPECT_EQ(read_file(store.dir / "device_id"), "kept-id\n") << "not rewritten";
    write_file(store.dir / "device_id", " \n\t");
    auto fresh = read_or_create_device_id(store);
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_NE(fresh, made);
}
