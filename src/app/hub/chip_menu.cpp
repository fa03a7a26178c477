/*
 * Opens and closes the account menu and carries out the command of a clicked row, either directly,
 * through a window action or by a call into the hub. The chip also observes the hub, so a change
 * of account state redraws it. The second half holds the hover and mode changes of the activity
 * chart, where the returned bool tells the chart's handlers whether to redraw.
 */
#include "app/hub/chip_menu.h"

#include "app/shell/actions.h"
#include "app/hub/user_menu.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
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
    // toggle gets the current time and can turn the click down; then neither the focus nor the
    // drawing changes.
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
    // The menu closes before the command runs, whatever the command does. closed_at is set by hand
    // here because this path does not go through the popover's own methods.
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
        m_hub.update(cx, [](Hub& hub, gui::Context<Hub>& hcx) { hub.sign_out(hcx); });
        break;
    }
}

gui::AnyElement Chip::render(gui::Window& window, gui::Context<Chip>& cx) { return user_menu::render(*this, window, cx); }

}

namespace stats::activity {

bool State::set_mode(Mode m)
{
    if (m == mode)
        return false;
    mode = m;
    // An index means a day in one mode and a week in another: 52 is a single day in Day but the
    // current week in Week. Keeping it would highlight an unrelated mark.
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
