#include "app/hub/user_menu.h"

#include "app/kit/fonts.h"
#include "app/hub/widgets.h"
#include "app/shell/keymap.h"
#include "app/kit/theme.h"
#include "app/kit/ui.h"
#include "app/kit/control.h"
#include "app/kit/keys.h"
#include "gui/overlay.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace hub::user_menu {

namespace {

using chip::Chip;
using chip::Command;

struct Row {
    ui::Icon icon;
    i18n::Message label;
};

constexpr Row ROWS[6] = {
    { ui::Icon::UserPlus, { "Invite a friend", "邀请好友", "友達を招待" } },
    { ui::Icon::User, { "Profile", "战绩", "プロフィール" } },
    { ui::Icon::Globe, { "Visit Kestrune", "访问 Kestrune", "Kestruneを開く" } },
    { ui::Icon::BrandTarvel, { "Visit Tarvel", "访问 Tarvel", "Tarvelを開く" } },
    { ui::Icon::Settings, { "Settings", "设置", "設定" } },
    { ui::Icon::LogOut, { "Log out", "退出登录", "サインアウト" } },
};

gui::Hsla strong(float alpha = 1) { return theme::pair(0xF8F5F1, 0x1A150F, alpha); }
gui::Hsla faint() { return theme::pair(0x7C776F, 0x8E867B); }

gui::Div divider()
{
    bool dark = theme::is_dark();
    return gui::div().h(1).mt(4).mb(4).mx(8).bg(strong(dark ? 0.07f : 0.08f));
}

gui::Div row(std::uint8_t index, std::optional<std::string> shortcut, gui::Context<Chip>& cx)
{
    auto r = gui::div()
                 .id({ "user-menu", index })
                 .flex()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .h(28)
                 .px(8)
                 .rounded(7.0796f)
                 .corner_smoothing(1.0f)
                 .cursor_pointer()
                 .text_size(theme::small_text())
                 .text_color(strong())
                 .child(ui::icon(ROWS[index].icon, 16, faint()))
                 // The label's own width is its basis, so the menu grows to the longest one.
                 .child(gui::div().flex_grow(1).flex_shrink(1).min_w(0).truncate().child(gui::text(std::string(i18n::pick(ROWS[index].label)))));
    r.hover([](gui::Style& s) { s.background = theme::pair(0x2E2B27, 0xF2ECE3); });
    if (shortcut)
        r.child(gui::div().text_size(theme::ui_font_size() * 0.75f).text_color(faint()).child(gui::text(std::move(*shortcut))));
    r.on_click(cx.listener([index](Chip& self, gui::ClickEvent const&, gui::Window& window, gui::Context<Chip>& cx) {
        self.row_click(static_cast<Command>(index), window, cx);
    }));
    return r;
}

std::optional<std::string> settings_shortcut(gui::Window const& window)
{
    auto const* entry = keymap::entry_for_open_settings();
    if (!entry)
        return std::nullopt;
    return ui::keystroke_label(keymap::hint_keystrokes(*entry, window));
}

}

gui::AnyElement render(Chip& chip, gui::Window& window, gui::Context<Chip>& cx)
{
    auto const& hub = chip.hub().read(cx);
    auto const& state = hub.state();
    using Kind = AccountState::Kind;
    if (state.kind == Kind::Loading)
        return gui::div().h(28).flex_none();
    if (state.kind != Kind::SignedIn || !state.profile) {
        auto column = gui::div().flex().flex_col().gap(4).w_full().child(login_button("account-log-in", true).w_full());
        if (hub.notice())
            column.child(gui::div().text_size(theme::ui_font_size() * 0.75f).text_color(faint()).px(8).child(gui::text(*hub.notice())));
        return column;
    }
    auto const& profile = *state.profile;
    auto container = gui::div().relative().flex().flex_row().flex_none().w_full();
    if (chip.is_open()) {
        auto menu = gui::div()
                        .id("user-menu")
                        .key_context("UserMenu")
                        .track_focus(chip.menu_focus())
                        .min_w(240)
                        .flex()
                        .flex_col()
                        .p(4)
                        .bg(theme::pair(0x1E1D1A, 0xFFFDFB))
                        .border(1)
                        .border_color(theme::pair(0x403D37, 0xDED6C9))
                        .rounded(17.6991f)
                        .corner_smoothing(1.0f)
                        .shadow({ gui::BoxShadow { strong(0.06f), { 0, 1 }, 2, 0 }, gui::BoxShadow { strong(0.14f), { 0, 12 }, 32, -6 } })
                        .font_family(theme::ui_font().family)
                        .on_key_down(cx.listener(&Chip::key_down))
                        .on_mouse_down_out(cx.listener([](Chip& self, gui::MouseDownEvent const&, gui::Window&, gui::Context<Chip>& cx) { self.press_outside(cx); }))
                        .on_mouse_down(gui::MouseButton::Left, [](gui::MouseDownEvent const&, gui::Window&, gui::App& app) { app.stop_propagation(); });
        menu.child(account_identity_row(profile, 28, cx.app()).pt(6).pb(6).px(8)).child(divider());
        for (std::uint8_t i = 0; i < 5; ++i)
            menu.child(row(i, i == 4 ? settings_shortcut(window) : std::nullopt, cx));
        menu.child(divider()).child(row(5, std::nullopt, cx));
        // A transparent 8 px frame keeps the popover 8 px inside the window.
        container.child(gui::deferred(gui::anchored()
                                          .anchor(gui::Corner::BottomLeft)
                                          .offset({ -8, 4 })
                                          .fit(gui::AnchorFit::SnapToWindow)
                                          .child(gui::div().p(8).child(std::move(menu))))
                .with_priority(1));
    }
    auto control = motion::with_control_state(window, "user-button", chip.is_open() ? 1.0f : 0.0f);
    float t = std::max(control.hover, control.value);
    auto button = gui::div()
                      .id("user-button")
                      .flex()
                      .flex_row()
                      .flex_1()
                      .min_w(0)
                      .items_center()
                      .gap(8)
                      .h(40)
                      .px(6)
                      .rounded(10.6195f)
                      .corner_smoothing(1.0f)
                      .cursor_pointer()
                      .bg(theme::pair(0x262420, 0xF2ECE3, t))
                      .child(account_identity_row(profile, 24, cx.app()).flex_1())
                      .child(ui::icon(ui::Icon::ChevronsUpDown, 14, faint()))
                      .on_click(cx.listener([](Chip& self, gui::ClickEvent const&, gui::Window& w, gui::Context<Chip>& cx) { self.button_click(w, cx); }));
    motion::control_hover(button, control);
    container.child(std::move(button));
    return container;
}

}
