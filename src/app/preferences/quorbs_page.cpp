// The Quorbs page: the provider list, the editor of the active provider, the
// swarm defaults and the install of the queen's skill with Claude Code's hook.

#include <algorithm>

#include <fmt/format.h>

#include "app/preferences/controls.h"
#include "app/preferences/pages.h"
#include "app/preferences/preferences.h"
#include "app/preferences/texts.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "gui/div.h"

namespace preferences {

using Cx = Preferences::Cx;
using hive::config::Provider;
using hive::config::Wire;

namespace {

// Sets the order of the add buttons and of the wire choices in the editor. The add loop counts to
// a literal 3, so a fourth wire means changing that bound too.
constexpr Wire WIRES[3] = { Wire::Anthropic, Wire::OpenAiChat, Wire::OpenAiResponses };

gui::Hsla muted_icon() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla muted_text() { return theme::pair(0xA9A49C, 0x766F65); }

// Builds one list row. The key is looked up each time the row is built, and only success or
// failure is used, to colour the key icon.
gui::AnyElement provider_row(Provider const& provider, size_t index, bool active, gui::Window& window, Cx& cx)
{
    auto tint = active ? theme::pair(0xFFCB70, 0xC48D0E) : muted_icon();
    // brand_icon can come back empty; the row then shows the Bot icon in the same tint and size.
    auto logo = ui::brand_icon(provider.id, tint, 14);
    bool has_key = hive::config::load_api_key(provider.id).is_ok();
    // The index keeps the element ids of the rows distinct. The handler copies provider.id because
    // it runs later, when the reference to this provider may no longer hold.
    return ui::control_button(gui::ElementId("pref-provider", index), active, window)
        .h_auto()
        .py(6)
        .gap(10)
        .child(logo ? std::move(*logo) : ui::icon(ui::Icon::Bot, 14, tint))
        .child(gui::div()
                .flex()
                .flex_col()
                .flex_1()
                .min_w(0)
                .child(gui::div().truncate().child(provider.name))
                .child(gui::div().text_size(note_size()).text_color(muted_text()).child(std::string(wire_label(provider.wire)))))
        .child(ui::icon(ui::Icon::Key, 14, theme::color(has_key ? 15 : 14)))
        .on_click(on(cx, [id = provider.id](Preferences& self, gui::Window&, Cx& cx) { self.on_select_provider(id, cx); }));
}

// The lower limit is expressed by leaving the minus handler empty. Plus gets a handler at any
// value, so no upper limit is applied here.
gui::AnyElement swarm_stepper(std::string_view id, std::uint64_t value, bool can_lower, SwarmStep down, SwarmStep up, Cx& cx)
{
    std::optional<Handler> minus;
    if (can_lower)
        minus = on(cx, [down](Preferences& self, gui::Window&, Cx& cx) { self.on_swarm_step(down, cx); });
    return number_stepper(id, std::to_string(value), std::move(minus), on(cx, [up](Preferences& self, gui::Window&, Cx& cx) { self.on_swarm_step(up, cx); }));
}

}

std::string_view wire_label(Wire wire)
{
    switch (wire) {
    case Wire::Anthropic:
        return "Anthropic-compatible";
    case Wire::OpenAiChat:
        return "OpenAI Chat";
    case Wire::OpenAiResponses:
        return "OpenAI Responses";
    }
    // Reached only by a value outside the enumerators listed above. With no default case in the
    // switch, compilers can warn when a new wire is left out.
    return "Anthropic-compatible";
}

// Builds the page's blocks in display order from the current config. Nothing is changed while
// rendering: each click goes to a method of Preferences, and the page shows the outcome when it is
// built again.
std::vector<gui::AnyElement> render_agents_section(Preferences& view, gui::Window& window, Cx& cx)
{
    auto const& config = view.config();
    std::vector<gui::AnyElement> out;

    auto list = gui::div().flex().flex_col().gap(2).p(6);
    for (size_t i = 0; i < config.providers.size(); ++i)
        list.child(provider_row(config.providers[i], i, config.providers[i].id == config.active, window, cx));
    auto adds = gui::div().flex().flex_row().flex_wrap().justify_end().gap(6);
    for (unsigned i = 0; i < 3; ++i) {
        // The loop index gives each button its own element id, and the handler holds its wire by
        // value, so it does not depend on the loop once that has ended.
        adds.child(ui::secondary_button(gui::ElementId("pref-add-provider", i))
                .child(ui::icon(ui::Icon::Plus, 14, muted_icon()))
                .child(std::string(wire_label(WIRES[i])))
                .on_click(on(cx, [wire = WIRES[i]](Preferences& self, gui::Window&, Cx& cx) { self.on_add_provider(wire, cx); })));
    }
    std::vector<gui::AnyElement> provider_rows;
    provider_rows.push_back(std::move(list));
    provider_rows.push_back(setting_row(t(text::ADD_PROVIDER), t(text::ADD_PROVIDER_DESC), std::move(adds)));
    out.push_back(section_card(t(text::PROVIDER), std::move(provider_rows)));

    // config.active may match no provider. The editor and the gateway note are then both left out,
    // while the other cards still appear.
    auto active = std::find_if(config.providers.begin(), config.providers.end(), [&](Provider const& p) { return p.id == config.active; });
    if (active != config.providers.end()) {
        // The editor works from a copy, so its provider does not depend on the config's vector
        // while the view is passed along by non-const reference.
        Provider copy = *active;
        out.push_back(render_provider_editor(view, copy, window, cx));
        if (copy.wire != Wire::Anthropic)
            out.push_back(note_text(t(text::GATEWAY_NOTE)));
    }

    std::vector<gui::AnyElement> swarm;
    // Minus works from 11 turns up: at 11 it has a handler, at 10 or below it has none.
    swarm.push_back(setting_row(t(text::MAX_TURNS), t(text::MAX_TURNS_DESC),
        swarm_stepper("pref-turns", config.max_turns, config.max_turns >= 11, SwarmStep::TurnsDown, SwarmStep::TurnsUp, cx)));
    // At a value of 1 only plus is live, so these buttons do not take the number of parallel
    // quorbs to 0.
    swarm.push_back(setting_row(t(text::PARALLEL), t(text::PARALLEL_DESC),
        swarm_stepper("pref-parallel", config.parallel, config.parallel >= 2, SwarmStep::ParallelDown, SwarmStep::ParallelUp, cx)));
    out.push_back(section_card(t(text::SWARM), std::move(swarm)));

    // The lookup may give null, which counts as not wired. The result only picks the label:
    // Install and Reinstall run the same on_install_skill, so a wired setup can be installed
    // again.
    auto const* claude = hive::cli::adapter_by_id("claude");
    bool wired = claude && claude->hooks_wired();
    std::vector<gui::AnyElement> skill;
    skill.push_back(setting_row(t(text::SKILL_AND_HOOK), t(text::SKILL_AND_HOOK_DESC),
        ui::button("pref-install", true)
            .child(t(wired ? text::REINSTALL : text::INSTALL))
            .on_click(on(cx, [](Preferences& self, gui::Window&, Cx& cx) { self.on_install_skill(cx); }))));
    out.push_back(section_card("Claude Code", std::move(skill)));

    // At most one status line is shown, and an error takes precedence over a notice.
    if (view.error_line())
        out.push_back(gui::div().px(4).text_size(note_size()).text_color(theme::rgb_to_hsla(0xDC2627)).child(*view.error_line()));
    else if (view.notice_line())
        out.push_back(gui::div().px(4).text_size(note_size()).text_color(muted_text()).child(*view.notice_line()));
    return out;
}

// Builds the card for one provider. A preset shows its wire as a fixed pill and has no name or
// delete row; a custom provider gets both, with a choice of wire. Endpoint, models and key are
// editable for either kind.
gui::AnyElement render_provider_editor(Preferences& view, Provider const& provider, gui::Window& window, Cx& cx)
{
    bool custom = !provider.preset;
    // A field is identified by its kind together with the provider id, so the model field of one
    // provider is not taken for that of another.
    auto field = [&](PrefField::Kind kind) { return PrefField::of_provider(kind, provider.id); };
    std::vector<gui::AnyElement> rows;

    if (!custom)
        rows.push_back(setting_row(t(text::WIRE), t(text::WIRE_FIXED), pill(wire_label(provider.wire))));
    if (custom) {
        rows.push_back(setting_row(t(text::NAME), "", render_setting_row(view, field(PrefField::Kind::Name), provider.name, i18n::pick(text::CUSTOM), false, cx)));
        std::vector<ChoiceOption> wires;
        for (auto wire : WIRES) {
            // The option matching provider.wire is marked as chosen. The handler copies both the
            // id and the wire, as the loop variable and the provider are gone or changed by the
            // time of a click.
            wires.push_back(ChoiceOption { std::string(wire_label(wire)), provider.wire == wire,
                on(cx, [id = provider.id, wire](Preferences& self, gui::Window&, Cx& cx) { self.on_wire_choice(id, wire, cx); }) });
        }
        rows.push_back(setting_row(t(text::WIRE), t(text::WIRE_DESC), segmented_choice("pref-wire", std::move(wires), window)));
    }
    rows.push_back(setting_row(t(text::ENDPOINT), t(text::ENDPOINT_DESC),
        render_setting_row(view, field(PrefField::Kind::BaseUrl), provider.base_url, "https://\u2026", false, cx)));
    rows.push_back(setting_row(t(text::MODEL), t(text::MODEL_DESC), render_setting_row(view, field(PrefField::Kind::Model), provider.model, "model-id", false, cx)));
    // small_model is optional. An absent one is passed on as empty text, the same as one that was
    // set to nothing.
    rows.push_back(setting_row(t(text::SMALL_MODEL), t(text::SMALL_MODEL_DESC),
        render_setting_row(view, field(PrefField::Kind::SmallModel), provider.small_model.value_or(""), i18n::pick(text::SAME_AS_MODEL), false, cx)));

    // The key: never the stored text, only its masked form.
    auto stored = hive::config::load_api_key(provider.id);
    // A failed load leaves this empty, so a key that was never stored and one that could not be
    // read look alike in the row.
    std::string masked = stored.is_ok() ? masked_key(*stored) : std::string();
    auto key_header = gui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(6)
                          .child(ui::icon(ui::Icon::Key, 14, muted_icon()))
                          .child(gui::div().text_size(body_size()).font_weight(strong_weight()).text_color(theme::pair(0xF8F5F1, 0x1A150F)).child(t(text::API_KEY)));
    // The zero basis with grow 1 gives this column the width the field leaves over, and min_w(0)
    // lets it shrink below its content, so that long descriptions wrap. The description is a
    // pattern picked by language at run time, which fmt cannot check while compiling; hence
    // fmt::runtime, with provider.id filling the placeholder.
    auto key_text = gui::div()
                        .flex()
                        .flex_col()
                        .gap(2)
                        .flex_grow(1)
                        .flex_shrink(1)
                        .flex_basis(0)
                        .min_w(0)
                        .child(std::move(key_header))
                        .child(gui::div().text_size(note_size()).text_color(muted_text()).child(fmt::format(fmt::runtime(i18n::pick(text::API_KEY_DESC)), provider.id)));
    // Laid out by hand because the title carries an icon. Changes made inside setting_row do not
    // reach this row, so its spacing has to be kept in step separately.
    rows.push_back(gui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(16)
            .px(12)
            .py(10)
            .min_h(48)
            .child(std::move(key_text))
            .child(gui::div().flex().flex_none().min_w(240).justify_end().child(
                render_setting_row(view, field(PrefField::Kind::Key), masked, i18n::pick(text::NOT_SET), true, cx))));

    if (custom) {
        // Being armed changes only the icon colour and the label. The first and the second click
        // both call on_delete_provider, which is given no provider id.
        bool armed = view.delete_armed();
        auto button = ui::button("pref-delete-provider", true)
                          .child(ui::icon(ui::Icon::Trash, 14, theme::color(armed ? 46 : 15)))
                          .child(t(armed ? text::DELETE_AGAIN : text::DELETE))
                          .on_click(on(cx, [](Preferences& self, gui::Window&, Cx& cx) { self.on_delete_provider(cx); }));
        rows.push_back(quiet_setting_row(t(text::DELETE_PROVIDER), t(text::DELETE_PROVIDER_DESC), std::move(button)));
    }
    return section_card(t(custom ? text::ACTIVE_CUSTOM : text::ACTIVE_PRESET), std::move(rows));
}

}
