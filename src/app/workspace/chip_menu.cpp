#include "app/workspace/chip_menu.h"

#include "app/actions.h"
#include "app/theme.h"
#include "app/toast.h"
#include "gui/div.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace hub::chip {

namespace {

std::string pick(char const* en, char const* zh, char const* ja) { return std::string(i18n::pick(i18n::Message { en, zh, ja })); }

}

gui::Entity<Chip> Chip::create(gui::Entity<Hub> hub, gui::App& app)
{
    return app.new_entity<Chip>([&](gui::Context<Chip>& cx) {
        Chip chip;
        chip.m_hub = hub;
        chip.m_focus = cx.focus_handle();
        chip.m_hub_observation = cx.observe(hub, [](Chip& self, gui::Entity<Hub> const& hub, gui::Context<Chip>& cx) {
            // The menu closes on sign-out.
            if (!hub.read(cx).is_signed_in())
                self.m_menu.open = false;
            cx.notify();
        });
        return chip;
    });
}

void Chip::button_click(gui::Window& window, gui::Context<Chip>& cx)
{
    if (!m_menu.toggle(cx.now()))
        return;
    if (m_menu.open)
        window.focus(m_focus);
    cx.notify();
}

void Chip::key_down(gui::KeyDownEvent const& event, gui::Window&, gui::Context<Chip>& cx)
{
    if (event.keystroke.key != "escape")
        return;
    cx.stop_propagation();
    if (m_menu.escape(cx.now()))
        cx.notify();
}

void Chip::press_outside(gui::Context<Chip>& cx)
{
    if (m_menu.outside_press(cx.now()))
        cx.notify();
}

void Chip::row_click(Command command, gui::Window& window, gui::Context<Chip>& cx)
{
    if (m_menu.open) {
        m_menu.open = false;
        m_menu.closed_at = cx.now();
        cx.notify();
    }
    switch (command) {
    case Command::Invite:
        cx.write_clipboard(std::string(PRODUCT_ADDRESS));
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Success, pick("Invite link copied", "邀请链接已复制", "招待リンクをコピーしました")).with_key("invite"));
        break;
    case Command::Profile:
        window.dispatch_action(::workspace::OpenProfile {});
        break;
    case Command::AccountSite:
        (void)cx.open_url(std::string(ACCOUNT_SITE));
        break;
    case Command::ComingSoon:
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Info, pick("Tarvel is coming soon", "Tarvel 即将上线", "Tarvelは近日公開")).with_key("tarvel"));
        break;
    case Command::Settings:
        window.dispatch_action(::workspace::OpenSettings {});
        break;
    case Command::SignOut:
        m_hub.update(cx, [](Hub& hub, gui::Context<Hub>& hcx) { hub.set_signed_in(false, hcx); });
        break;
    }
}

gui::AnyElement Chip::render(gui::Window&, gui::Context<Chip>& cx)
{
    auto root = gui::div().relative();
    root.child(gui::div()
            .id("user-button")
            .px(8)
            .py(4)
            .rounded(8)
            .cursor_pointer()
            .child(gui::text(pick("Account", "账户", "アカウント")))
            .on_click(cx.listener([](Chip& self, gui::ClickEvent const&, gui::Window& w, gui::Context<Chip>& cx) { self.button_click(w, cx); })));
    if (!m_menu.open)
        return root;
    auto menu = gui::div()
                    .id("user-menu")
                    .key_context("UserMenu")
                    .track_focus(m_focus)
                    .absolute()
                    .top(32)
                    .right(0)
                    .flex()
                    .flex_col()
                    .p(4)
                    .rounded(10)
                    .bg(theme::color(71))
                    .on_key_down(cx.listener(&Chip::key_down))
                    .on_mouse_down_out(cx.listener([](Chip& self, gui::MouseDownEvent const&, gui::Window&, gui::Context<Chip>& cx) { self.press_outside(cx); }));
    std::string const labels[] = {
        pick("Invite", "邀请", "招待"),
        pick("Profile", "个人资料", "プロフィール"),
        pick("Account site", "账户网站", "アカウントサイト"),
        pick("Tarvel", "Tarvel", "Tarvel"),
        pick("Settings", "设置", "設定"),
        pick("Sign out", "退出登录", "サインアウト"),
    };
    for (std::uint8_t i = 0; i < 6; ++i) {
        menu.child(gui::div()
                .id({ "user-menu-row", i })
                .px(10)
                .py(4)
                .cursor_pointer()
                .child(gui::text(labels[i]))
                .on_click(cx.listener([i](Chip& self, gui::ClickEvent const&, gui::Window& w, gui::Context<Chip>& cx) {
                    self.row_click(static_cast<Command>(i), w, cx);
                })));
    }
    root.child(std::move(menu));
    return root;
}

}

namespace stats::activity {

bool State::set_mode(Mode m)
{
    if (m == mode)
        return false;
    mode = m;
    hovered.reset();
    return true;
}

bool State::hover(size_t bar)
{
    if (hovered == bar)
        return false;
    hovered = bar;
    return true;
}

bool State::leave()
{
    if (!hovered)
        return false;
    hovered.reset();
    return true;
}

}
