/*
 * Builds the short strings that agent activity is shown with, and one small element, the agent
 * badge. Each function depends only on its arguments, the chosen language and the theme, so there
 * is no state and no order of calls. Cutting and cleaning work on whole UTF-8 characters, never on
 * single bytes, so a multi-byte character is not split.
 */
#include "app/game/text.h"

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "base/utf8.h"
#include "gui/div.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace game {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the bytes that fail this test
// counts characters.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Indexed by the tool's group, so the order is part of the data; tool_verb returns the bare detail
// for groups from 7 up.
constexpr i18n::Message VERBS[7] = {
    { "forge", "锻造", "鍛造" },
    { "ward", "守护", "守護" },
    { "branch", "分支", "ブランチ" },
    { "seek", "搜寻", "探索" },
    { "summon", "召唤", "召喚" },
    { "far", "远望", "遠見" },
    { "chant", "吟唱", "詠唱" },
};

constexpr i18n::Message AGE_UNITS[3] = {
    { "-{}s", "-{} 秒", "-{}秒" },
    { "-{}m", "-{} 分", "-{}分" },
    { "-{}h", "-{} 小时", "-{}時" },
};

}

std::string sanitize_label(std::string_view text)
{
    // Repaired first, so the loop below steps through valid UTF-8.
    auto valid = base::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    size_t pos = 0;
    while (pos < valid.size()) {
        size_t start = pos;
        char32_t cp = base::utf8_next(valid, pos);
        // Tested on the decoded character: C1 controls take two bytes in UTF-8, and their second
        // byte also occurs inside ordinary characters.
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))
            out.push_back(' ');
        else
            out.append(valid, start, pos - start);
    }
    return out;
}

std::string ellipsize_front(std::string_view text, size_t max)
{
    size_t chars = 0;
    for (char c : text)
        chars += !continuation(c);
    if (chars <= max)
        return std::string(text);
    // A limit of 0 still gives the ellipsis when there is text to cut.
    if (max <= 1)
        return "…";
    // Walk back over max − 1 characters.
    size_t keep = max - 1, at = text.size();
    // With "src/main.cpp" and max 5, four characters are kept and the result is "….cpp".
    while (keep > 0 && at > 0) {
        --at;
        if (!continuation(text[at]))
            --keep;
    }
    return "…" + std::string(text.substr(at));
}

std::string age_label(std::uint64_t at_ms, std::uint64_t now_ms)
{
    std::uint64_t age = now_ms > at_ms ? now_ms - at_ms : 0;
    // Values round down: 59,999 ms is 59 seconds, 60,000 ms is 1 minute, and 7,199,999 ms is still
    // 1 hour.
    size_t unit = age < 60'000 ? 0 : age < 3'600'000 ? 1 : 2;
    std::uint64_t value = unit == 0 ? age / 1000 : unit == 1 ? age / 60'000 : age / 3'600'000;
    return fmt::format(fmt::runtime(i18n::pick(AGE_UNITS[unit])), value);
}

std::string compact_count(std::uint64_t n)
{
    if (n < 1000)
        return std::to_string(n);
    if (n < 1'000'000)
        return fmt::format("{:.1f}k", static_cast<double>(n) / 1000.0);
    return fmt::format("{:.1f}M", static_cast<double>(n) / 1'000'000.0);
}

std::string tool_verb(std::uint8_t group, std::string_view detail)
{
    if (group >= 7)
        return std::string(detail);
    return fmt::format("[{}] {}", i18n::pick(VERBS[group]), detail);
}

gui::AnyElement agent_badge(world::mind::Identity const& who, float width)
{
    // Variants 1 to 8 take tokens 63 to 70 and 9 starts again at 63; variant 0 takes token 35.
    unsigned token = who.variant >= 1 ? 63 + static_cast<unsigned>((who.variant - 1) % 8) : 35;
    return gui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(4)
        .w(width)
        .min_w(0)
        .child(gui::div().w(6).h(6).flex_none().rounded_full().bg(theme::color(token)))
        .child(gui::div()
                .flex_1()
                .min_w(0)
                .truncate()
                .text_color(theme::pair(0x7C776F, 0x8E867B))
                .text_size(theme::ui_font_size() * 0.75f)
                .child(gui::text(sanitize_label(who.name))));
}

}
