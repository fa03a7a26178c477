/*
 * Turns the ledger's per-day totals into display figures and into the list of days still to
 * upload. The ledger keys its days by date text, and the comparisons here rely on that text
 * sorting in date order; usage_history converts the keys to day numbers, so that the streak
 * functions can step from one day to the next. days_to_upload compares against what mark_days_sent
 * recorded, so a day inside the window counts as pending until it is marked with its current
 * totals.
 */
#include "account/usage.h"

#include <sodium.h>

#include <system_error>

#include "account/dates.h"
#include "base/fs.h"
#include "base/utf8.h"

namespace account {

namespace fs = std::filesystem;

namespace {

constexpr size_t MAX_UPLOAD_DAYS = 62;

bool has_tokens(std::map<std::int64_t, Day> const& days, std::int64_t day)
{
    auto it = days.find(day);
    return it != days.end() && it->second.tokens() != 0;
}

}

UsageSummary usage_summary(UsageStore const& store)
{
    auto today = today_number();
    auto today_text = day_text(today);
    // Lands on Monday only if weekday() counts from 0 on Monday.
    auto monday_text = day_text(today - weekday(today));
    UsageSummary summary;
    for (auto const& [text, day] : store.ledger.days) {
        summary.all.add(day);
        if (text >= monday_text)
            summary.week.add(day);
        if (text == today_text)
            summary.today.add(day);
    }
    return summary;
}

UsageHistory usage_history(UsageStore const& store)
{
    UsageHistory history;
    history.today = today_number();
    history.longest_secs = store.ledger.longest / 1000;
    for (auto const& [text, day] : store.ledger.days) {
        // A key that does not parse is left out here, although usage_summary still adds it to
        // `all`.
        if (auto number = parse_day_text(text))
            history.days[*number] = day;
    }
    return history;
}

std::uint32_t current_streak(UsageHistory const& history)
{
    if (history.days.empty())
        return 0;
    // A today without tokens does not break the streak: with tokens on days 98 and 99 and none on
    // today, 100, counting starts at 99 and gives 2.
    auto day = has_tokens(history.days, history.today) ? history.today : history.today - 1;
    std::uint32_t streak = 0;
    while (has_tokens(history.days, day)) {
        ++streak;
        --day;
    }
    return streak;
}

std::uint32_t longest_streak(UsageHistory const& history)
{
    std::uint32_t longest = 0;
    std::uint32_t run = 0;
    std::optional<std::int64_t> previous;
    for (auto const& [number, day] : history.days) {
        if (day.tokens() == 0)
            continue;
        // Days without tokens were skipped above, so they leave a gap: tokens on 5, 6 and 8 give
        // runs of 1, 2 and 1, and the result is 2.
        run = previous && *previous == number - 1 ? run + 1 : 1;
        longest = std::max(longest, run);
        previous = number;
    }
    return longest;
}

std::optional<std::pair<std::int64_t, std::uint64_t>> peak_day(UsageHistory const& history)
{
    std::optional<std::pair<std::int64_t, std::uint64_t>> best;
    for (auto const& [number, day] : history.days) {
        auto total = day.tokens();
        if (total != 0 && (!best || total > best->second))
            best = std::pair { number, total };
    }
    return best;
}

std::vector<DayItem> days_to_upload(UsageStore const& store, std::string_view user_id)
{
    auto today = today_number();
    auto sent = store.ledger.sent.find(std::string(user_id));
    bool uploaded_before = sent != store.ledger.sent.end() && !sent->second.empty();
    // A first upload reaches back 62 days including today, a later one 400.
    auto first = day_text(today - (uploaded_before ? 399 : 61));
    auto last = day_text(today + 1);
    std::vector<DayItem> items;
    // The limit counts collected items, not visited days, so unchanged days use up none of it.
    for (auto it = store.ledger.days.rbegin(); it != store.ledger.days.rend() && items.size() < MAX_UPLOAD_DAYS; ++it) {
        auto const& [text, day] = *it;
        if (text < first || text > last)
            continue;
        if (uploaded_before) {
            auto was = sent->second.find(text);
            if (was != sent->second.end() && was->second.input == day.input && was->second.output == day.output
                && was->second.cache_creation == day.cache_creation && was->second.cache_read == day.cache_read
                && was->second.messages == day.messages)
                continue;
        }
        items.emplace_back(text, day);
    }
    return items;
}

void mark_days_sent(UsageStore& store, std::string_view user_id, std::span<DayItem const> days)
{
    auto& sent = store.ledger.sent[std::string(user_id)];
    for (auto const& [text, day] : days)
        sent[text] = day;
    save_ledger(store, {});
}

std::string read_or_create_device_id(UsageStore const& store)
{
    auto path = store.dir / "device_id";
    if (auto text = base::read_file(path); text.is_ok() && base::is_valid_utf8(*text)) {
        auto id = base::trim(*text);
        if (!id.empty())
            return std::string(id);
    }
    std::uint8_t b[16];
    randombytes_buf(b, sizeof b);
    // Sets the version 4 and variant bits of a random UUID: 0xab becomes 0x4b here, and 0xff in
    // b[8] becomes 0xbf.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    auto id = fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    (void)base::make_private_dirs(store.dir);
    (void)base::write_file_atomic(path, id);
    return id;
}

}
