#include "app/game/hud.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/game/show.h"
#include "app/game/side_panel.h"
#include "app/game/text.h"
#include "app/game/view_texts.h"
#include "base/clock.h"
#include "gui/div.h"

namespace game {

HudCounts hud_counts(world::mind::Minds const& minds, hive::session::Summary const* session, std::uint64_t now_ms)
{
    HudCounts counts;
    counts.agents = active_agents(minds, now_ms);
    counts.tools = minds.tools.size();
    counts.calls = minds.seq;
    for (auto const& node : minds.files) {
        if (node.is_dir)
            continue;
        counts.files += 1;
        counts.edits += node.writes >= 1 ? 1 : 0;
    }
    if (session) {
        counts.thinking = session->estimated_tokens;
        counts.output = session->output_tokens;
    }
    return counts;
}

std::string agent_line(hive::session::Summary const* session, std::uint64_t active_agents)
{
    if (session && session->title)
        return *session->title;
    if (active_agents > 0)
        return {};
    return std::string(i18n::pick(texts::WAITING));
}

std::uint64_t wall_millis()
{
    auto ms = base::unix_millis();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

gui::AnyElement hud_stat(std::string label, std::string value)
{
    gui::Div cell = gui::div();
    cell.flex().flex_row().items_baseline().gap(4).flex_none()
        .child(gui::div().text_color(muted_text()).child(std::move(label)))
        .child(gui::div().text_color(strong_text()).child(std::move(value)));
    return cell;
}

gui::AnyElement render_hud(std::string title, world::mind::Minds const& minds, hive::session::Summary const* session,
    std::optional<gui::AnyElement> extra, std::array<gui::AnyElement, 4> openers)
{
    std::uint64_t now = wall_millis();
    auto counts = hud_counts(minds, session, now);
    auto stat = [](i18n::Message const& label, std::string value) { return hud_stat(std::string(i18n::pick(label)), std::move(value)); };

    gui::Div header = gui::div();
    header.flex().flex_row().items_center().gap(12).px(4)
        .child(gui::div().flex_none().text_color(muted_text()).child(sanitize_label(title)))
        .child(gui::div().id("game-agent-line").flex_1().min_w(0).truncate().text_color(strong_text()).child(sanitize_label(agent_line(session, counts.agents))))
        .child(stat(texts::AGENTS, std::to_string(counts.agents)))
        .child(stat(texts::TOOLS, std::to_string(counts.tools)))
        .child(stat(texts::CALLS, std::to_string(counts.calls)))
        .child(stat(texts::FILES, std::to_string(counts.files)))
        .child(stat(texts::EDITS, std::to_string(counts.edits)))
        .child(stat(texts::THINK, compact_count(counts.thinking)))
        .child(stat(texts::OUT, compact_count(counts.output)));
    if (extra) {
        gui::Div slot = gui::div();
        slot.flex_none().font_family(theme::ui_font().family).child(std::move(*extra));
        header.child(std::move(slot));
    }

    gui::Div strip = gui::div();
    strip.flex().flex_row().gap(8).h(150);
    for (auto kind : CARD_KINDS) {
        auto index = static_cast<size_t>(kind);
        strip.child(render_side_card(card_body(kind, minds, now), std::move(openers[index]), kind));
    }

    gui::Div root = gui::div();
    with_mono(root);
    root.id("game-hud").flex().flex_col().gap(8).p(12).text_size(0.75f * theme::ui_font_size()).child(std::move(header)).child(std::move(strip));
    return root;
}

}
